#pragma once

#include <cstdint>
#include <sys/types.h>
#include <functional>
#include <optional>
#include <vector>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class QIODevice;

// Sorted lookup lists hold untyped references to records.
using TPointers = std::vector<void*>;
using TAnsiStrings = QStringList;
using TWideStrings = QStringList;
using TBytes = std::vector<quint8>;

// Below 0 when a sorts before b, 0 when equal, above 0 when after. Searches call it as (element, key).
using TCompareFunc = std::function<qint32(const void* a, const void* b)>;

// Texts. Positions are 1-based; a position past the text's end means "at the end".

// True when text, read from pos, begins with the whole pattern.
bool StartsWith(const QString& pattern, const QString& text, qsizetype pos = 1);
// Moves pos to the next place where text begins with pattern, or to the end (length + 1).
void SkipTo(const QString& pattern, const QString& text, qsizetype& pos);
// SkipTo, then over the pattern unless at the end.
void SkipPast(const QString& pattern, const QString& text, qsizetype& pos);

// Pieces between delimiters; empty pieces before and between delimiters are kept, an empty last one is not.
TAnsiStrings Split(const QString& delimiter, const QString& text);
// Exactly two entries: before and after the first delimiter; (text, '') without one; ('', '') for empty input.
TAnsiStrings SplitOnce(const QString& delimiter, const QString& text);
// Statements of an SQL script are separated by blank lines (LF, CR LF or CR line ends).
TAnsiStrings SplitStatements(const QString& script);

// Index of the first entry starting with name + separator, -1 when none.
qsizetype IndexOfPrefix(const TAnsiStrings& list, const QString& name, const QString& separator);
// The rest of that entry after name + separator; '' when none.
QString FindValue(const TAnsiStrings& list, const QString& name, const QString& separator);

// 1-based position of sub in text at or after offset (below 1 counts as 1); 0 when absent or either is empty.
qsizetype PosEx(const QString& sub, const QString& text, qsizetype offset = 1);
// Every occurrence replaced, searching on behind each inserted text; an empty pattern changes nothing.
QString ReplaceAll(const QString& text, const QString& pattern, const QString& replacement);

// Appends a copy and returns its index.
qsizetype AddWideString(TWideStrings& list, const QString& s);

// Arrays of record references. Searches need the array sorted with the same comparison.

// Ascending, in place; not stable (the tie order is that of this Hoare partition).
void QuickSort(TPointers& list, const TCompareFunc& compare);
void QuickSortRange(TPointers& list, qsizetype lo, qsizetype hi, const TCompareFunc& compare);

// Index of the last element below key, -1 when none.
qsizetype FindLastLess(const TPointers& list, const void* key, const TCompareFunc& compare);
// Index of the first element above key, -1 when none.
qsizetype FindFirstGreater(const TPointers& list, const void* key, const TCompareFunc& compare);
// Index of the first element equal to key, -1 when none.
qsizetype BinarySearch(const TPointers& list, const void* key, const TCompareFunc& compare);
// First and last index of the run equal to key; false (both -1) when there is none.
bool FindRange(const TPointers& list, const void* key, const TCompareFunc& compare, qsizetype& first, qsizetype& last);

// Threads: starts a detached thread that calls proc(data); the caller does not wait.
// Returns a process-unique id of the started thread.
using TThreadProc = void (*)(void* data);
quint64 RunInThread(TThreadProc proc, void* data);
quint64 RunInThread(std::function<void()> proc);

// Compression. Raise EPwError "Failed to init deflate" or "Compress Failed".

// Inflates a zlib stream from the source's current position into dest; returns the bytes written.
qint64 InflateStream(QIODevice& source, QIODevice& dest);
// '' for ''; otherwise the inflated bytes.
QByteArray DecompressString(const QByteArray& data);
// Blanks and control characters (code 32 and below) off both ends; QString::trimmed keeps control
// characters that are not white space.
QString TrimControls(const QString& text);

// Leftovers of our own temporary files.

struct stat;

// The name is prefix + six letters or digits + suffix, as mkstemp and QTemporaryDir make them.
bool IsTemporaryName(QStringView name, const QString& prefix, const QString& suffix);

// Wall-clock nanoseconds since the epoch at which this process's code began to run.
qint64 ProcessStartNanoseconds();
// A file's time of last change (st_mtim) in nanoseconds since the epoch.
qint64 ModifiedNanoseconds(const struct stat& st);
// A CRC-32 of the whole content of the open file fd, read from its start without moving its offset; nothing
// when it cannot be read.
std::optional<quint32> ContentChecksum(int fd);
// Flushes a file or a folder (its entries) to the disk; failures are silent.
void SyncPath(const QString& name, bool folder);

// An exclusive advisory lock (flock) on a folder, or on a lock file in it for work that must not keep the folder's
// own lock, for as long as the object lives; the system drops it when the process ends. A lock file is made when
// missing and stays.
class TFolderLock
{
public:
    explicit TFolderLock(const QString& folder, const QString& lockFileName = QString());
    ~TFolderLock();
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;
    // False only while another holder has it (without wait); a folder that cannot be locked counts as taken.
    bool Take(bool wait);

private:
    int FFd;
};

// Removes, in folder, the regular files of this user named prefix + six letters or digits + suffix (the
// mkstemp pattern), each with its "-journal", that nobody holds an advisory lock on. With olderThanStart
// only those last changed before this process started go, so that a file another instance has just made
// (and not locked yet) stays. Nothing else is touched; failures are silent. Returns the number removed.
int RemoveStaleTemporaries(const QString& folder, const QString& prefix, const QString& suffix, bool olderThanStart);
// The same for the names isTemporary accepts; where a name alone cannot tell, isLeftover (when given) looks at the
// file, opened and unheld, and keeps it unless it says so.
int RemoveStaleTemporaries(const QString& folder, const std::function<bool(QStringView name)>& isTemporary,
                           bool olderThanStart,
                           const std::function<bool(QStringView name, int fd)>& isLeftover = {});
// Removes, in folder, the folders of this user named prefix + six letters or digits, never a link, last changed
// before this process started (with olderThanStart) and that nobody holds an advisory lock on (their maker
// keeps one while it works in them), with all they hold, walked by descriptors so that nothing through a link
// goes. Failures are silent. Returns the number removed.
int RemoveStaleTemporaryFolders(const QString& folder, const QString& prefix, bool olderThanStart);
