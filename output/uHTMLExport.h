#pragma once

#include <functional>
#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

#include "output/uOutputFile.h"

class QIODevice;
class TPwFile;
struct RLock;

// The open system as one self-contained HTML page, made from the built-in template. Every text
// from the project, the settings or the phrases is escaped before it reaches the page.
class THTMLExport
{
public:
    bool IncludeCodes = false;
    // The date the details show; today unless a test sets it.
    QDate Today = QDate::currentDate();

    // Writes the page as it is made: memory stays near one matrix row whatever the system's size. A page that
    // cannot fit in the folder's free space is refused before anything is written.
    void SaveToFile(const QString& fileName);
    // What the page takes at least: its keying matrix grows with keys times locks.
    qint64 LeastSize() const;
    QString Execute();

    QString ExpandPhrases(const QString& text) const;
    void FillPlaceholders();
    QString FillTemplate(const QString& text) const;

    // Escapes markup, then turns blanks into "&nbsp;"; empty (after trimming) gives "&nbsp".
    static QString HtmlText(const QString& text);
    // & < > " ' as entities.
    static QString EscapeHtml(const QString& text);

    QString DetailsTable() const;
    QString LockTable() const;
    QString PinningTable(RLock* lock) const;
    QString DataRow(const QString& code, const QString& value) const;
    QString SectionRow(const QString& code) const;

    // The fragment of a data name as text; empty for a name FillPlaceholders did not store.
    QString Value(const QString& name) const;

private:
    using TFragment = std::function<void(TBufferedOutput& out)>;

    TPwFile& Project() const;
    void Write(TBufferedOutput& out);
    // The data pass over the page with its phrases expanded.
    void WriteTemplate(const QString& text, TBufferedOutput& out) const;
    void WriteValue(const QString& name, TBufferedOutput& out) const;
    void WriteLockList(TBufferedOutput& out, bool descriptions) const;
    void WriteKeyList(TBufferedOutput& out, bool descriptions) const;
    void WriteMatrix(TBufferedOutput& out) const;
    void WriteKeyTable(TBufferedOutput& out) const;
    void WriteLockTable(TBufferedOutput& out) const;

    // The big fragments are written when the data pass reaches them, never held.
    std::vector<std::pair<QString, TFragment>> Values;
};
