#include "output/uUpdateInstall.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "data/CommonUtils.h"
#include "data/FolderAt.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "output/uOutputFile.h"

const QString UpdateFolderName = QStringLiteral("Pellwick-2016");

bool IsValidArchiveName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]*\\.tar\\.gz$"));
    return name.size() <= 200 && re.match(name).hasMatch() && !name.contains(QLatin1String(".."));
}

namespace {

// S below the group order L (little-endian), as a canonical signature has it.
bool IsCanonicalScalar(const unsigned char* s)
{
    static const unsigned char L[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                        0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                        0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    for (int i = 31; i >= 0; --i)
        if (s[i] != L[i])
            return s[i] < L[i];
    return false;
}

} // namespace

// Ed25519 as crypto_sign_verify_detached checks it ([S]B = R + [SHA-512(R, A, M)]A), with the message hashed
// from the file in pieces so that an archive of any size needs no more memory than one piece.
bool VerifyArchiveSignature(const QString& fileName, const QString& signatureHex, const QString& publicKeyHex)
{
    if (sodium_init() < 0)
        return false;
    const QByteArray sig = QByteArray::fromHex(signatureHex.trimmed().toLatin1());
    const QByteArray key = QByteArray::fromHex(publicKeyHex.trimmed().toLatin1());
    if (sig.size() != crypto_sign_BYTES || key.size() != crypto_sign_PUBLICKEYBYTES ||
        signatureHex.trimmed().size() != 2 * crypto_sign_BYTES)
        return false;
    const auto* r = reinterpret_cast<const unsigned char*>(sig.constData());
    const auto* s = r + 32;
    const auto* a = reinterpret_cast<const unsigned char*>(key.constData());
    if (!IsCanonicalScalar(s) || !crypto_core_ed25519_is_valid_point(r) || !crypto_core_ed25519_is_valid_point(a))
        return false;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    crypto_hash_sha512_state hash;
    crypto_hash_sha512_init(&hash);
    crypto_hash_sha512_update(&hash, r, 32);
    crypto_hash_sha512_update(&hash, a, 32);
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(piece.data(), piece.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        crypto_hash_sha512_update(&hash, reinterpret_cast<const unsigned char*>(piece.constData()),
                                  static_cast<unsigned long long>(n));
    }
    unsigned char digest[64], h[32], sb[32], ha[32], rha[32];
    crypto_hash_sha512_final(&hash, digest);
    crypto_core_ed25519_scalar_reduce(h, digest);
    if (crypto_scalarmult_ed25519_base_noclamp(sb, s) != 0 || crypto_scalarmult_ed25519_noclamp(ha, h, a) != 0 ||
        crypto_core_ed25519_add(rha, r, ha) != 0)
        return false;
    return sodium_memcmp(sb, rha, 32) == 0;
}

namespace {

[[noreturn]] void Refuse(const QString& archive, const QString& entry)
{
    throw TPwException(QStringLiteral("Error_UpdateBadArchive"), {archive, entry});
}

QString Field(const char* h, int offset, int length)
{
    return QString::fromUtf8(h + offset, static_cast<qsizetype>(strnlen(h + offset, length)));
}

bool Octal(const char* h, int offset, int length, qint64& value)
{
    if (static_cast<unsigned char>(h[offset]) & 0x80)
        return false; // base-256 sizes are far beyond any update
    const QByteArray text = QByteArray(h + offset, static_cast<qsizetype>(strnlen(h + offset, length))).trimmed();
    bool ok = text.isEmpty();
    value = ok ? 0 : text.toLongLong(&ok, 8);
    return ok && value >= 0;
}

bool HasDotDot(const QString& path)
{
    for (const QString& piece : path.split(QLatin1Char('/')))
        if (piece == QLatin1String(".."))
            return true;
    return false;
}

// Leading "./" dropped; empty when the name is absolute, climbs or lies outside the program folder.
QString CheckedName(QString name)
{
    while (name.startsWith(QLatin1String("./")))
        name.remove(0, 2);
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || HasDotDot(name) || name.contains(QChar(0)))
        return {};
    if (name != UpdateFolderName && !name.startsWith(UpdateFolderName + QLatin1Char('/')))
        return {};
    return name;
}

bool ReadBlock(gzFile f, char* buffer, qint64 size)
{
    while (size > 0) {
        const int n = gzread(f, buffer, static_cast<unsigned>(std::min<qint64>(size, 1 << 20)));
        if (n <= 0)
            return false;
        size -= n;
        buffer += n;
    }
    return true;
}

bool ReadData(gzFile f, qint64 size, QByteArray* keep)
{
    const qint64 padded = (size + 511) / 512 * 512;
    if (keep && size > 1 << 20)
        return false;
    QByteArray data(static_cast<qsizetype>(std::min<qint64>(padded, 1 << 20)), Qt::Uninitialized);
    qint64 left = padded;
    while (left > 0) {
        const qint64 n = std::min<qint64>(left, data.size());
        if (!ReadBlock(f, data.data(), n))
            return false;
        if (keep)
            *keep = data.left(static_cast<qsizetype>(size));
        left -= n;
    }
    return true;
}

// The records of a pax extended header ("<length> <key>=<value>\n" each); false when one is malformed.
bool PaxRecords(const QByteArray& data, QList<std::pair<QByteArray, QByteArray>>& records)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    qsizetype pos = 0;
    while (pos < data.size()) {
        const qsizetype space = data.indexOf(' ', pos);
        if (space < 0)
            return false;
        const QByteArray lengthText = data.mid(pos, space - pos);
        if (!digits.match(QLatin1String(lengthText)).hasMatch())
            return false;
        const qint64 length = lengthText.toLongLong();
        if (length <= space + 1 - pos || length > data.size() - pos)
            return false;
        const QByteArray record = data.mid(space + 1, pos + length - space - 1);
        const qsizetype equals = record.indexOf('=');
        if (!record.endsWith('\n') || equals <= 0)
            return false;
        records.append({record.left(equals), record.mid(equals + 1, record.size() - equals - 2)});
        pos += length;
    }
    return true;
}

class TGzFile
{
public:
    explicit TGzFile(const QString& path) : F(gzopen(QFile::encodeName(path).constData(), "rb")) {}
    ~TGzFile()
    {
        if (F)
            gzclose(F);
    }
    gzFile F;
};

bool IsPlainFileType(char type)
{
    return type == '0' || type == '\0' || type == '7';
}

// The entry that would take the place of the program kept as <program>_Old, empty when there is none.
QString KeptProgramEntry(const QStringList& names, const QString& programName)
{
    const QString kept = UpdateFolderName + QLatin1Char('/') + programName + QStringLiteral("_Old");
    for (const QString& name : names)
        if (name == kept || name.startsWith(kept + QLatin1Char('/')))
            return name;
    return {};
}

} // namespace

QStringList ListUpdateArchive(const QString& archivePath, const QString& programName)
{
    TGzFile gz(archivePath);
    if (!gz.F)
        Refuse(archivePath, QString());
    QStringList names;
    const QString programEntry = UpdateFolderName + QLatin1Char('/') + programName;
    // tar applies the last of repeated name records, so an entry may carry one of each kind at most: what the
    // check judges is then what tar unpacks.
    QString longName, longLink;
    bool nameSet = false, linkSet = false, paxSeen = false;
    char h[512];
    for (;;) {
        if (!ReadBlock(gz.F, h, 512))
            Refuse(archivePath, names.isEmpty() ? QString() : names.last());
        if (std::all_of(h, h + 512, [](char c) { return c == 0; }))
            break;
        qint64 sum = 0, stored = 0;
        for (int i = 0; i < 512; ++i)
            sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(h[i]);
        qint64 size = 0;
        if (!Octal(h, 148, 8, stored) || stored != sum || !Octal(h, 124, 12, size))
            Refuse(archivePath, Field(h, 0, 100));
        const char type = h[156];
        if (type == 'L' || type == 'K' || type == 'x') {
            QByteArray data;
            if (!ReadData(gz.F, size, &data))
                Refuse(archivePath, Field(h, 0, 100));
            const auto take = [&](bool& set, QString& value, const QString& text) {
                if (set)
                    Refuse(archivePath, text);
                set = true;
                value = text;
            };
            if (type == 'L') {
                take(nameSet, longName, QString::fromUtf8(data.constData()));
            } else if (type == 'K') {
                take(linkSet, longLink, QString::fromUtf8(data.constData()));
            } else {
                QList<std::pair<QByteArray, QByteArray>> records;
                if (paxSeen || !PaxRecords(data, records))
                    Refuse(archivePath, Field(h, 0, 100));
                paxSeen = true;
                for (const auto& [key, value] : records) {
                    if (key == "path")
                        take(nameSet, longName, QString::fromUtf8(value));
                    else if (key == "linkpath")
                        take(linkSet, longLink, QString::fromUtf8(value));
                    else if (key == "size" || key.startsWith("GNU.sparse."))
                        Refuse(archivePath, Field(h, 0, 100)); // would move or rename the data tar reads
                }
            }
            continue;
        }
        QString name = Field(h, 0, 100);
        // Only the POSIX magic has a name prefix there; GNU headers ("ustar  ") keep other fields in it.
        if (std::memcmp(h + 257, "ustar\0", 6) == 0 && h[345] != 0)
            name = Field(h, 345, 155) + QLatin1Char('/') + name;
        if (nameSet)
            name = longName;
        const QString link = linkSet ? longLink : Field(h, 157, 100);
        nameSet = linkSet = paxSeen = false;
        const QString checked = CheckedName(name);
        if (checked.isEmpty())
            Refuse(archivePath, name);
        switch (type) {
        case '0':
        case '\0':
        case '7':
        case '5':
            break;
        case '1': // a hard link names another entry of the archive
            if (CheckedName(link).isEmpty())
                Refuse(archivePath, name);
            break;
        case '2': // only links that stay inside: relative and never climbing
            if (link.isEmpty() || link.startsWith(QLatin1Char('/')) || HasDotDot(link))
                Refuse(archivePath, name);
            break;
        default: // devices, fifos, global headers and the unknown
            Refuse(archivePath, name);
        }
        // The program must come as a plain file: a link (to the kept old one, say) or a folder is no program.
        if (!programName.isEmpty() &&
            (checked == programEntry ? !IsPlainFileType(type) : checked.startsWith(programEntry + QLatin1Char('/'))))
            Refuse(archivePath, name);
        if (!ReadData(gz.F, type == '5' || type == '1' || type == '2' ? 0 : size, nullptr))
            Refuse(archivePath, name);
        names << checked;
    }
    if (names.isEmpty())
        Refuse(archivePath, QString());
    if (!programName.isEmpty())
        if (const QString kept = KeptProgramEntry(names, programName); !kept.isEmpty())
            Refuse(archivePath, kept);
    return names;
}

namespace {

[[noreturn]] void UpdateFailed(const QString& archive)
{
    throw TPwException(QStringLiteral("Error_UpdateFailed"), {archive});
}

enum class TRun
{
    Ok,
    Failed, // ran and said no
    NotRun  // did not start, crashed or was stopped after its time
};

TRun RunProgram(const QString& program, const QStringList& args, int timeoutMs = 300000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForStarted(timeoutMs))
        return TRun::NotRun;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return TRun::NotRun;
    }
    if (p.exitStatus() != QProcess::NormalExit)
        return TRun::NotRun;
    return p.exitCode() == 0 ? TRun::Ok : TRun::Failed;
}

// A signed archive that the checks or tar refuse can never be installed: it goes, and when it is the ready
// update, the settings stop offering it.
void ForgetArchive(const QString& archive)
{
    QFile::remove(archive);
    if (!Global)
        return;
    const QString ready = Global->GetInfo(QStringLiteral("UpdateFileName")).trimmed();
    if (ready.isEmpty() ||
        QFileInfo(GetSettingsDir(false) + ready).absoluteFilePath() != QFileInfo(archive).absoluteFilePath())
        return;
    for (const char* name : {"UpdateVersion", "UpdateFileName", "UpdateSignature"})
        Global->SetInfo(QLatin1String(name), QString());
}

// The unpacked tree: one real folder, within it only folders, files and links that stay inside it.
bool UnpackedTreeIsSafe(const QString& root, const QStringList& programNames)
{
    const QStringList top = QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QString folder = root + QLatin1Char('/') + UpdateFolderName;
    const QFileInfo folderInfo(folder);
    if (top != QStringList{UpdateFolderName} || folderInfo.isSymLink() || !folderInfo.isDir())
        return false;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList names;
    while (it.hasNext()) {
        names << it.next().mid(root.size() + 1);
        const QFileInfo fi = it.fileInfo();
        if (fi.isSymLink()) {
            const QString target = QDir::cleanPath(fi.symLinkTarget());
            if (!target.startsWith(folder + QLatin1Char('/')))
                return false;
        } else if (!fi.isDir() && !fi.isFile()) {
            return false;
        }
    }
    if (!KeptProgramEntry(names, programNames.first()).isEmpty())
        return false;
    for (const QString& name : programNames) {
        const QFileInfo program(folder + QLatin1Char('/') + name);
        if (program.exists() && !program.isSymLink() && program.isFile())
            return true;
    }
    return false;
}

QByteArray Path(const QString& name)
{
    return QFile::encodeName(name);
}

// Whether the name exists (a link counts as itself); folder says whether it is a real folder.
bool EntryExists(const QString& name, bool* folder = nullptr)
{
    struct stat st = {};
    if (::lstat(Path(name).constData(), &st) != 0)
        return false;
    if (folder)
        *folder = S_ISDIR(st.st_mode);
    return true;
}

bool IsPlainFile(const QString& name)
{
    struct stat st = {};
    return ::lstat(Path(name).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// What an install keeps beside the program while it runs. A kill leaves them; the next install and the next
// start find them (and the journal) and finish the work.
const QString JournalName = QStringLiteral(".pellwick-install");
const QString StagingName = QStringLiteral(".pellwick-staging");
const QString PreviousName = QStringLiteral(".pellwick-previous");
const QString KeptCopyName = QStringLiteral(".pellwick-kept");
// Every name of the installer's own starts so; the earlier installer added a random suffix to its folders.
const QString InstallerPrefix = QStringLiteral(".pellwick-");

QString Join(const QString& folder, const QString& rel)
{
    return rel.isEmpty() ? folder : folder.isEmpty() ? rel : folder + QLatin1Char('/') + rel;
}

// Where an install unpacks the archive, in the temporary folder.
const QString UnpackPrefix = QStringLiteral("pellwick-update-");

// Whether the name is one the installer makes in the program folder, and whether as a folder: its journal (and
// the journal's temporary copy where the system cannot write it unnamed), its staging and previous folders, and
// those of the earlier installer, named with a random suffix. A user's ".pellwick-" names are none of these.
bool IsInstallerName(const QString& name, bool& folder)
{
    folder = false;
    if (name == JournalName || IsTemporaryName(name, JournalName + QLatin1Char('.'), QString()))
        return true;
    folder = true;
    for (const QString& own : {StagingName, PreviousName})
        if (name == own || IsTemporaryName(name, own + QLatin1Char('-'), QString()))
            return true;
    return false;
}

// The installer's leftovers in the folder: its names, each of the kind it makes; one that is a link or a special
// file is no leftover of its and stays.
QStringList InstallerLeftovers(const TFolderAt& folder)
{
    QStringList leftovers;
    for (const QString& name : folder.Names()) {
        bool wantFolder = false;
        struct stat st = {};
        if (name.startsWith(InstallerPrefix) && IsInstallerName(name, wantFolder) && folder.Stat(name, st) &&
            (wantFolder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)))
            leftovers << name;
    }
    leftovers.sort();
    return leftovers;
}

// The folder rel ends in, below root: nothing done there is done through a link, since every component of rel
// but the last is a real folder or missing. The last is never followed (rename, link and stat act on a link
// itself).
bool LinkFree(const TFolderAt& root, const QString& rel)
{
    bool missing = false;
    return root.Sub(rel.section(QLatin1Char('/'), 0, -2), &missing).Valid() || missing;
}

// The parts of an entry's path below a root: the folder it stands in, opened once for every step on it, and its name.
struct REntryAt
{
    REntryAt(const TFolderAt& root, const QString& rel)
        : Folder(root.Sub(rel.section(QLatin1Char('/'), 0, -2))), Name(rel.section(QLatin1Char('/'), -1))
    {
    }
    bool Exists(bool* folder = nullptr) const { return Folder.Exists(Name, folder); }
    bool RenameTo(const REntryAt& to) const { return Folder.Rename(Name, to.Folder, to.Name); }
    bool LinkTo(const REntryAt& to) const { return Folder.Link(Name, to.Folder, to.Name); }

    TFolderAt Folder;
    QString Name;
};

// Every file and folder of the tree on disk, so that the journal written after it never names lost data.
void SyncTree(const QString& root)
{
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = it.next();
        const QFileInfo fi = it.fileInfo();
        if (!fi.isSymLink() && (fi.isFile() || fi.isDir()))
            SyncPath(name, fi.isDir());
    }
    SyncPath(root, true);
}

bool SameBytes(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    for (;;) {
        const QByteArray pa = fa.read(1 << 20), pb = fb.read(1 << 20);
        if (pa != pb)
            return false;
        if (pa.isEmpty())
            return fa.atEnd() && fb.atEnd();
    }
}

QByteArray LinkText(const QString& name)
{
    char text[4096];
    const ssize_t n = ::readlink(Path(name).constData(), text, sizeof text);
    return n < 0 ? QByteArray() : QByteArray(text, n);
}

// Two files of the same bytes or two links to the same name: the entry needs no replacing.
bool SameEntry(const QString& a, const QString& b)
{
    struct stat sa = {}, sb = {};
    if (::lstat(Path(a).constData(), &sa) != 0 || ::lstat(Path(b).constData(), &sb) != 0)
        return false;
    if (S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode))
        return SameBytes(a, b);
    if (S_ISLNK(sa.st_mode) && S_ISLNK(sb.st_mode))
        return LinkText(a) == LinkText(b);
    return false;
}

// The program file is still the one the process runs (not replaced by an install since it started).
bool IsRunningProgram(const QString& running, const QString& program)
{
    struct stat sr = {}, sp = {};
    if (running.isEmpty() || ::stat(Path(running).constData(), &sr) != 0)
        return true;
    return ::stat(Path(program).constData(), &sp) == 0 && sr.st_dev == sp.st_dev && sr.st_ino == sp.st_ino;
}

// What happens to <program>_Old.
enum class TKeptOld
{
    Keep,     // an install in this run already kept the program that ran: it stays
    New,      // the running program becomes it; there was none
    OverOlder // the running program becomes it; the older one waits aside until the swap is done
};

// One entry of the update: Replace moves the program's entry of that path aside first; otherwise there was none.
struct RSwapStep
{
    bool Replace;
    QString Path;
};

// The journal: what the swap does, written before its first step, so that whatever a kill stopped can be
// finished or undone. Back says the swap failed and is being undone.
struct RSwapPlan
{
    QString Program;
    TKeptOld Old = TKeptOld::New;
    std::vector<RSwapStep> Steps;
    bool Back = false;
};

const char* const OldNames[] = {"keep", "new", "over older"};

void WritePlan(const QString& folder, const RSwapPlan& plan)
{
    QJsonArray steps;
    for (const RSwapStep& step : plan.Steps)
        steps.append(QJsonArray{step.Replace ? QStringLiteral("replace") : QStringLiteral("new"), step.Path});
    const QJsonObject journal{{QStringLiteral("Program"), plan.Program},
                              {QStringLiteral("Old"), QLatin1String(OldNames[static_cast<int>(plan.Old)])},
                              {QStringLiteral("Back"), plan.Back},
                              {QStringLiteral("Steps"), steps}};
    WriteFileReplacing(Join(folder, JournalName),
                       [&](QIODevice& file) { file.write(QJsonDocument(journal).toJson(QJsonDocument::Compact)); });
    SyncPath(folder, true);
}

// The journal's bytes when it is a regular file within the bound: opened without following a link and without
// waiting for a writer, so that a link to a device or a FIFO put in its place is never read.
bool ReadJournal(const QString& name, QByteArray& data)
{
    constexpr qint64 Limit = 64 << 20;
    const QByteArray path = Path(name);
    struct stat st = {}, opened = {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > Limit)
        return false;
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == st.st_dev &&
              opened.st_ino == st.st_ino;
    data.clear();
    char piece[1 << 16];
    while (ok) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        data.append(piece, n);
        ok = data.size() <= Limit;
    }
    ::close(fd);
    return ok;
}

// False when the journal cannot be read or names a path outside the folder.
bool ReadPlan(const QString& folder, RSwapPlan& plan)
{
    QByteArray data;
    if (!ReadJournal(Join(folder, JournalName), data))
        return false;
    const QJsonObject journal = QJsonDocument::fromJson(data).object();
    plan.Program = journal.value(QStringLiteral("Program")).toString();
    plan.Back = journal.value(QStringLiteral("Back")).toBool();
    const QString old = journal.value(QStringLiteral("Old")).toString();
    const auto named = std::find_if(std::begin(OldNames), std::end(OldNames),
                                    [&](const char* name) { return old == QLatin1String(name); });
    if (plan.Program.isEmpty() || plan.Program.contains(QLatin1Char('/')) || named == std::end(OldNames))
        return false;
    plan.Old = static_cast<TKeptOld>(named - std::begin(OldNames));
    for (const QJsonValue& value : journal.value(QStringLiteral("Steps")).toArray()) {
        const QJsonArray step = value.toArray();
        const QString path = step.at(1).toString();
        if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || HasDotDot(path))
            return false;
        plan.Steps.push_back({step.at(0).toString() == QLatin1String("replace"), path});
    }
    return true;
}

// The steps of a swap, run on the program folder as it is: each first looks whether it was done already, so a
// swap stopped anywhere is finished by running it again, or undone by Back. Every step works from descriptors of
// the program folder and of its staging and previous folders, each opened once per run, and never through a link.
class TSwap
{
public:
    TSwap(const QString& folder, const RSwapPlan& plan, const QString& name,
          const std::function<void(const QString&)>& hook)
        : Folder(folder), Plan(plan), Name(name), Hook(hook)
    {
    }

    // Nothing the swap does goes through a link: not below the program folder, its staging or previous folder.
    bool StaysInside() const
    {
        const TFolderAt folder = TFolderAt::Open(Folder);
        if (!folder.Valid() || !LinkFree(folder, Join(PreviousName, KeptCopyName)) ||
            !LinkFree(folder, Join(PreviousName, Plan.Program + QStringLiteral("_Old"))))
            return false;
        for (const RSwapStep& step : Plan.Steps)
            for (const QString& root : {QString(), StagingName, PreviousName})
                if (!LinkFree(folder, Join(root, step.Path)))
                    return false;
        return true;
    }

    void Forward()
    {
        Must(StaysInside());
        const TRoots r(Folder);
        const QString keptName = Plan.Program + QStringLiteral("_Old");
        if (Plan.Old == TKeptOld::OverOlder && !r.Previous.Exists(keptName)) {
            Step(keptName);
            Must(r.Folder.Rename(keptName, r.Previous, keptName));
        }
        if (Plan.Old != TKeptOld::Keep && !r.Folder.Exists(keptName)) {
            Step(keptName);
            // The running program gets its kept name as a second one, so that its own name is never missing.
            if (!r.Folder.Link(Plan.Program, r.Folder, keptName)) {
                r.Previous.Remove(KeptCopyName);
                Must(r.Folder.CopyFile(Plan.Program, r.Previous, KeptCopyName));
                Must(r.Previous.Rename(KeptCopyName, r.Folder, keptName));
            }
        }
        for (const RSwapStep& step : Plan.Steps) {
            const REntryAt staged(r.Staging, step.Path), target(r.Folder, step.Path), aside(r.Previous, step.Path);
            bool stagedFolder = false, folder = false;
            if (!staged.Exists(&stagedFolder))
                continue; // in place already
            if (step.Replace && target.Exists(&folder) && !aside.Exists()) {
                Step(step.Path);
                // A file waits beside under a second name, and one rename replaces it.
                if (folder || stagedFolder || !target.LinkTo(aside))
                    Must(target.RenameTo(aside));
            }
            Step(step.Path);
            Must(staged.RenameTo(target));
        }
        Must(r.Folder.IsPlainFile(Plan.Program));
    }

    void Back()
    {
        Must(StaysInside());
        const TRoots r(Folder);
        for (auto step = Plan.Steps.rbegin(); step != Plan.Steps.rend(); ++step) {
            const REntryAt staged(r.Staging, step->Path), target(r.Folder, step->Path), aside(r.Previous, step->Path);
            if (!staged.Exists() && target.Exists())
                Must(target.RenameTo(staged));
            // Over a second name of the same file, rename does nothing; the folder's removal takes that name.
            if (step->Replace && aside.Exists())
                Must(aside.RenameTo(target));
        }
        const QString keptName = Plan.Program + QStringLiteral("_Old");
        const bool olderAside = r.Previous.Exists(keptName);
        // The kept program is this swap's own once the older one is aside (or when there was none).
        if ((Plan.Old == TKeptOld::New || (Plan.Old == TKeptOld::OverOlder && olderAside)) && r.Folder.Exists(keptName))
            Must(r.Folder.Unlink(keptName));
        if (Plan.Old == TKeptOld::OverOlder && olderAside)
            Must(r.Previous.Rename(keptName, r.Folder, keptName));
    }

    // The journal first: without it, what is left are only folders to remove.
    void Clear() const
    {
        const TFolderAt folder = TFolderAt::Open(Folder);
        folder.Unlink(JournalName);
        SyncPath(Folder, true);
        folder.RemoveFolder(StagingName);
        folder.RemoveFolder(PreviousName);
    }

private:
    // The program folder and, below it, its staging and previous folders (invalid while missing or no real folder).
    struct TRoots
    {
        explicit TRoots(const QString& folder)
            : Folder(TFolderAt::Open(folder)), Staging(Folder.Sub(StagingName)), Previous(Folder.Sub(PreviousName))
        {
        }
        TFolderAt Folder, Staging, Previous;
    };

    void Step(const QString& entry) const
    {
        if (Hook)
            Hook(entry);
    }
    void Must(bool done) const
    {
        if (!done)
            UpdateFailed(Name);
    }

    QString Folder;
    RSwapPlan Plan;
    QString Name;
    std::function<void(const QString&)> Hook;
};

// The entries of a stopped swap's folder of replaced entries that the program folder lacks go back; nothing
// is overwritten. For leftovers without a (readable) journal, of this installer or the earlier one.
void FillGaps(const TFolderAt& from, const TFolderAt& to)
{
    for (const QString& name : from.Names()) {
        if (name == KeptCopyName)
            continue;
        bool folder = false, targetFolder = false;
        if (!from.Exists(name, &folder))
            continue;
        if (!to.Exists(name, &targetFolder))
            from.Rename(name, to, name, true);
        else if (folder && targetFolder)
            FillGaps(from.Sub(name), to.Sub(name));
    }
}

// Finishes (or, when that fails, undoes) a swap a kill stopped, then removes the installer's leftovers. Raises
// when the folder cannot be brought to one whole version; the journal then stays for the next try. A journal
// whose swap would go through a link is left alone with the folders, and so is a leftover that is a link or
// a special file.
void RecoverFolder(const QString& folder, const QString& name)
{
    const TFolderAt dir = TFolderAt::Open(folder);
    if (!dir.Valid())
        return;
    if (dir.IsPlainFile(JournalName)) {
        RSwapPlan plan;
        if (ReadPlan(folder, plan)) {
            TSwap swap(folder, plan, name, {});
            if (!swap.StaysInside())
                return;
            if (!plan.Back) {
                try {
                    swap.Forward();
                } catch (...) {
                    plan.Back = true;
                    WritePlan(folder, plan);
                }
            }
            if (plan.Back)
                swap.Back();
        }
        // Without a readable journal, the folder of replaced entries fills the gaps with the leftovers below.
        dir.Unlink(JournalName);
        SyncPath(folder, true);
    }
    for (const QString& leftover : InstallerLeftovers(dir)) {
        bool wantFolder = false;
        IsInstallerName(leftover, wantFolder);
        if (!wantFolder) {
            dir.Unlink(leftover);
            continue;
        }
        // Opened once: what it holds is moved back and removed through this descriptor, whatever the name
        // stands for meanwhile.
        const TFolderAt held = dir.Sub(leftover);
        if (!held.Valid())
            continue;
        if (leftover.startsWith(PreviousName))
            FillGaps(held, dir);
        dir.RemoveFolder(leftover, held);
    }
}

// Every entry of the staged update against the program folder: a folder on both sides is gone into, an entry
// the same on both sides needs nothing; a folder of the program where the update brings something else stops
// the install before anything changed.
void PlanSteps(const QString& folder, const QString& rel, std::vector<RSwapStep>& steps, const QString& archive)
{
    const QString staging = Join(folder, StagingName), previous = Join(folder, PreviousName);
    const QStringList names =
        QDir(Join(staging, rel))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        if (rel.isEmpty() && name.startsWith(InstallerPrefix))
            continue;
        const QString path = Join(rel, name);
        bool stagedFolder = false, folderThere = false;
        EntryExists(Join(staging, path), &stagedFolder);
        if (!EntryExists(Join(folder, path), &folderThere)) {
            steps.push_back({false, path});
        } else if (stagedFolder && folderThere) {
            PlanSteps(folder, path, steps, archive);
        } else if (folderThere) {
            throw TPwException(QStringLiteral("Error_UpdateInTheWay"), {archive, path});
        } else if (!SameEntry(Join(staging, path), Join(folder, path))) {
            if (!QDir().mkpath(Join(previous, rel)))
                UpdateFailed(archive);
            steps.push_back({true, path});
        }
    }
}

// Mode 0755 on the program and, when there is one, on "Pellwick" beside it.
void MakeExecutable(const QString& folder, const QString& programName)
{
    const QFile::Permissions exec = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QFile::setPermissions(Join(folder, programName), exec);
    if (IsPlainFile(Join(folder, QStringLiteral("Pellwick"))))
        QFile::setPermissions(Join(folder, QStringLiteral("Pellwick")), exec);
}

} // namespace

void InstallUpdateArchive(const RInstallOptions& o)
{
    const QFileInfo archiveInfo(o.ArchivePath);
    if (!IsValidArchiveName(archiveInfo.fileName()))
        throw TPwException(QStringLiteral("Error_UpdateBadFileName"), {archiveInfo.fileName()});
    if (!archiveInfo.isFile())
        UpdateFailed(o.ArchivePath);
    if (!VerifyArchiveSignature(o.ArchivePath, o.Signature, o.PublicKey)) {
        ForgetArchive(o.ArchivePath);
        throw TPwException(QStringLiteral("Error_UpdateNotSigned"), {o.ArchivePath});
    }
    const QFileInfo programInfo(o.ProgramFile);
    const QString programName = programInfo.fileName();
    const QString programDir = programInfo.absolutePath();
    const QString program = programDir + QLatin1Char('/') + programName;
    try {
        ListUpdateArchive(o.ArchivePath, programName);
    } catch (const TPwException&) {
        ForgetArchive(o.ArchivePath);
        throw;
    }

    // One install at a time in a program folder; one a kill stopped is finished first, so that this one starts
    // from one whole version.
    TFolderLock lock(programDir);
    lock.Take(true);
    RecoverFolder(programDir, o.ArchivePath);
    // What recovery left alone is not the installer's to replace or remove.
    for (const QString& own : {JournalName, StagingName, PreviousName})
        if (EntryExists(Join(programDir, own)))
            throw TPwException(QStringLiteral("Error_UpdateLeftover"), {o.ArchivePath, own});

    QTemporaryDir unpacked(QDir::tempPath() + QLatin1Char('/') + UnpackPrefix + QStringLiteral("XXXXXX"));
    if (!unpacked.isValid())
        UpdateFailed(o.ArchivePath);
    // Held while the folder is in use, so that a start meanwhile does not take it for a killed install's.
    TFolderLock unpackedLock(unpacked.path());
    unpackedLock.Take(false);
    QFile::setPermissions(unpacked.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    switch (RunProgram(o.TarProgram, {QStringLiteral("-x"), QStringLiteral("-z"), QStringLiteral("-f"), o.ArchivePath,
                                      QStringLiteral("-C"), unpacked.path(), QStringLiteral("--no-same-owner")})) {
    case TRun::Ok:
        break;
    case TRun::Failed:
        // tar fails as well when the disk cannot take what it unpacks; only an archive that tar cannot even
        // read through is at fault, and would fail the same way at every start.
        if (RunProgram(o.TarProgram, {QStringLiteral("-t"), QStringLiteral("-z"), QStringLiteral("-f"),
                                      o.ArchivePath}) == TRun::Failed) {
            ForgetArchive(o.ArchivePath);
            throw TPwException(QStringLiteral("Error_UpdateUnpackFailed"), {o.ArchivePath});
        }
        throw TPwException(QStringLiteral("Error_UpdateDiskFull"), {o.ArchivePath, QDir::tempPath()});
    case TRun::NotRun:
        UpdateFailed(o.ArchivePath);
    }

    if (!UnpackedTreeIsSafe(unpacked.path(), {programName, QStringLiteral("Pellwick")})) {
        ForgetArchive(o.ArchivePath);
        Refuse(o.ArchivePath, UpdateFolderName);
    }

    // Staged beside the program so that every step of the swap is a rename on one file system.
    const QString staging = programDir + QLatin1Char('/') + StagingName;
    const QString previous = programDir + QLatin1Char('/') + PreviousName;
    RSwapPlan plan;
    plan.Program = programName;
    TSwap swap(programDir, plan, o.ArchivePath, o.BeforeSwap);
    // Until the journal exists, what a failure or a kill leaves are these folders alone.
    struct TUnjournalled
    {
        const TSwap& Swap;
        bool Active = true;
        ~TUnjournalled()
        {
            if (Active)
                Swap.Clear();
        }
    } unjournalled{swap};
    if (!QDir().mkdir(staging) || !QDir().mkdir(previous))
        UpdateFailed(o.ArchivePath);
    if (RunProgram(o.CopyProgram,
                   {QStringLiteral("-R"), QStringLiteral("--"),
                    unpacked.path() + QLatin1Char('/') + UpdateFolderName + QStringLiteral("/."), staging}) != TRun::Ok)
        UpdateFailed(o.ArchivePath);
    unpacked.remove();
    if (!IsPlainFile(staging + QLatin1Char('/') + programName))
        UpdateFailed(o.ArchivePath);
    // Before the journal: a swap that a kill stopped and the next start finishes brings a runnable program.
    MakeExecutable(staging, programName);
    SyncTree(staging);

    PlanSteps(programDir, QString(), plan.Steps, o.ArchivePath);
    // The update is the program on disk already (installed before, by this window or another).
    if (plan.Steps.empty()) {
        MakeExecutable(programDir, programName);
        return;
    }
    const QString old = program + QStringLiteral("_Old");
    bool oldFolder = false;
    const bool oldExists = EntryExists(old, &oldFolder);
    if (oldFolder)
        throw TPwException(QStringLiteral("Error_UpdateInTheWay"),
                           {o.ArchivePath, programName + QStringLiteral("_Old")});
    // _Old keeps the program that ran before the first install of this run, not one an install put there since.
    plan.Old = oldExists && !IsRunningProgram(o.RunningProgram, program) ? TKeptOld::Keep
               : oldExists                                               ? TKeptOld::OverOlder
                                                                         : TKeptOld::New;
    swap = TSwap(programDir, plan, o.ArchivePath, o.BeforeSwap);
    try {
        if (o.BeforeSwap)
            o.BeforeSwap(JournalName);
        WritePlan(programDir, plan);
        unjournalled.Active = false;
        swap.Forward();
        if (o.BeforeSwap)
            o.BeforeSwap(JournalName);
    } catch (...) {
        // Back in reverse order, the journal saying so first; a rollback that fails is finished by the next start.
        plan.Back = true;
        WritePlan(programDir, plan);
        swap.Back();
        swap.Clear();
        throw;
    }
    swap.Clear();
    MakeExecutable(programDir, programName);
}

void CompleteUnfinishedInstall(const QString& programFile)
{
    try {
        const QString folder = QFileInfo(programFile).absolutePath();
        if (!InstallerLeftovers(TFolderAt::Open(folder)).isEmpty()) {
            // An install running now in another window is left alone.
            TFolderLock lock(folder);
            if (lock.Take(false))
                RecoverFolder(folder, folder);
        }
        // An install killed while it unpacked leaves its copy of the update in the temporary folder.
        RemoveStaleTemporaryFolders(QDir::tempPath(), UnpackPrefix, true);
    } catch (...) {
        // The program starts all the same; the next install tries again.
    }
}
