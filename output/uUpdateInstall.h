#pragma once

#include <functional>
#include <QString>
#include <QStringList>

// A plain archive name: letters, digits, '.', '-', '_', ending in ".tar.gz", no path part.
bool IsValidArchiveName(const QString& name);
// Detached Ed25519 signature (hex, 64 bytes) of the file's bytes against the public key (hex, 32 bytes); the
// file is read in pieces, never whole.
bool VerifyArchiveSignature(const QString& fileName, const QString& signatureHex, const QString& publicKeyHex);

// The top folder every update archive holds.
extern const QString UpdateFolderName;

// What the installer runs; tests replace the programs and the program file.
struct RInstallOptions
{
    QString ArchivePath;
    QString Signature;   // hex; empty refuses the archive
    QString PublicKey;   // hex
    QString ProgramFile; // the running executable
    QString TarProgram = QStringLiteral("tar");
    QString CopyProgram = QStringLiteral("cp");
    // The file the process runs, as the system holds it: while the program file is still that one, the install
    // keeps it as <program>_Old; once an install of this run replaced it, the <program>_Old kept then stays.
    QString RunningProgram = QStringLiteral("/proc/self/exe");
    // Called before every step of the swap (the journal written and dropped, the kept program, each entry moved
    // aside and in) with the entry it concerns; a throw there tests the rollback, a copy of the folder taken
    // there what a kill at that step leaves.
    std::function<void(const QString& entry)> BeforeSwap;
};

// Checks the archive's signature and entries, unpacks it into a private temporary folder, copies the program
// folder of it into a staging folder beside the program and swaps in what the update carries, entry by entry
// (the program folder's other files stay); the running program is kept as <program>_Old, and the program's own
// name never goes missing. A journal written before the first step lets an install stopped by a kill be
// finished by the next one (each install first finishes or undoes one left over) or at the next start. An
// update that is the program on disk already changes nothing. Any failure puts the old files (the previous
// <program>_Old too) back and raises "Error_UpdateFailed" (or a more precise error); an archive that is badly
// signed, refused by the checks or that tar cannot read through is deleted and, when it is the ready update, no
// longer offered; one that the disk cannot take is kept for another try. A leftover of an earlier install that
// the recovery leaves alone (a link, a special file, a swap that would go through a link) stops the install before
// anything changed ("Error_UpdateLeftover").
void InstallUpdateArchive(const RInstallOptions& options);
// At start: finishes, or undoes, an install into the program's folder that a kill stopped, and removes its
// leftovers (also those of the earlier installer) and nothing else; never acts through a link, and leaves a
// leftover that is a link or a special file alone. Removes this user's unpacked updates in the temporary folder
// that a killed install left. Leaves an install that runs now alone; never raises.
void CompleteUnfinishedInstall(const QString& programFile);

// The names in the archive (gzip-compressed tar) when every entry lies below UpdateFolderName, with no absolute
// path, no "..", no device and no link leading out of the folder, and is named by one record of each kind at
// most (tar would apply the last); raises otherwise. Given the program's file name, it also refuses an entry
// named like the kept <program>_Old and a program entry that is no plain file (a link, a folder).
QStringList ListUpdateArchive(const QString& archivePath, const QString& programName = QString());
