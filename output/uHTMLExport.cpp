#include "output/uHTMLExport.h"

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

extern const unsigned char pw_report_template_html[];
extern const std::size_t pw_report_template_html_size;

namespace {

QString Phrase(const QString& code)
{
    return Translator ? Translator->Translate(code) : code;
}

// Replaces open + name + close by lookup(name); an unclosed mark is dropped.
template <class F> QString Substitute(const QString& text, const QString& open, const QString& close, F lookup)
{
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    while (true) {
        const qsizetype start = text.indexOf(open, pos);
        if (start < 0) {
            out += QStringView(text).mid(pos);
            return out;
        }
        out += QStringView(text).mid(pos, start - pos);
        const qsizetype end = text.indexOf(close, start + open.size());
        if (end < 0) {
            pos = start + open.size();
            continue;
        }
        out += lookup(text.mid(start + open.size(), end - start - open.size()));
        pos = end + close.size();
    }
}

} // namespace

TPwFile& THTMLExport::Project() const
{
    return *Global->File();
}

QString THTMLExport::EscapeHtml(const QString& text)
{
    return XmlEscape(text).replace(u'\'', QStringLiteral("&#39;"));
}

QString THTMLExport::HtmlText(const QString& text)
{
    const QString t = TrimControls(text);
    if (t.isEmpty())
        return QStringLiteral("&nbsp");
    return EscapeHtml(t).replace(u' ', QStringLiteral("&nbsp;"));
}

void THTMLExport::SaveToFile(const QString& fileName)
{
    const QByteArray bytes = Execute().toUtf8();
    WriteFileReplacing(fileName, [&](QIODevice& file) {
        if (!bytes.isEmpty() && file.write(bytes) != bytes.size())
            throw EPwError(file.errorString());
    });
}

QString THTMLExport::Execute()
{
    const QByteArray compressed(reinterpret_cast<const char*>(pw_report_template_html),
                                qsizetype(pw_report_template_html_size));
    const QString page = ExpandPhrases(QString::fromUtf8(DecompressString(compressed)));
    FillPlaceholders();
    return FillTemplate(page);
}

QString THTMLExport::ExpandPhrases(const QString& text) const
{
    return Substitute(text, QStringLiteral("{%"), QStringLiteral("%}"),
                      [](const QString& code) { return HtmlText(Phrase(code)); });
}

QString THTMLExport::FillTemplate(const QString& text) const
{
    return Substitute(text, QStringLiteral("[%"), QStringLiteral("%]"),
                      [this](const QString& name) { return Value(name); });
}

QString THTMLExport::Value(const QString& name) const
{
    for (const auto& [n, v] : Values)
        if (n == name)
            return v;
    return QString();
}

void THTMLExport::FillPlaceholders()
{
    Values.clear();
    TPwFile& p = Project();
    const QString number = p.GetInfo(QStringLiteral("SystemNumber"));
    const QString name = p.GetInfo(QStringLiteral("SystemName"));
    QString projectName = !number.isEmpty() && !name.isEmpty() ? number + QStringLiteral("-") + name
                          : !number.isEmpty()                  ? number
                          : !name.isEmpty()                    ? name
                                                               : Phrase(QStringLiteral("Untitled"));
    Values.emplace_back(QStringLiteral("ProjectName"), EscapeHtml(projectName));
    Values.emplace_back(QStringLiteral("DetailsTable"), DetailsTable());

    const qsizetype locks = p.LockCount();
    const qsizetype keys = p.KeyCount();
    auto title = [](const QString& description, const QString& number) {
        const QString d = TrimControls(description);
        return d.isEmpty() ? QStringLiteral("[") + number + QStringLiteral("]") : d;
    };
    QString lockList = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\"><tr valign=\"top\">");
    QString altLockList = lockList;
    for (qsizetype j = 0; j < locks; ++j) {
        const RLock* lock = p.GetLockByOrder(j);
        lockList += QStringLiteral("<td>") + HtmlText(lock->Number) + QStringLiteral("</td>");
        altLockList += QStringLiteral("<td>") + HtmlText(title(lock->Description, lock->Number)) + QStringLiteral("</td>");
    }
    lockList += QStringLiteral("</tr></table>");
    altLockList += QStringLiteral("</tr></table>");
    Values.emplace_back(QStringLiteral("LockList"), lockList);
    Values.emplace_back(QStringLiteral("AltLockList"), altLockList);

    QString keyList = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\">");
    QString altKeyList = keyList;
    for (qsizetype i = 0; i < keys; ++i) {
        const RKey* key = p.GetKeyByOrder(i);
        const QString row = i % 2 == 0 ? QStringLiteral("<tr><td class=\"even\">") : QStringLiteral("<tr><td class=\"odd\">");
        keyList += row + HtmlText(key->Number) + QStringLiteral("</td></tr>");
        altKeyList += row + HtmlText(title(key->Description, key->Number)) + QStringLiteral("</td></tr>");
    }
    keyList += QStringLiteral("</table>");
    altKeyList += QStringLiteral("</table>");
    Values.emplace_back(QStringLiteral("KeyList"), keyList);
    Values.emplace_back(QStringLiteral("AltKeyList"), altKeyList);

    QString matrix = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\">");
    for (qsizetype r = 0; r < keys; ++r) {
        const RKey* key = p.GetKeyByOrder(r);
        matrix += QStringLiteral("<tr>");
        for (qsizetype c = 0; c < locks; ++c) {
            if (r % 2 == 0)
                matrix += QStringLiteral("<td class=\"even\">");
            else
                matrix += c % 2 == 0 ? QStringLiteral("<td class=\"both\">") : QStringLiteral("<td class=\"odd\">");
            matrix += p.HasKeyLock(key->ID, p.GetLockByOrder(c)->ID) ? QStringLiteral("\u00d7") : QStringLiteral("&nbsp;");
            matrix += QStringLiteral("</td>");
        }
        matrix += QStringLiteral("</tr>");
    }
    matrix += QStringLiteral("</table>");
    Values.emplace_back(QStringLiteral("Matrix"), matrix);
    Values.emplace_back(QStringLiteral("KeyTable"), KeyTable());
    Values.emplace_back(QStringLiteral("LockTable"), LockTable());
}

QString THTMLExport::DataRow(const QString& code, const QString& value) const
{
    QString label = HtmlText(Phrase(code));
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
            s += DataRow(QStringLiteral("lblICLastChamber.Caption"), ic->ICLastChamber < 3
                                                                         ? Phrase(QStringLiteral("Last"))
                                                                         : QString::number(ic->ICLastChamber));
        }
    }
    s += QStringLiteral("</table>");

    QString notes = info("SystemNotes");
    if (!notes.isEmpty()) {
        notes = EscapeHtml(notes);
        notes.replace(QStringLiteral("\r\n"), QStringLiteral("<br/>"));
        notes.replace(u'\n', QStringLiteral("<br/>"));
        notes.replace(u'\r', QStringLiteral("<br/>"));
        s += QStringLiteral("<b>") + EscapeHtml(Phrase(QStringLiteral("Print.SystemNotes"))) +
             QStringLiteral("</b><div style=\"padding-left: 2pc\">") + notes + QStringLiteral("</div>");
    }
    return s;
}

QString THTMLExport::KeyTable() const
{
    TPwFile& p = Project();
    TSystemType* type = p.GetSystemType();
    auto header = [](const char* code) {
        return QStringLiteral("<td>") + EscapeHtml(Phrase(QLatin1String(code))) + QStringLiteral("</td>");
    };
    QString s = QStringLiteral("<table cellspacing=\"0\"><tr class=\"TableHeader\">") + header("colKeyNumber") +
                header("colKeyDescription");
    if (IncludeCodes)
        s += header("colKeyCuts");
    s += QStringLiteral("</tr>");
    for (qsizetype i = 0; i < p.KeyCount(); ++i) {
        const RKey* key = p.GetKeyByOrder(i);
        s += i % 2 == 0 ? QStringLiteral("<tr class=\"even\"><td>") : QStringLiteral("<tr class=\"odd\"><td>");
        s += HtmlText(key->Number) + QStringLiteral("</td><td>") + HtmlText(key->Description) + QStringLiteral("</td>");
        if (IncludeCodes)
            s += QStringLiteral("<td>") + HtmlText(type ? type->ApplyReverseBitting(key->Cuts) : key->Cuts) +
                 QStringLiteral("</td>");
        s += QStringLiteral("</tr>");
    }
    return s + QStringLiteral("</table>");
}

QString THTMLExport::LockTable() const
{
    TPwFile& p = Project();
    const bool partColumn = p.HardwareCount() > 0;
    auto header = [](const char* code) {
        return QStringLiteral("<td>") + EscapeHtml(Phrase(QLatin1String(code))) + QStringLiteral("</td>");
    };
    QString s = QStringLiteral("<table cellspacing=\"0\"><tr class=\"TableHeader\">") + header("colLockNumber") +
                header("colLockDescription");
    if (IncludeCodes)
        s += header("colPinning");
    if (partColumn)
        s += header("col_PartDescription");
    s += QStringLiteral("</tr>");
    for (qsizetype i = 0; i < p.LockCount(); ++i) {
        RLock* lock = p.GetLockByOrder(i);
        s += i % 2 == 0 ? QStringLiteral("<tr class=\"even\"><td>") : QStringLiteral("<tr class=\"odd\"><td>");
        s += HtmlText(lock->Number) + QStringLiteral("</td><td>") + HtmlText(lock->Description) + QStringLiteral("</td>");
        if (IncludeCodes)
            s += QStringLiteral("<td>") + PinningTable(lock) + QStringLiteral("</td>");
        if (partColumn) {
            if (const RHardware* part = p.GetLockHardware(lock))
                s += QStringLiteral("<td class=\"PartDescription\"><b>") + EscapeHtml(part->PartNumber) +
                     QStringLiteral("</b><br/><i>") + EscapeHtml(part->PartDescription) + QStringLiteral("</i></td>");
        }
        s += QStringLiteral("</tr>");
    }
    return s + QStringLiteral("</table>");
}

QString THTMLExport::PinningTable(RLock* lock) const
{
    auto* g = dynamic_cast<TSystemType_GenericInline*>(Project().GetSystemType());
    if (!g)
        return QString();
    const APinningRows rows = g->GetPinningRows(lock);
    if (rows.empty())
        return QString();
    QString s = QStringLiteral("<table class=\"Pinning\" cellpadding=\"0\" cellspacing=\"0\">");
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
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
        for (const quint8 value : it->Pins) {
            QString text = value == 254 ? QStringLiteral(".") : g->GetPinText(value, it->Kind);
            if (text.isEmpty())
                text = QStringLiteral(".");
            s += QStringLiteral("<td>") + EscapeHtml(text) + QStringLiteral("</td>");
        }
        s += QStringLiteral("</tr>");
    }
    return s + QStringLiteral("</table>");
}
