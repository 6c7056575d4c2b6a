/*
 * Prints the chosen sections of a project or a job (title page, keys, locks, hardware totals,
 * keying matrix) either to the system printer or as a PDF written through a TReplacingFile.
 * RPrintInputs holds copies of the keys and locks to print, taken in project order or in the job's
 * Order. No document is opened until the first NewPage, which begins it and sets the margins.
 * PrintAll then ends the document, or abandons it on any exception so that a partial PDF never
 * replaces the target. On each page, CurrentY moves down from below the header towards BottomEdge,
 * and each section starts a new page when the next block no longer fits.
 */
#include "output/uPrintRun.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <QFont>
#include <QImage>
#include <QLine>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPen>
#include <QPrinter>
#include <QRegularExpression>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "data/uUserFile.h"
#include "keying/uSystemType.h"
#include "keying/uSystemType_GenericInline.h"
#include "output/uSimplePrintGrid.h"

namespace {

// nearbyint uses the current rounding mode; under the default, halves go to the even neighbour, so
// Round(2.5) is 2 and Round(3.5) is 4.
int Round(double v)
{
    return static_cast<int>(std::nearbyint(v));
}

// Grids drawn with this LineColor get white rules, which do not show on white paper.
const quint32 White = 0xFFFFFF;
const QColor MatrixLineColour(0x70, 0x70, 0x70);

// The interchangeable-core types keep their control key in their own settings row.
const QString ICSettingsRow = QStringLiteral("TSystemType_GenericIC");

// Only these two exact type names count; a null type is never interchangeable-core.
bool IsInterchangeableCore(const TSystemType* type)
{
    if (!type)
        return false;
    const QString name = type->SystemTypeName();
    return name == QLatin1String("Inline_GenericIC") || name == QLatin1String("Inline_CorbinRusswinIC");
}

bool IsCorbinRusswin(const TSystemType* type)
{
    return type && type->SystemTypeName() == QLatin1String("Inline_CorbinRusswinIC");
}

// The settings text is split on LF or CRLF, and the value is looked up under ICControlCode with
// "=" as the separator.
QString ICControlCode(const TPwFile& file)
{
    const QStringList lines = file.GetInfo(ICSettingsRow).split(QRegularExpression(QStringLiteral("\r?\n")));
    return FindValue(lines, QStringLiteral("ICControlCode"), QStringLiteral("="));
}

// Example: Joined("12", "-", "") gives "12", and two empty parts give an empty string.
QString Joined(const QString& a, const QString& separator, const QString& b)
{
    if (!a.isEmpty() && !b.isEmpty())
        return a + separator + b;
    return a.isEmpty() ? b : a;
}

// An exact match wins over a case-insensitive one: with "a1" listed before "A1", the text "A1"
// returns A1's index. An empty text returns -1, which FixRange turns into an end of the list.
template <typename R> qsizetype FindIndex(const std::vector<R>& records, const QString& text)
{
    if (text.isEmpty())
        return -1;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].Number == text)
            return static_cast<qsizetype>(i);
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].Number.compare(text, Qt::CaseInsensitive) == 0)
            return static_cast<qsizetype>(i);
    return -1;
}

// Both ends fall back to the ends of the list; a reversed pair prints in list order.
void FixRange(qsizetype count, qsizetype& first, qsizetype& last)
{
    // Example with count 10: first -1, last 3 becomes 0..3; first 7, last 2 becomes 2..7; last 12
    // becomes 9.
    if (last < 0)
        last = count - 1;
    if (first < 0)
        first = 0;
    if (last < first)
        std::swap(first, last);
    if (last >= count)
        last = count - 1;
}

// The default First 0 and Last -1 make an empty tile, so loops from First to Last do nothing.
struct RTile
{
    qsizetype First = 0;
    qsizetype Last = -1;
};

// Consecutive tiles of whole cells; the first tile has less room (the labels stand before it). A tile never
// holds more cells than fit, but always at least one.
std::vector<RTile> MakeTiles(qsizetype count, qint32 firstRoom, qint32 room, qint32 cell)
{
    // A zero count still yields one empty tile, so the matrix loops still make one page.
    std::vector<RTile> tiles;
    if (count == 0) {
        tiles.push_back({});
        return tiles;
    }
    qsizetype i = 0;
    while (i < count) {
        // Example: firstRoom 100, room 300, cell 20 and count 25 give tiles 0..4, 5..19 and
        // 20..24. A negative firstRoom counts as 0, which still fits one cell.
        const qint32 available = tiles.empty() ? std::max(0, firstRoom) : room;
        // Dividing by at least 1 guards against a zero cell size, and fit is never below one cell.
        const qsizetype fit = std::max<qsizetype>(1, available / std::max(1, cell));
        const qsizetype last = std::min(i + fit, count) - 1;
        tiles.push_back({i, last});
        i = last + 1;
    }
    return tiles;
}

// One grid row per line of the last text, wrapped to what is left of maxRight after the leading cells (each as
// wide as its widest text in the column, from the canvas font). The first line's row holds the leading texts,
// the rows after it leave them empty.
struct RGridLine
{
    QStringList Leading; // texts of the cells before the wrapped one
    QString Text;
    quint32 Style = 0;
};

// Every column's width is settled before any row is added, so the first line and the continuation
// rows line up in the same columns.
void AddWrappedRows(TSimplePrintGrid& grid, const std::vector<RGridLine>& lines, const std::vector<qint32>& aligns,
                    qint32 left, qint32 maxRight, const std::vector<qint32>& minWidths = {})
{
    QPainter& canvas = grid.Canvas();
    const qint32 margin = grid.CellMargin;
    const auto align = [&](qsizetype column) {
        return std::size_t(column) < aligns.size() ? aligns[std::size_t(column)] : 0;
    };
    // Widths start from minWidths and grow to fit the widest leading text in each column, plus the
    // margin on both sides.
    std::vector<qint32> widths = minWidths;
    for (const RGridLine& line : lines)
        for (qsizetype c = 0; c < line.Leading.size(); ++c) {
            if (widths.size() <= std::size_t(c))
                widths.resize(std::size_t(c) + 1, 0);
            widths[std::size_t(c)] =
                std::max(widths[std::size_t(c)], CanvasTextWidth(canvas, line.Leading[c]) + 2 * margin);
        }
    // Example: left 100, maxRight 1100, margin 5 and one leading column 200 wide leave a room of
    // 790. A room of zero or less is treated as 1 when wrapping.
    qint32 room = maxRight - left - 2 * margin;
    for (qint32 w : widths)
        room -= w;
    const QFont canvasFont = canvas.font();
    for (const RGridLine& line : lines) {
        TSimplePrintRow* first = grid.AddRow();
        for (qsizetype c = 0; c < line.Leading.size(); ++c)
            first->AddText(line.Leading[c], align(c));
        TSimplePrintCell* cell = first->AddText(QString(), align(line.Leading.size()), line.Style);
        // The text is wrapped in the cell's own font, since a bold style changes text widths; the
        // canvas font is put back afterwards.
        canvas.setFont(cell->Font);
        QStringList wrapped = WrapToWidth(line.Text, canvas, std::max(1, room));
        canvas.setFont(canvasFont);
        // An empty text still gets one row, so its leading texts are printed.
        if (wrapped.isEmpty())
            wrapped << QString();
        cell->Text = wrapped.first();
        // Continuation rows get empty leading cells, which keeps the wrapped text in its own
        // column.
        for (qsizetype i = 1; i < wrapped.size(); ++i) {
            TSimplePrintRow* more = grid.AddRow();
            for (qsizetype c = 0; c < line.Leading.size(); ++c)
                more->AddText(QString(), align(c));
            more->AddText(wrapped[i], align(line.Leading.size()), line.Style);
        }
    }
}

} // namespace

qsizetype FindNumberIndex(const std::vector<RKey>& keys, const QString& text)
{
    return FindIndex(keys, text);
}

qsizetype FindNumberIndex(const std::vector<RLock>& locks, const QString& text)
{
    return FindIndex(locks, text);
}

// Example: "12" and "Main" give "PWK-" followed by CleanFileName("12-Main"). When both are empty,
// the untranslated "Unnamed System" is used.
QString PrintJobTitle(const QString& systemNumber, const QString& systemName)
{
    QString title = Joined(systemNumber, QStringLiteral("-"), systemName);
    if (title.isEmpty())
        title = QStringLiteral("Unnamed System");
    return QStringLiteral("PWK-") + CleanFileName(title);
}

// Records are copied by value in the project's order, so the run prints what was there when the
// inputs were made.
RPrintInputs RPrintInputs::FromProject(const TPwFile& file)
{
    RPrintInputs inputs;
    inputs.Keys.reserve(static_cast<std::size_t>(file.KeyCount()));
    for (qsizetype i = 0; i < file.KeyCount(); ++i)
        inputs.Keys.push_back(*file.GetKeyByOrder(i));
    inputs.Locks.reserve(static_cast<std::size_t>(file.LockCount()));
    for (qsizetype i = 0; i < file.LockCount(); ++i)
        inputs.Locks.push_back(*file.GetLockByOrder(i));
    return inputs;
}

// A null job gives empty inputs with no Job. Only the fields assigned below are taken from the
// job; every other field keeps its default.
RPrintInputs RPrintInputs::FromJob(std::shared_ptr<const RPrintJob> job)
{
    RPrintInputs inputs;
    if (!job)
        return inputs;
    std::vector<const RJobKey*> keys;
    for (const RJobKey& k : job->Keys)
        keys.push_back(&k);
    // The stable sort keeps the job's own order among records that share the same Order value.
    std::stable_sort(keys.begin(), keys.end(), [](const RJobKey* a, const RJobKey* b) { return a->Order < b->Order; });
    for (const RJobKey* k : keys) {
        RKey key;
        key.ID = k->ID;
        key.Number = k->Number;
        key.Description = k->Description;
        key.Profile = k->Profile;
        key.Cuts = k->Cuts;
        key.Order = k->Order;
        inputs.Keys.push_back(key);
    }
    std::vector<const RJobLock*> locks;
    for (const RJobLock& l : job->Locks)
        locks.push_back(&l);
    std::stable_sort(locks.begin(), locks.end(),
                     [](const RJobLock* a, const RJobLock* b) { return a->Order < b->Order; });
    for (const RJobLock* l : locks) {
        RLock lock;
        lock.ID = l->ID;
        lock.Number = l->Number;
        lock.Description = l->Description;
        lock.Profile = l->Profile;
        lock.Pinning = l->Pinning;
        lock.HardwareID = l->HardwareID;
        lock.Order = l->Order;
        inputs.Locks.push_back(lock);
    }
    // The job stays attached so that stampings, hardware quantities and the title page's job
    // section can be read from it.
    inputs.Job = std::move(job);
    return inputs;
}

TPwPrinter::TPwPrinter() = default;

TPwPrinter::~TPwPrinter() = default;

QString TPwPrinter::OutputFileName() const
{
    // Once the QPrinter exists, its own output name is the answer rather than the stored one.
    return FPrinter ? FPrinter->outputFileName() : FFileName;
}

void TPwPrinter::SetOutputFileName(const QString& fileName)
{
    FFileName = fileName;
    if (!FPrinter)
        return;
    // A ".pdf" name switches a printer to PDF output; a real printer chosen before stays the choice.
    const QPrinter::OutputFormat format = FPrinter->outputFormat();
    const QString printerName = FPrinter->printerName();
    FPrinter->setOutputFileName(fileName);
    // The name changed the format away from native, so native output is restored, along with the
    // printer name saved before the call.
    if (format == QPrinter::NativeFormat && FPrinter->outputFormat() != format) {
        FPrinter->setOutputFormat(format);
        if (!printerName.isEmpty())
            FPrinter->setPrinterName(printerName);
    }
}

void TPwPrinter::PrintToFile(const QString& fileName)
{
    FFileName = fileName;
    if (FPrinter) {
        // Unlike SetOutputFileName, this always switches to PDF, whatever the name.
        FPrinter->setOutputFormat(QPrinter::PdfFormat);
        FPrinter->setOutputFileName(fileName);
    }
}

bool TPwPrinter::PrintsToFile() const
{
    // With no QPrinter created yet, output always goes to a file.
    return !FPrinter || FPrinter->outputFormat() == QPrinter::PdfFormat;
}

QPrinter* TPwPrinter::SystemPrinter()
{
    // The QPrinter is made on first use, and a stored file name is applied through
    // SetOutputFileName, so its rule on native printers holds.
    if (!FPrinter) {
        FPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
        if (!FFileName.isEmpty())
            SetOutputFileName(FFileName);
    }
    return FPrinter.get();
}

// FType may be null; every use below checks it first.
TPrintRun::TPrintRun(TPwPrinter& printer, TPwFile& file, const RPrintInputs& inputs)
    : FPrinter(printer), FFile(file), FInputs(inputs), FType(file.GetSystemType())
{
}

TPrintRun::~TPrintRun()
{
    // A document that was never ended is abandoned here, so its temporary file is dropped without
    // Commit.
    AbandonDocument();
}

QString TPrintRun::Tr(const QString& code) const
{
    // The phrase database holds no codes with spaces ("Key Blanks"); those print as their code, which is
    // their English text, and are not logged as missing.
    if (code.contains(QLatin1Char(' '))) {
        // An empty optional translation falls back to the code itself.
        const QString text = Translator ? Translator->TranslateOptional(code) : QString();
        return text.isEmpty() ? code : text;
    }
    return Translator ? Translator->Translate(code) : code;
}

bool TPrintRun::PrintAll(const RPrintChoice& choice)
{
    // Returns false when nothing is chosen, or when every chosen section is empty. A first or last
    // number not found gives -1, which widens the range to that end of the list.
    if (choice.Nothing())
        return false;
    try {
        if (choice.TitlePage)
            PrintTitlePage(choice.SystemNotes);
        if (choice.Keys)
            PrintKeys(FindNumberIndex(FInputs.Keys, choice.FirstKey), FindNumberIndex(FInputs.Keys, choice.LastKey));
        if (choice.Locks)
            PrintLocks(FindNumberIndex(FInputs.Locks, choice.FirstLock),
                       FindNumberIndex(FInputs.Locks, choice.LastLock));
        if (choice.HardwareTotals)
            PrintHardwareTotals();
        if (choice.KeyingMatrix)
            PrintKeyingMatrix();
    } catch (...) {
        // A failure in any section drops the half-made document before the exception goes on.
        AbandonDocument();
        throw;
    }
    // Only a begun document can be ended; empty sections begin none.
    if (FPageNumber == 0)
        return false;
    EndDocument();
    return true;
}

void TPrintRun::BeginDocument()
{
    const QString title =
        PrintJobTitle(FFile.GetInfo(QStringLiteral("SystemNumber")), FFile.GetInfo(QStringLiteral("SystemName")));
    // File output draws through a QPdfWriter into the replacing file's device; otherwise it draws
    // on the system printer.
    if (FPrinter.PrintsToFile()) {
        const QString target = FPrinter.OutputFileName();
        if (target.isEmpty())
            throw TPwException(QStringLiteral("Error_PrinterNotReady"));
        FReplacing = std::make_unique<TReplacingFile>(target);
        // The writer draws into the temporary device, and the target is replaced only in
        // EndDocument's Commit.
        FPdf = std::make_unique<QPdfWriter>(&FReplacing->Device());
        FPdf->setTitle(title);
        // A file chosen in the print dialog keeps the paper chosen there; else A4 at the printers' high resolution.
        if (const QPrinter* chosen = FPrinter.DialogPrinter()) {
            // The resolution and page layout chosen in the dialog carry over to the PDF.
            FPdf->setResolution(chosen->resolution());
            FPdf->setPageLayout(chosen->pageLayout());
        } else {
            FPdf->setResolution(1200);
        }
        FDevice = FPdf.get();
    } else {
        QPrinter* printer = FPrinter.SystemPrinter();
        printer->setDocName(title);
        FDevice = printer;
    }
    // If the painter cannot begin, AbandonDocument releases the writer and the temporary file
    // before the error is raised.
    if (!FCanvas.begin(FDevice)) {
        AbandonDocument();
        throw TPwException(QStringLiteral("Error_PrinterNotReady"));
    }
}

void TPrintRun::EndDocument()
{
    // A document that was never begun has nothing to end.
    if (!FCanvas.isActive())
        return;
    const bool ok = FCanvas.end();
    // On the printer path, a failed end raises Error_PrinterNotReady.
    if (!FReplacing) {
        if (!ok)
            throw TPwException(QStringLiteral("Error_PrinterNotReady"));
        return;
    }
    // The writer is destroyed before the file's write error is checked and before Commit.
    FPdf.reset();
    // Moving the file into a local leaves FReplacing empty even if Fail or the refusal throws, and
    // the local is released when this function returns.
    const std::unique_ptr<TReplacingFile> file = std::move(FReplacing);
    if (const int error = file->WriteError())
        file->Fail(error);
    if (!ok)
        throw WriteRefusal(file->ShownName(), Tr(QStringLiteral("File.PrintIncomplete")));
    file->Commit();
}

void TPrintRun::AbandonDocument() noexcept
{
    if (FCanvas.isActive())
        FCanvas.end();
    FPdf.reset();
    FReplacing.reset();
}

QString TPrintRun::PrinterFontName()
{
    // The family is taken once, from the canvas's first font; every later body or header font uses
    // it.
    if (FFontName.isEmpty())
        FFontName = FCanvas.font().family();
    return FFontName;
}

void TPrintRun::SetBodyFont()
{
    QFont font(PrinterFontName());
    font.setPointSize(10);
    font.setFixedPitch(true);
    FCanvas.setFont(font);
}

void TPrintRun::SetHeaderFont()
{
    QFont font(PrinterFontName());
    font.setPointSize(16);
    font.setFixedPitch(true);
    font.setBold(true);
    FCanvas.setFont(font);
}

void TPrintRun::SetBold(bool bold)
{
    QFont font = FCanvas.font();
    font.setBold(bold);
    FCanvas.setFont(font);
}

qint32 TPrintRun::LineHeight()
{
    // The height is at least 1, so loops that step by a line always move forward.
    return std::max(1, CanvasTextHeight(FCanvas, QStringLiteral("0")));
}

void TPrintRun::NewPage()
{
    // The first page begins the document and works out the margins. When the device reports no
    // size, the page layout's full rectangle is used instead.
    if (FPageNumber == 0) {
        BeginDocument();
        int width = FDevice->width();
        int height = FDevice->height();
        const QRect paper = FDevice->pageLayout().fullRectPixels(FDevice->logicalDpiX());
        if (width <= 0)
            width = paper.width();
        if (height <= 0)
            height = paper.height();
        FPageNumber = 1;
        // The painter ignores a pen equal to its initial one, so the PDF engine would draw page 1's rules
        // with its own hairline; going through another pen hands the black 1-pixel pen over.
        FCanvas.setPen(Qt::NoPen);
        FCanvas.setPen(QPen(Qt::black, 1, Qt::SolidLine));
        SetBodyFont();
        // The margin is eight widths of "0" in the body font: with "0" 50 pixels wide, every
        // margin is 400 pixels.
        const qint32 m = 8 * CanvasTextWidth(FCanvas, QStringLiteral("0"));
        MarginLeft = MarginTop = m;
        RightEdge = width - m;
        BottomEdge = height - m;
        CurrentY = m;
    } else {
        // A device that cannot start a new page stops the whole run.
        if (!FDevice->newPage())
            throw TPwException(QStringLiteral("Error_PrinterNotReady"));
        ++FPageNumber;
        CurrentY = MarginTop;
    }
    // The header moves CurrentY down; the footer draws at BottomEdge and sets FooterTop, leaving
    // CurrentY where it is.
    PrintHeader();
    PrintFooter();
    SetBodyFont();
    // The section title is centred in bold, with a line's height above and below it.
    if (!SectionTitle.isEmpty()) {
        SetBold(true);
        const qint32 lh = LineHeight();
        CurrentY += lh;
        TextOutAt(FCanvas, MarginLeft + ((RightEdge - MarginLeft) / 2 - CanvasTextWidth(FCanvas, SectionTitle) / 2),
                  CurrentY, SectionTitle);
        CurrentY += lh;
        SetBodyFont();
    }
    // ContentTop marks where content starts on this page; the matrix measures its height from
    // here.
    ContentTop = CurrentY;
}

qint32 TPrintRun::ContinueOnNewPage()
{
    // NewPage resets the font and the pen, so both are saved and put back for a section that
    // carries on drawing on the new page.
    const QFont font = FCanvas.font();
    const QPen pen = FCanvas.pen();
    NewPage();
    FCanvas.setFont(font);
    FCanvas.setPen(pen);
    return CurrentY;
}

void TPrintRun::PrintHeader()
{
    // The title uses the same joining as PrintJobTitle, but with " - " and a translated fallback.
    QString title = Joined(FFile.GetInfo(QStringLiteral("SystemNumber")), QStringLiteral(" - "),
                           FFile.GetInfo(QStringLiteral("SystemName")));
    if (title.isEmpty())
        title = Tr(QStringLiteral("Print.UnNamedSystem"));
    title = CleanFileName(title);
    // A section may leave the pen in its own colour (the matrix's grey).
    FCanvas.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    SetBodyFont();
    // The release date is measured in the body font, and its width is kept free to the right of
    // the title.
    const qint32 d = CanvasTextWidth(FCanvas, FInputs.ReleaseDate);
    SetHeaderFont();
    const qint32 hl = LineHeight();
    // Each wrapped title line is at most the width left of the date, so the title never runs under
    // it.
    for (const QString& line : WrapToWidth(title, FCanvas, RightEdge - MarginLeft - d)) {
        TextOutAt(FCanvas, MarginLeft, CurrentY, line);
        CurrentY += hl;
    }
    SetBodyFont();
    const qint32 bl = LineHeight();
    // The date sits on the line of the last title row, flush with RightEdge.
    TextOutAt(FCanvas, RightEdge - d, CurrentY - bl, FInputs.ReleaseDate);
    CurrentY += bl / 4;
    FCanvas.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    FCanvas.drawLine(MarginLeft, CurrentY, RightEdge, CurrentY);
    CurrentY += bl / 4;
}

void TPrintRun::PrintFooter()
{
    // The pen is set again, since a section may have left it grey.
    FCanvas.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    FCanvas.drawLine(MarginLeft, BottomEdge, RightEdge, BottomEdge);
    const QString text = PascalFormat(Tr(QStringLiteral("Print.PageNumber")), {QVariant(FPageNumber)});
    SetBodyFont();
    const qint32 w = CanvasTextWidth(FCanvas, text);
    const qint32 h = CanvasTextHeight(FCanvas, text);
    // Example: text 40 pixels high gives y = BottomEdge + 4, and FooterTop becomes y - 40.
    const qint32 y = BottomEdge + Round(h / 10.0);
    TextOutAt(FCanvas, RightEdge - w, y, text);
    FooterTop = y - h;
}

void TPrintRun::PrintTitlePage(bool systemNotes)
{
    // The section title is set before NewPage, which is where it gets printed.
    SectionTitle = Tr(QStringLiteral("Print.General"));
    NewPage();
    SetBodyFont();
    TSimplePrintGrid grid(FCanvas);
    using TRows = std::vector<std::pair<QString, QString>>;

    // Label and value rows of a grid drawn at x; a long value wraps within the page.
    const auto fill = [&](const TRows& rows, qint32 x) {
        grid.Clear();
        // The label goes in the leading cell and the value is the wrapped cell, which takes the
        // fsBold style.
        grid.LineColor = White;
        std::vector<RGridLine> lines;
        for (const auto& [label, value] : rows)
            lines.push_back({{label}, value, fsBold});
        AddWrappedRows(grid, lines, {2, 0}, x, RightEdge);
        grid.Measure();
    };
    const auto heading = [&](const QString& text) {
        SetBold(true);
        TextOutAt(FCanvas, MarginLeft, CurrentY, text);
        SetBodyFont();
    };
    // The grid is measured before drawing, so when heading, grid and extra no longer fit above
    // BottomEdge, the whole block moves to a new page; extra reserves room for what comes after
    // it.
    const auto block = [&](const QString& headingCode, const TRows& rows, qint32 extra) {
        fill(rows, MarginLeft + LineHeight());
        const qint32 lh = LineHeight();
        if (BottomEdge < CurrentY + grid.TotalHeight + lh + extra)
            NewPage();
        heading(Tr(headingCode));
        CurrentY += lh;
        grid.Draw(MarginLeft + lh, CurrentY);
        CurrentY += grid.TotalHeight + lh;
        grid.Clear();
    };
    // Each line checks for room on its own, so long text breaks across pages line by line.
    const auto lines = [&](const QStringList& text, qint32 x) {
        const qint32 lh = LineHeight();
        for (const QString& line : text) {
            if (BottomEdge < CurrentY + lh)
                NewPage();
            TextOutAt(FCanvas, x, CurrentY, line);
            CurrentY += lh;
        }
    };
    // info reads the project; setting reads the global settings and gives an empty string when
    // there is no Global.
    const auto info = [&](const char* name) { return FFile.GetInfo(QString::fromLatin1(name)); };
    const auto setting = [&](const char* name) {
        return Global ? Global->GetInfo(QString::fromLatin1(name)) : QString();
    };

    TRows system = {{Tr(QStringLiteral("lblSystemNumber.Caption")), info("SystemNumber")},
                    {Tr(QStringLiteral("lblSystemName.Caption")), info("SystemName")}};
    // Only generic inline types have a master key to show; other types get an empty value.
    const auto* generic = dynamic_cast<const TSystemType_GenericInline*>(FType);
    system.emplace_back(Tr(QStringLiteral("Print.TopMasterKeyCode")),
                        generic ? FType->ApplyReverseBitting(generic->MasterKey) : QString());
    if (IsInterchangeableCore(FType))
        system.emplace_back(Tr(QStringLiteral("lblICControlCode.Caption")) + QStringLiteral(":"),
                            FType->ApplyReverseBitting(ICControlCode(FFile)));
    // Example: part code "B1" with description "Brass" prints "B1 (Brass)"; without a description
    // only "B1" is printed.
    if (const QString blank = info("BlankPartCode"); !blank.isEmpty()) {
        const QString description = info("BlankDescription");
        system.emplace_back(Tr(QStringLiteral("Print.BlankPartNumber")) + QStringLiteral(":"),
                            description.isEmpty() ? blank : blank + QStringLiteral(" (") + description + ")");
    }
    block(QStringLiteral("gbSystemDetails.Caption"), system, 0);

    block(QStringLiteral("gbCustomerInformation.Caption"),
          {{Tr(QStringLiteral("lblCustomerName.Caption")), info("CustomerName")},
           {Tr(QStringLiteral("lblEmail.Caption")), info("CustomerEmail")},
           {Tr(QStringLiteral("lblPhoneNumber.Caption")), info("PhoneNumber")},
           {Tr(QStringLiteral("lblContactPerson.Caption")), info("ContactPerson")}},
          0);

    // Both addresses are wrapped to 40% of the page width so that they can stand side by side. The
    // locksmith block reserves as many lines as the longer address, so the addresses print below
    // it on the same page.
    const qint32 w = Round(0.4 * (RightEdge - MarginLeft));
    const QStringList physical = WrapToWidth(setting("Locksmith.Physical").trimmed(), FCanvas, w);
    const QStringList postal = WrapToWidth(setting("Locksmith.Postal").trimmed(), FCanvas, w);
    block(QStringLiteral("gbLocksmithDetails.Caption"),
          {{Tr(QStringLiteral("lblCompanyName.Caption")), setting("CompanyName")},
           {Tr(QStringLiteral("lblPhoneNumber.Caption")), setting("Phone")},
           {Tr(QStringLiteral("lblEmail.Caption")), setting("Email")}},
          LineHeight() * static_cast<qint32>(std::max(physical.size(), postal.size())));
    {
        const qint32 lh = LineHeight();
        // The physical address takes the first column. The postal address moves to the page's
        // middle only when a physical address was printed, and bottom follows the taller of the
        // two columns.
        qint32 x = MarginLeft + lh;
        const qint32 y = CurrentY;
        qint32 bottom = CurrentY;
        const auto address = [&](const QString& captionCode, const QStringList& text) {
            grid.Clear();
            grid.LineColor = White;
            std::vector<RGridLine> lines{{{}, Tr(captionCode), 0}};
            for (const QString& line : text)
                lines.push_back({{}, line, 0});
            AddWrappedRows(grid, lines, {0}, x, RightEdge);
            grid.Measure();
            grid.Draw(x, y);
            bottom = std::max(bottom, y + grid.TotalHeight + lh);
            grid.Clear();
        };
        if (!physical.isEmpty()) {
            address(QStringLiteral("lblPhysicalAddress.Caption"), physical);
            x = MarginLeft + (RightEdge - MarginLeft) / 2 + lh;
        }
        if (!postal.isEmpty())
            address(QStringLiteral("lblPostalAddress.Caption"), postal);
        CurrentY = bottom;
    }

    // The notes heading moves to a new page only if a single line does not fit; the notes then
    // break page by page.
    if (systemNotes) {
        const qint32 lh = LineHeight();
        if (BottomEdge < CurrentY + lh)
            NewPage();
        heading(Tr(QStringLiteral("Print.SystemNotes")));
        CurrentY += lh;
        lines(WrapToWidth(info("SystemNotes"), FCanvas, RightEdge - (MarginLeft + lh)), MarginLeft + lh);
        // The gap after the notes is added only while it still fits above BottomEdge.
        if (CurrentY + lh < BottomEdge)
            CurrentY += lh;
    }

    // Release details print only for a release, followed by its notes at full width.
    if (FInputs.IsRelease) {
        fill({{Tr(QStringLiteral("lblReleaseNumber.Caption")), FInputs.ReleaseNumber},
              {Tr(QStringLiteral("lblReleaseDate.Caption")), FInputs.ReleaseDate}},
             MarginLeft);
        const qint32 lh = LineHeight();
        if (BottomEdge < CurrentY + grid.TotalHeight + lh)
            NewPage();
        heading(Tr(QStringLiteral("Print.Release")));
        CurrentY += lh;
        grid.Draw(MarginLeft, CurrentY);
        CurrentY += grid.TotalHeight;
        grid.Clear();
        lines(WrapToWidth(FInputs.ReleaseNotes, FCanvas, RightEdge - MarginLeft), MarginLeft);
        CurrentY += lh;
    }

    if (const RPrintJob* job = FInputs.Job.get()) {
        TRows rows = {{Tr(QStringLiteral("lblJobTitle.Caption")), job->Title},
                      {Tr(QStringLiteral("lblContactPerson.Caption")), job->ContactName},
                      {Tr(QStringLiteral("lblEmail.Caption")), job->ContactEmail},
                      {Tr(QStringLiteral("lblPhoneNumber.Caption")), job->ContactNumber},
                      {Tr(QStringLiteral("lblTheirReference.Caption")), job->TheirReference},
                      {Tr(QStringLiteral("lblOurReference.Caption")), job->OurReference}};
        // The job address is wrapped to 70% of the page width and added as extra rows; only the
        // first row carries the address caption.
        const QStringList address =
            WrapToWidth(job->Address.trimmed(), FCanvas, Round(0.7 * (RightEdge - MarginLeft)));
        for (qsizetype i = 0; i < address.size(); ++i)
            rows.emplace_back(i == 0 ? Tr(QStringLiteral("lblJobAddress.Caption")) : QString(), address[i]);
        fill(rows, MarginLeft);
        const qint32 lh = LineHeight();
        if (BottomEdge < CurrentY + grid.TotalHeight + lh)
            NewPage();
        heading(Tr(QStringLiteral("Print.Job")));
        CurrentY += lh;
        grid.Draw(MarginLeft, CurrentY);
        CurrentY += grid.TotalHeight;
        grid.Clear();
        const QString notes = job->Notes.trimmed();
        if (!notes.isEmpty()) {
            // Either a new page or a one-line gap, so the notes heading and the notes each start
            // with room.
            const auto test = [&] {
                if (BottomEdge < CurrentY + lh)
                    NewPage();
                else
                    CurrentY += lh;
            };
            test();
            heading(Tr(QStringLiteral("Print.JobNotes")));
            test();
            lines(WrapToWidth(notes, FCanvas, RightEdge - (MarginLeft + lh)), MarginLeft + lh);
        }
    }
}

void TPrintRun::PrintKeys(qsizetype first, qsizetype last)
{
    PrintItems(true, first, last);
}

void TPrintRun::PrintLocks(qsizetype first, qsizetype last)
{
    PrintItems(false, first, last);
}

void TPrintRun::PrintItems(bool keys, qsizetype first, qsizetype last)
{
    // An empty list prints no section, and no page is begun for it.
    const qsizetype count = static_cast<qsizetype>(keys ? FInputs.Keys.size() : FInputs.Locks.size());
    if (count == 0)
        return;
    SectionTitle = Tr(keys ? QStringLiteral("Print.Keys") : QStringLiteral("Print.Locks"));
    NewPage();
    TPrnItem item(FCanvas);
    item.IsKey = keys;
    item.Width = RightEdge - MarginLeft;
    // The type draws each item on this scratch image so that the picture's size can be measured:
    // landscape for keys, portrait for locks.
    QImage scratch(keys ? QSize(600, 400) : QSize(400, 600), QImage::Format_RGB32);
    // The scale converts the image's DPI to the device's. Example: a 1200 DPI device and a 96 DPI
    // image give 12.5.
    const double scale = static_cast<double>(FDevice->logicalDpiY()) / std::max(1, scratch.logicalDpiY());
    const RPrintJob* job = FInputs.Job.get();
    FixRange(count, first, last);

    RKey key;
    RLock lock;
    // Each record is copied into a local, and item points at that local for the rest of the
    // iteration.
    for (qsizetype i = first; i <= last; ++i) {
        if (keys)
            key = FInputs.Keys[static_cast<std::size_t>(i)];
        else
            lock = FInputs.Locks[static_cast<std::size_t>(i)];
        item.KeyData = keys ? &key : nullptr;
        item.LockData = keys ? nullptr : &lock;
        {
            QPainter scratchCanvas(&scratch);
            scratchCanvas.fillRect(scratch.rect(), Qt::white);
            QFont font = scratchCanvas.font();
            font.setPointSize(10);
            font.setBold(false);
            font.setItalic(false);
            font.setUnderline(false);
            font.setStrikeOut(false);
            scratchCanvas.setFont(font);
            QRect rect(QPoint(0, 0), scratch.size());
            bool drew = false;
            if (FType)
                drew = keys ? FType->DrawKey(scratchCanvas, &key, rect) : FType->DrawLock(scratchCanvas, &lock, rect);
            // The picture size is kept only when the type drew something; otherwise it is empty.
            // It is read from rect after the draw call.
            item.Picture = drew ? QSize(rect.right(), rect.bottom()) : QSize();
        }
        item.Number = keys ? key.Number : lock.Number;
        item.Description = keys ? key.Description : lock.Description;
        QString countText;
        // Stampings come only from a job. Three stampings give a count text of "3 x ".
        if (job) {
            if (keys)
                item.Stampings = job->KeyStampings ? job->KeyStampings(key.ID) : AIDCaption();
            else
                item.Stampings = job->LockStampings ? job->LockStampings(lock.ID) : AIDCaption();
            if (!item.Stampings.empty())
                countText = QString::number(item.Stampings.size()) + QStringLiteral(" x ");
        }
        if (keys) {
            item.CountText = countText;
        } else {
            // A lock without hardware falls back to the project's default only when printing the
            // project itself, never for a job or a release.
            qint64 hardwareId = lock.HardwareID;
            if (hardwareId == 0 && !job && !FInputs.IsRelease)
                hardwareId = FFile.GetDefaultHardwareId();
            const RHardware* hardware = FFile.FindHardwareById(hardwareId);
            item.CountText = hardware ? countText + Tr(QStringLiteral("Print.PartNumber")) + QStringLiteral(": ") +
                                            hardware->PartNumber + QStringLiteral(" - ") + hardware->PartDescription
                                      : countText;
        }
        // The keys of a lock take as many lines as they need: measured with the item.
        item.KeysText =
            keys ? QString() : Tr(QStringLiteral("Print.Keys")) + QStringLiteral(": ") + KeysOfLockText(FFile, lock.ID);
        item.Measure(scale);
        // An item taller than a whole page does not leave an empty page behind.
        if (BottomEdge < CurrentY + item.Height && CurrentY > ContentTop)
            NewPage();
        // Draw returns the Y position below the item, and passing this lets it continue on a new
        // page.
        CurrentY = item.Draw(MarginLeft, CurrentY, FType, this);
    }
}

void TPrintRun::PrintHardwareTotals()
{
    const QString sizeWord = Tr(QStringLiteral("size"));
    const QString pinWord = Tr(QStringLiteral("pin"));
    RHardwareCounter counter;
    // A job counts each record with its own quantity and no default hardware. A project counts
    // each record once, and uses default hardware unless it is a release. Without a type every
    // count stays zero, but the page still prints.
    if (FType) {
        if (const RPrintJob* job = FInputs.Job.get()) {
            counter.UseDefaultHardware = false;
            for (const RJobKey& k : job->Keys) {
                RJobKey copy = k;
                FType->CountKey(&copy, copy.Quantity, counter);
            }
            for (const RJobLock& l : job->Locks) {
                RJobLock copy = l;
                FType->CountLock(&copy, copy.Quantity, counter);
            }
        } else {
            counter.UseDefaultHardware = !FInputs.IsRelease;
            for (const RKey& k : FInputs.Keys) {
                RJobKey copy = CopyKeyToJobKey(k);
                FType->CountKey(&copy, 1, counter);
            }
            for (const RLock& l : FInputs.Locks) {
                RJobLock copy = CopyLockToJobLock(l);
                FType->CountLock(&copy, 1, counter);
            }
        }
    }
    SectionTitle = Tr(QStringLiteral("Print.HardwareTotals"));
    NewPage();
    SetBodyFont();

    TSimplePrintGrid grid(FCanvas);
    std::vector<RGridLine> group;
    // Each row has three cells: the count, " x " (only when there is a count), and the wrapped
    // text.
    const auto row = [&](const QString& count, const QString& text, quint32 style) {
        group.push_back({{count, count.isEmpty() ? QString() : QStringLiteral(" x ")}, text, style});
    };
    // A group is drawn as one grid, which moves to a new page whole when it does not fit.
    const auto printGroup = [&] {
        // A long part description wraps within the page beside its count.
        AddWrappedRows(grid, group, {2, 1, 0}, MarginLeft, RightEdge,
                       {CanvasTextWidth(FCanvas, QStringLiteral("00000"))});
        group.clear();
        grid.Measure();
        grid.LineColor = White;
        // The count column is always at least five "0" wide, so counts line up from group to
        // group.
        if (!grid.ColWidths.empty())
            grid.ColWidths[0] = std::max(grid.ColWidths[0], CanvasTextWidth(FCanvas, QStringLiteral("00000")));
        const qint32 lh = LineHeight();
        if (BottomEdge < CurrentY + grid.TotalHeight + lh)
            NewPage();
        grid.Draw(MarginLeft, CurrentY);
        CurrentY += grid.TotalHeight + lh;
        grid.Clear();
    };

    row(QString::number(counter.KeyBlanks), Tr(QStringLiteral("Key Blanks")), fsBold);
    if (counter.NoHardware > 0)
        row(QString::number(counter.NoHardware), Tr(QStringLiteral("Lock Cylinders")), fsBold);
    // Index i in HardwareParts is an index into HardwareByPartNumber. Zero counts and indexes
    // beyond that list are skipped.
    for (std::size_t i = 0; i < counter.HardwareParts.size(); ++i) {
        if (counter.HardwareParts[i] <= 0 || i >= FFile.HardwareByPartNumber.size())
            continue;
        const auto* part = static_cast<const RHardware*>(FFile.HardwareByPartNumber[i]);
        row(QString::number(counter.HardwareParts[i]), part->PartNumber + QStringLiteral(" - ") + part->PartDescription,
            fsBold);
    }
    printGroup();

    const auto* generic = dynamic_cast<const TSystemType_GenericInline*>(FType);
    const bool corbinRusswin = IsCorbinRusswin(FType);
    // Each kind prints a heading and one row for each index with a non-zero count. Corbin Russwin
    // driver pins print as 7 minus the index (index 2 prints size 5), and snake, side and top pins
    // count from 1 (index 0 prints pin 1).
    const struct
    {
        const AIntegers& Counts;
        const char* Heading;
        std::function<QString(qint32)> Label;
    } kinds[] = {
        {counter.BottomPins, "Bottom Pins",
         [&](qint32 i) {
             // Generic inline types print the depth's symbol; other types print the index itself.
             return pinWord + QStringLiteral(" ") +
                    (generic ? QString(generic->DepthToSymbol(static_cast<quint8>(i))) : QString::number(i));
         }},
        {counter.MasterPins, "Master Pins",
         [&](qint32 i) { return sizeWord + QStringLiteral(" ") + QString::number(i); }},
        {counter.ControlPins, "Control Pins",
         [&](qint32 i) {
             // For Corbin Russwin the index is shifted by 6: index 4 prints "pin -2", index 6
             // prints "pin 0", and index 8 prints "pin +2".
             if (!corbinRusswin)
                 return sizeWord + QStringLiteral(" ") + QString::number(i);
             return i - 6 < 1 ? pinWord + QStringLiteral(" ") + QString::number(i - 6)
                              : pinWord + QStringLiteral(" +") + QString::number(i - 6);
         }},
        {counter.DriverPins, "Driver Pins",
         [&](qint32 i) { return sizeWord + QStringLiteral(" ") + QString::number(corbinRusswin ? 7 - i : i); }},
        {counter.SnakePins, "Snake Pins",
         [&](qint32 i) { return pinWord + QStringLiteral(" ") + QString::number(i + 1); }},
        {counter.SidePins, "Side Pins",
         [&](qint32 i) { return pinWord + QStringLiteral(" ") + QString::number(i + 1); }},
        {counter.TopPins, "Top Pins", [&](qint32 i) { return pinWord + QStringLiteral(" ") + QString::number(i + 1); }},
    };
    // Kinds with an empty count list are skipped entirely, heading included.
    for (const auto& kind : kinds) {
        if (kind.Counts.empty())
            continue;
        row(QString(), Tr(QString::fromLatin1(kind.Heading)), fsBold);
        for (std::size_t i = 0; i < kind.Counts.size(); ++i)
            if (kind.Counts[i] > 0)
                row(QString::number(kind.Counts[i]), kind.Label(static_cast<qint32>(i)), 0);
        printGroup();
    }
}

void TPrintRun::PrintKeyingMatrix()
{
    // started is true when the matrix is the first thing printed: its first tile then uses the
    // page begun here, otherwise every tile starts a new page.
    const bool started = FPageNumber == 0;
    const QString title = Tr(QStringLiteral("Print.KeyingMatrix"));
    if (started) {
        SectionTitle = title + QStringLiteral(" (1, 1)");
        NewPage();
    }
    SetBodyFont();
    FCanvas.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    MatrixWidth = RightEdge - MarginLeft;
    // The matrix fills the space from the content top down to the footer text of the current page.
    MatrixHeight = FooterTop - ContentTop;

    // Columns and rows as the item's number and description with its id.
    struct RAxisItem
    {
        qint64 ID;
        QString Number;
        QString Description;
    };
    // The matrix reads the project itself rather than FInputs, so key and lock ranges and a job do
    // not apply to it.
    std::vector<RAxisItem> keyItems;
    for (qsizetype i = 0; i < FFile.KeyCount(); ++i) {
        const RKey* k = FFile.GetKeyByOrder(i);
        keyItems.push_back({k->ID, k->Number, k->Description});
    }
    std::vector<RAxisItem> lockItems;
    for (qsizetype i = 0; i < FFile.LockCount(); ++i) {
        const RLock* l = FFile.GetLockByOrder(i);
        lockItems.push_back({l->ID, l->Number, l->Description});
    }
    // With SwapKeysAndLocks set to "yes", keys become the columns and locks the rows.
    const bool swap = Global && Global->GetInfo(QStringLiteral("SwapKeysAndLocks")) == QLatin1String("yes");
    const std::vector<RAxisItem>& columns = swap ? keyItems : lockItems;
    const std::vector<RAxisItem>& rows = swap ? lockItems : keyItems;
    // HasKeyLock always takes the key first, so the argument order follows the swap.
    const auto linked = [&](const RAxisItem& column, const RAxisItem& row) {
        return swap ? FFile.HasKeyLock(column.ID, row.ID) : FFile.HasKeyLock(row.ID, column.ID);
    };

    // Cells are square, as large as the larger of the height and the width of "0".
    const qint32 cell =
        std::max(CanvasTextHeight(FCanvas, QStringLiteral("0")), CanvasTextWidth(FCanvas, QStringLiteral("0")));
    // The widest label plus one cell of padding; when every label is empty no room is reserved at
    // all.
    const auto widest = [&](const std::vector<RAxisItem>& items, bool number) {
        qint32 w = 0;
        for (const RAxisItem& item : items)
            w = std::max(w, CanvasTextWidth(FCanvas, number ? item.Number : item.Description));
        return w > 0 ? w + cell : 0;
    };
    const qint32 rowNumberWidth = widest(rows, true);
    const qint32 rowDescriptionWidth = widest(rows, false);
    const qint32 colNumberWidth = widest(columns, true);
    const qint32 colDescriptionWidth = widest(columns, false);

    // The first column tile loses the width of the row labels; the first row tile loses the height
    // of the rotated column labels.
    const std::vector<RTile> colTiles = MakeTiles(
        static_cast<qsizetype>(columns.size()), MatrixWidth - rowNumberWidth - rowDescriptionWidth, MatrixWidth, cell);
    const std::vector<RTile> rowTiles = MakeTiles(
        static_cast<qsizetype>(rows.size()), MatrixHeight - colNumberWidth - colDescriptionWidth, MatrixHeight, cell);

    const QPen textPen(Qt::black, 1, Qt::SolidLine);
    const QPen linePen(MatrixLineColour, 1, Qt::SolidLine);
    const auto upward = [&](qint32 x, qint32 y, const QString& text) {
        FCanvas.save();
        FCanvas.translate(x, y);
        FCanvas.rotate(-90);
        TextOutAt(FCanvas, 0, 0, text);
        FCanvas.restore();
    };
    const int rightTop = Qt::AlignRight | Qt::AlignTop | Qt::TextDontClip;
    const int centreTop = Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip;

    bool firstTile = true;
    // Tiles print one row tile at a time, across every column tile. The second column tile of the
    // first row is titled "(2, 1)".
    for (std::size_t r = 0; r < rowTiles.size(); ++r)
        for (std::size_t c = 0; c < colTiles.size(); ++c) {
            SectionTitle = title + QStringLiteral(" (") + QString::number(c + 1) + QStringLiteral(", ") +
                           QString::number(r + 1) + QStringLiteral(")");
            // Every tile after the first starts a new page, and so does the first tile when pages
            // were already printed.
            if (!(firstTile && started))
                NewPage();
            firstTile = false;
            SetBodyFont();
            FCanvas.setPen(textPen);
            const RTile& ct = colTiles[c];
            const RTile& rt = rowTiles[r];
            // The cell edges of a tile join into whole lines, drawn once per tile.
            std::vector<QLine> edges;
            qint32 x = MarginLeft;
            qint32 gridLeft = 0;
            qint32 gridTop = 0;
            for (qsizetype j = ct.First; j <= ct.Last; ++j) {
                // Only column 0 shifts right past the row labels, so only the first column tile
                // has room for them; later tiles start at MarginLeft.
                if (j == 0)
                    x = MarginLeft + rowNumberWidth + rowDescriptionWidth;
                if (j == ct.First)
                    gridLeft = x;
                const RAxisItem& column = columns[static_cast<std::size_t>(j)];
                qint32 y = ContentTop;
                for (qsizetype k = rt.First; k <= rt.Last; ++k) {
                    const RAxisItem& row = rows[static_cast<std::size_t>(k)];
                    // Column labels are drawn only above row 0, rotated to read upward, with the
                    // number nearest the grid and the description above it.
                    if (k == 0) {
                        y = ContentTop + colNumberWidth + colDescriptionWidth;
                        upward(x, y - cell, column.Number);
                        upward(x, y - colNumberWidth - cell, column.Description);
                    }
                    if (k == rt.First)
                        gridTop = y;
                    // Row labels are drawn only to the left of column 0, right-aligned, with the
                    // number nearest the grid.
                    if (j == 0) {
                        FCanvas.drawText(QRect(QPoint(x - rowNumberWidth, y), QPoint(x - cell - 1, y + cell - 1)),
                                         rightTop, row.Number);
                        FCanvas.drawText(QRect(QPoint(x - rowNumberWidth - rowDescriptionWidth, y),
                                               QPoint(x - rowNumberWidth - cell - 1, y + cell - 1)),
                                         rightTop, row.Description);
                    }
                    if (linked(column, row))
                        FCanvas.drawText(QRect(x, y, cell, cell), centreTop, QStringLiteral("X"));
                    y += cell;
                }
                // Each column adds one vertical rule on its right, spanning all of the tile's
                // rows.
                if (rt.Last >= rt.First)
                    edges.emplace_back(x + cell, gridTop, x + cell, y);
                x += cell;
            }
            // Each row adds one horizontal rule along its bottom edge, spanning all of the tile's
            // columns.
            if (ct.Last >= ct.First)
                for (qsizetype k = rt.First; k <= rt.Last; ++k) {
                    const qint32 y = gridTop + static_cast<qint32>(k - rt.First + 1) * cell;
                    edges.emplace_back(gridLeft, y, x, y);
                }
            FCanvas.setPen(linePen);
            FCanvas.drawLines(edges.data(), static_cast<int>(edges.size()));
        }
}
