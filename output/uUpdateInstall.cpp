#include "output/uUpdateInstall.h"

#include <algorithm>
#include <cstring>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "data/uGlobal.h"
#include "data/uPwException.h"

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

bool Rename(const QString& from, const QString& to)
{
    return ::rename(Path(from).constData(), Path(to).constData()) == 0;
}

// One step of the swap: an entry moved from From to To, undone by moving it back over whatever took its place,
// or a second name To made for a file, undone by removing it.
struct RSwapStep
{
    bool Linked;
    QString From, To;
};

bool MoveEntry(const QString& from, const QString& to, std::vector<RSwapStep>& done)
{
    if (!Rename(from, to))
        return false;
    done.push_back({false, from, to});
    return true;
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

    QTemporaryDir unpacked(QDir::tempPath() + QStringLiteral("/pellwick-update-XXXXXX"));
    if (!unpacked.isValid())
        UpdateFailed(o.ArchivePath);
    QFile::setPermissions(unpacked.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    switch (RunProgram(o.TarProgram, {QStringLiteral("-x"), QStringLiteral("-z"), QStringLiteral("-f"), o.ArchivePath,
                                      QStringLiteral("-C"), unpacked.path(), QStringLiteral("--no-same-owner")})) {
    case TRun::Ok:
        break;
    case TRun::Failed: // tar judged the archive: it would fail the same way at every start
        ForgetArchive(o.ArchivePath);
        throw TPwException(QStringLiteral("Error_UpdateUnpackFailed"), {o.ArchivePath});
    case TRun::NotRun:
        UpdateFailed(o.ArchivePath);
    }

    if (!UnpackedTreeIsSafe(unpacked.path(), {programName, QStringLiteral("Pellwick")})) {
        ForgetArchive(o.ArchivePath);
        Refuse(o.ArchivePath, UpdateFolderName);
    }

    // Staged beside the program so that the swap below is a rename on one file system.
    QTemporaryDir staging(programDir + QStringLiteral("/.pellwick-staging-XXXXXX"));
    QTemporaryDir previous(programDir + QStringLiteral("/.pellwick-previous-XXXXXX"));
    if (!staging.isValid() || !previous.isValid())
        UpdateFailed(o.ArchivePath);
    if (RunProgram(o.CopyProgram, {QStringLiteral("-R"), QStringLiteral("--"),
                                   unpacked.path() + QLatin1Char('/') + UpdateFolderName + QStringLiteral("/."),
                                   staging.path()}) != TRun::Ok)
        UpdateFailed(o.ArchivePath);
    unpacked.remove();
    if (!IsPlainFile(staging.path() + QLatin1Char('/') + programName))
        UpdateFailed(o.ArchivePath);

    const QString old = program + QStringLiteral("_Old");
    const QStringList entries =
        QDir(staging.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    std::vector<RSwapStep> done;
    try {
        // The fallback of the previous update waits with the replaced entries until the swap has succeeded.
        if (EntryExists(old) &&
            !MoveEntry(old, previous.path() + QLatin1Char('/') + programName + QStringLiteral("_Old"), done))
            UpdateFailed(o.ArchivePath);
        // The running program gets its kept name as a second one, so that its own name is never missing.
        if (::link(Path(program).constData(), Path(old).constData()) != 0 && !QFile::copy(program, old))
            UpdateFailed(o.ArchivePath);
        done.push_back({true, {}, old});
        for (const QString& entry : entries) {
            const QString target = programDir + QLatin1Char('/') + entry;
            if (target == staging.path() || target == previous.path())
                continue;
            if (o.BeforeSwap)
                o.BeforeSwap(entry);
            const QString staged = staging.path() + QLatin1Char('/') + entry;
            const QString aside = previous.path() + QLatin1Char('/') + entry;
            bool folder = false, stagedFolder = false;
            const bool exists = EntryExists(target, &folder);
            EntryExists(staged, &stagedFolder);
            if (exists && !folder && !stagedFolder && ::link(Path(target).constData(), Path(aside).constData()) == 0) {
                // One rename replaces it; the old one waits beside under its second name.
                if (!Rename(staged, target))
                    UpdateFailed(o.ArchivePath);
                done.push_back({false, target, aside});
                continue;
            }
            if (exists && !MoveEntry(target, aside, done))
                UpdateFailed(o.ArchivePath);
            if (!MoveEntry(staged, target, done))
                UpdateFailed(o.ArchivePath);
        }
        if (!IsPlainFile(program))
            UpdateFailed(o.ArchivePath);
    } catch (...) {
        // Back in reverse order: the new entries out, the old ones, the program and its kept fallback in again.
        for (auto m = done.rbegin(); m != done.rend(); ++m) {
            if (m->Linked)
                ::unlink(Path(m->To).constData());
            else
                Rename(m->To, m->From);
        }
        throw;
    }
    const QFile::Permissions exec = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QFile::setPermissions(program, exec);
    if (QFileInfo(programDir + QStringLiteral("/Pellwick")).isFile())
        QFile::setPermissions(programDir + QStringLiteral("/Pellwick"), exec);
}
