#pragma once

#include <sys/stat.h>
#include <QString>
#include <QStringList>

// A folder held by a descriptor, and the work on what it holds that leftovers need. Every name is looked up once,
// in the folder it stands in (openat, fstatat, renameat, unlinkat), and a folder below the start is opened with
// O_DIRECTORY|O_NOFOLLOW: a folder swapped for a link, or a link put on the way, is never gone through, and a link is
// only ever acted on itself. What a descriptor holds stays that folder, whatever is renamed meanwhile.
class TFolderAt
{
public:
    TFolderAt() = default;
    ~TFolderAt();
    TFolderAt(TFolderAt&& other) noexcept;
    TFolderAt& operator=(TFolderAt&& other) noexcept;
    TFolderAt(const TFolderAt&) = delete;
    TFolderAt& operator=(const TFolderAt&) = delete;

    // The folder of that path as the system names it, where a walk starts: the program's folder, the temporary
    // folder. Invalid when it is no folder.
    static TFolderAt Open(const QString& path);

    bool Valid() const { return FFd >= 0; }
    int Fd() const { return FFd; }

    // The real folder that rel ("a/b", "" for this one) names below this one, every component opened with
    // O_NOFOLLOW. Invalid when one of them is missing, a link or no folder; missing then tells whether one was
    // missing (and none in the way).
    TFolderAt Sub(const QString& rel, bool* missing = nullptr) const;
    // The entry rel names, itself (a link is not followed); false when it is missing or its way is not a real
    // folder all along.
    bool Stat(const QString& rel, struct stat& st) const;
    bool Exists(const QString& rel, bool* folder = nullptr) const;
    bool IsPlainFile(const QString& rel) const;
    // Whether the entry rel is the folder opened as folder.
    bool Holds(const QString& rel, const TFolderAt& folder) const;
    // The names the folder holds, but "." and "..".
    QStringList Names() const;

    // Renames the entry rel to toRel below to; with noReplace an entry already there stays and the rename fails.
    bool Rename(const QString& rel, const TFolderAt& to, const QString& toRel, bool noReplace = false) const;
    // Gives the entry rel (a link itself) the second name toRel below to.
    bool Link(const QString& rel, const TFolderAt& to, const QString& toRel) const;
    // A new file toRel below to with the bytes and mode of the regular file rel, on disk when it returns true.
    bool CopyFile(const QString& rel, const TFolderAt& to, const QString& toRel) const;
    // Removes the entry rel when it is no folder (a link goes itself).
    bool Unlink(const QString& rel) const;
    // Removes the entry rel: a real folder with everything it holds, anything else itself.
    bool Remove(const QString& rel) const;
    // Removes the real folder rel with everything it holds; a name that is no real folder stays as it is.
    bool RemoveFolder(const QString& rel) const;
    // The same for the folder rel as it was opened: what that descriptor holds goes, and the name last, only while
    // it still names that folder.
    bool RemoveFolder(const QString& rel, const TFolderAt& opened) const;
    // Removes everything the folder holds: sub-folders opened with O_NOFOLLOW and emptied in turn, every other
    // entry (a link too) unlinked itself. False when something stays.
    bool Empty() const;

private:
    explicit TFolderAt(int fd) : FFd(fd) {}
    // The folder a path's last component stands in, and that component.
    TFolderAt Parent(const QString& rel, QByteArray& name) const;
    bool EmptyAt(int depth) const;

    int FFd = -1;
};
