#pragma once

#include <initializer_list>
#include <vector>
#include <QString>

#include "data/PwTypes.h"

class QIODevice;
class TDRW_Text;
class TPwFile;

// Names the writer's fields by the translated phrases and writes the header line: what every CSV file starts with.
void WriteCSVHeader(TDRW_Text& w, std::initializer_list<const char*> headers);

// The key list: number, description and the cuts as stored, never reversed for display. Of the project's keys
// in display order, or of the keys given (a release's).
void WriteKeysCSV(const TPwFile& project, QIODevice& out);
void WriteKeysCSV(const std::vector<RKey>& keys, QIODevice& out);
// A release's locks: number and description.
void WriteReleaseLocksCSV(const std::vector<RLock>& locks, QIODevice& out);

// The project's other two CSV files, in display order.
void WriteKeySetsCSV(const TPwFile& project, QIODevice& out);
// Keys are always the rows here, whatever the screen's swap setting.
void WriteKeyMatrixCSV(const TPwFile& project, QIODevice& out);
// What the keying-matrix file takes at least: it grows with keys times locks.
qint64 KeyMatrixCSVLeastSize(const TPwFile& project);

// Base of the proposed file names: number-name, either alone, else the phrase "Export".
QString ExportDefaultFileName(const QString& systemNumber, const QString& systemName);
