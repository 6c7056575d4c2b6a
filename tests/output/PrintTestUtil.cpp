#include "tests/output/PrintTestUtil.h"

#include <QFileInfo>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>

#include "data/uGlobal.h"
#include "output/uPrintRun.h"

namespace pwtest {

namespace {

QString Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

bool HavePoppler()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty();
}

RPdfContent ReadPdf(const QString& fileName)
{
    RPdfContent pdf;
    pdf.Exists = QFileInfo::exists(fileName);
    if (!pdf.Exists)
        return pdf;
    for (const QString& line : Run(QStringLiteral("pdfinfo"), {fileName}).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Pages:")))
            pdf.Pages = line.mid(6).trimmed().toInt();
        else if (line.startsWith(QLatin1String("Title:")))
            pdf.Title = line.mid(6).trimmed();
    }
    pdf.Text = Run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), fileName, QStringLiteral("-")});
    return pdf;
}

bool PrintToPdf(const QString& fileName, const RPrintInputs& inputs, const RPrintChoice& choice)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fileName);
    TPrintRun run(printer, *Global->File(), inputs);
    return run.PrintAll(choice);
}

} // namespace pwtest
