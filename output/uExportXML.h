#pragma once

#include <functional>
#include <memory>
#include <QString>

class TPwFile;
class TXmlNode;

// The whole system as an exchange tree: info rows, hardware, keys, locks, links.
std::unique_ptr<TXmlNode> BuildSystemXml(const TPwFile& project, const std::function<void(int percent)>& progress = {});
// Writes the open project to fileName, with the progress window showing "Exporting".
void ExportSystemXML(const QString& fileName);
