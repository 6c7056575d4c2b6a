#pragma once

// The one door for a file the user names: what the name stands for, reading it without waiting on a pipe or a
// device, replacing it through a temporary beside it, and every refusal in the program's words.

#include <sys/stat.h>
#include <sys/types.h>
#include <memory>
#include <QByteArray>
#include <QIODevice>
#include <QString>

#include "data/uPwException.h"

// ---- what a name stands for

enum class EUserFileKind
{
    Missing,
    Regular,
    Folder,
    Fifo,
    Device,
    Socket,
    DanglingLink,
    Unreachable, // the name cannot be looked at (no permission on a folder, a loop of links, ...)
};

struct RUserFile
{
    EUserFileKind Kind = EUserFileKind::Missing;
    bool Link = false; // the name itself is a link, followed to what it points to
    QString Path;      // absolute: the file a link points to, or where a missing file would be made
    QString LinkText;  // what a dangling link points to
    int Error = 0;     // errno of an unreachable name
    struct stat Status = {};
};

// Looks at the name without opening it.
RUserFile InspectUserFile(const QString& name);

// Why such a name is no file to read or replace ("it is a folder", ...); empty for a regular file.
QString KindReason(const RUserFile& file);

// ---- reasons and refusals

enum class EFileStep
{
    Read,
    Write,
};

// The reason of a failed system call, in the program's words.
QString ErrnoReason(int error, EFileStep step, const QString& folder = QString());
// The reason of a failed SQLite call by its result code (the extended code works too).
QString SqliteReason(int code);
// The SQLite result code a message of the database layer ("[Operation](code)text") carries; 0 when none.
int SqliteCodeOf(const QString& message);

// "<name> cannot be read: <reason>."
TPwException ReadRefusal(const QString& shownName, const QString& reason);
// "<name> was not saved: <reason>. Nothing on the disk was changed."
TPwException WriteRefusal(const QString& shownName, const QString& reason);

// ---- reading

// The largest text input read whole (an order, a key or lock list, a backup): far above any real one, far below the
// memory of a machine that runs the program.
constexpr qint64 TextInputLimit = qint64(512) * 1024 * 1024;

// A descriptor of name opened without waiting (a pipe or a device is not waited on, a link is followed) and what it
// is, told by the opened descriptor itself, so nothing can be swapped in between.
struct ROpenedFile
{
    int Fd = -1;   // open only when Regular
    int Error = 0; // errno when the open failed
    bool Regular = false;
    struct stat Status = {};
};
// flags: O_RDONLY or O_RDWR; O_NONBLOCK, O_CLOEXEC and O_NOCTTY are added.
ROpenedFile OpenWithoutWaiting(const QString& name, int flags);

// Why the open of name gave no regular file, in the program's words.
QString RefusalReason(const QString& name, const ROpenedFile& opened);

// A regular file of name opened for reading; anything else refused at once with ReadRefusal. The caller closes it.
int OpenUserFile(const QString& name);

// The whole regular file, read in bounded pieces; a file above limit is refused before it is read, naming its size
// and the limit.
QByteArray ReadUserFile(const QString& name, qint64 limit = TextInputLimit);

// ---- replacing

// Gives fd, a new file about to replace the file that replaced describes, that file's group, its owner where the
// process may give it (root), and then its mode, so that those who shared the old file share the new one. A group
// the process is a member of that cannot be given raises "ERROR_GroupNotKept" naming shownName; a group or owner
// the process may not give stays as the system made it.
void KeepOwnerAndMode(int fd, const struct stat& replaced, const QString& shownName);
// Gives fd the access list (ACL) and the other extended attributes of the file replacedPath, as far as the system
// lets the process set them; an access list that cannot be kept raises WriteRefusal. A file without an access list
// makes fd lose the one its folder gave it.
void KeepAttributesOf(int fd, const QString& replacedPath, const QString& shownName);
// The mode a new file gets under the process's umask.
mode_t NewFileMode();

// The program's own temporaries: ".<name>.XXXXXX.pwtmp" (and ".<name>.pdf.XXXXXX.pdf" of earlier prints).
bool IsOwnTemporaryName(QStringView name);
// Removes the program's temporaries in folder that a killed write left: this user's, no writer holding them, last
// changed before this process started, each with its "-journal". With a file name, only those of that file. Returns
// the number removed.
int RemoveOwnLeftovers(const QString& folder, const QString& ofFile = QString());

class TReplacingDevice;

// A file written beside its target and put in its place only when complete: a link is written through (the file it
// points to is replaced, the link stays), the owner, group, mode, access list and extended attributes of the file
// replaced are kept, and a kill at any moment leaves the old file or the new one whole. A name that is no regular
// file, a folder that cannot take the file, or a replacement its folder forbids is refused before anything is
// written. Without named, the temporary has no name until it is complete (where the file system allows), so a kill
// while writing leaves nothing; named gives it one at once, for a library that opens it by name.
class TReplacingFile
{
public:
    explicit TReplacingFile(const QString& name, bool named = false);
    ~TReplacingFile();
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    const QString& ShownName() const { return FShownName; }
    // The file replaced (a link followed), absolute.
    const QString& Target() const { return FTarget; }
    // Whether a file is replaced, and its status.
    bool Replaces() const { return FReplaces; }
    const struct stat& Replaced() const { return FReplaced; }
    // The temporary's name; empty for an unnamed one.
    const QString& TemporaryName() const { return FTempName; }
    // The temporary, held under an exclusive advisory lock for its whole life.
    int Handle() const { return FFd; }
    // Writes to the temporary in bounded pieces; a failed write is kept and raised by Commit.
    QIODevice& Device();
    // The errno of the first write the device refused; 0 when none.
    int WriteError() const;

    // Everything written reaches the disk, then the temporary takes the target's name. A failure raises WriteRefusal
    // and leaves the target as it was.
    void Commit();
    // After Commit: the descriptor of the new file, still locked, for the caller to keep; it is no longer closed here.
    int ReleaseHandle();
    // The refusal of a failed write with that errno.
    [[noreturn]] void Fail(int error) const;

private:
    void MakeTemporary(bool named);
    QString NewTemporaryName() const;
    void Discard() noexcept;

    QString FShownName;
    QString FTarget;
    QString FFolder;
    QByteArray FTargetLeaf;
    int FFolderFd = -1;
    int FFd = -1;
    QString FTempName;
    bool FReplaces = false;
    struct stat FReplaced = {};
    bool FCommitted = false;
    std::unique_ptr<TReplacingDevice> FDevice;
};
