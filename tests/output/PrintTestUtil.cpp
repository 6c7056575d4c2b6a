#include "tests/output/PrintTestUtil.h"

#include <QFileInfo>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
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

RPdfWords ReadPdfWords(const QString& fileName)
{
    RPdfWords out;
    const QString html = Run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), fileName, QStringLiteral("-")});
    static const QRegularExpression page(QStringLiteral(R"re(<page width="([0-9.]+)" height="([0-9.]+)")re"));
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re"));
    int pageNumber = 0;
    for (const QString& line : html.split(QLatin1Char('\n'))) {
        if (const auto m = page.match(line); m.hasMatch()) {
            ++pageNumber;
            out.PageWidth = m.captured(1).toDouble();
            out.PageHeight = m.captured(2).toDouble();
        } else if (const auto w = word.match(line); w.hasMatch()) {
            QString text = w.captured(5);
            text.replace(QStringLiteral("&amp;"), QStringLiteral("&"))
                .replace(QStringLiteral("&lt;"), QStringLiteral("<"));
            out.Words.push_back({pageNumber, text, w.captured(1).toDouble(), w.captured(2).toDouble(),
                                 w.captured(3).toDouble(), w.captured(4).toDouble()});
        }
    }
    return out;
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
