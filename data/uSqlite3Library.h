#pragma once

#include <atomic>
#include <sqlite3.h> // declarations and constants only; the library is loaded at run time
#include <QString>

// The run-time loaded SQLite library: one process-wide record, loaded by the first SQLite
// connection object and unloaded with the last one.
struct RlibSqlite3
{
    QString LibraryName;
    void* Handle = nullptr;
    std::atomic<int> RefCount{0};

    decltype(&::sqlite3_free) sqlite3_free = nullptr;
    decltype(&::sqlite3_errcode) sqlite3_errcode = nullptr;
    decltype(&::sqlite3_errmsg) sqlite3_errmsg = nullptr;
    decltype(&::sqlite3_open) sqlite3_open = nullptr;
    decltype(&::sqlite3_close) sqlite3_close = nullptr;
    decltype(&::sqlite3_exec) sqlite3_exec = nullptr;
    decltype(&::sqlite3_prepare_v2) sqlite3_prepare_v2 = nullptr;
    decltype(&::sqlite3_bind_parameter_count) sqlite3_bind_parameter_count = nullptr;
    decltype(&::sqlite3_bind_parameter_name) sqlite3_bind_parameter_name = nullptr;
    decltype(&::sqlite3_bind_blob) sqlite3_bind_blob = nullptr;
    decltype(&::sqlite3_bind_double) sqlite3_bind_double = nullptr;
    decltype(&::sqlite3_bind_int) sqlite3_bind_int = nullptr;
    decltype(&::sqlite3_bind_int64) sqlite3_bind_int64 = nullptr;
    decltype(&::sqlite3_bind_null) sqlite3_bind_null = nullptr;
    decltype(&::sqlite3_bind_text) sqlite3_bind_text = nullptr;
    decltype(&::sqlite3_step) sqlite3_step = nullptr;
    decltype(&::sqlite3_finalize) sqlite3_finalize = nullptr;
    decltype(&::sqlite3_reset) sqlite3_reset = nullptr;
    decltype(&::sqlite3_column_count) sqlite3_column_count = nullptr;
    decltype(&::sqlite3_column_name) sqlite3_column_name = nullptr;
    decltype(&::sqlite3_column_decltype) sqlite3_column_decltype = nullptr;
    decltype(&::sqlite3_column_type) sqlite3_column_type = nullptr;
    decltype(&::sqlite3_column_int) sqlite3_column_int = nullptr;
    decltype(&::sqlite3_column_double) sqlite3_column_double = nullptr;
    decltype(&::sqlite3_column_text) sqlite3_column_text = nullptr;
    decltype(&::sqlite3_column_text16) sqlite3_column_text16 = nullptr;
    decltype(&::sqlite3_column_blob) sqlite3_column_blob = nullptr;
    decltype(&::sqlite3_column_bytes) sqlite3_column_bytes = nullptr;
    decltype(&::sqlite3_backup_init) sqlite3_backup_init = nullptr;
    decltype(&::sqlite3_backup_step) sqlite3_backup_step = nullptr;
    decltype(&::sqlite3_backup_finish) sqlite3_backup_finish = nullptr;
    decltype(&::sqlite3_backup_remaining) sqlite3_backup_remaining = nullptr;
    decltype(&::sqlite3_backup_pagecount) sqlite3_backup_pagecount = nullptr;
    decltype(&::sqlite3_vfs_find) sqlite3_vfs_find = nullptr;
    decltype(&::sqlite3_vfs_register) sqlite3_vfs_register = nullptr;
    decltype(&::sqlite3_vfs_unregister) sqlite3_vfs_unregister = nullptr;
    // Beyond the design's list: lets a check that runs on a thread of its own be stopped part-way.
    decltype(&::sqlite3_progress_handler) sqlite3_progress_handler = nullptr;
};

// The process-wide instance.
extern RlibSqlite3 libSqlite3;

// Loads the library on first use (candidates in order, see the .cpp) and adds one reference;
// raises "Failed To Open Sqlite3 Library" when no candidate loads. With the environment variable
// PELLWICK_TEST_HIDE_SQLITE3 set no candidate loads (tests of a system without the library).
RlibSqlite3& LoadSqlite3Library();
// Drops one reference; the last one unloads the library and clears the record.
void ReleaseSqlite3Library();
// Loads one candidate name ("./x" means the program's folder); false when it does not load.
// Raises the missing-routine error when it loads but lacks an entry point.
bool TryLoadSqlite3Library(const QString& name);
void* GetSqlite3Proc(const char* name);

// The folder that "./" names: the program's folder, or the folder a test set.
QString Sqlite3ProgramFolder();
// Test seam: make "./" name this folder; an empty text restores the program's folder.
void SetSqlite3ProgramFolderForTests(const QString& folder);
