#pragma once

#include <QString>

class QIODevice;
class TPwFile;

// The three CSV files of a project, in display order, with stored (never display-reversed) cuts.
void WriteKeysCSV(const TPwFile& project, QIODevice& out);
void WriteKeySetsCSV(const TPwFile& project, QIODevice& out);
// Keys are always the rows here, whatever the screen's swap setting.
void WriteKeyMatrixCSV(const TPwFile& project, QIODevice& out);

// Base of the proposed file names: number-name, either alone, else the phrase "Export".
QString ExportDefaultFileName(const QString& systemNumber, const QString& systemName);
