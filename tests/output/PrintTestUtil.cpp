/*
 * Runs poppler's command-line tools on a printed PDF and parses their text output, and stands up a
 * loopback listener that takes the place of the print service. The constructor binds the listener,
 * points CUPS_SERVER at it and starts a thread that counts connections. The destructor stops that
 * thread before it closes the socket and restores the environment variable. PrintToPdf drives a
 * print run over the project that is open in Global.
 */
#include "tests/output/PrintTestUtil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "data/uGlobal.h"
#include "output/uPrintRun.h"

namespace pwtest {

namespace {

// Returns an empty string on a 60 s timeout, a failed start or a nonzero exit, so callers cannot
// tell a failure from empty output.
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
    // pdfinfo writes "Key: value" lines, and mid(6) skips the six characters of "Pages:" or
    // "Title:", so "Pages:     3" gives 3. If pdfinfo fails, Pages stays 0 and Title stays empty.
    for (const QString& line : Run(QStringLiteral("pdfinfo"), {fileName}).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Pages:")))
            pdf.Pages = line.mid(6).trimmed().toInt();
        else if (line.startsWith(QLatin1String("Title:")))
            pdf.Title = line.mid(6).trimmed();
    }
    // "-" sends the text to standard output, and -layout keeps the words in their columns.
    pdf.Text = Run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), fileName, QStringLiteral("-")});
    return pdf;
}

RPdfWords ReadPdfWords(const QString& fileName)
{
    RPdfWords out;
    // -bbox writes one <page> tag for each page and one <word> tag for each word, and the loop
    // reads them line by line.
    const QString html = Run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), fileName, QStringLiteral("-")});
    static const QRegularExpression page(QStringLiteral(R"re(<page width="([0-9.]+)" height="([0-9.]+)")re"));
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re"));
    int pageNumber = 0;
    for (const QString& line : html.split(QLatin1Char('\n'))) {
        // Pages are numbered from 1 by counting page tags, so a word seen before any page tag gets
        // page 0. PageWidth and PageHeight hold the last page's size.
        if (const auto m = page.match(line); m.hasMatch()) {
            ++pageNumber;
            out.PageWidth = m.captured(1).toDouble();
            out.PageHeight = m.captured(2).toDouble();
        } else if (const auto w = word.match(line); w.hasMatch()) {
            QString text = w.captured(5);
            // Only these two entities are decoded; any other entity stays in the text as written.
            text.replace(QStringLiteral("&amp;"), QStringLiteral("&"))
                .replace(QStringLiteral("&lt;"), QStringLiteral("<"));
            out.Words.push_back({pageNumber, text, w.captured(1).toDouble(), w.captured(2).toDouble(),
                                 w.captured(3).toDouble(), w.captured(4).toDouble()});
        }
    }
    return out;
}

TPrintServiceWatch::TPrintServiceWatch()
{
    // The zeroed address has port 0, so bind picks a free port, and getsockname then reads back
    // which one it was.
    FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // On any failure the socket is set to -1, so Listening() reports false and no thread is
    // started.
    if (FSocket < 0 || ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(FSocket, 16) != 0 || ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (FSocket >= 0)
            ::close(FSocket);
        FSocket = -1;
        return;
    }
    // The old value is saved so the destructor can put it back, or unset the variable if it was
    // not set.
    FHadServer = qEnvironmentVariableIsSet("CUPS_SERVER");
    FOldServer = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(ntohs(address.sin_port)));
    FThread = std::thread([this] {
        while (!FStop) {
            pollfd p{FSocket, POLLIN, 0};
            // The 20 ms poll timeout limits how long the destructor waits for the loop to see
            // FStop.
            if (::poll(&p, 1, 20) > 0) {
                const int client = ::accept(FSocket, nullptr, nullptr);
                if (client >= 0) {
                    // Each connection is counted and then closed at once.
                    ++FConnections;
                    ::close(client);
                }
            }
        }
    });
}

TPrintServiceWatch::~TPrintServiceWatch()
{
    // The thread is joined before the socket is closed, so the loop never polls a closed
    // descriptor.
    FStop = true;
    if (FThread.joinable())
        FThread.join();
    if (FSocket >= 0)
        ::close(FSocket);
    if (FHadServer)
        qputenv("CUPS_SERVER", FOldServer);
    else
        qunsetenv("CUPS_SERVER");
}

bool PrintToPdf(const QString& fileName, const RPrintInputs& inputs, const RPrintChoice& choice)
{
    TPwPrinter printer;
    // File output is chosen before the print run is built over the printer.
    printer.PrintToFile(fileName);
    TPrintRun run(printer, *Global->File(), inputs);
    return run.PrintAll(choice);
}

} // namespace pwtest
