#pragma once

#include <functional>
#include <memory>
#include <vector>
#include <QPainter>
#include <QString>

#include "data/PwTypes.h"
#include "output/uPrnItem.h"

class QPagedPaintDevice;
class QPdfWriter;
class QPrinter;
class TPwFile;
class TReplacingFile;
class TSystemType;

// A job as the print run shows it. The job editor fills it from its job after saving pending edits.
struct RPrintJob
{
    QString Title;
    QString ContactName;
    QString ContactEmail;
    QString ContactNumber;
    QString TheirReference;
    QString OurReference;
    QString Address;
    QString Notes;
    // The job's lines with their quantities; the hardware totals count these.
    AJobKey Keys;
    AJobLock Locks;
    // Stampings of the copies of one key (lock) in this job; unset gives none.
    std::function<AIDCaption(qint64 keyId)> KeyStampings;
    std::function<AIDCaption(qint64 lockId)> LockStampings;
};

// What a caller hands to the print: the records to print, in print order, and what they come from.
struct RPrintInputs
{
    std::vector<RKey> Keys;
    std::vector<RLock> Locks;
    bool IsRelease = false;
    QString ReleaseNumber;
    QString ReleaseDate; // printed at the right of every page header
    QString ReleaseNotes;
    std::shared_ptr<const RPrintJob> Job;

    // Every key and lock of the open project in display order (the main window's print).
    static RPrintInputs FromProject(const TPwFile& file);
    // The job's keys and locks in their order, with the job itself.
    static RPrintInputs FromJob(std::shared_ptr<const RPrintJob> job);
};

// The sections chosen in the print dialog, with the typed first and last numbers of the ranges.
struct RPrintChoice
{
    bool TitlePage = true;
    bool SystemNotes = true;
    bool Keys = true;
    bool Locks = true;
    bool HardwareTotals = true;
    bool KeyingMatrix = false;
    QString FirstKey;
    QString LastKey;
    QString FirstLock;
    QString LastLock;

    // No section but the notes (which belong to the title page) is chosen.
    bool Nothing() const { return !(TitlePage || Keys || Locks || HardwareTotals || KeyingMatrix); }
};

// Position of the record whose number is the typed text: an exact match first, then one ignoring letter
// case; -1 for an empty text or no match.
qsizetype FindNumberIndex(const std::vector<RKey>& keys, const QString& text);
qsizetype FindNumberIndex(const std::vector<RLock>& locks, const QString& text);

// "PWK-" + system number and name joined by "-" (either alone, "Unnamed System" for neither), without the
// characters a file name must not hold.
QString PrintJobTitle(const QString& systemNumber, const QString& systemName);

// What a print goes to: a PDF file, or a printer of the system that the user chose in the print dialog. A PDF
// file is written without the print service, so printing to one depends on no printer of the machine; only
// SystemPrinter asks the print service for its printers.
class TPwPrinter
{
public:
    TPwPrinter();
    ~TPwPrinter();
    TPwPrinter(const TPwPrinter&) = delete;
    TPwPrinter& operator=(const TPwPrinter&) = delete;

    // The PDF file a print writes; for a printer of the system, the file the print dialog proposes.
    QString OutputFileName() const;
    // Proposes fileName: a print to a file takes it, a printer of the system chosen before stays the choice.
    void SetOutputFileName(const QString& fileName);
    // Prints to this PDF file from now on, also after a printer of the system was chosen.
    void PrintToFile(const QString& fileName);
    bool PrintsToFile() const;
    // The printer the print dialog shows, made on first use with the proposed file name.
    QPrinter* SystemPrinter();
    // That printer with what the user set in the dialog (paper, resolution); null while none was made.
    const QPrinter* DialogPrinter() const { return FPrinter.get(); }

private:
    std::unique_ptr<QPrinter> FPrinter;
    QString FFileName;
};

// One print run: title page, keys, locks, hardware totals and keying matrix, page by page, on a printer of the
// system or into a PDF file (written beside the target and renamed over it).
class TPrintRun : public TPrintPager
{
public:
    TPrintRun(TPwPrinter& printer, TPwFile& file, const RPrintInputs& inputs);
    ~TPrintRun() override;
    TPrintRun(const TPrintRun&) = delete;
    TPrintRun& operator=(const TPrintRun&) = delete;

    // Prints the chosen sections in their fixed order. False when no page was printed: then no document
    // was begun and no file written.
    bool PrintAll(const RPrintChoice& choice);

    qint32 PageNumber() const { return FPageNumber; }

    // TPrintPager
    qint32 PageBottom() const override { return BottomEdge; }
    qint32 ContinueOnNewPage() override;

private:
    void NewPage();
    void PrintHeader();
    void PrintFooter();
    void SetBodyFont();
    void SetHeaderFont();
    void SetBold(bool bold);
    qint32 LineHeight();
    QString PrinterFontName();
    void PrintTitlePage(bool systemNotes);
    void PrintKeys(qsizetype first, qsizetype last);
    void PrintLocks(qsizetype first, qsizetype last);
    void PrintItems(bool keys, qsizetype first, qsizetype last);
    void PrintHardwareTotals();
    void PrintKeyingMatrix();
    void BeginDocument();
    void EndDocument();
    void AbandonDocument() noexcept;
    QString Tr(const QString& code) const;

    TPwPrinter& FPrinter;
    // What the canvas paints on while the document is open: the system printer or FPdf.
    QPagedPaintDevice* FDevice = nullptr;
    std::unique_ptr<QPdfWriter> FPdf;
    TPwFile& FFile;
    const RPrintInputs& FInputs;
    TSystemType* FType;
    QPainter FCanvas;

    qint32 FPageNumber = 0;
    QString FFontName;
    qint32 CurrentY = 0;
    qint32 ContentTop = 0;
    qint32 FooterTop = 0;
    qint32 MarginTop = 0;
    qint32 MarginLeft = 0;
    qint32 RightEdge = 0;
    qint32 BottomEdge = 0;
    qint32 MatrixWidth = 0;
    qint32 MatrixHeight = 0;
    QString SectionTitle;

    // Print to file: the PDF is written beside the target and put in its place at the end.
    std::unique_ptr<TReplacingFile> FReplacing;
};
