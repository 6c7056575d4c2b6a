/*
 * Tests how TMinDatabase_Sqlite3 finds, loads and releases the SQLite shared library held in the
 * global libSqlite3. Constructing a connection object loads the library, later objects share the
 * handle and raise RefCount, and destroying the last object unloads it and clears the routine
 * pointers. The fixture points the program folder at a fresh temporary directory, where copies
 * named sqlite3.so or sqlite-3.so take precedence over the system libsqlite3.so.0. A file there
 * that cannot be loaded is skipped, while a loadable library lacking a routine causes an error
 * that names the routine. The process's working directory is not searched.
 */
#include <dlfcn.h>
#include <memory>
#include <zlib.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwException.h"
#include "data/uSqlite3Library.h"
#include "tests/TestUtil.h"

namespace {

// Routines that the stub library in MissingRoutineIsNamed defines, minus the one under test. A
// library built from this list lacks only that routine, so the load error must name it.
const char* const EntryPoints[] = {"sqlite3_free",
                                   "sqlite3_errcode",
                                   "sqlite3_errmsg",
                                   "sqlite3_open",
                                   "sqlite3_close",
                                   "sqlite3_exec",
                                   "sqlite3_prepare_v2",
                                   "sqlite3_bind_parameter_count",
                                   "sqlite3_bind_parameter_name",
                                   "sqlite3_bind_blob",
                                   "sqlite3_bind_double",
                                   "sqlite3_bind_int",
                                   "sqlite3_bind_int64",
                                   "sqlite3_bind_null",
                                   "sqlite3_bind_text",
                                   "sqlite3_step",
                                   "sqlite3_finalize",
                                   "sqlite3_reset",
                                   "sqlite3_column_count",
                                   "sqlite3_column_name",
                                   "sqlite3_column_decltype",
                                   "sqlite3_column_type",
                                   "sqlite3_column_int",
                                   "sqlite3_column_double",
                                   "sqlite3_column_text",
                                   "sqlite3_column_text16",
                                   "sqlite3_column_blob",
                                   "sqlite3_column_bytes",
                                   "sqlite3_backup_init",
                                   "sqlite3_backup_step",
                                   "sqlite3_backup_finish",
                                   "sqlite3_backup_remaining",
                                   "sqlite3_backup_pagecount",
                                   "sqlite3_vfs_find",
                                   "sqlite3_vfs_register",
                                   "sqlite3_vfs_unregister",
                                   "sqlite3_progress_handler"};

// Uses dladdr to find the file of the loaded shared object containing symbol. Returns an empty
// string when there is none; otherwise the name is decoded from the local 8-bit file name
// encoding.
QString LibraryFileOf(const void* symbol)
{
    Dl_info info{};
    if (!dladdr(symbol, &info) || !info.dli_fname)
        return QString();
    return QFile::decodeName(info.dli_fname);
}

// Each case points "./" at a folder of its own and starts with no library loaded.
class MinDatabaseLibrary : public ::testing::Test
{
protected:
    // Skips when the library is already loaded, because its name and handle would then come from
    // an earlier load rather than from this case's search.
    void SetUp() override
    {
        if (libSqlite3.Handle)
            GTEST_SKIP() << "another object holds the library";
        // Each case searches its own empty temporary folder; TearDown resets the folder to an
        // empty string.
        SetSqlite3ProgramFolderForTests(programDir.Path());
    }
    void TearDown() override { SetSqlite3ProgramFolderForTests(QString()); }

    // Constructing a connection object is enough to load the library, so a load failure shows up
    // as an EPwError thrown by the constructor.
    QString LoadError()
    {
        try {
            TMinDatabase_Sqlite3 db;
        } catch (const EPwError& e) {
            return e.Message();
        }
        return QStringLiteral("<no error>");
    }

    // The local db keeps the library loaded while dladdr looks up sqlite3_open; db is destroyed
    // only after the return value has been built.
    QString SystemSqlitePath()
    {
        TMinDatabase_Sqlite3 db;
        return LibraryFileOf(reinterpret_cast<const void*>(libSqlite3.sqlite3_open));
    }

    pwtest::TempDir programDir;
};

TEST_F(MinDatabaseLibrary, LoadedOnceAndUnloadedWithTheLastConnection)
{
    {
        TMinDatabase_Sqlite3 a;
        EXPECT_EQ(libSqlite3.LibraryName, "libsqlite3.so.0");
        void* handle = libSqlite3.Handle;
        ASSERT_NE(handle, nullptr);
        TMinDatabase_Sqlite3 b;
        EXPECT_EQ(libSqlite3.Handle, handle);
        // Two objects give a count of 2, and opening a connection does not add to it.
        EXPECT_EQ(libSqlite3.RefCount.load(), 2);
        a.DatabaseName = ":memory:";
        a.Open();
        EXPECT_EQ(GetSqlite3ErrorText(a.Handle()), "");
        EXPECT_EQ(libSqlite3.RefCount.load(), 2);
    }
    // Leaving the scope destroys both objects, the count reaches 0, and the handle and routine
    // pointers are cleared.
    EXPECT_EQ(libSqlite3.Handle, nullptr);
    EXPECT_EQ(libSqlite3.RefCount.load(), 0);
    EXPECT_EQ(libSqlite3.sqlite3_open, nullptr);
}

TEST_F(MinDatabaseLibrary, ProgramFolderCopyComesBeforeTheSystemLibrary)
{
    const QString system = SystemSqlitePath();
    ASSERT_FALSE(system.isEmpty());
    // Both program-folder names are tried, each in a freshly emptied folder, so the other name
    // cannot be found first.
    for (const char* name : {"sqlite3.so", "sqlite-3.so"}) {
        QDir(programDir.Path()).removeRecursively();
        QDir().mkpath(programDir.Path());
        // A copy of the real system library, so the loaded library works and the database opens.
        ASSERT_TRUE(QFile::copy(system, programDir.File(name)));
        TMinDatabase_Sqlite3 db;
        EXPECT_EQ(libSqlite3.LibraryName, programDir.File(name));
        db.DatabaseName = ":memory:";
        db.Open();
        db.ExecSQL("CREATE TABLE t (a)");
    }
}

// Text that cannot be loaded as a library is passed over, and the search falls back to the system
// library.
TEST_F(MinDatabaseLibrary, GarbageFileIsSkipped)
{
    QFile f(programDir.File("sqlite3.so"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a library");
    f.close();
    TMinDatabase_Sqlite3 db;
    EXPECT_EQ(libSqlite3.LibraryName, "libsqlite3.so.0");
}

TEST_F(MinDatabaseLibrary, LibraryWithoutTheRoutinesIsRefused)
{
    // zlib is a real library without SQLite routines. The load fails at sqlite3_free and leaves no
    // handle, count or library name behind.
    const QString zlib = LibraryFileOf(reinterpret_cast<const void*>(&zlibVersion));
    ASSERT_FALSE(zlib.isEmpty());
    ASSERT_TRUE(QFile::copy(zlib, programDir.File("sqlite3.so")));
    EXPECT_EQ(LoadError(), "Missing routine \"sqlite3_free\" in library \"" + programDir.File("sqlite3.so") + "\"");
    EXPECT_EQ(libSqlite3.Handle, nullptr);
    EXPECT_EQ(libSqlite3.RefCount.load(), 0);
    EXPECT_TRUE(libSqlite3.LibraryName.isEmpty());
}

TEST_F(MinDatabaseLibrary, MissingRoutineIsNamed)
{
    // Builds a stub library with the C compiler, defining every listed routine as an empty
    // function except the missing one; skipped where cc cannot be found.
    const QString cc = QStandardPaths::findExecutable("cc");
    if (cc.isEmpty())
        GTEST_SKIP() << "no C compiler";
    for (const char* missing : {"sqlite3_backup_init", "sqlite3_vfs_unregister"}) {
        pwtest::TempDir build;
        QFile src(build.File("fake.c"));
        ASSERT_TRUE(src.open(QIODevice::WriteOnly));
        for (const char* name : EntryPoints)
            if (qstrcmp(name, missing) != 0)
                src.write(QByteArray("void ") + name + "(void) {}\n");
        src.close();
        QProcess p;
        p.start(cc, {"-shared", "-fPIC", "-o", programDir.File("sqlite-3.so"), src.fileName()});
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        // Each pass omits a different routine, one from the middle of the list and the last one,
        // and the error must name exactly that routine.
        EXPECT_EQ(LoadError(), QStringLiteral("Missing routine \"%1\" in library \"%2\"")
                                   .arg(QLatin1String(missing), programDir.File("sqlite-3.so")));
        EXPECT_EQ(libSqlite3.Handle, nullptr);
    }
}

// The working directory holds zlib copies under all three searched names, so loading any of them
// would throw; an empty error and the system name show that none were tried.
TEST_F(MinDatabaseLibrary, WorkingDirectoryIsNeverSearched)
{
    pwtest::TempDir cwd;
    const QString zlib = LibraryFileOf(reinterpret_cast<const void*>(&zlibVersion));
    for (const char* name : {"sqlite3.so", "sqlite-3.so", "libsqlite3.so.0"})
        ASSERT_TRUE(QFile::copy(zlib, cwd.File(name)));
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd.Path()));
    QString error;
    QString loaded;
    try {
        TMinDatabase_Sqlite3 db;
        loaded = libSqlite3.LibraryName;
    } catch (const EPwError& e) {
        error = e.Message();
    }
    // Restored before the checks, so a failed expectation cannot leave later tests running in the
    // temporary folder.
    QDir::setCurrent(old);
    EXPECT_EQ(error, "");
    EXPECT_EQ(loaded, "libsqlite3.so.0");
}

} // namespace
