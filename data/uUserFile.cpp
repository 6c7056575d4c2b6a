/*
 * Classifies the paths a user names, words errno and SQLite result codes as translated reasons,
 * reads regular files under a size bound, and replaces a file through a temporary in the same
 * folder. InspectUserFile looks at a name without opening it, while OpenUserFile and ReadUserFile
 * decide on the opened descriptor and use the inspection only to word a refusal. TReplacingFile
 * opens the target's folder, removes stale temporaries and makes an unnamed or named temporary
 * that carries the old file's attributes, owner and mode, written through TReplacingDevice. Commit
 * flushes, syncs, names and renames the temporary over the target; Discard, also run by the
 * destructor, removes an uncommitted temporary and closes both descriptors.
 */
#include "data/uUserFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "data/CommonUtils.h"
#include "data/PwTranslate.h"

namespace {

// Fills the arguments into the translation of the code, which is Latin-1 text.
QString Tr(const char* code, const QVariantList& args = {})
{
    return TrFormat(QString::fromLatin1(code), args);
}

QString Native(const QString& name)
{
    return QDir::toNativeSeparators(name);
}

// The canonical form of an existing path; empty when it cannot be resolved.
QString RealPath(const QByteArray& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.constData(), resolved) ? QFile::decodeName(resolved) : QString();
}

// Where a file of that name would be made: its folder resolved, links in it followed.
QString PlaceOf(const QString& name)
{
    // Only the folder is resolved, since the file itself need not exist; when the folder cannot be
    // resolved either, the plain absolute path is kept, so "notes.db" in a folder reached through
    // a link becomes the link target's folder plus "/notes.db".
    const QFileInfo info(name);
    const QString folder = RealPath(QFile::encodeName(info.absolutePath()));
    return folder.isEmpty() ? info.absoluteFilePath() : QDir(folder).filePath(info.fileName());
}

// Anything not regular, folder, FIFO or socket, character and block devices included, counts as
// Device; callers pass a status that already followed links.
EUserFileKind KindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return EUserFileKind::Regular;
    if (S_ISDIR(mode))
        return EUserFileKind::Folder;
    if (S_ISFIFO(mode))
        return EUserFileKind::Fifo;
    if (S_ISSOCK(mode))
        return EUserFileKind::Socket;
    return EUserFileKind::Device;
}

QString DataSize(qint64 bytes)
{
    // One decimal in the user's locale, with 1024-based units.
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

} // namespace

// ---- what a name stands for

RUserFile InspectUserFile(const QString& name)
{
    RUserFile file;
    if (name.isEmpty())
        return file;
    const QByteArray path = QFile::encodeName(name);
    struct stat own = {};
    // lstat looks at the name itself, so a link is seen as a link. A missing file, or a missing
    // folder on the way, is a place where a file can be made: Path gets where it would go and Kind
    // keeps the record's default; any other error makes the name Unreachable.
    if (::lstat(path.constData(), &own) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            file.Path = PlaceOf(name);
        } else {
            file.Kind = EUserFileKind::Unreachable;
            file.Error = error;
        }
        return file;
    }
    file.Link = S_ISLNK(own.st_mode);
    file.Status = own;
    // For a link, the target's status replaces the link's own; a target that is gone gives
    // DanglingLink, with the link text kept for the message.
    if (file.Link && ::stat(path.constData(), &file.Status) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            file.Kind = EUserFileKind::DanglingLink;
            char text[PATH_MAX];
            // readlink writes no terminating zero, so exactly n bytes are taken; a failed or empty
            // read leaves LinkText empty.
            const ssize_t n = ::readlink(path.constData(), text, sizeof text - 1);
            file.LinkText = n > 0 ? QFile::decodeName(QByteArray(text, qsizetype(n))) : QString();
        } else {
            file.Kind = EUserFileKind::Unreachable;
            file.Error = error;
        }
        return file;
    }
    file.Kind = KindOf(file.Status.st_mode);
    // Path is the name with every link followed; should resolving fail, the absolute form of the
    // name is kept.
    file.Path = RealPath(path);
    if (file.Path.isEmpty())
        file.Path = QFileInfo(name).absoluteFilePath();
    return file;
}

// Regular has no reason and gives empty text; Unreachable leaves the switch for the errno reason
// of the read step.
QString KindReason(const RUserFile& file)
{
    switch (file.Kind) {
    case EUserFileKind::Regular:
        return QString();
    case EUserFileKind::Missing:
        return Tr("File.Missing");
    case EUserFileKind::Folder:
        return Tr("File.IsFolder");
    case EUserFileKind::Fifo:
        return Tr("File.IsFifo");
    case EUserFileKind::Device:
        return Tr("File.IsDevice");
    case EUserFileKind::Socket:
        return Tr("File.IsSocket");
    case EUserFileKind::DanglingLink:
        return Tr("File.IsDanglingLink", {Native(file.LinkText)});
    case EUserFileKind::Unreachable:
        break;
    }
    return ErrnoReason(file.Error, EFileStep::Read);
}

// ---- reasons and refusals

QString ErrnoReason(int error, EFileStep step, const QString& folder)
{
    // The step picks the wording where reading and writing differ: when writing, a denied access
    // or a missing path is blamed on the folder, which the text names.
    const bool write = step == EFileStep::Write;
    switch (error) {
    case ENOSPC:
        return Tr("File.NoSpace");
    case EDQUOT:
        return Tr("File.NoQuota");
    case EACCES:
        return write ? Tr("File.NoWritePermission", {Native(folder)}) : Tr("File.NoReadPermission");
    case EPERM:
        return Tr("File.NotPermitted");
    case EROFS:
        return Tr("File.ReadOnlyDisk");
    case EISDIR:
        return Tr("File.IsFolder");
    case ENOENT:
    case ENOTDIR:
        return write ? Tr("File.NoFolder", {Native(folder)}) : Tr("File.Missing");
    case ENAMETOOLONG:
        return Tr("File.NameTooLong");
    case EIO:
        return Tr("File.DiskError");
    case ELOOP:
        return Tr("File.LinkLoop");
    case EMFILE:
    case ENFILE:
        return Tr("File.TooManyOpen");
    case ETXTBSY:
        return Tr("File.Busy");
    case EFBIG:
        return Tr("File.TooLargeForDisk");
    case ENXIO:
    case ENODEV:
        return Tr("File.IsDevice");
    default:
        // Any other code is shown with the system's own message text.
        return Tr("File.SystemError", {QString::fromLocal8Bit(std::strerror(error))});
    }
}

// An extended code such as 266, that is 10 plus 256, masks to 10 and reads as a disk error; codes
// outside the list are shown whole, extended bits included.
QString SqliteReason(int code)
{
    // The primary result codes of sqlite3.h; the extended ones carry them in their low byte.
    switch (code & 0xff) {
    case 3: // SQLITE_PERM
        return Tr("File.NotPermitted");
    case 4: // SQLITE_ABORT
        return Tr("File.Stopped");
    case 5: // SQLITE_BUSY
    case 6: // SQLITE_LOCKED
        return Tr("File.HeldByOther");
    case 7: // SQLITE_NOMEM
        return Tr("File.NoMemory");
    case 8: // SQLITE_READONLY
        return Tr("File.ReadOnlyDisk");
    case 10: // SQLITE_IOERR
        return Tr("File.DiskError");
    case 11: // SQLITE_CORRUPT
    case 26: // SQLITE_NOTADB
        return Tr("File.Damaged");
    case 13: // SQLITE_FULL
        return Tr("File.NoSpace");
    case 14: // SQLITE_CANTOPEN
        return Tr("File.CannotCreate");
    case 22: // SQLITE_NOLFS
        return Tr("File.TooLargeForDisk");
    default:
        return Tr("File.DatabaseError", {code});
    }
}

// A message starting like "[open](14)" gives 14; any other message, or digits too many for an int,
// gives 0.
int SqliteCodeOf(const QString& message)
{
    static const QRegularExpression coded(QStringLiteral("^\\[[^\\]]*\\]\\(([0-9]+)\\)"));
    const QRegularExpressionMatch m = coded.match(message);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

TPwException ReadRefusal(const QString& shownName, const QString& reason)
{
    return TPwException(QStringLiteral("Error_CannotReadFile"), {Native(shownName), reason});
}

TPwException WriteRefusal(const QString& shownName, const QString& reason)
{
    return TPwException(QStringLiteral("Error_CannotWriteFile"), {Native(shownName), reason});
}

// ---- reading

ROpenedFile OpenWithoutWaiting(const QString& name, int flags)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer or on a device, and
    // O_NOCTTY keeps a terminal from becoming the controlling one. Only a regular file keeps its
    // descriptor; otherwise Fd ends as -1, with Error set by a failed call and left as it was for
    // a file of another kind.
    ROpenedFile opened;
    opened.Fd = ::open(QFile::encodeName(name).constData(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (opened.Fd < 0) {
        opened.Error = errno;
        return opened;
    }
    if (::fstat(opened.Fd, &opened.Status) != 0) {
        opened.Error = errno;
    } else if (S_ISREG(opened.Status.st_mode)) {
        opened.Regular = true;
        // A regular file never waits; reads from it go on as usual.
        ::fcntl(opened.Fd, F_SETFL, ::fcntl(opened.Fd, F_GETFL) & ~O_NONBLOCK);
        return opened;
    }
    ::close(opened.Fd);
    opened.Fd = -1;
    return opened;
}

QString RefusalReason(const QString& name, const ROpenedFile& opened)
{
    // Said from a look at the name; the decision was the opened descriptor's.
    RUserFile file = InspectUserFile(name);
    // The name can change between the open and this look, so the open's own result wins: an opened
    // file of another kind is named by its kind, and an open error other than ENOENT by its errno.
    if (file.Kind == EUserFileKind::Regular || file.Kind == EUserFileKind::Missing) {
        if (opened.Error == 0)
            file.Kind = KindOf(opened.Status.st_mode);
        else if (opened.Error != ENOENT)
            return ErrnoReason(opened.Error, EFileStep::Read);
    }
    return KindReason(file);
}

int OpenUserFile(const QString& name)
{
    // The descriptor's type decides, so a name swapped for a FIFO or a device after any earlier
    // look is still refused.
    const ROpenedFile opened = OpenWithoutWaiting(name, O_RDONLY);
    if (!opened.Regular)
        throw ReadRefusal(name, RefusalReason(name, opened));
    return opened.Fd;
}

QByteArray ReadUserFile(const QString& name, qint64 limit)
{
    const int fd = OpenUserFile(name);
    // Closes the descriptor on every way out, the throws below included.
    struct TClose
    {
        int Fd;
        ~TClose() { ::close(Fd); }
    } close{fd};
    struct stat st = {};
    ::fstat(fd, &st);
    const auto tooLarge = [&](qint64 size) {
        return ReadRefusal(name, Tr("File.TooLarge", {DataSize(size), DataSize(limit)}));
    };
    // With a 10 MB limit, a 12 MB file is refused before any byte is read.
    if (st.st_size > limit)
        throw tooLarge(st.st_size);
    QByteArray bytes;
    bytes.reserve(qsizetype(st.st_size));
    // Reads in 1 MiB pieces: the array grows by a piece before each read and is cut back to what
    // arrived; a read of zero bytes is the end of the file.
    constexpr qsizetype Piece = 1 << 20;
    for (;;) {
        // A file that grows while it is read is held to the same bound.
        if (bytes.size() > limit)
            throw tooLarge(bytes.size());
        const qsizetype at = bytes.size();
        bytes.resize(at + Piece);
        const ssize_t n = ::read(fd, bytes.data() + at, std::size_t(Piece));
        // An interrupted read is retried with nothing added.
        if (n < 0 && errno == EINTR) {
            bytes.resize(at);
            continue;
        }
        if (n < 0) {
            const int error = errno;
            throw ReadRefusal(name, ErrnoReason(error, EFileStep::Read));
        }
        bytes.resize(at + n);
        if (n == 0)
            return bytes;
    }
}

// ---- replacing

namespace {

// True for the effective group or any supplementary group; getgroups is asked first for the count
// only, and a failure to list counts as not a member.
bool IsMemberOfGroup(gid_t gid)
{
    if (gid == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

QString GroupName(gid_t gid)
{
    // The buffer holds the entry's strings; when the lookup fails or finds nothing, the number is
    // shown instead.
    std::vector<char> buffer(16384);
    struct group entry = {};
    struct group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(gid);
}

QString UserName(uid_t uid)
{
    // Same lookup as GroupName, for a user.
    std::vector<char> buffer(16384);
    struct passwd entry = {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

// A target "a.db" gets temporaries named ".a.db." plus six random letters or digits plus this
// suffix.
const QString TemporarySuffix = QStringLiteral(".pwtmp");
// Earlier prints kept their temporary as a PDF of its own.
const QString OldPrintSuffix = QStringLiteral(".pdf");

// name is "." + a file name + "." + six letters or digits + suffix.
bool IsTemporaryOf(QStringView name, const QString& suffix)
{
    // For ".a.db.Ab12Cd.pwtmp", 18 characters, the prefix is the first 18 - 6 - 6 = 6, ".a.db.",
    // which must start and end with a dot and be at least 3 long; the rest is left to
    // IsTemporaryName.
    const qsizetype prefixSize = name.size() - 6 - suffix.size();
    if (prefixSize < 3 || !name.startsWith(QLatin1Char('.')))
        return false;
    const QString prefix = name.left(prefixSize).toString();
    return prefix.endsWith(QLatin1Char('.')) && IsTemporaryName(name, prefix, suffix);
}

// The access list attribute, the one whose failed copy refuses the write.
const char* const AccessList = "system.posix_acl_access";

// The attribute names of the file (a list of texts each ended by a zero byte); empty when it has none or they cannot
// be listed.
QByteArray AttributeNames(const QByteArray& path)
{
    // The list can grow between the size query and the read, giving ERANGE; the size is asked
    // again, at most five times, and any other failure gives an empty list. The l-calls read the
    // path itself, not a link's target.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const ssize_t size = ::llistxattr(path.constData(), nullptr, 0);
        if (size <= 0)
            return {};
        QByteArray names(qsizetype(size), Qt::Uninitialized);
        const ssize_t got = ::llistxattr(path.constData(), names.data(), std::size_t(size));
        if (got >= 0)
            return names.left(qsizetype(got));
        if (errno != ERANGE)
            return {};
    }
    return {};
}

// Same retry as AttributeNames; a zero-length value is still a value and returns true.
bool AttributeValue(const QByteArray& path, const char* name, QByteArray& value)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const ssize_t size = ::lgetxattr(path.constData(), name, nullptr, 0);
        if (size < 0)
            return false;
        value.resize(qsizetype(size));
        const ssize_t got = ::lgetxattr(path.constData(), name, value.data(), std::size_t(size));
        if (got >= 0) {
            value.resize(qsizetype(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}

} // namespace

void KeepOwnerAndMode(int fd, const struct stat& replaced, const QString& shownName)
{
    struct stat made = {};
    // Only when owner or group differ: first both are set, which needs privilege, then the group
    // alone. Only a group that still differs, while the process is a member of it, is an error; a
    // lost owner or a group the process is not in is accepted.
    if (::fstat(fd, &made) == 0 && (made.st_uid != replaced.st_uid || made.st_gid != replaced.st_gid) &&
        ::fchown(fd, replaced.st_uid, replaced.st_gid) != 0 && made.st_gid != replaced.st_gid &&
        ::fchown(fd, uid_t(-1), replaced.st_gid) != 0) {
        const int error = errno;
        if (IsMemberOfGroup(replaced.st_gid))
            throw TPwException(QStringLiteral("ERROR_GroupNotKept"),
                               {shownName, GroupName(replaced.st_gid), ErrnoReason(error, EFileStep::Write)});
    }
    // After the owner: a change of owner clears the set-id bits.
    ::fchmod(fd, replaced.st_mode & 07777);
}

void KeepAttributesOf(int fd, const QString& replacedPath, const QString& shownName)
{
    // The attributes are copied as the system stores them: the access list's own form, and user, security and
    // other attributes, each as far as the process may set it.
    const QByteArray path = QFile::encodeName(replacedPath);
    const QByteArray names = AttributeNames(path);
    bool accessList = false;
    QByteArray value;
    // Steps through the zero-separated names one by one.
    for (const char* name = names.constData(); name < names.constData() + names.size();
         name += std::strlen(name) + 1) {
        const bool isAccessList = std::strcmp(name, AccessList) == 0;
        // A default list belongs to folders only.
        if (std::strcmp(name, "system.posix_acl_default") == 0)
            continue;
        // An attribute that cannot be read or set is skipped, except the access list, whose loss
        // would change who may use the file.
        if (!AttributeValue(path, name, value) ||
            ::fsetxattr(fd, name, value.constData(), std::size_t(value.size()), 0) != 0) {
            if (isAccessList)
                throw WriteRefusal(shownName, Tr("File.AccessListNotKept", {ErrnoReason(errno, EFileStep::Write)}));
            continue;
        }
        accessList = accessList || isAccessList;
    }
    // The folder's default list gave the new file an access list the replaced file did not have.
    if (!accessList)
        ::fremovexattr(fd, AccessList);
}

// umask can only be read by setting it, so it is set to 0 and put straight back; a mask of 022
// gives 0644.
mode_t NewFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Also an old print temporary such as ".report.pdf.Ab12Cd.pdf": with the dot, six letters and
// ".pdf" chopped, 11 characters, what remains must itself end in ".pdf".
bool IsOwnTemporaryName(QStringView name)
{
    if (IsTemporaryOf(name, TemporarySuffix))
        return true;
    return IsTemporaryOf(name, OldPrintSuffix) && name.chopped(6 + OldPrintSuffix.size() + 1).endsWith(OldPrintSuffix);
}

namespace {

// A PDF that a killed print left: empty, or begun and never ended. A finished PDF, or any other file, under the same
// kind of name is the user's.
bool IsUnfinishedPdf(int fd)
{
    // Empty counts as unfinished; otherwise the file must start with "%PDF-" and its last 1024
    // bytes, or all of it when shorter, must lack "%%EOF". A short read of either part keeps the
    // file.
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        return false;
    if (st.st_size == 0)
        return true;
    char head[5] = {};
    if (::pread(fd, head, sizeof head, 0) != ssize_t(sizeof head) || std::memcmp(head, "%PDF-", sizeof head) != 0)
        return false;
    constexpr off_t KTail = 1024;
    const off_t from = std::max<off_t>(0, st.st_size - KTail);
    QByteArray tail(qsizetype(st.st_size - from), '\0');
    const ssize_t got = ::pread(fd, tail.data(), std::size_t(tail.size()), from);
    return got == ssize_t(tail.size()) && !tail.contains("%%EOF");
}

} // namespace

int RemoveOwnLeftovers(const QString& folder, const QString& ofFile)
{
    if (!ofFile.isEmpty())
        return RemoveStaleTemporaries(folder, QStringLiteral(".") + ofFile + QLatin1Char('.'), TemporarySuffix, true);
    // The prints of earlier versions named their temporaries as a user may name a file: only an unfinished PDF goes.
    return RemoveStaleTemporaries(folder, IsOwnTemporaryName, true, [](QStringView name, int fd) {
        return IsTemporaryOf(name, TemporarySuffix) || IsUnfinishedPdf(fd);
    });
}

// Writes at the device's position through a buffer of bounded size; the first failed write is kept with its errno,
// and every later write fails.
class TReplacingDevice : public QIODevice
{
public:
    // Opened for writing at once, so the owner can write without calling open.
    explicit TReplacingDevice(int fd) : FFd(fd) { QIODevice::open(QIODevice::WriteOnly); }

    // Not sequential, so QIODevice allows seeks and each write lands at pos().
    bool isSequential() const override { return false; }
    // The furthest end reached by flushed or still-buffered bytes.
    qint64 size() const override { return std::max(FEnd, FBufferAt + FBuffer.size()); }
    void close() override
    {
        Flush();
        QIODevice::close();
    }

    // Writes the buffer at its own offset with pwrite, so the descriptor's position is never used;
    // an interrupted write retries and a zero-byte write counts as EIO. The buffer is emptied and
    // FEnd moved whether or not the writes succeeded.
    bool Flush()
    {
        for (qsizetype done = 0; done < FBuffer.size() && FError == 0;) {
            const ssize_t n = ::pwrite(FFd, FBuffer.constData() + done, std::size_t(FBuffer.size() - done),
                                       off_t(FBufferAt + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                FError = n < 0 ? errno : EIO;
            else
                done += n;
        }
        FEnd = std::max(FEnd, FBufferAt + FBuffer.size());
        FBuffer.truncate(0); // keeps its room
        return FError == 0;
    }
    int Error() const { return FError; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Bytes join the buffer only when they continue it: after 100 bytes at 0, a seek to 50 and 10
    // more bytes flush the 100 and start a new buffer at 50.
    qint64 writeData(const char* data, qint64 size) override
    {
        if (FError != 0)
            return -1;
        const qint64 at = pos();
        if (!FBuffer.isEmpty() && at != FBufferAt + FBuffer.size() && !Flush())
            return -1;
        if (FBuffer.isEmpty())
            FBufferAt = at;
        FBuffer.append(data, qsizetype(size));
        // A buffer of 256 KiB or more goes to disk at once.
        if (FBuffer.size() >= Piece && !Flush())
            return -1;
        return size;
    }

private:
    static constexpr qsizetype Piece = 256 * 1024;
    int FFd;
    int FError = 0;
    // The furthest offset any flush reached.
    qint64 FEnd = 0;
    // The file offset of FBuffer's first byte.
    qint64 FBufferAt = 0;
    QByteArray FBuffer;
};

TReplacingFile::TReplacingFile(const QString& name, bool named) : FShownName(name)
{
    // Only a regular file is replaced, its status kept for owner, mode and the sticky check; a
    // missing name with a known place is made new; anything else is refused before a file is
    // touched.
    const RUserFile file = InspectUserFile(name);
    if (file.Kind == EUserFileKind::Regular) {
        FReplaces = true;
        FReplaced = file.Status;
    } else if (file.Kind == EUserFileKind::Unreachable) {
        throw WriteRefusal(name, ErrnoReason(file.Error, EFileStep::Write, QFileInfo(name).absolutePath()));
    } else if (file.Kind != EUserFileKind::Missing || file.Path.isEmpty()) {
        throw WriteRefusal(name, KindReason(file));
    }
    FTarget = file.Path;
    const QFileInfo target(FTarget);
    FFolder = target.absolutePath();
    // The leaf comes from the resolved path, so a link given as the name is replaced at its
    // target.
    FTargetLeaf = QFile::encodeName(target.fileName());
    // Every later create, link, rename and unlink is made relative to this descriptor, so all of
    // them happen in the same folder even if its path changes.
    FFolderFd = ::open(QFile::encodeName(FFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FFolderFd < 0)
        throw WriteRefusal(name, ErrnoReason(errno, EFileStep::Write, FFolder));
    try {
        struct stat folder = {};
        // A shared folder (sticky, as /tmp is) lets only a file's owner, or its own, replace the file: said before
        // anything is written rather than when the finished file cannot take the name.
        if (FReplaces && ::fstat(FFolderFd, &folder) == 0 && (folder.st_mode & S_ISVTX) && ::geteuid() != 0 &&
            FReplaced.st_uid != ::geteuid() && folder.st_uid != ::geteuid())
            Fail(EPERM);
        // What a killed write of this file left goes whatever its age: a writer at work holds its temporary.
        RemoveStaleTemporaries(FFolder, QStringLiteral(".") + QFile::decodeName(FTargetLeaf) + QLatin1Char('.'),
                               TemporarySuffix, false);
        // Then the leftovers of any file in the folder, in the stricter way RemoveOwnLeftovers
        // sets.
        RemoveOwnLeftovers(FFolder);
        MakeTemporary(named);
        ::flock(FFd, LOCK_EX | LOCK_NB); // a fresh file: nobody else can hold it
        // KeepOwnerAndMode runs after the attributes, so its fchmod sets the final mode; a new
        // file gets the mode an ordinary create would give under the current umask, since the
        // temporary was made 0600.
        if (FReplaces) {
            KeepAttributesOf(FFd, FTarget, name);
            KeepOwnerAndMode(FFd, FReplaced, name);
        } else {
            ::fchmod(FFd, NewFileMode());
        }
        FDevice = std::make_unique<TReplacingDevice>(FFd);
    } catch (...) {
        // A constructor that throws runs no destructor, so Discard removes a named temporary and
        // closes both descriptors before the error goes on.
        Discard();
        throw;
    }
}

TReplacingFile::~TReplacingFile()
{
    Discard();
}

// Each of six random words from the system generator picks one of the 62 letters and digits by
// remainder.
QString TReplacingFile::NewTemporaryName() const
{
    static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    quint32 random[6];
    QRandomGenerator::system()->fillRange(random);
    QString letters;
    for (quint32 r : random)
        letters += QLatin1Char(Letters[r % (sizeof Letters - 1)]);
    return QStringLiteral(".") + QFile::decodeName(FTargetLeaf) + QLatin1Char('.') + letters + TemporarySuffix;
}

void TReplacingFile::MakeTemporary(bool named)
{
    if (!named) {
        // O_TMPFILE makes a file with no name in the folder, so a killed write leaves nothing
        // behind; Commit gives it a name.
        FFd = ::openat(FFolderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (FFd >= 0)
            return;
        // A file system without unnamed files gets a named one; any other failure is the folder's.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            Fail(errno);
    }
    // O_EXCL with a fresh random name on each of up to 100 tries, and O_NOFOLLOW refuses a link
    // found under that name; any error but EEXIST ends the tries.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString leaf = NewTemporaryName();
        FFd = ::openat(FFolderFd, QFile::encodeName(leaf).constData(),
                       O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
        if (FFd >= 0) {
            FTempName = QDir(FFolder).filePath(leaf);
            return;
        }
        if (errno != EEXIST)
            Fail(errno);
    }
    // A hundred taken names are refused as EEXIST.
    Fail(EEXIST);
}

// Valid only after the constructor succeeds and until ReleaseHandle or Discard resets it.
QIODevice& TReplacingFile::Device()
{
    return *FDevice;
}

// 0 once the device is gone.
int TReplacingFile::WriteError() const
{
    return FDevice ? FDevice->Error() : 0;
}

// Order: flush, fsync, name an unnamed temporary, rename it over the target, then sync the folder.
void TReplacingFile::Commit()
{
    if (!FDevice->Flush())
        Fail(FDevice->Error());
    // On disk before it takes the name, and the name on disk before the write counts as done.
    if (::fsync(FFd) != 0)
        Fail(errno);
    // Runs only for an unnamed temporary: the /proc path form is tried first, then, unless the
    // name was taken, linkat with AT_EMPTY_PATH; a taken name retries with a new one, for at most
    // 101 tries.
    for (int attempt = 0; FTempName.isEmpty(); ++attempt) {
        const QString leaf = NewTemporaryName();
        const QByteArray leafName = QFile::encodeName(leaf);
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(FFd);
        if (::linkat(AT_FDCWD, self.constData(), FFolderFd, leafName.constData(), AT_SYMLINK_FOLLOW) == 0 ||
            (errno != EEXIST && ::linkat(FFd, "", FFolderFd, leafName.constData(), AT_EMPTY_PATH) == 0)) {
            FTempName = QDir(FFolder).filePath(leaf);
            break;
        }
        if (errno != EEXIST || attempt >= 100)
            Fail(errno);
    }
    const QByteArray leaf = QFile::encodeName(QFileInfo(FTempName).fileName());
    // rename swaps the target in one step, so a reader sees either the old file or the new one.
    if (::renameat(FFolderFd, leaf.constData(), FFolderFd, FTargetLeaf.constData()) != 0)
        Fail(errno);
    // Set before the folder sync, whose result is not checked, so Discard keeps the renamed file.
    FCommitted = true;
    ::fsync(FFolderFd);
}

// Hands the descriptor to the caller and sets FFd to -1, so Discard leaves it open; the device
// goes first so nothing writes through it afterwards.
int TReplacingFile::ReleaseHandle()
{
    FDevice.reset();
    return std::exchange(FFd, -1);
}

// Always throws: EPERM in a sticky folder while replacing names the folder and the replaced file's
// owner; any other error gets the write reason for the folder.
void TReplacingFile::Fail(int error) const
{
    struct stat folder = {};
    if (error == EPERM && FReplaces && FFolderFd >= 0 && ::fstat(FFolderFd, &folder) == 0 &&
        (folder.st_mode & S_ISVTX))
        throw WriteRefusal(FShownName, Tr("File.StickyFolder", {Native(FFolder), UserName(FReplaced.st_uid)}));
    throw WriteRefusal(FShownName, ErrnoReason(error, EFileStep::Write, FFolder));
}

// Can run more than once, since each handle is checked and reset to -1. An uncommitted named
// temporary is unlinked together with the file of the same name plus "-journal".
void TReplacingFile::Discard() noexcept
{
    FDevice.reset();
    if (!FCommitted && !FTempName.isEmpty() && FFolderFd >= 0) {
        const QByteArray leaf = QFile::encodeName(QFileInfo(FTempName).fileName());
        ::unlinkat(FFolderFd, leaf.constData(), 0);
        ::unlinkat(FFolderFd, (leaf + "-journal").constData(), 0);
    }
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
    if (FFolderFd >= 0)
        ::close(FFolderFd);
    FFolderFd = -1;
}
