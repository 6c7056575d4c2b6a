#include "output/uImportCorvane.h"

#include <algorithm>
#include <cmath>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "data/uUserFile.h"
#include "keying/uSystemType.h"
#include "keying/uSystemType_GenericIC.h"
#include "keying/uSystemType_GenericInline.h"
#include "output/uImportCSV.h"
#include "output/uImportKeys.h"

namespace {

constexpr qsizetype MaxBlockLines = 100;
// No line of a backup comes near this; a longer one means the file is something else.
constexpr qsizetype MaxLineLength = 65536;
constexpr int MaxAncestorSteps = 100;

// Text lines hold no control characters but tabs (and a stray CR of a doubled line end); a line with one is
// binary data.
bool HasControlCharacter(QStringView line)
{
    return std::any_of(line.begin(), line.end(),
                       [](QChar c) { return c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\r'); });
}

[[noreturn]] void InvalidFormat()
{
    throw EPwError(QStringLiteral("Invalid Corvane File Format"));
}

// The value of the first line whose name (text before the first "=") is name; empty when none.
QString Value(const QStringList& lines, const QString& name)
{
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && QStringView(line).left(eq) == name)
            return line.mid(eq + 1);
    }
    return QString();
}

qint64 IntValue(const QStringList& lines, const QString& name)
{
    bool ok = false;
    const qint64 v = Value(lines, name).toLongLong(&ok);
    return ok ? v : 0;
}

// Applies setter only when the value is a whole number.
template <class F> void IfInteger(const QString& text, F setter)
{
    bool ok = false;
    const qint32 v = text.trimmed().toInt(&ok);
    if (ok)
        setter(v);
}

QString JsonText(const QJsonValue& v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble()) {
        // A whole number that fits is written as one; any other stays the number it is, to its last digit, so
        // that no fraction or huge value reads as a whole number it is not.
        const double d = v.toDouble();
        constexpr double Bound = 9223372036854775808.0; // 2^63
        if (d >= -Bound && d < Bound && d == std::trunc(d))
            return QString::number(qint64(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString();
}

// The members of a JSON object value as name=value lines; nothing of a value that is no valid JSON object.
void ExpandJson(QStringList& lines, const QString& name, const QStringList& members)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(Value(lines, name).toUtf8(), &error);
    const QJsonObject object = error.error == QJsonParseError::NoError && doc.isObject() ? doc.object() : QJsonObject();
    // In front, so that the expanded members win over lines of the same name.
    QStringList expanded;
    for (const QString& m : members)
        expanded << m + QLatin1Char('=') + JsonText(object.value(m));
    lines = expanded + lines;
}

QString Tr(const QString& code)
{
    return Translator ? Translator->Translate(code) : code;
}

} // namespace

void TImportCorvane::ReadFile(const QString& fileName)
{
    // Anything else that is no regular file is refused by the reading, in the program's words.
    if (InspectUserFile(fileName).Kind == EUserFileKind::Missing)
        throw TPwException(QStringLiteral("FileNotFound"), {fileName});
    ReadText(ReadTextFile(fileName));
}

void TImportCorvane::ReadText(const QString& text)
{
    SystemBlock.clear();
    Keys.clear();
    SortedKeys.clear();
    QStringList collected;
    for (QStringView line : WithoutByteOrderMark(text).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (collected.size() > MaxBlockLines)
            InvalidFormat();
        if (line.isEmpty())
            continue;
        if (line.size() > MaxLineLength || HasControlCharacter(line))
            InvalidFormat();
        if (line.startsWith(QLatin1Char('!'))) {
            if (line == QLatin1String("!System"))
                ReadSystemBlock(collected);
            else if (line == QLatin1String("!Key"))
                ReadKeyBlock(collected);
            collected.clear();
            continue;
        }
        // A line without "=" (a value spread over lines, a stray text) stays in the block, where no name finds it.
        collected << line.toString();
    }
}

void TImportCorvane::ReadSystemBlock(const QStringList& lines)
{
    SystemBlock = lines;
}

void TImportCorvane::ReadKeyBlock(const QStringList& lines)
{
    RImportKey key;
    key.key_id = IntValue(lines, QStringLiteral("key_id"));
    key.parent_key_id = IntValue(lines, QStringLiteral("parent_key_id"));
    key.key_number = Value(lines, QStringLiteral("key_number"));
    key.key_description = Value(lines, QStringLiteral("key_description"));
    key.key_cuts = Value(lines, QStringLiteral("key_cuts"));
    if (key.key_id != 0 && !key.key_number.isEmpty() && !key.key_cuts.isEmpty())
        Keys.push_back(key);
}

void TImportCorvane::SortKeys()
{
    SortedKeys.clear();
    for (RImportKey& k : Keys)
        SortedKeys.push_back(&k);
    std::stable_sort(SortedKeys.begin(), SortedKeys.end(),
                     [](const RImportKey* a, const RImportKey* b) { return a->key_id < b->key_id; });
}

RImportKey* TImportCorvane::FindKey(qint64 id) const
{
    const auto it = std::lower_bound(SortedKeys.begin(), SortedKeys.end(), id,
                                     [](const RImportKey* k, qint64 v) { return k->key_id < v; });
    return it != SortedKeys.end() && (*it)->key_id == id ? *it : nullptr;
}

void TImportCorvane::MarkUsed(RImportKey* key)
{
    for (int steps = 0; key && steps <= MaxAncestorSteps; ++steps) {
        key->used = true;
        if (key->parent_key_id == 0)
            break;
        key = FindKey(key->parent_key_id);
    }
}

TImportRows TImportCorvane::UsedRows() const
{
    TImportRows rows;
    for (const RImportKey& k : Keys) {
        if (!k.used)
            continue;
        RImportRow row;
        row.Number = k.key_number;
        row.Description = k.key_description;
        row.Cuts = k.key_cuts;
        if (const RImportKey* parent = k.parent_key_id != 0 ? FindKey(k.parent_key_id) : nullptr)
            row.ParentNumber = parent->key_number;
        rows.push_back(row);
    }
    return rows;
}

void TImportCorvane::ApplySystem()
{
    QStringList lines = SystemBlock;
    ExpandJson(lines, QStringLiteral("key_config"),
               {QStringLiteral("Cuts"), QStringLiteral("Step"), QStringLiteral("MaxFirstCut"), QStringLiteral("MACS"),
                QStringLiteral("Symbols"), QStringLiteral("Stack"), QStringLiteral("Sleeve")});
    ExpandJson(
        lines, QStringLiteral("perm_config"),
        {QStringLiteral("TMK"), QStringLiteral("Order"), QStringLiteral("MaxAlike"), QStringLiteral("ControlKey")});

    TPwFile* file = Global->File();
    const bool interchangeable = Value(lines, QStringLiteral("sys_class")) == QLatin1String("SFICByChamber");
    const QString typeName = interchangeable ? QStringLiteral("Inline_GenericIC") : QStringLiteral("Inline_Generic");
    file->SetSystemType(typeName);
    TSystemType* type = file->GetSystemType();
    if (!type)
        throw EPwError(QStringLiteral("System type \"%1\" of the backup is not available").arg(typeName));

    const QString uuid = Value(lines, QStringLiteral("sys_guid"));
    if (!uuid.isEmpty())
        file->SetInfo(QStringLiteral("UUID"), uuid);
    const std::pair<const char*, const char*> info[] = {
        {"sys_number", "SystemNumber"},    {"sys_name", "SystemName"},      {"client_name", "CustomerName"},
        {"client_email", "CustomerEmail"}, {"client_phone", "PhoneNumber"},
    };
    for (const auto& [name, setting] : info)
        file->SetInfo(QLatin1String(setting), Value(lines, QLatin1String(name)));

    auto* generic = dynamic_cast<TSystemType_GenericInline*>(type);
    if (!generic)
        return;
    const QString symbols = Value(lines, QStringLiteral("Symbols"));
    if (!symbols.isEmpty()) {
        generic->SetCutSymbols(symbols);
        generic->SetDeepestCut(static_cast<qint32>(symbols.size()));
    }
    IfInteger(Value(lines, QStringLiteral("Cuts")), [&](qint32 v) { generic->SetNumberPins(v); });
    IfInteger(Value(lines, QStringLiteral("MaxFirstCut")), [&](qint32 v) { generic->SetDeepestFirstCut(v); });
    IfInteger(Value(lines, QStringLiteral("Step")), [&](qint32 v) { generic->SetMinCutDiff(v); });
    IfInteger(Value(lines, QStringLiteral("MACS")), [&](qint32 v) { generic->SetMaxAdjDiff(v); });
    IfInteger(Value(lines, QStringLiteral("MaxAlike")), [&](qint32 v) { generic->SetMaxAlikeAdjCuts(v); });
    const QString order = Value(lines, QStringLiteral("Order"));
    if (!order.isEmpty())
        generic->SetCylinderOrder(order);

    // The backup's keys were cut against its own master key: keep it as the backup has it whenever it can be
    // stored, and say so when it breaks the settings (coding then refuses it until it is mended).
    const QString tmk = Value(lines, QStringLiteral("TMK"));
    if (TImportKeys::CanStoreCuts(generic, tmk)) {
        generic->AssignMasterKey(tmk);
        if (!generic->IsValidBitting(generic->MasterCuts, true))
            Warnings << PascalFormat(Tr(QStringLiteral("Corvane_TMKBreaksRules")), {tmk});
    } else {
        if (!tmk.isEmpty())
            Warnings << PascalFormat(Tr(QStringLiteral("Corvane_InvalidTMK")), {tmk});
        generic->EnsureValidMasterKey();
    }
    if (auto* ic = dynamic_cast<TSystemType_GenericIC*>(generic)) {
        IfInteger(Value(lines, QStringLiteral("Stack")), [&](qint32 v) { ic->SetICStackHeight(v); });
        IfInteger(Value(lines, QStringLiteral("Sleeve")), [&](qint32 v) {
            ic->SetICGap(qint32(std::clamp<qint64>(qint64(v) - ic->DeepestCut, 0, 4)));
        });
        ic->SetICControlCode(Value(lines, QStringLiteral("ControlKey")));
        // The new type's last control chamber came from the default pin count; a backup names none, which the
        // type's load reads as the last chamber of this pin count.
        ic->SetICLastChamber(0);
    }
    generic->SaveSettings();
}

void TImportCorvane::Import()
{
    SortKeys();
    for (RImportKey& k : Keys)
        if (!k.key_description.isEmpty())
            MarkUsed(&k);

    TPwFile* file = Global->File();
    file->NewFile(QStringLiteral(":memory:"));
    try {
        ApplySystem();
        TImportKeys import(*file);
        import.Rows = UsedRows();
        import.Execute();
    } catch (...) {
        // A half-made system must not stay open as if it were the backup.
        file->CloseFile();
        throw;
    }
}

void ImportCorvaneBackup(const QString& fileName, QStringList* warnings)
{
    TImportCorvane import;
    import.ReadFile(fileName);
    import.Import();
    if (warnings)
        *warnings = import.Warnings;
}
