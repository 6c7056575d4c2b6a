#pragma once

#include <vector>
#include <QString>
#include <QStringList>

#include "data/PwTypes.h"

// One key read from a Corvane backup.
struct RImportKey
{
    qint64 key_id = 0;
    qint64 parent_key_id = 0;
    QString key_number;
    QString key_description;
    QString key_cuts;
    bool used = false;
};

// Reads a Corvane backup (blocks of name=value lines closed by "!System" or "!Key" marker lines) and turns it
// into a new in-memory project. The file is read and checked whole before a project is made; a failure after
// that closes the new project, so no half-made system stays open.
class TImportCorvane
{
public:
    // Parses the file; raises "FileNotFound" or "Invalid Corvane File Format" and changes nothing. A file
    // without a system block gives the default type.
    void ReadFile(const QString& fileName);
    // Parses backup text (the file's whole content).
    void ReadText(const QString& text);
    // Makes the new project from what was read. Warnings collects what the user should be told.
    void Import();

    void ReadSystemBlock(const QStringList& lines);
    void ReadKeyBlock(const QStringList& lines);
    void SortKeys();
    RImportKey* FindKey(qint64 id) const;
    void MarkUsed(RImportKey* key);
    // The system type, its settings and the project info from the system block.
    void ApplySystem();
    // The rows of the keys to import, in file order (after SortKeys and MarkUsed).
    TImportRows UsedRows() const;

    QStringList SystemBlock;
    std::vector<RImportKey> Keys;
    std::vector<RImportKey*> SortedKeys;
    QStringList Warnings;
};

// The whole import of one backup file; Warnings (may be null) receives the texts to show.
void ImportCorvaneBackup(const QString& fileName, QStringList* warnings = nullptr);
