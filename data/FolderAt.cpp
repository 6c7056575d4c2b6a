/*
 * A folder descriptor, and path work relative to it through the *at system calls, so that each
 * component is opened without following a link and a folder renamed or swapped higher up cannot
 * redirect later steps. Sub walks a relative path one component at a time from a duplicate of the
 * descriptor. Parent splits off the last name and opens the folder that holds it. Stat, Rename,
 * Link, CopyFile, Unlink and RemoveFolder go through Parent and then act on that name. Paths with
 * "." or ".." components are refused. An object owns its descriptor and closes it when destroyed,
 * and an invalid one holds -1, on which these operations fail.
 */
#include "data/FolderAt.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <QFile>

namespace {

// O_NOFOLLOW makes opening a link fail, and O_DIRECTORY makes opening anything but a folder fail.
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Deeper than any tree the program leaves; a walk stops there rather than run out of descriptors.
constexpr int MaxDepth = 64;

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The components of rel; none when one of them would leave the folder or stay in place.
bool Components(const QString& rel, QList<QByteArray>& pieces)
{
    // Empty components are skipped, so "a//b/" gives a and b, and "" gives none.
    pieces.clear();
    for (const QString& piece : rel.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece == QLatin1String(".") || piece == QLatin1String(".."))
            return false;
        pieces << QFile::encodeName(piece);
    }
    return true;
}

} // namespace

TFolderAt::~TFolderAt()
{
    if (FFd >= 0)
        ::close(FFd);
}

TFolderAt::TFolderAt(TFolderAt&& other) noexcept : FFd(other.FFd)
{
    // The moved-from object keeps -1, so its destructor closes nothing.
    other.FFd = -1;
}

TFolderAt& TFolderAt::operator=(TFolderAt&& other) noexcept
{
    if (this != &other) {
        if (FFd >= 0)
            ::close(FFd);
        FFd = other.FFd;
        other.FFd = -1;
    }
    return *this;
}

TFolderAt TFolderAt::Open(const QString& path)
{
    // The path given here is followed as usual, links included; only the steps taken from this
    // descriptor refuse links.
    return TFolderAt(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

TFolderAt TFolderAt::Sub(const QString& rel, bool* missing) const
{
    if (missing)
        *missing = false;
    QList<QByteArray> pieces;
    if (FFd < 0 || !Components(rel, pieces))
        return TFolderAt();
    // A duplicate, so that even an empty rel gives an object owning its own descriptor. Each step
    // then replaces at, closing the folder before it.
    TFolderAt at(::fcntl(FFd, F_DUPFD_CLOEXEC, 0));
    for (const QByteArray& piece : pieces) {
        if (!at.Valid())
            break;
        const int fd = ::openat(at.FFd, piece.constData(), FolderFlags);
        // missing is set only from the step that failed, and only for ENOENT. Example: with "a/b",
        // a missing b sets it to true and a b that is a link sets it to false.
        if (fd < 0 && missing)
            *missing = errno == ENOENT;
        at = TFolderAt(fd);
    }
    return at;
}

TFolderAt TFolderAt::Parent(const QString& rel, QByteArray& name) const
{
    QList<QByteArray> pieces;
    name.clear();
    if (!Components(rel, pieces) || pieces.isEmpty())
        return TFolderAt();
    // Example: "a/b/c" gives name "c" and Sub("a/b"). "c" gives Sub(""), a duplicate of this
    // folder, and an empty rel gives an invalid object and an empty name.
    name = pieces.takeLast();
    QStringList way;
    for (const QByteArray& piece : pieces)
        way << QFile::decodeName(piece);
    return Sub(way.join(QLatin1Char('/')));
}

bool TFolderAt::Stat(const QString& rel, struct stat& st) const
{
    QByteArray name;
    const TFolderAt parent = Parent(rel, name);
    // AT_SYMLINK_NOFOLLOW reports a link's own status, not its target's.
    return parent.Valid() && ::fstatat(parent.FFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool TFolderAt::Exists(const QString& rel, bool* folder) const
{
    struct stat st = {};
    if (!Stat(rel, st))
        return false;
    if (folder)
        *folder = S_ISDIR(st.st_mode);
    return true;
}

bool TFolderAt::IsPlainFile(const QString& rel) const
{
    struct stat st = {};
    return Stat(rel, st) && S_ISREG(st.st_mode);
}

bool TFolderAt::Holds(const QString& rel, const TFolderAt& folder) const
{
    struct stat named = {}, held = {};
    // True when rel still names the very folder that folder was opened on, by device and inode.
    return folder.Valid() && Stat(rel, named) && ::fstat(folder.FFd, &held) == 0 && SameFile(named, held);
}

QStringList TFolderAt::Names() const
{
    QStringList names;
    // A descriptor of its own, so that reading it moves no offset this one shares.
    const int fd = FFd < 0 ? -1 : ::openat(FFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    // fdopendir takes over fd, and closedir closes it. Names come in the order readdir gives them.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << QFile::decodeName(name);
    }
    ::closedir(dir);
    return names;
}

bool TFolderAt::Rename(const QString& rel, const TFolderAt& to, const QString& toRel, bool noReplace) const
{
    QByteArray name, toName;
    const TFolderAt from = Parent(rel, name), into = to.Parent(toRel, toName);
    if (!from.Valid() || !into.Valid())
        return false;
    if (!noReplace)
        return ::renameat(from.FFd, name.constData(), into.FFd, toName.constData()) == 0;
    // RENAME_NOREPLACE lets the system refuse an existing target. EINVAL means it cannot, which
    // leads to the check that follows.
    if (::renameat2(from.FFd, name.constData(), into.FFd, toName.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL)
        return false;
    // A file system that cannot refuse the replacing itself: looked at just before.
    struct stat there = {};
    return ::fstatat(into.FFd, toName.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
           ::renameat(from.FFd, name.constData(), into.FFd, toName.constData()) == 0;
}

bool TFolderAt::Link(const QString& rel, const TFolderAt& to, const QString& toRel) const
{
    QByteArray name, toName;
    const TFolderAt from = Parent(rel, name), into = to.Parent(toRel, toName);
    // Flags 0 make linkat link a source that is a link, not its target.
    return from.Valid() && into.Valid() && ::linkat(from.FFd, name.constData(), into.FFd, toName.constData(), 0) == 0;
}

bool TFolderAt::CopyFile(const QString& rel, const TFolderAt& to, const QString& toRel) const
{
    QByteArray name, toName;
    const TFolderAt from = Parent(rel, name), into = to.Parent(toRel, toName);
    if (!from.Valid() || !into.Valid())
        return false;
    // Opened without following a link and without blocking, for a FIFO, and copied only when it is
    // a regular file.
    const int source = ::openat(from.FFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (source < 0)
        return false;
    struct stat st = {};
    if (::fstat(source, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(source);
        return false;
    }
    // O_EXCL means an existing target is never overwritten and makes this call fail.
    const int target =
        ::openat(into.FFd, toName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (target < 0) {
        ::close(source);
        return false;
    }
    bool ok = true;
    char piece[1 << 16];
    for (;;) {
        const ssize_t n = ::read(source, piece, sizeof piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // Writes cut short are carried on from done, a write cut short by a signal is retried, and
        // a write of 0 or an error stops the copy as a failure.
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(target, piece + done, std::size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
        if (!ok)
            break;
    }
    // The copy gets the source's permission bits, set-id bits included, and is flushed to disk
    // before it counts as done.
    ok = ok && ::fchmod(target, st.st_mode & 07777) == 0 && ::fsync(target) == 0;
    ::close(target);
    ::close(source);
    if (!ok)
        ::unlinkat(into.FFd, toName.constData(), 0);
    return ok;
}

bool TFolderAt::Unlink(const QString& rel) const
{
    QByteArray name;
    const TFolderAt parent = Parent(rel, name);
    return parent.Valid() && ::unlinkat(parent.FFd, name.constData(), 0) == 0;
}

bool TFolderAt::Remove(const QString& rel) const
{
    bool folder = false;
    if (!Exists(rel, &folder))
        return false;
    // A link is not a folder to lstat, so it is unlinked, never followed.
    return folder ? RemoveFolder(rel) : Unlink(rel);
}

bool TFolderAt::RemoveFolder(const QString& rel) const
{
    const TFolderAt opened = Sub(rel);
    return opened.Valid() && RemoveFolder(rel, opened);
}

bool TFolderAt::RemoveFolder(const QString& rel, const TFolderAt& opened) const
{
    // Empty() removes everything inside and reports whether all of it went. Only then is the
    // folder itself removed.
    if (!opened.Valid() || !opened.Empty())
        return false;
    QByteArray name;
    const TFolderAt parent = Parent(rel, name);
    // Only an empty folder can go this way, so a folder swapped in meanwhile loses nothing.
    return parent.Holds(QFile::decodeName(name), opened) && ::unlinkat(parent.FFd, name.constData(), AT_REMOVEDIR) == 0;
}

bool TFolderAt::Empty() const
{
    // Not a test: it deletes the folder's contents, as EmptyAt does.
    return EmptyAt(0);
}

bool TFolderAt::EmptyAt(int depth) const
{
    // An invalid folder, or one past MaxDepth, reports failure and nothing in it is removed.
    if (FFd < 0 || depth > MaxDepth)
        return false;
    bool ok = true;
    for (const QString& entry : Names()) {
        const QByteArray name = QFile::encodeName(entry);
        struct stat st = {};
        if (::fstatat(FFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry gone since the listing counts as removed.
            ok = ok && errno == ENOENT;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const TFolderAt sub(::openat(FFd, name.constData(), FolderFlags));
            if (sub.Valid()) {
                // The recursive call comes before ok, so it runs even after an earlier failure.
                // Each sub-folder is emptied before the attempt to remove it.
                ok = sub.EmptyAt(depth + 1) && ok;
                ok = ::unlinkat(FFd, name.constData(), AT_REMOVEDIR) == 0 && ok;
                continue;
            }
            // No longer a folder: whatever stands there now goes itself.
        }
        // A file, a link or anything else is unlinked, and one that has already vanished counts as
        // removed.
        ok = (::unlinkat(FFd, name.constData(), 0) == 0 || errno == ENOENT) && ok;
    }
    return ok;
}
