/*
 * Loads the SQLite shared library at run time with dlopen and fills the process-wide libSqlite3
 * record with typed pointers to its entry points. LoadSqlite3Library tries CandidateNames in order
 * through TryLoadSqlite3Library, which resolves a leading '.' against Sqlite3ProgramFolder, opens
 * the file and binds every routine through GetSqlite3Proc. A library that opens but lacks a
 * routine is closed, and its error is passed on. Each successful LoadSqlite3Library adds one to
 * RefCount and each ReleaseSqlite3Library takes one away, the last closing the handle and clearing
 * the record, so loads and releases must be paired.
 */
#include "data/uSqlite3Library.h"

#include <dlfcn.h>
#include <QCoreApplication>
#include <QFileInfo>

#include "data/uPwException.h"

// The single record every caller shares; ClearRecord and BindAll write to it directly.
RlibSqlite3 libSqlite3;

namespace {

// The program's own copies come first, then the system's.
const char* const CandidateNames[] = {"./sqlite3.so", "./sqlite-3.so", "libsqlite3.so.0", "sqlite3.so", "sqlite-3.so"};

// Set only through SetSqlite3ProgramFolderForTests; while non-empty it stands in for the program's
// folder when a name starts with "./".
QString TestProgramFolder;

// Returns the record to its unloaded state: no name, no handle, zero references and every routine
// pointer null, so a null Handle always means nothing is loaded.
void ClearRecord()
{
    libSqlite3.LibraryName.clear();
    libSqlite3.Handle = nullptr;
    libSqlite3.RefCount = 0;
    libSqlite3.sqlite3_free = nullptr;
    libSqlite3.sqlite3_errcode = nullptr;
    libSqlite3.sqlite3_errmsg = nullptr;
    libSqlite3.sqlite3_open = nullptr;
    libSqlite3.sqlite3_close = nullptr;
    libSqlite3.sqlite3_exec = nullptr;
    libSqlite3.sqlite3_prepare_v2 = nullptr;
    libSqlite3.sqlite3_bind_parameter_count = nullptr;
    libSqlite3.sqlite3_bind_parameter_name = nullptr;
    libSqlite3.sqlite3_bind_blob = nullptr;
    libSqlite3.sqlite3_bind_double = nullptr;
    libSqlite3.sqlite3_bind_int = nullptr;
    libSqlite3.sqlite3_bind_int64 = nullptr;
    libSqlite3.sqlite3_bind_null = nullptr;
    libSqlite3.sqlite3_bind_text = nullptr;
    libSqlite3.sqlite3_step = nullptr;
    libSqlite3.sqlite3_finalize = nullptr;
    libSqlite3.sqlite3_reset = nullptr;
    libSqlite3.sqlite3_column_count = nullptr;
    libSqlite3.sqlite3_column_name = nullptr;
    libSqlite3.sqlite3_column_decltype = nullptr;
    libSqlite3.sqlite3_column_type = nullptr;
    libSqlite3.sqlite3_column_int = nullptr;
    libSqlite3.sqlite3_column_double = nullptr;
    libSqlite3.sqlite3_column_text = nullptr;
    libSqlite3.sqlite3_column_text16 = nullptr;
    libSqlite3.sqlite3_column_blob = nullptr;
    libSqlite3.sqlite3_column_bytes = nullptr;
    libSqlite3.sqlite3_backup_init = nullptr;
    libSqlite3.sqlite3_backup_step = nullptr;
    libSqlite3.sqlite3_backup_finish = nullptr;
    libSqlite3.sqlite3_backup_remaining = nullptr;
    libSqlite3.sqlite3_backup_pagecount = nullptr;
    libSqlite3.sqlite3_vfs_find = nullptr;
    libSqlite3.sqlite3_vfs_register = nullptr;
    libSqlite3.sqlite3_vfs_unregister = nullptr;
    libSqlite3.sqlite3_progress_handler = nullptr;
}

// Casts the looked-up address to the slot's own pointer type; GetSqlite3Proc throws rather than
// return null, so a slot is never left null by a call that returns.
template <typename F> void Bind(F& slot, const char* name)
{
    slot = reinterpret_cast<F>(GetSqlite3Proc(name));
}

// Binds in declaration order; the first missing routine throws, and the caller then clears the
// record.
void BindAll()
{
    RlibSqlite3& l = libSqlite3;
    Bind(l.sqlite3_free, "sqlite3_free");
    Bind(l.sqlite3_errcode, "sqlite3_errcode");
    Bind(l.sqlite3_errmsg, "sqlite3_errmsg");
    Bind(l.sqlite3_open, "sqlite3_open");
    Bind(l.sqlite3_close, "sqlite3_close");
    Bind(l.sqlite3_exec, "sqlite3_exec");
    Bind(l.sqlite3_prepare_v2, "sqlite3_prepare_v2");
    Bind(l.sqlite3_bind_parameter_count, "sqlite3_bind_parameter_count");
    Bind(l.sqlite3_bind_parameter_name, "sqlite3_bind_parameter_name");
    Bind(l.sqlite3_bind_blob, "sqlite3_bind_blob");
    Bind(l.sqlite3_bind_double, "sqlite3_bind_double");
    Bind(l.sqlite3_bind_int, "sqlite3_bind_int");
    Bind(l.sqlite3_bind_int64, "sqlite3_bind_int64");
    Bind(l.sqlite3_bind_null, "sqlite3_bind_null");
    Bind(l.sqlite3_bind_text, "sqlite3_bind_text");
    Bind(l.sqlite3_step, "sqlite3_step");
    Bind(l.sqlite3_finalize, "sqlite3_finalize");
    Bind(l.sqlite3_reset, "sqlite3_reset");
    Bind(l.sqlite3_column_count, "sqlite3_column_count");
    Bind(l.sqlite3_column_name, "sqlite3_column_name");
    Bind(l.sqlite3_column_decltype, "sqlite3_column_decltype");
    Bind(l.sqlite3_column_type, "sqlite3_column_type");
    Bind(l.sqlite3_column_int, "sqlite3_column_int");
    Bind(l.sqlite3_column_double, "sqlite3_column_double");
    Bind(l.sqlite3_column_text, "sqlite3_column_text");
    Bind(l.sqlite3_column_text16, "sqlite3_column_text16");
    Bind(l.sqlite3_column_blob, "sqlite3_column_blob");
    Bind(l.sqlite3_column_bytes, "sqlite3_column_bytes");
    Bind(l.sqlite3_backup_init, "sqlite3_backup_init");
    Bind(l.sqlite3_backup_step, "sqlite3_backup_step");
    Bind(l.sqlite3_backup_finish, "sqlite3_backup_finish");
    Bind(l.sqlite3_backup_remaining, "sqlite3_backup_remaining");
    Bind(l.sqlite3_backup_pagecount, "sqlite3_backup_pagecount");
    Bind(l.sqlite3_vfs_find, "sqlite3_vfs_find");
    Bind(l.sqlite3_vfs_register, "sqlite3_vfs_register");
    Bind(l.sqlite3_vfs_unregister, "sqlite3_vfs_unregister");
    Bind(l.sqlite3_progress_handler, "sqlite3_progress_handler");
}

} // namespace

// Precedence is a folder set by a test, then Qt's application folder once a QCoreApplication
// exists, then the folder of the /proc/self/exe link target, so it also answers before the
// application object is made.
QString Sqlite3ProgramFolder()
{
    if (!TestProgramFolder.isEmpty())
        return TestProgramFolder;
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Never the working directory: the folder of the running executable.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

void SetSqlite3ProgramFolderForTests(const QString& folder)
{
    TestProgramFolder = folder;
}

void* GetSqlite3Proc(const char* name)
{
    // With no handle loaded dlsym is not called, and the lookup counts as a missing routine.
    void* proc = libSqlite3.Handle ? dlsym(libSqlite3.Handle, name) : nullptr;
    if (!proc)
        throw EPwError(QStringLiteral("Missing routine \"%1\" in library \"%2\"")
                           .arg(QString::fromLatin1(name), libSqlite3.LibraryName));
    return proc;
}

bool TryLoadSqlite3Library(const QString& name)
{
    // Clearing first drops any earlier attempt, so a candidate that fails never leaves the
    // previous candidate's name or handle behind.
    ClearRecord();
    QString path = name;
    // A name like "./sqlite3.so" becomes the folder plus "/sqlite3.so": trailing slashes are
    // chopped (a lone "/" is kept) and mid(1) keeps the slash after the dot, so folder "/opt/app/"
    // gives "/opt/app/sqlite3.so"; other names go to the loader's own search.
    if (path.startsWith('.')) {
        QString folder = Sqlite3ProgramFolder();
        while (folder.size() > 1 && folder.endsWith('/'))
            folder.chop(1);
        path = folder + path.mid(1);
    }
    // RTLD_NOW resolves the library's own undefined symbols at once, so it fails here rather than
    // at a later call; RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    // Name and handle are stored before binding because GetSqlite3Proc reads both, the name for
    // its error text.
    libSqlite3.LibraryName = path;
    libSqlite3.Handle = handle;
    try {
        BindAll();
    } catch (...) {
        // A library without the routines is refused whole, not kept half bound.
        dlclose(handle);
        ClearRecord();
        throw;
    }
    return true;
}

RlibSqlite3& LoadSqlite3Library()
{
    // Only the first load searches; later calls just add a reference to the record already filled.
    if (!libSqlite3.Handle) {
        bool loaded = false;
        // Test hook for a system without SQLite: it can only make every candidate fail, never load another one.
        const bool hidden = qEnvironmentVariableIsSet("PELLWICK_TEST_HIDE_SQLITE3");
        for (const char* candidate : CandidateNames) {
            if (hidden)
                break;
            // A candidate that does not open moves on to the next, but one that opens without
            // every routine throws out of the loop, and no later candidate is tried.
            if (TryLoadSqlite3Library(QString::fromLatin1(candidate))) {
                loaded = true;
                break;
            }
        }
        if (!loaded) {
            // Leaves the record empty, including when the test variable skipped every candidate.
            ClearRecord();
            throw EPwError(QStringLiteral("Failed To Open Sqlite3 Library"));
        }
    }
    // Counted only on success: the throw above adds no reference, so a failed load needs no
    // release.
    ++libSqlite3.RefCount;
    return libSqlite3;
}

void ReleaseSqlite3Library()
{
    // At zero or below the library is closed if one is loaded and the record is cleared, so
    // RefCount starts again from zero at the next load.
    if (--libSqlite3.RefCount <= 0) {
        if (libSqlite3.Handle)
            dlclose(libSqlite3.Handle);
        ClearRecord();
    }
}
