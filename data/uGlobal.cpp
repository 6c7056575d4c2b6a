/*
 * Provides the per-user settings folder, the shared settings database (TGlobal), decoding of text
 * files, and progress and broadcast hooks. The home folder is resolved once and cached under a
 * mutex. OpenDatabase takes the folder lock and moves a broken settings file aside. It creates a
 * missing file atomically from the embedded create script, opens it, and applies the embedded
 * upgrade blocks newer than the stored DatabaseVersion. Every settings access takes FLock and
 * calls OpenDatabase first, so the first access opens the file. Presets combine stored rows with
 * those of the BuiltInPresets callback.
 */
#include "data/uGlobal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <cstddef>
#include <limits>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStringDecoder>
#include <QThread>

#include "data/CommonUtils.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "data/uUserFile.h"

// The create and upgrade scripts are linked in compressed; EmbeddedScript turns them into UTF-8
// text.
extern const unsigned char pw_global_create_sql[];
extern const std::size_t pw_global_create_sql_size;
extern const unsigned char pw_global_upgrade_sql[];
extern const std::size_t pw_global_upgrade_sql_size;

TGlobal* Global = nullptr;
// Consulted on every GetPreset and GetPresets call; while it is empty, only stored presets exist.
std::function<APresets()> TGlobal::BuiltInPresets;

namespace {

const QString SettingsFolderName = QStringLiteral(".Pellwick");
const QString SettingsFileBaseName = QStringLiteral("Pellwick.global");

// Cached result of HomeDir; Known false means it has not been resolved yet, or was forgotten by
// ForgetHomeDir.
struct RHomeDir
{
    bool Known = false;
    bool IsTemp = false; // the temporary folder stands in for a home
    QString Path;
};

QMutex HomeDirMutex;
RHomeDir HomeDirCache;

// Adds the trailing slash that the folder names built on the home rely on.
QString WithDelimiter(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

// The account's home from the password database, '' when it names none.
QString PasswdHome()
{
    // When sysconf gives no size, 16384 bytes are used. On ERANGE the buffer doubles up to 1 MiB;
    // if that is still too small, found stays null and '' is returned.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!found || !found->pw_dir || !*found->pw_dir)
        return QString();
    return QString::fromLocal8Bit(found->pw_dir);
}

RHomeDir HomeDir()
{
    QMutexLocker locker(&HomeDirMutex);
    // The order is HOME, then the password database, then the temporary folder. The temporary
    // folder is marked IsTemp so that GetSettingsDir demands a private folder there.
    if (!HomeDirCache.Known) {
        RHomeDir home;
        const QString env = qEnvironmentVariable("HOME");
        if (!env.isEmpty()) {
            home.Path = env;
        } else {
            home.Path = PasswdHome();
            if (home.Path.isEmpty()) {
                home.Path = QDir::tempPath();
                home.IsTemp = true;
            }
        }
        home.Path = WithDelimiter(home.Path);
        home.Known = true;
        HomeDirCache = home;
    }
    // Returned by value, so the caller keeps a consistent copy even if ForgetHomeDir runs after
    // the mutex is released.
    return HomeDirCache;
}

// A script piece made only of blank and comment lines runs nothing.
bool IsCommentOnly(const QString& piece)
{
    // For example "-- note\n\n  -- more" is comment only; any line with other text counts as a
    // statement.
    const QStringList lines = piece.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString t = line.trimmed();
        if (!t.isEmpty() && !t.startsWith(QLatin1String("--")))
            return false;
    }
    return true;
}

QString EmbeddedScript(const unsigned char* data, std::size_t size)
{
    return QString::fromUtf8(DecompressString(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))));
}

// Stored preset ids fit the 32-bit parameters of the database layer; others name no stored row.
bool IsStorableId(qint64 id)
{
    // GetPreset and DeletePreset skip the database for other ids, which keeps their qint32 casts
    // exact.
    return id >= std::numeric_limits<qint32>::min() && id <= std::numeric_limits<qint32>::max();
}

void CommitIfOpen(TMinQuery& query)
{
    // A query that ran outside an open transaction has nothing to commit; used after reads and
    // writes alike.
    TMinTransaction* t = query.GetTransaction();
    if (t && t->InTransaction())
        t->Commit();
}

QString FieldText(TMinQuery& query, const QString& name)
{
    // A null field gives an empty string.
    return QString::fromUtf8(query.GetFieldByName(name)->GetAsUTF8());
}

// 0x80..0x9F of Windows-1252; the five unassigned bytes keep their C1 code points.
const char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Maps each byte to exactly one character, so the text has as many characters as there are bytes.
// Bytes below 0x80 and from 0xA0 keep their own code points.
QString FromCp1252(const QByteArray& bytes)
{
    QString result;
    result.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        result += (b >= 0x80 && b <= 0x9F) ? QChar(Cp1252High[b - 0x80]) : QChar(char16_t(b));
    }
    return result;
}

enum class TSettingsFile
{
    Sound,  // a settings database (or one that cannot be judged now: left to the normal open)
    Broken, // not a database, or one without the settings tables and no rows of its own
};

// The first column of the first row of sql, or -1 when the statement fails with code (out).
int ProbeCount(RlibSqlite3& lib, sqlite3* handle, const char* sql, int& code)
{
    // Stays -1 when the first column is null; the callback overwrites it for each row, and every
    // query here yields one row.
    int value = -1;
    auto first = [](void* out, int columns, char** values, char**) -> int {
        if (columns > 0 && values[0])
            *static_cast<int*>(out) = std::atoi(values[0]);
        return 0;
    };
    code = lib.sqlite3_exec(handle, sql, first, &value, nullptr);
    return code == SQLITE_OK ? value : -1;
}

// Opens the file directly through the SQLite library and judges it only by its info and preset
// tables. A case it cannot decide counts as Sound, so the normal open reports the real error.
TSettingsFile ProbeSettingsFile(const QString& name)
{
    RlibSqlite3& lib = LoadSqlite3Library();
    struct Release
    {
        ~Release() { ReleaseSqlite3Library(); }
    } release;
    sqlite3* handle = nullptr;
    // sqlite3_open can return a handle even when it fails, so the handle is closed either way.
    if (lib.sqlite3_open(QFile::encodeName(name).constData(), &handle) != SQLITE_OK) {
        lib.sqlite3_close(handle);
        return TSettingsFile::Sound;
    }
    struct Close
    {
        RlibSqlite3& Lib;
        sqlite3* Handle;
        // Declared after release, so the database is closed before the library is released.
        ~Close() { Lib.sqlite3_close(Handle); }
    } close{lib, handle};
    int code = SQLITE_OK;
    // Waits for another instance's write lock instead of taking a busy answer as a verdict.
    lib.sqlite3_exec(handle, "pragma busy_timeout = 10000", nullptr, nullptr, nullptr);
    const int info =
        ProbeCount(lib, handle, "select count(*) from sqlite_master where type = 'table' and name = 'info'", code);
    // Only a clear "not a database" or "corrupt" answer means broken; a locked file or another
    // failure leaves the file to the normal open.
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
        return TSettingsFile::Broken;
    if (info < 0)
        return TSettingsFile::Sound;
    // A readable database without an info table is not a settings file.
    if (info == 0)
        return TSettingsFile::Broken;
    const int versions = ProbeCount(lib, handle, "select count(*) from info where info_name = 'DatabaseVersion'", code);
    // A version row keeps the file, and so does a failed count (-1).
    if (versions != 0)
        return TSettingsFile::Sound;
    // No version: an empty shell is made anew, a file with settings or presets of its own is kept.
    const int rows = ProbeCount(lib, handle, "select count(*) from info", code);
    const int presetTable =
        ProbeCount(lib, handle, "select count(*) from sqlite_master where type = 'table' and name = 'preset'", code);
    const int presets = presetTable > 0 ? ProbeCount(lib, handle, "select count(*) from preset", code) : 0;
    // An info table without rows and no preset table gives 0 and 0, so the empty shell is rebuilt;
    // one stored preset or a failed count keeps the file.
    return rows == 0 && presets == 0 ? TSettingsFile::Broken : TSettingsFile::Sound;
}

// A broken settings file goes out of the way: an empty one is removed, any other is kept under
// "<name>.damaged" (numbered when that exists).
void KeepAside(const QString& name)
{
    // The old journal is removed first so that nothing of the old file stays beside the name the
    // new file will take.
    QFile::remove(name + QStringLiteral("-journal"));
    if (QFileInfo(name).size() == 0) {
        QFile::remove(name);
        return;
    }
    QString aside = name + QStringLiteral(".damaged");
    // When "x.damaged" exists, the names tried next are "x.damaged2", "x.damaged3" and so on.
    for (int i = 2; QFileInfo::exists(aside); ++i)
        aside = name + QStringLiteral(".damaged%1").arg(i);
    // The open stops here, since a new file could not take the name.
    if (!QFile::rename(name, aside))
        throw EPwError(QStringLiteral("[TGlobal.OpenDatabase] \"%1\" is not a settings database and cannot be "
                                      "moved aside")
                           .arg(name));
}

// Swallows keyboard, mouse and other user input, like a disabled window does.
class TInputBlocker : public QObject
{
protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        // Returning true drops the event; all other events, such as paint and timers, pass
        // through.
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::InputMethod:
            return true;
        default:
            return false;
        }
    }
};

} // namespace

QString GetHomeDir()
{
    return HomeDir().Path;
}

void ForgetHomeDir()
{
    QMutexLocker locker(&HomeDirMutex);
    HomeDirCache = RHomeDir();
}

// lstat sees a link standing in for the folder as the link itself, so the check below rejects it
// instead of following it.
QString GetPrivateSettingsDir(const QString& parent, bool create)
{
    const QString dir = parent + SettingsFolderName;
    const QByteArray native = QFile::encodeName(dir);
    struct stat st = {};
    if (lstat(native.constData(), &st) != 0) {
        // Any other failure, or a missing folder without create, returns the name unchecked; later
        // use of the folder shows the error.
        if (errno != ENOENT || !create)
            return dir + QLatin1Char('/');
        // EEXIST means someone made it meanwhile: it is checked below like any existing folder.
        if (mkdir(native.constData(), S_IRWXU) != 0 && errno != EEXIST)
            return dir + QLatin1Char('/');
        if (lstat(native.constData(), &st) != 0)
            return dir + QLatin1Char('/');
    }
    // Must be a real folder owned by the effective user; in the temporary folder another account
    // could have made it first.
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        throw TPwException(QStringLiteral("Error_SettingsFolderNotPrivate"), {dir});
    return dir + QLatin1Char('/');
}

QString GetSettingsDir(bool create)
{
    const RHomeDir home = HomeDir();
    if (home.IsTemp)
        return GetPrivateSettingsDir(home.Path, create);
    const QString dir = home.Path + SettingsFolderName + QLatin1Char('/');
    if (create && !QFileInfo::exists(dir))
        QDir().mkdir(dir);
    return dir;
}

QString CleanFileName(const QString& text)
{
    // Characters are dropped, not replaced: "12/3-A?" becomes "123-A".
    static const QString Forbidden = QStringLiteral("!\"#$%&()*/\\^?@");
    QString result;
    result.reserve(text.size());
    for (QChar c : text)
        if (!Forbidden.contains(c))
            result += c;
    return result;
}

QString TextOfFile(const QByteArray& bytes)
{
    // A byte order mark is kept as text, so that it encodes back to the same bytes.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = utf8(bytes);
    // Text counts as UTF-8 only when it decodes without error and encodes back to the same bytes.
    // Anything else is read as Windows-1252, which accepts every byte.
    if (!utf8.hasError() && text.toUtf8() == bytes)
        return text;
    return FromCp1252(bytes);
}

QString ReadTextFile(const QString& fileName)
{
    return TextOfFile(ReadUserFile(fileName));
}

TGlobal::TGlobal() : FFile(std::make_unique<TPwFile>()) {}

TGlobal::~TGlobal()
{
    // The Free hook runs while the hooks are still set. The project file then goes before the
    // settings database.
    if (FProgress.Free)
        FProgress.Free();
    FProgress = TProgressHooks();
    FFile.reset();
    FSettingsDatabase.reset();
}

void TGlobal::OpenDatabase()
{
    QMutexLocker locker(&FLock);
    // Later callers return at once. A failed open leaves no half-open database, so the next call
    // tries again.
    if (FSettingsDatabase)
        return;
    try {
        DoOpenDatabase();
    } catch (...) {
        FSettingsDatabase.reset();
        throw;
    }
}

void TGlobal::DoOpenDatabase()
{
    const QString folder = GetSettingsDir(true);
    const QString name = folder + SettingsFileBaseName;
    // Creating, repairing and upgrading happen under the folder's lock, so a second start waits
    // for the first instead of reading a file that is not complete; after a minute it goes on unlocked
    // rather than not at all.
    TFolderLock lock(folder);
    QElapsedTimer waited;
    waited.start();
    // Take(false) is retried every 20 ms for up to 60 seconds.
    while (!lock.Take(false) && waited.elapsed() <= 60000)
        QThread::msleep(20);
    // Left by a first start that was killed while it filled the file.
    RemoveStaleTemporaries(folder, QStringLiteral(".") + SettingsFileBaseName + QStringLiteral("."), QString(), true);
    // A broken file is moved aside here and then created anew below.
    if (QFileInfo::exists(name) && ProbeSettingsFile(name) == TSettingsFile::Broken)
        KeepAside(name);
    if (!QFileInfo::exists(name))
        CreateSettingsFile(name);
    auto db = std::make_unique<TMinDatabase_Sqlite3>();
    db->AutoTransaction = false;
    db->DatabaseName = name;
    TMinDatabase_Sqlite3* d = db.get();
    d->Open();
    // Must be set before GetInfo below, because GetInfo calls OpenDatabase, which returns at once
    // only when FSettingsDatabase is set.
    FSettingsDatabase = std::move(db);
    // Other instances share the file; a statement waits for their writes instead of failing.
    d->ExecSQL(QStringLiteral("pragma busy_timeout = 10000"));
    bool ok = false;
    int version = GetInfo(QStringLiteral("DatabaseVersion")).toInt(&ok);
    // A missing or non-numeric version gives -1, and no upgrade runs.
    if (!ok)
        version = -1;
    if (version != -1)
        RunUpgrade(version);
    // Commits whatever is still open on the default transaction.
    if (TMinTransaction* t = d->GetDefaultTransaction())
        t->Commit();
}

// The temporary name ".<name>.XXXXXX" sits in the same folder and matches the prefix
// RemoveStaleTemporaries cleans up. rename within one folder puts the complete file in place in
// one step.
void TGlobal::CreateSettingsFile(const QString& name)
{
    // Filled in a temporary file and renamed into place complete: a kill leaves no half file.
    QByteArray temp = QFile::encodeName(QFileInfo(name).absolutePath() + QStringLiteral("/.") +
                                        QFileInfo(name).fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        throw EPwError(QStringLiteral("[TGlobal.OpenDatabase] Cannot create \"%1\": %2")
                           .arg(name, QString::fromLocal8Bit(std::strerror(errno))));
    // Held while it is filled, so that the clean-up of killed starts leaves it alone.
    ::flock(fd, LOCK_EX | LOCK_NB);
    try {
        {
            TMinDatabase_Sqlite3 db;
            db.AutoTransaction = false;
            db.DatabaseName = QFile::decodeName(temp);
            db.Open();
            // One transaction: the file gets the whole script or nothing.
            auto transaction = db.CreateTransaction();
            auto query = db.CreateQuery();
            query->SetTransaction(transaction.get());
            transaction->StartTransaction();
            const QStringList pieces = SplitStatements(EmbeddedScript(pw_global_create_sql, pw_global_create_sql_size));
            for (const QString& piece : pieces) {
                if (IsCommentOnly(piece))
                    continue;
                query->SetSQL(piece);
                query->Execute();
            }
            query->Close();
            transaction->Commit();
        }
        // fsync puts the content on disk before the rename makes it visible. SyncPath on the
        // folder follows once the descriptor is closed.
        if (::fsync(fd) != 0 || ::rename(temp.constData(), QFile::encodeName(name).constData()) != 0)
            throw EPwError(QStringLiteral("[TGlobal.OpenDatabase] Cannot create \"%1\": %2")
                               .arg(name, QString::fromLocal8Bit(std::strerror(errno))));
    } catch (...) {
        ::close(fd);
        ::unlink(temp.constData());
        ::unlink((temp + "-journal").constData());
        throw;
    }
    ::close(fd);
    SyncPath(QFileInfo(name).absolutePath(), true);
}

void TGlobal::RunUpgrade(int version)
{
    TMinDatabase_Sqlite3* d = FSettingsDatabase.get();
    // Splitting on "--Version " leaves each block starting with its number.
    const QStringList blocks =
        Split(QStringLiteral("--Version "), EmbeddedScript(pw_global_upgrade_sql, pw_global_upgrade_sql_size));
    for (const QString& block : blocks) {
        if (block.isEmpty())
            continue;
        qint64 number = 0;
        bool valid = false;
        qsizetype header = 0;
        // Reads digits from at most the first 10 characters of the block's first line and skips
        // any other character. "12\r\ncreate ..." gives 12 and header 2, so the statements start
        // at the line break.
        while (header < block.size() && header < 10) {
            const QChar c = block.at(header);
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
                break;
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
                number = number * 10 + (c.unicode() - '0');
                valid = true;
            }
            ++header;
        }
        // version rises with each applied block. A block numbered at or below it, even one placed
        // after a higher block, is skipped.
        if (!valid || number > std::numeric_limits<int>::max() || number <= version)
            continue;
        // Each block and its version mark commit together, so a failed block runs again next time.
        auto transaction = d->CreateTransaction();
        auto query = d->CreateQuery();
        query->SetTransaction(transaction.get());
        transaction->StartTransaction();
        const QStringList pieces = SplitStatements(block.mid(header));
        for (const QString& piece : pieces) {
            if (IsCommentOnly(piece))
                continue;
            query->SetSQL(piece);
            query->Execute();
        }
        // The stored version is raised inside the block's transaction.
        version = int(number);
        query->SetSQL(QStringLiteral("update info set info_value = :value where info_name = 'DatabaseVersion'"));
        query->Prepare();
        query->GetParamByName(QStringLiteral("value"))->SetAsUTF8(QString::number(version));
        query->Execute();
        query->Close();
        transaction->Commit();
    }
}

QString TGlobal::GetInfo(const QString& name)
{
    QMutexLocker locker(&FLock);
    OpenDatabase();
    auto query = FSettingsDatabase->CreateQuery();
    query->SetSQL(QStringLiteral("select info_value from info where info_name = :name"));
    query->Prepare();
    query->GetParamByName(QStringLiteral("name"))->SetAsUTF8(name);
    query->Open();
    QString result;
    // A missing name gives ''.
    if (query->Next())
        result = QString::fromUtf8(query->GetField(0)->GetAsUTF8());
    CommitIfOpen(*query);
    return result;
}

void TGlobal::SetInfo(const QString& name, const QString& value)
{
    QMutexLocker locker(&FLock);
    OpenDatabase();
    auto query = FSettingsDatabase->CreateQuery();
    // An empty value deletes the row, so GetInfo then gives '' for it as well.
    if (value.isEmpty()) {
        query->SetSQL(QStringLiteral("delete from info where info_name = :AName"));
        query->Prepare();
    } else {
        query->SetSQL(QStringLiteral("insert or replace into info(info_name,info_value) values(:AName,:AValue)"));
        query->Prepare();
        query->GetParamByName(QStringLiteral("AValue"))->SetAsUTF8(value);
    }
    query->GetParamByName(QStringLiteral("AName"))->SetAsUTF8(name);
    query->Execute();
    // With AutoCommit off the write stays in the open transaction until a later commit.
    if (AutoCommit)
        CommitIfOpen(*query);
}

void TGlobal::GetPreset(qint64 id, RPreset& preset)
{
    // Without a match the preset stays default, with ID 0.
    preset = RPreset();
    if (BuiltInPresets) {
        // A built-in preset wins over a stored row with the same id.
        for (const RPreset& p : BuiltInPresets()) {
            if (p.ID == id) {
                preset = p;
                return;
            }
        }
    }
    if (!IsStorableId(id))
        return;
    QMutexLocker locker(&FLock);
    OpenDatabase();
    auto query = FSettingsDatabase->CreateQuery();
    query->SetSQL(QStringLiteral("select * from preset where preset_id = :preset_id"));
    query->Prepare();
    query->GetParamByName(QStringLiteral("preset_id"))->SetAsInteger(qint32(id));
    query->Open();
    if (query->Next()) {
        preset.ID = id;
        preset.Name = FieldText(*query, QStringLiteral("preset_name"));
        preset.SystemType = FieldText(*query, QStringLiteral("preset_class"));
        preset.Settings = FieldText(*query, QStringLiteral("preset_data"));
    }
    CommitIfOpen(*query);
}

// Stored presets come first, ordered by name, followed by built-in ones in their own order. The
// lock is released before BuiltInPresets runs.
APresets TGlobal::GetPresets(const QString& systemType)
{
    APresets result;
    {
        QMutexLocker locker(&FLock);
        OpenDatabase();
        auto query = FSettingsDatabase->CreateQuery();
        if (systemType.isEmpty()) {
            query->SetSQL(QStringLiteral("select * from preset order by preset_name"));
        } else {
            query->SetSQL(
                QStringLiteral("select * from preset where preset_class = :preset_class order by preset_name"));
            query->Prepare();
            query->GetParamByName(QStringLiteral("preset_class"))->SetAsUTF8(systemType);
        }
        query->Open();
        while (query->Next()) {
            RPreset p;
            p.ID = query->GetFieldByName(QStringLiteral("preset_id"))->GetAsInteger();
            p.Name = FieldText(*query, QStringLiteral("preset_name"));
            p.SystemType = FieldText(*query, QStringLiteral("preset_class"));
            p.Settings = FieldText(*query, QStringLiteral("preset_data"));
            result.push_back(p);
        }
        CommitIfOpen(*query);
    }
    if (BuiltInPresets)
        for (const RPreset& p : BuiltInPresets())
            if (systemType.isEmpty() || p.SystemType == systemType)
                result.push_back(p);
    return result;
}

AIDCaption TGlobal::FillPresetList(const QString& systemType)
{
    AIDCaption list;
    for (const RPreset& p : GetPresets(systemType))
        list.push_back(RIDCaption{p.ID, p.Name});
    // stable_sort keeps stored presets before built-in ones when captions are equal apart from
    // case.
    std::stable_sort(list.begin(), list.end(), [](const RIDCaption& a, const RIDCaption& b) {
        return a.Caption.compare(b.Caption, Qt::CaseInsensitive) < 0;
    });
    return list;
}

bool TGlobal::SavePreset(RPreset& preset)
{
    // An incomplete preset is not stored, and the result is false.
    if (preset.SystemType.isEmpty() || preset.Name.isEmpty() || preset.Settings.isEmpty())
        return false;
    QMutexLocker locker(&FLock);
    OpenDatabase();
    auto query = FSettingsDatabase->CreateQuery();
    query->SetSQL(QStringLiteral("insert into preset(preset_name, preset_class, preset_data) values(:preset_name, "
                                 ":preset_class, :preset_data)"));
    query->Prepare();
    query->GetParamByName(QStringLiteral("preset_name"))->SetAsUTF8(preset.Name);
    query->GetParamByName(QStringLiteral("preset_class"))->SetAsUTF8(preset.SystemType);
    query->GetParamByName(QStringLiteral("preset_data"))->SetAsUTF8(preset.Settings);
    query->Execute();
    // The insert is committed before the new id is looked up as the highest preset_id with that
    // name.
    CommitIfOpen(*query);
    query->SetSQL(QStringLiteral("select max(preset_id) from preset where preset_name = :preset_name"));
    query->Prepare();
    query->GetParamByName(QStringLiteral("preset_name"))->SetAsUTF8(preset.Name);
    query->Open();
    bool found = false;
    if (query->Next() && !query->GetField(0)->IsNull) {
        preset.ID = query->GetField(0)->GetAsInteger();
        found = true;
    }
    CommitIfOpen(*query);
    return found;
}

void TGlobal::DeletePreset(qint64 id)
{
    if (!IsStorableId(id))
        return;
    QMutexLocker locker(&FLock);
    OpenDatabase();
    auto query = FSettingsDatabase->CreateQuery();
    query->SetSQL(QStringLiteral("delete from preset where preset_id = :preset_id"));
    query->Prepare();
    query->GetParamByName(QStringLiteral("preset_id"))->SetAsInteger(qint32(id));
    query->Execute();
    CommitIfOpen(*query);
}

QString TGlobal::GetExportFileName(const QString& def)
{
    // Without an open project file, def is returned.
    if (!FFile || !FFile->IsOpen())
        return def;
    const QString number = FFile->GetInfo(QStringLiteral("SystemNumber"));
    const QString name = FFile->GetInfo(QStringLiteral("SystemName"));
    // Number "12/3" and name "Main" give "123-Main"; with neither, def is returned.
    if (!number.isEmpty() && !name.isEmpty())
        return CleanFileName(number + QLatin1Char('-') + name);
    if (!number.isEmpty())
        return CleanFileName(number);
    if (!name.isEmpty())
        return CleanFileName(name);
    return def;
}

void TGlobal::SetProgressHooks(TProgressHooks hooks)
{
    FProgress = std::move(hooks);
}

void TGlobal::ShowProgress(const QString& caption)
{
    if (FProgress.Show)
        FProgress.Show(caption);
}

void TGlobal::SetProgressPosition(const void* /*sender*/, int percent)
{
    if (!FProgress.SetPosition)
        return;
    // The hook processes window events; while the project loads they must not reach its pages.
    QCoreApplication* app = QCoreApplication::instance();
    // Input is swallowed only while the project file is loading, and only for the duration of the
    // hook call.
    const bool block = app && FFile && FFile->IsLoading();
    TInputBlocker blocker;
    if (block)
        app->installEventFilter(&blocker);
    try {
        FProgress.SetPosition(percent);
    } catch (...) {
        // The filter is removed on both paths, because blocker lives on the stack and the
        // application must not keep a pointer to it.
        if (block)
            app->removeEventFilter(&blocker);
        throw;
    }
    if (block)
        app->removeEventFilter(&blocker);
}

void TGlobal::SetProgressOnAbort(const TAbortHandler& handler)
{
    if (FProgress.SetOnAbort)
        FProgress.SetOnAbort(handler);
}

void TGlobal::HideProgress()
{
    // The abort handler is cleared before hiding, so no abort reaches it once the operation has
    // ended.
    if (FProgress.SetOnAbort)
        FProgress.SetOnAbort(TAbortHandler());
    if (FProgress.Hide)
        FProgress.Hide();
}

int TGlobal::AddListener(TNotifyBroadcast handler)
{
    // Ids count up from FNextListenerId and are not reused, so removing one never hits a later
    // listener.
    const int id = FNextListenerId++;
    FListeners.push_back(RListener{id, std::move(handler)});
    return id;
}

void TGlobal::RemoveListener(int id)
{
    // An unknown id changes nothing.
    std::erase_if(FListeners, [id](const RListener& l) { return l.ID == id; });
}

void TGlobal::Notify(const void* sender, const QString& message)
{
    // A listener may remove itself (or others) while being called.
    const std::vector<RListener> listeners = FListeners;
    // A listener removed during the loop is still called in this round, because the copy holds it;
    // one added during the loop is first called on the next Notify.
    for (const RListener& l : listeners)
        if (l.Handler)
            l.Handler(sender, message);
}
