#pragma once

#include <QString>
#include <QStringList>

class QPrinter;
struct RPrintChoice;
struct RPrintInputs;

namespace pwtest {

// What poppler reads back from a PDF file.
struct RPdfContent
{
    bool Exists = false;
    int Pages = 0;
    QString Title;
    QString Text; // pdftotext -layout, pages separated by form feeds
    QStringList PageTexts() const { return Text.split(QLatin1Char('\f')); }
};

// True when pdftotext and pdfinfo can be run.
bool HavePoppler();
RPdfContent ReadPdf(const QString& fileName);
// Prints the inputs with the choice to a PDF file through the print run; returns whether it printed.
bool PrintToPdf(const QString& fileName, const RPrintInputs& inputs, const RPrintChoice& choice);

} // namespace pwtest
