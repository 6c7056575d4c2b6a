/*
 * Builds the printable HTML report of the open project. A compressed page template is unpacked,
 * its {%code%} marks are replaced by translated, escaped phrases, and its [%name%] marks are then
 * resolved through Values, a list of named writers that FillPlaceholders rebuilds on each Write.
 * Most writers stream straight into a TBufferedOutput; the methods that return text run the same
 * writers into a memory buffer through Collect. The matrix is written by copying one of two
 * ready-made blank rows and putting a mark in at each linked cell, and LeastSize gives a lower
 * bound of the written size for the file write.
 */
#include "output/uHTMLExport.h"

#include <algorithm>
#include <QIODevice>

#include "data/CommonUtils.h"
#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uSystemType_GenericIC.h"
#include "keying/uSystemType_GenericInline.h"
#include "output/uOutputFile.h"
#include "output/uXml.h"

// The compressed page template, linked in as bytes; Write unpacks it with DecompressString.
extern const unsigned char pw_report_template_html[];
extern const std::size_t pw_report_template_html_size;

namespace {

QString Phrase(const QString& code)
{
    return Translator ? Translator->Translate(code) : code;
}

// Hands the text between marks to copy and each open + name + close to insert(name); an unclosed mark
// is dropped.
template <class C, class I>
void Substitute(const QString& text, const QString& open, const QString& close, C copy, I insert)
{
    qsizetype pos = 0;
    while (true) {
        const qsizetype start = text.indexOf(open, pos);
        if (start < 0) {
            copy(QStringView(text).mid(pos));
            return;
        }
        copy(QStringView(text).mid(pos, start - pos));
        const qsizetype end = text.indexOf(close, start + open.size());
        // An unclosed mark loses only its opening sign: for "a[%X%]b[%c" the calls are copy a,
        // insert X, copy b, copy c.
        if (end < 0) {
            pos = start + open.size();
            continue;
        }
        // The name between the marks goes on as it stands, untrimmed.
        insert(text.mid(start + open.size(), end - start - open.size()));
        pos = end + close.size();
    }
}

// One blank matrix row and where the mark of each column goes in it.
struct TBlankRow
{
    QByteArray Bytes;
    std::vector<qsizetype> MarkAt;
};

// Every blank cell holds this entity; a mark replaces it in a linked cell.
constexpr QByteArrayView NoMark("&nbsp;");
constexpr QByteArrayView Mark("\xc3\x97"); // U+00D7 in UTF-8

// In an even row every cell has class even; in an odd row the cells alternate between both and odd
// by column. MarkAt holds the byte offset of each cell's entity: column 0 of an even row sits at
// 17, the length of <td class="even">.
TBlankRow BlankRow(qsizetype locks, bool evenRow)
{
    TBlankRow row;
    row.MarkAt.reserve(std::size_t(locks));
    for (qsizetype c = 0; c < locks; ++c) {
        row.Bytes += evenRow ? "<td class=\"even\">" : c % 2 == 0 ? "<td class=\"both\">" : "<td class=\"odd\">";
        row.MarkAt.push_back(row.Bytes.size());
        row.Bytes += NoMark;
        row.Bytes += "</td>";
    }
    return row;
}

// Runs write into a buffer with no device and returns the collected bytes as UTF-8 text.
QString Collect(const std::function<void(TBufferedOutput&)>& write)
{
    TBufferedOutput out;
    write(out);
    return QString::fromUtf8(out.Take());
}

} // namespace

TPwFile& THTMLExport::Project() const
{
    return *Global->File();
}

QString THTMLExport::EscapeHtml(const QString& text)
{
    // XmlEscape's result, with apostrophes also written as an entity.
    return XmlEscape(text).replace(u'\'', QStringLiteral("&#39;"));
}

QString THTMLExport::HtmlText(const QString& text)
{
    // Control characters are trimmed first; an empty result becomes a non-breaking-space entity
    // instead of an empty cell.
    const QString t = TrimControls(text);
    if (t.isEmpty())
        return QStringLiteral("&nbsp");
    // Spaces are replaced after escaping, so the escape never touches the entities added here.
    return EscapeHtml(t).replace(u' ', QStringLiteral("&nbsp;"));
}

void THTMLExport::SaveToFile(const QString& fileName)
{
    // The bound from LeastSize is passed along with the writer.
    WriteFileReplacing(
        fileName,
        [&](QIODevice& file) {
            TBufferedOutput out(&file);
            Write(out);
            out.Flush();
        },
        LeastSize());
}

qint64 THTMLExport::LeastSize() const
{
    // Each matrix row is "<tr>", a cell per lock and "</tr>"; the shortest cell is an odd column's blank one, and
    // a mark is shorter than the blank it replaces.
    constexpr qint64 leastCell = qint64(sizeof("<td class=\"odd\">") - 1 + NoMark.size() + sizeof("</td>") - 1);
    const TPwFile& p = Project();
    // The 9 is "<tr>" plus "</tr>", and each link saves 4 bytes (6 for the entity, 2 for the
    // mark): 10 keys, 4 locks and 3 links give 10 * (9 + 27 * 4) - 4 * 3 = 1158.
    return qint64(p.KeyCount()) * (9 + leastCell * p.LockCount()) -
           qint64(NoMark.size() - Mark.size()) * p.KeyLockCount();
}

QString THTMLExport::Execute()
{
    return Collect([&](TBufferedOutput& out) { Write(out); });
}

void THTMLExport::Write(TBufferedOutput& out)
{
    const QByteArray compressed(reinterpret_cast<const char*>(pw_report_template_html),
                                qsizetype(pw_report_template_html_size));
    // Phrases are expanded once over the whole page; the placeholders are filled afterwards, while
    // the page is being written.
    const QString page = ExpandPhrases(QString::fromUtf8(DecompressString(compressed)));
    // Values is rebuilt on each Write, so the project name and details are those of the project at
    // this call.
    FillPlaceholders();
    WriteTemplate(page, out);
}

QString THTMLExport::ExpandPhrases(const QString& text) const
{
    QString out;
    out.reserve(text.size());
    Substitute(
        text, QStringLiteral("{%"), QStringLiteral("%}"), [&out](QStringView piece) { out += piece; },
        [&out](const QString& code) { out += HtmlText(Phrase(code)); });
    return out;
}

QString THTMLExport::FillTemplate(const QString& text) const
{
    return Collect([&](TBufferedOutput& out) { WriteTemplate(text, out); });
}

void THTMLExport::WriteTemplate(const QString& text, TBufferedOutput& out) const
{
    Substitute(
        text, QStringLiteral("[%"), QStringLiteral("%]"), [&out](QStringView piece) { out.Text(piece); },
        [&](const QString& name) { WriteValue(name, out); });
}

void THTMLExport::WriteValue(const QString& name, TBufferedOutput& out) const
{
    // A linear search in which the first entry with the name wins; an unknown name writes nothing,
    // so its mark simply disappears.
    for (const auto& [n, write] : Values)
        if (n == name) {
            write(out);
            return;
        }
}

QString THTMLExport::Value(const QString& name) const
{
    return Collect([&](TBufferedOutput& out) { WriteValue(name, out); });
}

void THTMLExport::FillPlaceholders()
{
    Values.clear();
    TPwFile& p = Project();
    const QString number = p.GetInfo(QStringLiteral("SystemNumber"));
    const QString name = p.GetInfo(QStringLiteral("SystemName"));
    // The same choice as the export file name, without cleaning, falling back to the translated
    // "Untitled".
    QString projectName = !number.isEmpty() && !name.isEmpty() ? number + QStringLiteral("-") + name
                          : !number.isEmpty()                  ? number
                          : !name.isEmpty()                    ? name
                                                               : Phrase(QStringLiteral("Untitled"));
    // text() captures the finished string: ProjectName and DetailsTable are computed now, while
    // the other entries write only when the template reaches them.
    auto text = [](QString value) { return [value](TBufferedOutput& out) { out.Text(value); }; };
    Values.emplace_back(QStringLiteral("ProjectName"), text(EscapeHtml(projectName)));
    Values.emplace_back(QStringLiteral("DetailsTable"), text(DetailsTable()));
    Values.emplace_back(QStringLiteral("LockList"), [this](TBufferedOutput& out) { WriteLockList(out, false); });
    Values.emplace_back(QStringLiteral("AltLockList"), [this](TBufferedOutput& out) { WriteLockList(out, true); });
    Values.emplace_back(QStringLiteral("KeyList"), [this](TBufferedOutput& out) { WriteKeyList(out, false); });
    Values.emplace_back(QStringLiteral("AltKeyList"), [this](TBufferedOutput& out) { WriteKeyList(out, true); });
    Values.emplace_back(QStringLiteral("Matrix"), [this](TBufferedOutput& out) { WriteMatrix(out); });
    Values.emplace_back(QStringLiteral("KeyTable"), [this](TBufferedOutput& out) { WriteKeyTable(out); });
    Values.emplace_back(QStringLiteral("LockTable"), [this](TBufferedOutput& out) { WriteLockTable(out); });
}

namespace {

// The trimmed description, or "[" + number + "]" when there is none.
QString Title(const QString& description, const QString& number)
{
    const QString d = TrimControls(description);
    // E.g. an empty description with number 12 gives "[12]".
    return d.isEmpty() ? QStringLiteral("[") + number + QStringLiteral("]") : d;
}

} // namespace

void THTMLExport::WriteLockList(TBufferedOutput& out, bool descriptions) const
{
    TPwFile& p = Project();
    out.Bytes("<table cellspacing=\"0\" cellpadding=\"0\"><tr valign=\"top\">");
    for (qsizetype j = 0; j < p.LockCount(); ++j) {
        const RLock* lock = p.GetLockByOrder(j);
        out.Bytes("<td>");
        out.Text(HtmlText(descriptions ? Title(lock->Description, lock->Number) : lock->Number));
        out.Bytes("</td>");
    }
    out.Bytes("</tr></table>");
}

void THTMLExport::WriteKeyList(TBufferedOutput& out, bool descriptions) const
{
    TPwFile& p = Project();
    out.Bytes("<table cellspacing=\"0\" cellpadding=\"0\">");
    for (qsizetype i = 0; i < p.KeyCount(); ++i) {
        const RKey* key = p.GetKeyByOrder(i);
        // Rows alternate even and odd classes, starting with even at index 0.
        out.Bytes(i % 2 == 0 ? "<tr><td class=\"even\">" : "<tr><td class=\"odd\">");
        out.Text(HtmlText(descriptions ? Title(key->Description, key->Number) : key->Number));
        out.Bytes("</td></tr>");
    }
    out.Bytes("</table>");
}

void THTMLExport::WriteMatrix(TBufferedOutput& out) const
{
    TPwFile& p = Project();
    const qsizetype keys = p.KeyCount();
    const qsizetype locks = p.LockCount();
    // Each row copies a blank row with its marks put in, instead of a lookup per cell.
    const std::vector<std::pair<qsizetype, qsizetype>> marks = p.LinkCellsByOrder();
    // blank[0] serves rows with an even index, blank[1] those with an odd one.
    const TBlankRow blank[2] = {BlankRow(locks, true), BlankRow(locks, false)};
    auto mark = marks.cbegin();
    out.Bytes("<table cellspacing=\"0\" cellpadding=\"0\">");
    for (qsizetype r = 0; r < keys; ++r) {
        const TBlankRow& row = blank[r % 2];
        const QByteArrayView bytes(row.Bytes);
        qsizetype done = 0;
        out.Bytes("<tr>");
        for (; mark != marks.cend() && mark->first == r; ++mark) {
            // With 3 locks in an even row (28-byte cells) MarkAt is 17, 45, 73; links at columns 0
            // and 2 copy bytes 0–17, a mark, bytes 23–73, a mark, then the rest from 79.
            const qsizetype at = row.MarkAt[std::size_t(mark->second)];
            out.Bytes(bytes.sliced(done, at - done));
            out.Bytes(Mark);
            done = at + NoMark.size();
        }
        out.Bytes(bytes.sliced(done));
        out.Bytes("</tr>");
    }
    out.Bytes("</table>");
}

QString THTMLExport::DataRow(const QString& code, const QString& value) const
{
    QString label = HtmlText(Phrase(code));
    // A colon is added unless the label is empty or already ends with one.
    if (!label.isEmpty() && !label.endsWith(u':'))
        label += u':';
    // The label is made non-breaking once more as it is inserted; it holds no blanks any longer.
    return QStringLiteral("<tr><td class=\"DataName\">") + label.replace(u' ', QStringLiteral("&nbsp;")) +
           QStringLiteral("</td><td class=\"DataValue\">") + HtmlText(value) + QStringLiteral("</td></tr>");
}

QString THTMLExport::SectionRow(const QString& code) const
{
    return QStringLiteral("<tr><td colspan=\"2\"><b>") + HtmlText(Phrase(code)) + QStringLiteral("</b></td></tr>");
}

QString THTMLExport::DetailsTable() const
{
    TPwFile& p = Project();
    auto info = [&p](const char* name) { return p.GetInfo(QLatin1String(name)); };
    // Settings are read from Global, not from the project: the locksmith's own details.
    auto setting = [](const char* name) { return Global->GetInfo(QLatin1String(name)); };
    QString s = QStringLiteral("<table class=\"InfoTable\">");
    s += SectionRow(QStringLiteral("gbSystemDetails.Caption"));
    s += DataRow(QStringLiteral("lblSystemNumber.Caption"), info("SystemNumber"));
    s += DataRow(QStringLiteral("lblSystemName.Caption"), info("SystemName"));
    s += DataRow(QStringLiteral("lblDate.Caption"), Today.toString(QStringLiteral("yyyy-MM-dd")));
    s += SectionRow(QStringLiteral("gbCustomerInformation.Caption"));
    s += DataRow(QStringLiteral("lblCustomerName.Caption"), info("CustomerName"));
    s += DataRow(QStringLiteral("lblEmail.Caption"), info("CustomerEmail"));
    s += DataRow(QStringLiteral("lblPhoneNumber.Caption"), info("PhoneNumber"));
    s += SectionRow(QStringLiteral("gbLocksmithDetails.Caption"));
    s += DataRow(QStringLiteral("lblCompanyName.Caption"), setting("CompanyName"));
    s += DataRow(QStringLiteral("lblEmail.Caption"), setting("Email"));
    s += DataRow(QStringLiteral("lblPhoneNumber.Caption"), setting("Phone"));

    TSystemType* type = p.GetSystemType();
    // The two casts below are checked apart from each other, so a type that is both gets both sets
    // of rows.
    if (IncludeCodes && type) {
        s += SectionRow(type->LongName());
        if (auto* g = dynamic_cast<TSystemType_GenericInline*>(type)) {
            if (const QString blank = info("BlankPartCode"); !blank.isEmpty()) {
                const QString description = info("BlankDescription");
                s += DataRow(QStringLiteral("Print.BlankPartNumber"),
                             description.isEmpty() ? blank : blank + QStringLiteral(" (") + description + u')');
            }
            s += DataRow(QStringLiteral("Print.TopMasterKeyCode"), g->ApplyReverseBitting(g->MasterKey));
            s += DataRow(QStringLiteral("lblNumberPins.Caption"), QString::number(g->NumberPins));
            s += DataRow(QStringLiteral("lblDeepestFirstCut.Caption"),
                         QString(g->DepthToSymbol(quint8(std::clamp(g->DeepestFirstCut, 0, 255)))));
            s += DataRow(QStringLiteral("lblMinCutDif.Caption"), QString::number(g->MinCutDiff));
            s += DataRow(QStringLiteral("lblMaxAdjDiff.Caption"), QString::number(g->MaxAdjDiff));
            s += DataRow(QStringLiteral("lblMaxAlikeAdjCuts.Caption"), QString::number(g->MaxAlikeAdjCuts));
            s += DataRow(QStringLiteral("lblCutSymbols.Caption"), g->CutSymbols);
            s += DataRow(QStringLiteral("lblCylinderOrder.Caption"), g->ApplyReverseBitting(g->GetCylinderOrder()));
        }
        if (auto* ic = dynamic_cast<TSystemType_GenericIC*>(type)) {
            s += DataRow(QStringLiteral("lblICControlCode.Caption"), ic->ApplyReverseBitting(ic->ICControlCode));
            s += DataRow(QStringLiteral("lblICStackHeight.Caption"), QString::number(ic->ICStackHeight));
            s += DataRow(QStringLiteral("lblICGap.Caption"), QString::number(ic->ICGap));
            s += DataRow(QStringLiteral("lblICFirstChamber.Caption"), QString::number(ic->ICFirstChamber));
            s += DataRow(QStringLiteral("lblICLastChamber.Caption"),
                         ic->ICLastChamber < 3 ? Phrase(QStringLiteral("Last")) : QString::number(ic->ICLastChamber));
        }
    }
    s += QStringLiteral("</table>");

    QString notes = info("SystemNotes");
    if (!notes.isEmpty()) {
        // Escaped first, so the <br/> tags added after it survive; CR LF is replaced before lone
        // LF and CR, so it gives a single break.
        notes = EscapeHtml(notes);
        notes.replace(QStringLiteral("\r\n"), QStringLiteral("<br/>"));
        notes.replace(u'\n', QStringLiteral("<br/>"));
        notes.replace(u'\r', QStringLiteral("<br/>"));
        s += QStringLiteral("<b>") + EscapeHtml(Phrase(QStringLiteral("Print.SystemNotes"))) +
             QStringLiteral("</b><div style=\"padding-left: 2pc\">") + notes + QStringLiteral("</div>");
    }
    return s;
}

QString THTMLExport::LockTable() const
{
    return Collect([this](TBufferedOutput& out) { WriteLockTable(out); });
}

namespace {

QString HeaderCell(const char* code)
{
    return QStringLiteral("<td>") + THTMLExport::EscapeHtml(Phrase(QLatin1String(code))) + QStringLiteral("</td>");
}

} // namespace

void THTMLExport::WriteKeyTable(TBufferedOutput& out) const
{
    TPwFile& p = Project();
    TSystemType* type = p.GetSystemType();
    QString s = QStringLiteral("<table cellspacing=\"0\"><tr class=\"TableHeader\">") + HeaderCell("colKeyNumber") +
                HeaderCell("colKeyDescription");
    if (IncludeCodes)
        s += HeaderCell("colKeyCuts");
    out.Text(s + QStringLiteral("</tr>"));
    for (qsizetype i = 0; i < p.KeyCount(); ++i) {
        const RKey* key = p.GetKeyByOrder(i);
        s = i % 2 == 0 ? QStringLiteral("<tr class=\"even\"><td>") : QStringLiteral("<tr class=\"odd\"><td>");
        s += HtmlText(key->Number) + QStringLiteral("</td><td>") + HtmlText(key->Description) + QStringLiteral("</td>");
        if (IncludeCodes)
            s += QStringLiteral("<td>") + HtmlText(type ? type->ApplyReverseBitting(key->Cuts) : key->Cuts) +
                 QStringLiteral("</td>");
        out.Text(s + QStringLiteral("</tr>"));
    }
    out.Bytes("</table>");
}

void THTMLExport::WriteLockTable(TBufferedOutput& out) const
{
    TPwFile& p = Project();
    // The part column appears only when the project has any hardware at all.
    const bool partColumn = p.HardwareCount() > 0;
    QString s = QStringLiteral("<table cellspacing=\"0\"><tr class=\"TableHeader\">") + HeaderCell("colLockNumber") +
                HeaderCell("colLockDescription");
    if (IncludeCodes)
        s += HeaderCell("colPinning");
    if (partColumn)
        s += HeaderCell("col_PartDescription");
    out.Text(s + QStringLiteral("</tr>"));
    for (qsizetype i = 0; i < p.LockCount(); ++i) {
        RLock* lock = p.GetLockByOrder(i);
        s = i % 2 == 0 ? QStringLiteral("<tr class=\"even\"><td>") : QStringLiteral("<tr class=\"odd\"><td>");
        s += HtmlText(lock->Number) + QStringLiteral("</td><td>") + HtmlText(lock->Description) +
             QStringLiteral("</td>");
        if (IncludeCodes)
            s += QStringLiteral("<td>") + PinningTable(lock) + QStringLiteral("</td>");
        if (partColumn) {
            if (const RHardware* part = p.GetLockHardware(lock))
                s += QStringLiteral("<td class=\"PartDescription\"><b>") + EscapeHtml(part->PartNumber) +
                     QStringLiteral("</b><br/><i>") + EscapeHtml(part->PartDescription) + QStringLiteral("</i></td>");
        }
        out.Text(s + QStringLiteral("</tr>"));
    }
    out.Bytes("</table>");
}

QString THTMLExport::PinningTable(RLock* lock) const
{
    auto* g = dynamic_cast<TSystemType_GenericInline*>(Project().GetSystemType());
    if (!g)
        return QString();
    const APinChart rows = g->PinChart(lock);
    if (rows.empty())
        return QString();
    QString s = QStringLiteral("<table class=\"Pinning\" cellpadding=\"0\" cellspacing=\"0\">");
    // The chart's rows are written in reverse order.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        // Kinds 1 to 4 pick the row's class; any other kind gives a plain row.
        switch (it->Kind) {
        case 1:
            s += QStringLiteral("<tr class=\"BottomPins\">");
            break;
        case 2:
            s += QStringLiteral("<tr class=\"MasterPins\">");
            break;
        case 3:
            s += QStringLiteral("<tr class=\"ControlPins\">");
            break;
        case 4:
            s += QStringLiteral("<tr class=\"TopPins\">");
            break;
        default:
            s += QStringLiteral("<tr>");
        }
        for (std::size_t c = 0; c < it->Pins.size(); ++c) {
            const QString& text = it->Texts[c];
            // A pin value of 254 or an empty text shows as a dot.
            s += QStringLiteral("<td>") + (it->Pins[c] == 254 || text.isEmpty() ? QStringLiteral(".") : EscapeHtml(text)) +
                 QStringLiteral("</td>");
        }
        s += QStringLiteral("</tr>");
    }
    return s + QStringLiteral("</table>");
}
