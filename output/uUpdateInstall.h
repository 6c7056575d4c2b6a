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
    // Called before each staged entry moves into the program folder; a throw there tests the rollback.
    std::function<void(const QString& entry)> BeforeSwap;
};

// Checks the archive's signature and entries, unpacks it into a private temporary folder, copies the program
// folder of it into a staging folder beside the program and swaps the new files in; the running program is kept
// as <program>_Old, and the program's own name never goes missing. Any failure puts the old files (the previous
// <program>_Old too) back and raises "Error_UpdateFailed" (or a more precise error); an archive that is badly
// signed, refused by the checks or that tar cannot unpack is deleted and, when it is the ready update, no
// longer offered.
void InstallUpdateArchive(const RInstallOptions& options);
// The names in the archive (gzip-compressed tar) when every entry lies below UpdateFolderName, with no absolute
// path, no "..", no device and no link leading out of the folder, and is named by one record of each kind at
// most (tar would apply the last); raises otherwise. Given the program's file name, it also refuses an entry
// named like the kept <program>_Old and a program entry that is no plain file (a link, a folder).
QStringList ListUpdateArchive(const QString& archivePath, const QString& programName = QString());
