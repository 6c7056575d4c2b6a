#pragma once

#include <functional>
#include <QString>

class QIODevice;
class TPwFile;

// The whole system as an exchange file: info rows, hardware, keys, locks, links, written as it is read, so
// that memory stays small whatever the system's size. progress hears 10, 20, 30 and 50 as the parts are done.
void WriteSystemXml(const TPwFile& project, QIODevice& out, const std::function<void(int percent)>& progress = {});
// The file's text (for callers that want it whole).
QString SystemXml(const TPwFile& project);
// Writes the open project to fileName, with the progress window showing "Exporting".
void ExportSystemXML(const QString& fileName);
