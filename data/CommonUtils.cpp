/*
 * Text helpers that count positions from 1, sorting and searching of arrays of untyped record
 * pointers under a caller's comparison, detached threads, zlib inflation, and the removal of stale
 * temporary files and folders. The searches build on one another: BinarySearch uses FindLastLess
 * and then looks at the next element, and FindRange adds FindFirstGreater to find where the run
 * ends. The temporary cleanup rests on flock. A file or folder that can be locked without waiting,
 * and is still the inode first seen by lstat, is taken to have no writer. StartNanoseconds, read
 * while static objects are built, sets the limit that olderThanStart applies.
 */
#include "data/CommonUtils.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <zlib.h>

#include "data/FolderAt.h"
#include "data/uPwException.h"

// A pos below 1 counts as 1. Example: pattern "ab", text "xab", pos 2 leaves 2 characters, which
// is enough, and mid(1, 2) is "ab", so the result is true.
bool StartsWith(const QString& pattern, const QString& text, qsizetype pos)
{
    if (pos < 1)
        pos = 1;
    if (text.size() - (pos - 1) < pattern.size())
        return false;
    return QStringView(text).mid(pos - 1, pattern.size()) == pattern;
}

// A plain scan that calls StartsWith at each position. When nothing matches, pos ends at length +
// 1, and a pos that started beyond that is pulled back to length + 1. Example: "c" in "ab" leaves
// pos at 3.
void SkipTo(const QString& pattern, const QString& text, qsizetype& pos)
{
    if (pos < 1)
        pos = 1;
    while (pos <= text.size() && !StartsWith(pattern, text, pos))
        ++pos;
    if (pos > text.size())
        pos = text.size() + 1;
}

void SkipPast(const QString& pattern, const QString& text, qsizetype& pos)
{
    SkipTo(pattern, text, pos);
    // At the end (not found) pos stays at length + 1 instead of moving past it.
    if (pos <= text.size())
        pos += pattern.size();
}

// Example with ",": "a,,b," gives ["a", "", "b"], because the trailing empty piece is dropped, and
// ",a" gives ["", "a"]. Empty text gives no entries, and an empty delimiter gives the whole text
// as one entry.
TAnsiStrings Split(const QString& delimiter, const QString& text)
{
    TAnsiStrings result;
    if (text.isEmpty())
        return result;
    if (delimiter.isEmpty()) {
        result.append(text);
        return result;
    }
    QString piece;
    qsizetype pos = 1;
    while (pos <= text.size()) {
        if (StartsWith(delimiter, text, pos)) {
            result.append(piece);
            piece.clear();
            SkipPast(delimiter, text, pos);
        } else {
            piece += text[pos - 1];
            ++pos;
        }
    }
    if (!piece.isEmpty())
        result.append(piece);
    return result;
}

TAnsiStrings SplitOnce(const QString& delimiter, const QString& text)
{
    if (delimiter.isEmpty() || text.isEmpty())
        return {QString(), QString()};
    const qsizetype at = text.indexOf(delimiter);
    if (at < 0)
        return {text, QString()};
    return {text.left(at), text.mid(at + delimiter.size())};
}

// Blank lines in CR LF or CR form become "\n\n" first, so that one split covers all three line-end
// styles. Single line breaks inside a statement are left as they are.
TAnsiStrings SplitStatements(const QString& script)
{
    QString s = ReplaceAll(script, QStringLiteral("\r\n\r\n"), QStringLiteral("\n\n"));
    s = ReplaceAll(s, QStringLiteral("\r\r"), QStringLiteral("\n\n"));
    return Split(QStringLiteral("\n\n"), s);
}

// The first match wins, and the separator makes the match exact on the name. Example: name "Port"
// with "=" matches "Port=80" but not "Ports=1".
qsizetype IndexOfPrefix(const TAnsiStrings& list, const QString& name, const QString& separator)
{
    const QString prefix = name + separator;
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].startsWith(prefix))
            return i;
    return -1;
}

// An entry "Port=" and a missing entry both give ''.
QString FindValue(const TAnsiStrings& list, const QString& name, const QString& separator)
{
    const qsizetype i = IndexOfPrefix(list, name, separator);
    if (i < 0)
        return QString();
    return list[i].mid(name.size() + separator.size());
}

// Converts to QString's 0-based indexOf and back, so that its -1 becomes 0. Example: PosEx("b",
// "abcb", 3) searches from index 2, finds index 3 and returns 4.
qsizetype PosEx(const QString& sub, const QString& text, qsizetype offset)
{
    if (sub.isEmpty() || text.isEmpty())
        return 0;
    if (offset < 1)
        offset = 1;
    if (offset > text.size())
        return 0;
    return text.indexOf(sub, offset - 1) + 1;
}

// The search goes on after each match, so inserted text is never searched again. Example: "aa"
// replaced by "a" in "aaaa" gives "aa".
QString ReplaceAll(const QString& text, const QString& pattern, const QString& replacement)
{
    if (pattern.isEmpty())
        return text;
    QString result;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(pattern, from);
        if (at < 0)
            break;
        result += QStringView(text).mid(from, at - from);
        result += replacement;
        from = at + pattern.size();
    }
    result += QStringView(text).mid(from);
    return result;
}

qsizetype AddWideString(TWideStrings& list, const QString& s)
{
    list.append(s);
    return list.size() - 1;
}

void QuickSortRange(TPointers& list, qsizetype lo, qsizetype hi, const TCompareFunc& compare)
{
    // Hoare partition with the middle element as pivot; callers see this tie order, so keep it exact.
    if (lo >= hi)
        return;
    // Each round recurses into the left part and then loops on the right part, which keeps the
    // recursion to the left parts only.
    qsizetype i;
    do {
        i = lo;
        qsizetype j = hi;
        // The pivot pointer is copied before any swap, so moving its element does not change what
        // the scans compare against. Elements equal to the pivot stop both scans and get swapped,
        // which sets the tie order.
        void* const pivot = list[static_cast<std::size_t>((lo + hi) / 2)];
        do {
            while (compare(pivot, list[static_cast<std::size_t>(i)]) > 0)
                ++i;
            while (compare(pivot, list[static_cast<std::size_t>(j)]) < 0)
                --j;
            if (i <= j) {
                std::swap(list[static_cast<std::size_t>(i)], list[static_cast<std::size_t>(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (lo < j)
            QuickSortRange(list, lo, j, compare);
        lo = i;
    } while (i < hi);
}

void QuickSort(TPointers& list, const TCompareFunc& compare)
{
    // Empty and one-element lists need no work, and hi would be -1 for the empty one.
    if (list.size() < 2)
        return;
    QuickSortRange(list, 0, static_cast<qsizetype>(list.size()) - 1, compare);
}

namespace {

inline qint32 Cmp(const TPointers& list, qsizetype i, const void* key, const TCompareFunc& compare)
{
    // Passes the element first and the key second, the order every search here relies on.
    return compare(list[static_cast<std::size_t>(i)], key);
}

} // namespace

qsizetype FindLastLess(const TPointers& list, const void* key, const TCompareFunc& compare)
{
    const qsizetype last = static_cast<qsizetype>(list.size()) - 1;
    // The two ends are checked first so the loop can rely on element lo being below the key and
    // element hi not being below it. Empty lists, and lists whose first element is not below the
    // key, give -1.
    if (last < 0 || Cmp(list, 0, key, compare) >= 0)
        return -1;
    if (Cmp(list, last, key, compare) < 0)
        return last;
    qsizetype lo = 0;
    qsizetype hi = last;
    for (;;) {
        // Once the window is under 6 apart, a scan from hi down finds the answer.
        if (hi - lo < 6) {
            for (qsizetype i = hi; i >= lo; --i)
                if (Cmp(list, i, key, compare) < 0)
                    return i;
            return -1;
        }
        // Example: [1,3,5,7,9,11,13,15] with key 8 has mid 3. 7 is below 8 and 9 is not, so the
        // result is 3.
        const qsizetype mid = lo + (hi - lo) / 2;
        const bool below = Cmp(list, mid, key, compare) < 0;
        // Each step keeps the invariant, and mid lies strictly between lo and hi while they are 6
        // or more apart, so the window always shrinks.
        if (below && Cmp(list, mid + 1, key, compare) >= 0)
            return mid;
        if (below)
            lo = mid;
        else
            hi = mid;
    }
}

// The mirror of FindLastLess. The invariant is that element lo is not above the key and element hi
// is, and the final scan runs from lo upward.
qsizetype FindFirstGreater(const TPointers& list, const void* key, const TCompareFunc& compare)
{
    const qsizetype last = static_cast<qsizetype>(list.size()) - 1;
    if (last < 0 || Cmp(list, last, key, compare) <= 0)
        return -1;
    if (Cmp(list, 0, key, compare) > 0)
        return 0;
    qsizetype lo = 0;
    qsizetype hi = last;
    for (;;) {
        if (hi - lo < 6) {
            for (qsizetype i = lo; i <= hi; ++i)
                if (Cmp(list, i, key, compare) > 0)
                    return i;
            return -1;
        }
        const qsizetype mid = lo + (hi - lo) / 2;
        const bool above = Cmp(list, mid, key, compare) > 0;
        if (above && Cmp(list, mid - 1, key, compare) <= 0)
            return mid;
        if (above)
            hi = mid;
        else
            lo = mid;
    }
}

qsizetype BinarySearch(const TPointers& list, const void* key, const TCompareFunc& compare)
{
    // When no element is below the key, i is -1 and i + 1 checks element 0. For an empty list i
    // equals last (-1), so the result is -1. Example: [1,3,3,5] with key 3 gives i 0, element 1
    // equals 3, so the result is 1, the first of the run.
    const qsizetype i = FindLastLess(list, key, compare);
    const qsizetype last = static_cast<qsizetype>(list.size()) - 1;
    if (i != last && Cmp(list, i + 1, key, compare) == 0)
        return i + 1;
    return -1;
}

bool FindRange(const TPointers& list, const void* key, const TCompareFunc& compare, qsizetype& first, qsizetype& last)
{
    first = BinarySearch(list, key, compare);
    if (first < 0) {
        last = -1;
        return false;
    }
    const qsizetype greater = FindFirstGreater(list, key, compare);
    // No greater element means the run reaches the list's end. Example: [1,3,3,5] with key 3 gives
    // first 1, greater 3 and last 2.
    last = greater < 0 ? static_cast<qsizetype>(list.size()) - 1 : greater - 1;
    return true;
}

namespace {

// Ids start at 1 and come from an atomic counter, so concurrent callers get different ids. Nothing
// here keeps them or looks them up.
std::atomic<quint64> GThreadSerial{0};

struct TThreadStart
{
    TThreadProc Proc;
    void* Data;
};

} // namespace

quint64 RunInThread(std::function<void()> proc)
{
    const quint64 id = ++GThreadSerial;
    // Detached: what the thread holds goes with it when it ends, with no event loop needed to free a thread object
    // (nobody joins it, and a program may end without running its loop again).
    std::thread(std::move(proc)).detach();
    return id;
}

quint64 RunInThread(TThreadProc proc, void* data)
{
    // The thread copies the heap pair and frees it before calling proc, so proc runs with only the
    // copy.
    auto* start = new TThreadStart{proc, data};
    return RunInThread([start] {
        const TThreadStart s = *start;
        delete start;
        s.Proc(s.Data);
    });
}

namespace {

// Size of each of the two stack buffers used while inflating.
constexpr int KChunk = 4096;

// Calls inflateEnd on every way out of InflateStream, throws included. Started is set only after
// inflateInit succeeds, so a failed init is never ended.
struct TInflater
{
    z_stream Z{};
    bool Started = false;
    ~TInflater()
    {
        if (Started)
            inflateEnd(&Z);
    }
};

} // namespace

qint64 InflateStream(QIODevice& source, QIODevice& dest)
{
    if (source.size() == 0)
        return 0;
    char inBuf[KChunk];
    char outBuf[KChunk];
    qint64 written = 0;
    TInflater inflater;
    z_stream& s = inflater.Z;
    if (inflateInit(&s) != Z_OK)
        throw EPwError(QStringLiteral("Failed to init deflate"));
    inflater.Started = true;
    // Input is decoded with Z_SYNC_FLUSH while the source gives bytes. A read of 0 bytes or an
    // error switches to Z_FINISH, and no more reads follow.
    int flush = Z_SYNC_FLUSH;
    for (;;) {
        // The output buffer is reset on every turn, and new input is read only when the last read
        // has been used up.
        s.next_out = reinterpret_cast<Bytef*>(outBuf);
        s.avail_out = KChunk;
        if (s.avail_in == 0 && flush != Z_FINISH) {
            const qint64 n = source.read(inBuf, KChunk);
            if (n > 0) {
                s.next_in = reinterpret_cast<Bytef*>(inBuf);
                s.avail_in = static_cast<uInt>(n);
            } else {
                flush = Z_FINISH;
            }
        }
        const int ret = inflate(&s, flush);
        const qint64 produced = KChunk - static_cast<qint64>(s.avail_out);
        if (produced > 0) {
            dest.write(outBuf, produced);
            written += produced;
        }
        // Stop at the stream's end even before the source is used up: trailing bytes would never be consumed.
        if (ret == Z_STREAM_END)
            break;
        // Finishing reports a buffer error while output is still pending; only no progress means a cut stream.
        if (ret == Z_BUF_ERROR && flush == Z_FINISH && produced > 0)
            continue;
        // Any other result fails, including Z_BUF_ERROR with no output after finishing, which
        // means the stream was cut off.
        if (ret != Z_OK)
            throw EPwError(QStringLiteral("Compress Failed"));
    }
    return written;
}

QByteArray DecompressString(const QByteArray& data)
{
    if (data.isEmpty())
        return QByteArray();
    // QBuffer needs a non-const QByteArray to read from, hence the copy. Errors from InflateStream
    // pass through to the caller.
    QByteArray input = data;
    QBuffer source(&input);
    source.open(QIODevice::ReadOnly);
    QByteArray output;
    QBuffer dest(&output);
    dest.open(QIODevice::WriteOnly);
    InflateStream(source, dest);
    dest.close();
    return output;
}

QString TrimControls(const QString& text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    // Code 32 and below covers the space, NUL and every ASCII control character. Example: "\t x
    // \x01" gives "x".
    while (b < e && text[b].unicode() <= 32)
        ++b;
    while (e > b && text[e - 1].unicode() <= 32)
        --e;
    return text.mid(b, e - b);
}

namespace {

qint64 NowNanoseconds()
{
    timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // CLOCK_REALTIME has the same epoch as st_mtim, so this value can be compared with file change
    // times.
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Taken while the program's static objects are made, before any of its code can write a file.
const qint64 StartNanoseconds = NowNanoseconds();

// An entry of this user of the kind given (S_IFREG, S_IFDIR), not a link; its status in st.
bool IsOwnEntry(const QByteArray& path, struct stat& st, mode_t kind)
{
    // lstat sees a link as a link, and a link fails the kind check.
    return ::lstat(path.constData(), &st) == 0 && (st.st_mode & S_IFMT) == kind && st.st_uid == ::geteuid();
}

// The entry opened without following a link and locked without waiting, when it is still the one st describes;
// -1 when it is gone, replaced or held by another. The lock stays with the descriptor.
int OpenUnheld(const QByteArray& path, const struct stat& st, int flags)
{
    // O_NOFOLLOW refuses a link put in place after the lstat. O_NONBLOCK keeps open from waiting
    // when a FIFO now stands there.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | flags);
    if (fd < 0)
        return -1;
    struct stat held = {};
    // The open entry must be the inode st describes. If it was swapped between lstat and open, the
    // descriptor is closed and the entry left alone.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && held.st_dev == st.st_dev &&
        held.st_ino == st.st_ino)
        return fd;
    ::close(fd);
    return -1;
}

// Strictly before: a file changed at the very nanosecond of start counts as new.
bool ChangedBefore(const struct stat& st, qint64 nanoseconds)
{
    return ModifiedNanoseconds(st) < nanoseconds;
}

} // namespace

bool IsTemporaryName(QStringView name, const QString& prefix, const QString& suffix)
{
    // Example with prefix "db" and suffix ".tmp": "dbA1b2C3.tmp" has length 2 + 6 + 4 and passes.
    // The check of 127 and below limits the middle six to ASCII letters and digits.
    if (name.size() != prefix.size() + 6 + suffix.size() || !name.startsWith(prefix) || !name.endsWith(suffix))
        return false;
    for (QChar c : name.mid(prefix.size(), 6))
        if (c.unicode() > 127 || !c.isLetterOrNumber())
            return false;
    return true;
}

qint64 ModifiedNanoseconds(const struct stat& st)
{
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::optional<quint32> ContentChecksum(int fd)
{
    // A 256 KiB buffer. pread leaves the descriptor's offset where it was. A read cut short by a
    // signal is retried, and any other read error gives nothing.
    QByteArray buffer(1 << 18, Qt::Uninitialized);
    // The CRC's starting value, which is also the result for an empty file.
    uLong crc = ::crc32_z(0, nullptr, 0);
    for (off_t offset = 0;;) {
        const ssize_t n = ::pread(fd, buffer.data(), std::size_t(buffer.size()), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return quint32(crc);
        crc = ::crc32_z(crc, reinterpret_cast<const Bytef*>(buffer.constData()), std::size_t(n));
        offset += n;
    }
}

void SyncPath(const QString& name, bool folder)
{
    // O_DIRECTORY for folders, so the fsync flushes their entries. A failed open is skipped
    // without a word, and fsync's result is ignored.
    const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// With no lock file name the folder itself is opened. Otherwise the lock file is opened or made
// with mode 0600, never through a link. Nothing is locked until Take.
TFolderLock::TFolderLock(const QString& folder, const QString& lockFileName)
    : FFd(lockFileName.isEmpty() ? ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                 : ::open(QFile::encodeName(folder + QLatin1Char('/') + lockFileName).constData(),
                                          O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
{
}

TFolderLock::~TFolderLock()
{
    // Closing the descriptor also drops any flock taken through it.
    if (FFd >= 0)
        ::close(FFd);
}

bool TFolderLock::Take(bool wait)
{
    // When the folder or lock file could not be opened, the lock counts as taken.
    if (FFd < 0)
        return true;
    int rc;
    // A wait cut short by a signal is retried. Only EWOULDBLOCK, possible only without wait,
    // reports the lock as held by another.
    while ((rc = ::flock(FFd, LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) {
    }
    return rc == 0 || errno != EWOULDBLOCK;
}

qint64 ProcessStartNanoseconds()
{
    return StartNanoseconds;
}

int RemoveStaleTemporaries(const QString& folder, const std::function<bool(QStringView name)>& isTemporary,
                           bool olderThanStart, const std::function<bool(QStringView name, int fd)>& isLeftover)
{
    // Two passes over one listing. The first removes unheld temporaries and each one's journal.
    // The second removes journals whose main file no longer exists.
    static const QString Journal = QStringLiteral("-journal");
    const QDir dir(folder);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    int removed = 0;
    for (const QString& entry : entries) {
        if (!isTemporary(entry))
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(entry));
        struct stat st = {};
        if (!IsOwnEntry(path, st, S_IFREG) || (olderThanStart && !ChangedBefore(st, StartNanoseconds)))
            continue;
        // The writer holds the lock for the file's whole life; a file we can lock has no writer.
        const int fd = OpenUnheld(path, st, 0);
        if (fd < 0)
            continue;
        // isLeftover gets the open, locked descriptor and can keep the file by returning false.
        if (isLeftover && !isLeftover(entry, fd)) {
            ::close(fd);
            continue;
        }
        // The descriptor, and with it the lock, stays open until after the name is gone, so no
        // writer can take the file in between.
        if (::unlink(path.constData()) == 0) {
            ++removed;
            struct stat journal = {};
            const QByteArray journalPath = path + QFile::encodeName(Journal);
            if (IsOwnEntry(journalPath, journal, S_IFREG) && ::unlink(journalPath.constData()) == 0)
                ++removed;
        }
        ::close(fd);
    }
    // A journal whose file is gone has no writer either.
    for (const QString& entry : entries) {
        if (!entry.endsWith(Journal) || !isTemporary(QStringView(entry).chopped(Journal.size())))
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(entry));
        struct stat st = {}, main = {};
        const QByteArray mainPath = path.chopped(Journal.size());
        // A main path that lstat still finds, of any kind (a link included), keeps its journal.
        if (!IsOwnEntry(path, st, S_IFREG) || ::lstat(mainPath.constData(), &main) == 0 ||
            (olderThanStart && !ChangedBefore(st, StartNanoseconds)))
            continue;
        if (::unlink(path.constData()) == 0)
            ++removed;
    }
    return removed;
}

int RemoveStaleTemporaries(const QString& folder, const QString& prefix, const QString& suffix, bool olderThanStart)
{
    // The name test alone decides; no isLeftover is passed.
    return RemoveStaleTemporaries(
        folder, [&](QStringView name) { return IsTemporaryName(name, prefix, suffix); }, olderThanStart);
}


int RemoveStaleTemporaryFolders(const QString& folder, const QString& prefix, bool olderThanStart)
{
    // When the folder cannot be opened, Names is empty and the result is 0.
    const TFolderAt dir = TFolderAt::Open(folder);
    int removed = 0;
    for (const QString& entry : dir.Names()) {
        if (!IsTemporaryName(entry, prefix, QString()))
            continue;
        struct stat st = {};
        if (!dir.Stat(entry, st) || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
            (olderThanStart && !ChangedBefore(st, StartNanoseconds)))
            continue;
        // Opened once, without following a link, and emptied through that descriptor. Its maker holds the
        // folder's lock while it works in it; a folder we can lock has none.
        const TFolderAt held = dir.Sub(entry);
        struct stat opened = {};
        // The sub-folder, opened without following a link, must be the inode the Stat saw. The
        // nonblocking lock taken on it stays held through held while RemoveFolder empties and
        // removes it.
        if (!held.Valid() || ::fstat(held.Fd(), &opened) != 0 || opened.st_dev != st.st_dev ||
            opened.st_ino != st.st_ino || ::flock(held.Fd(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (dir.RemoveFolder(entry, held))
            ++removed;
    }
    return removed;
}
