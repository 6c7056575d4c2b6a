#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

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

    void SaveToFile(const QString& fileName);
    QString Execute();

    QString ExpandPhrases(const QString& text) const;
    void FillPlaceholders();
    QString FillTemplate(const QString& text) const;

    // Escapes markup, then turns blanks into "&nbsp;"; empty (after trimming) gives "&nbsp".
    static QString HtmlText(const QString& text);
    // & < > " ' as entities.
    static QString EscapeHtml(const QString& text);

    QString DetailsTable() const;
    QString KeyTable() const;
    QString LockTable() const;
    QString PinningTable(RLock* lock) const;
    QString DataRow(const QString& code, const QString& value) const;
    QString SectionRow(const QString& code) const;

    QString Value(const QString& name) const;

private:
    TPwFile& Project() const;
    std::vector<std::pair<QString, QString>> Values;
};
