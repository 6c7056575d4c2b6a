#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <ctime>
#include <functional>
#include <memory>
#include <ostream>
#include <utility>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"

// Readable failure output for texts.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace pwfiletest {

// A stand-in system type: the project file only ever sees it as an opaque pointer.
struct FakeSystemType
{
    QString Name;
    int Repins = 0;
    int SettingsUpdates = 0;
};

inline FakeSystemType* Fake(TSystemType* t)
{
    return reinterpret_cast<FakeSystemType*>(t);
}

// Registers the named fake types through the hooks for the life of the object. Every other hook is empty meanwhile:
// a hook the program installed (once a test of the same process registered the real system types) would take the
// fake for a real system type. The hooks found are put back at the end.
class TFakeRegistry
{
public:
    explicit TFakeRegistry(QStringList names = {QStringLiteral("Inline_Generic"), QStringLiteral("Test_System")})
        : FNames(std::move(names)), FSaved(std::exchange(PwFileHooks(), TPwFileHooks()))
    {
        TPwFileHooks& h = PwFileHooks();
        h.CreateSystemType = [this](TPwFile*, const QString& name) -> TSystemType* {
            if (!FNames.contains(name))
                return nullptr;
            ++Created;
            return reinterpret_cast<TSystemType*>(new FakeSystemType{name});
        };
        h.FreeSystemType = [this](TSystemType* t) {
            ++Freed;
            delete Fake(t);
        };
        h.SystemTypeName = [](const TSystemType* t) { return reinterpret_cast<const FakeSystemType*>(t)->Name; };
        h.RepinAllLocks = [](TSystemType* t) { ++Fake(t)->Repins; };
        h.UpdateSettingsEnabled = [](TSystemType* t) { ++Fake(t)->SettingsUpdates; };
        h.StartRefreshTimer = [this] { ++RefreshStarts; };
        h.ClearStampingCaches = [this] { ++CacheClears; };
    }
    ~TFakeRegistry() { PwFileHooks() = FSaved; }
    TFakeRegistry(const TFakeRegistry&) = delete;
    TFakeRegistry& operator=(const TFakeRegistry&) = delete;

    QStringList FNames;
    int Created = 0;
    int Freed = 0;
    int RefreshStarts = 0;
    int CacheClears = 0;

private:
    TPwFileHooks FSaved; // whatever the program had installed
};

// Rows of a query as "a|b|c" texts; commits so that no savepoint stays open.
inline QStringList Rows(TMinDatabase* db, const QString& sql)
{
    QStringList rows;
    std::unique_ptr<TMinQuery> q = db->CreateQuery();
    q->SetSQL(sql);
    q->Open();
    while (q->Next()) {
        QStringList cells;
        for (int i = 0; i < q->FieldCount(); ++i)
            cells << (q->GetField(i)->IsNull ? QStringLiteral("null") : q->GetField(i)->GetAsString());
        rows << cells.join(QLatin1Char('|'));
    }
    q->Close();
    q->GetTransaction()->Commit();
    return rows;
}

inline QStringList Rows(TPwFile& f, const QString& sql)
{
    return Rows(f.GetDatabase(), sql);
}

inline void Exec(TPwFile& f, const QString& sql)
{
    f.GetDatabase()->ExecSQL(sql);
}

// Writes a stored project file from SQL statements separated by ";" at line ends.
inline void MakeFile(const QString& name, const QString& script)
{
    TMinDatabase_Sqlite3 db;
    db.DatabaseName = name;
    db.CreateDatabase();
    for (const QString& sql : script.split(QRegularExpression(QStringLiteral(";\\s*\\n")), Qt::SkipEmptyParts))
        if (!sql.trimmed().isEmpty())
            db.ExecSQL(sql);
    db.Close();
}

// Writes a stored project file from one of the SQL fixtures of tests/data/project (its file name).
inline void MakeFileFromFixture(const QString& name, const QString& fixture)
{
    QFile f(QStringLiteral(PW_TEST_DATA_DIR "/project/") + fixture);
    if (!f.open(QIODevice::ReadOnly))
        throw EPwError(QStringLiteral("No fixture ") + fixture);
    MakeFile(name, QString::fromUtf8(f.readAll()));
}

// The code of a TPwException thrown by fn, or "" when none (other errors give their message).
template <typename F> QString ErrorCode(F&& fn)
{
    try {
        fn();
    } catch (const TPwException& e) {
        return e.Code();
    } catch (const EPwError& e) {
        return QStringLiteral("EPwError:") + e.Message();
    }
    return QString();
}

// Whether another process could take the lock on the file right now.
inline bool OtherProcessCanLock(const QString& file)
{
    return QProcess::execute(QStringLiteral("flock"), {QStringLiteral("-n"), file, QStringLiteral("true")}) == 0;
}

// Holds an exclusive flock on an existing file, as another instance would.
class THeldLock
{
public:
    explicit THeldLock(const QString& file)
    {
        FFd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CLOEXEC);
        if (FFd >= 0 && ::flock(FFd, LOCK_EX | LOCK_NB) != 0) {
            ::close(FFd);
            FFd = -1;
        }
    }
    ~THeldLock()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    THeldLock(const THeldLock&) = delete;
    THeldLock& operator=(const THeldLock&) = delete;
    bool Held() const { return FFd >= 0; }

private:
    int FFd = -1;
};

inline bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

inline timespec StatusChanged(const QString& path)
{
    struct stat st = {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_ctim;
}

// Runs change (n counts the runs from 0) until the file's status-change time has moved: the kernel's clock for it
// is coarse, and a change within the tick of our own save would go unseen.
inline void UntilStatusTimeMoves(const QString& path, const std::function<void(const QString& path, int n)>& change)
{
    const timespec before = StatusChanged(path);
    for (int n = 0; n < 1000; ++n) {
        change(path, n);
        if (!SameTime(StatusChanged(path), before))
            return;
        ::usleep(2000);
    }
    ADD_FAILURE() << "the status-change time did not move";
}

// Changes of nothing but the file's status or times, for UntilStatusTimeMoves: its mode (0640 and 0644 in turn),
// its times, a new hard link beside it as a backup tool makes.
inline void ChangeMode(const QString& path, int n)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), n % 2 ? 0644 : 0640), 0);
}

// Sets the file's times to now, as touch does.
inline void Touch(const QString& path, int)
{
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0), 0);
}

inline void LinkBeside(const QString& path, int n)
{
    const QByteArray link = QFile::encodeName(path + QStringLiteral(".%1.bak").arg(n));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), link.constData()), 0);
}

// The page of the table's b-tree root overwritten with bytes (repeated to fill the page).
inline void DamageRootPage(const QString& path, const char* table, const QByteArray& bytes)
{
    qint64 page = 0, pageSize = 0;
    {
        TMinDatabase_Sqlite3 db;
        db.DatabaseName = path;
        db.Open();
        const QStringList root =
            Rows(&db, QStringLiteral("select rootpage from sqlite_master where name = '%1'").arg(QLatin1String(table)));
        ASSERT_FALSE(root.isEmpty()) << table;
        page = root.first().toLongLong();
        const QStringList size = Rows(&db, QStringLiteral("pragma page_size"));
        ASSERT_FALSE(size.isEmpty());
        pageSize = size.first().toLongLong();
    }
    ASSERT_GT(page, 1);
    QByteArray content;
    while (content.size() < pageSize)
        content += bytes;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek((page - 1) * pageSize));
    ASSERT_EQ(f.write(content.left(pageSize)), pageSize);
}

// Leaves the index as it was while change alters its table's rows, so that it no longer holds them: damage that
// the page check cannot see, as a crash or another program can leave it. The index is laid over otherColumn for the
// change and given its own definition back; each schema change is made visible to db by a new schema version.
inline void StaleIndex(TMinDatabase& db, const QString& index, const QString& otherColumn, const QString& change)
{
    const QStringList found =
        Rows(&db, QStringLiteral("select tbl_name, sql from sqlite_master where name = '%1'").arg(index));
    ASSERT_EQ(found.size(), 1) << index.toStdString();
    const QString table = found.first().section(QLatin1Char('|'), 0, 0);
    QString own = found.first().section(QLatin1Char('|'), 1);
    own.replace(QLatin1Char('\''), QStringLiteral("''"));
    qint64 version = Rows(&db, QStringLiteral("pragma schema_version")).first().toLongLong();
    const auto define = [&](const QString& sql) {
        db.ExecSQL(QStringLiteral("update sqlite_master set sql = '%1' where name = '%2'").arg(sql, index));
        db.ExecSQL(QStringLiteral("pragma schema_version = %1").arg(++version));
    };
    db.ExecSQL(QStringLiteral("pragma writable_schema = on"));
    define(QStringLiteral("create index %1 on %2 (%3)").arg(index, table, otherColumn));
    db.ExecSQL(change);
    define(own);
    db.ExecSQL(QStringLiteral("pragma writable_schema = off"));
}

// Runs work on a connection of its own to the stored file.
inline void OnStoredFile(const QString& path, const std::function<void(TMinDatabase& db)>& work)
{
    TMinDatabase_Sqlite3 db;
    db.DatabaseName = path;
    db.Open();
    work(db);
}

inline void StaleIndex(const QString& path, const QString& index, const QString& otherColumn, const QString& change)
{
    OnStoredFile(path, [&](TMinDatabase& db) { StaleIndex(db, index, otherColumn, change); });
}

// A second link of a key and a lock that are linked already, which the links' primary key does not know: damage the
// page check cannot see and that no rebuild of the index can mend. The key's index is taken out of the schema for
// the insert (its pages stay as they are) and put back, the table without its key meanwhile.
inline void DuplicateLink(TMinDatabase& db, qint64 keyId, qint64 lockId)
{
    const QStringList found = Rows(&db, QStringLiteral("select rootpage from sqlite_master where name = "
                                                       "'sqlite_autoindex_key_lock_1'"));
    ASSERT_EQ(found.size(), 1);
    QString table = Rows(&db, QStringLiteral("select sql from sqlite_master where name = 'key_lock'")).first();
    const QString keyed = table;
    static const QRegularExpression key(
        QStringLiteral(",\\s*constraint pk_key_lock primary key \\(key_id, lock_id\\)"));
    table.replace(key, QString());
    ASSERT_NE(table, keyed);
    qint64 version = Rows(&db, QStringLiteral("pragma schema_version")).first().toLongLong();
    const auto quoted = [](QString sql) { return sql.replace(QLatin1Char('\''), QStringLiteral("''")); };
    db.ExecSQL(QStringLiteral("pragma writable_schema = on"));
    db.ExecSQL(QStringLiteral("update sqlite_master set sql = '%1' where name = 'key_lock'").arg(quoted(table)));
    db.ExecSQL(QStringLiteral("delete from sqlite_master where name = 'sqlite_autoindex_key_lock_1'"));
    db.ExecSQL(QStringLiteral("pragma schema_version = %1").arg(++version));
    db.ExecSQL(QStringLiteral("insert into key_lock (key_id, lock_id, key_lock_version) values (%1, %2, 0)")
                   .arg(keyId)
                   .arg(lockId));
    db.ExecSQL(QStringLiteral("insert into sqlite_master values ('index', 'sqlite_autoindex_key_lock_1', 'key_lock', "
                              "%1, null)")
                   .arg(found.first()));
    db.ExecSQL(QStringLiteral("update sqlite_master set sql = '%1' where name = 'key_lock'").arg(quoted(keyed)));
    db.ExecSQL(QStringLiteral("pragma schema_version = %1").arg(++version));
    db.ExecSQL(QStringLiteral("pragma writable_schema = off"));
}

inline void DuplicateLink(const QString& path, qint64 keyId, qint64 lockId)
{
    OnStoredFile(path, [&](TMinDatabase& db) { DuplicateLink(db, keyId, lockId); });
}

// Every key and lookup agrees with the table and with each other.
inline void ExpectKeysConsistent(TPwFile& f)
{
    ASSERT_EQ(f.KeysById.size(), f.Keys.size());
    ASSERT_EQ(f.KeysByOrder.size(), f.Keys.size());
    ASSERT_EQ(f.KeysByNumber.size(), f.Keys.size());
    QStringList memory;
    for (qsizetype i = 0; i < f.KeyCount(); ++i) {
        RKey* k = f.GetKeyByOrder(i);
        EXPECT_EQ(k->Order, i);
        EXPECT_EQ(f.FindKeyById(k->ID), k);
        EXPECT_EQ(f.FindKeyByNumber(k->Number), k);
        memory << QStringLiteral("%1|%2|%3").arg(k->ID).arg(k->Number).arg(k->Order);
    }
    EXPECT_EQ(memory, Rows(f, QStringLiteral("select key_id, key_number, key_order from keys order by key_order")));
}

inline void ExpectLocksConsistent(TPwFile& f)
{
    ASSERT_EQ(f.LocksById.size(), f.Locks.size());
    ASSERT_EQ(f.LocksByOrder.size(), f.Locks.size());
    QStringList memory;
    for (qsizetype i = 0; i < f.LockCount(); ++i) {
        RLock* l = f.GetLockByOrder(i);
        EXPECT_EQ(l->Order, i);
        EXPECT_EQ(f.FindLockById(l->ID), l);
        EXPECT_EQ(f.FindLockByNumber(l->Number), l);
        memory << QStringLiteral("%1|%2|%3").arg(l->ID).arg(l->Number).arg(l->Order);
    }
    EXPECT_EQ(memory,
              Rows(f, QStringLiteral("select lock_id, lock_number, lock_order from locks order by lock_order")));
}

inline void ExpectLinksConsistent(TPwFile& f)
{
    QStringList memory;
    for (void* p : f.LinksByKey) {
        auto* l = static_cast<RKeyLock*>(p);
        EXPECT_TRUE(f.HasKeyLock(l->KeyID, l->LockID));
        memory << QStringLiteral("%1|%2").arg(l->KeyID).arg(l->LockID);
    }
    EXPECT_EQ(f.LinksByKey.size(), f.KeyLocks.size());
    EXPECT_EQ(memory, Rows(f, QStringLiteral("select key_id, lock_id from key_lock order by key_id, lock_id")));
}

// A new in-memory project with keys K1..Kn, locks L1..Lm.
inline void AddKeysAndLocks(TPwFile& f, int keys, int locks)
{
    for (int i = 1; i <= keys; ++i) {
        RKey k;
        k.Number = QStringLiteral("K%1").arg(i);
        k.Cuts = QStringLiteral("1234%1").arg(i);
        k.Order = i - 1;
        f.AddKey(k);
    }
    for (int i = 1; i <= locks; ++i) {
        RLock l;
        l.Number = QStringLiteral("L%1").arg(i);
        l.Pinning = QStringLiteral("1/2/%1").arg(i);
        l.Order = i - 1;
        f.AddLock(l);
    }
}

} // namespace pwfiletest
