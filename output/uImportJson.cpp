#include "output/uImportJson.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QUtf8StringView>

#include "data/PwTypes.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "data/uUserFile.h"
#include "keying/uSystemType.h"
#include "output/uImportKeys.h"

namespace {

// A key's or lock's number as the project stores it, trimmed as the window's edits trim: "101 " is the key "101".
// The links and a job's quantities find their keys and locks by it.
QString OrderNumber(const QString& text)
{
    return text.trimmed();
}

// The members of one object that the import reads, by position in its list of names; a member that is absent, null
// or of a kind without a text stays a null text.
template <std::size_t N> using TTexts = std::array<QString, N>;

// What one top-level member held: whether it was there, whether it was of the kind the import wants, for
// an array the first element that was not an object (-1: none), and the first element (-1 for the object
// itself) with a text member that is neither a string, a number nor null, with that member's name.
struct TMemberShape
{
    bool Present = false;
    bool RightKind = false;
    qsizetype FirstNonObject = -1;
    qsizetype WrongTextElement = -1;
    const char* WrongText = nullptr;
};

struct TOrder
{
    TTexts<2> Top; // PresetId, DefaultPartNumber
    std::array<bool, 2> TopWrong = {};
    TMemberShape ClientShape, HardwareShape, KeysShape, LocksShape, LinksShape;
    TTexts<5> Client;                // Name, Email, Phone, ContactPerson, Notes
    std::vector<TTexts<2>> Hardware; // PartNumber, Description
    std::vector<TTexts<2>> Keys;     // Number, Description
    std::vector<TTexts<3>> Locks;    // Number, Description, PartNumber
    std::vector<TTexts<2>> Links;    // KeyNumber, LockNumber
    // Read only for the job editor, in place of Keys and Locks.
    QString QuotedPrice;
    std::vector<TTexts<2>> JobKeys, JobLocks; // Number, Quantity
};

// A strict RFC 8259 reader of the order that keeps only what the import reads and checks the rest. Member names
// count as they are written (escapes decoded); a repeated member counts as its last occurrence. Errors carry the
// offset of the byte where the text stopped being JSON.
class TOrderReader
{
public:
    // forJob: read what the job editor takes from a stored order in place of what the import takes.
    explicit TOrderReader(const QByteArray& json, bool forJob = false)
        : FBegin(json.constData()), FEnd(FBegin + json.size()), FForJob(forJob)
    {
    }

    // False when the top-level value is not an object.
    bool Read(TOrder& order)
    {
        FPos = FBegin;
        // A leading byte order mark is allowed, and kept in the stored text.
        if (FEnd - FPos >= 3 && std::memcmp(FPos, "\xef\xbb\xbf", 3) == 0)
            FPos += 3;
        SkipSpace();
        bool isObject = false;
        if (FPos < FEnd && *FPos == '{') {
            isObject = true;
            ReadObject(
                0, [&](const char* name, qsizetype size, bool escaped) { ReadTopMember(order, name, size, escaped); });
        } else {
            SkipValue(0);
        }
        SkipSpace();
        if (FPos != FEnd)
            Fail("garbage at the end of the document");
        if (FControl >= 0)
            throw EPwError(QStringLiteral("Invalid JSON at offset %1: control character in a string").arg(FControl));
        return isObject;
    }

private:
    static constexpr int DepthLimit = 512;

    [[noreturn]] void Fail(const char* message) const
    {
        throw EPwError(QStringLiteral("Invalid JSON at offset %1: %2").arg(FPos - FBegin).arg(QLatin1String(message)));
    }

    void SkipSpace()
    {
        while (FPos < FEnd && (*FPos == ' ' || *FPos == '\t' || *FPos == '\n' || *FPos == '\r'))
            ++FPos;
    }

    void Expect(char c, const char* message)
    {
        SkipSpace();
        if (FPos >= FEnd || *FPos != c)
            Fail(message);
        ++FPos;
    }

    // The items of an object or array that starts at FPos, separated by commas, up to close; item(index) reads
    // one, starting on its first byte.
    template <typename F> void ReadItems(int depth, char close, const char* message, F&& item)
    {
        if (depth >= DepthLimit)
            Fail("too deeply nested document");
        ++FPos; // '{' or '['
        SkipSpace();
        if (FPos < FEnd && *FPos == close) {
            ++FPos;
            return;
        }
        for (qsizetype i = 0;; ++i) {
            SkipSpace();
            item(i);
            SkipSpace();
            if (FPos < FEnd && *FPos == ',') {
                ++FPos;
                continue;
            }
            Expect(close, message);
            return;
        }
    }

    // Calls member(name bytes, size, has escapes) with FPos on the member's value, which it must read.
    template <typename F> void ReadObject(int depth, F&& member)
    {
        ReadItems(depth, '}', "comma or end of object expected", [&](qsizetype) {
            if (FPos >= FEnd || *FPos != '"')
                Fail("member name expected");
            const char* name = FPos + 1;
            bool escaped = false;
            ScanString(escaped);
            const qsizetype size = FPos - 1 - name;
            Expect(':', "colon expected after a member name");
            SkipSpace();
            member(name, size, escaped);
        });
    }

    // Calls element(index) with FPos on each element, which it must read.
    template <typename F> void ReadArray(int depth, F&& element)
    {
        ReadItems(depth, ']', "comma or end of array expected", element);
    }

    // Moves FPos past a string that starts at it; escaped tells whether it holds escapes.
    void ScanString(bool& escaped)
    {
        ++FPos; // '"'
        escaped = false;
        while (FPos < FEnd) {
            const auto c = static_cast<unsigned char>(*FPos);
            if (c == '"') {
                ++FPos;
                return;
            }
            if (c == '\\') {
                escaped = true;
                ++FPos;
                if (FPos >= FEnd)
                    break;
                const char e = *FPos;
                if (e == 'u') {
                    for (int k = 1; k <= 4; ++k)
                        if (FPos + k >= FEnd || !std::isxdigit(static_cast<unsigned char>(FPos[k]))) {
                            FPos += k;
                            Fail("invalid escape sequence");
                        }
                    FPos += 5;
                    continue;
                }
                if (!std::strchr("\"\\/bfnrt", e) || e == 0)
                    Fail("invalid escape sequence");
                ++FPos;
                continue;
            }
            if (c < 0x20 && FControl < 0)
                FControl = FPos - FBegin;
            ++FPos;
        }
        Fail("unterminated string");
    }

    // The text of the string that ends just before FPos and began at begin (after its quote).
    static QString Decode(const char* begin, const char* end, bool escaped)
    {
        if (!escaped)
            return QString::fromUtf8(begin, end - begin);
        QString text;
        text.reserve(end - begin);
        const char* run = begin;
        for (const char* p = begin; p < end;) {
            if (*p != '\\') {
                ++p;
                continue;
            }
            text += QString::fromUtf8(run, p - run);
            const char e = p[1];
            if (e == 'u') {
                text += QChar(char16_t(QByteArray(p + 2, 4).toUShort(nullptr, 16)));
                p += 6;
            } else {
                static const char from[] = "\"\\/bfnrt";
                static const char to[] = "\"\\/\b\f\n\r\t";
                text += QLatin1Char(to[std::strchr(from, e) - from]);
                p += 2;
            }
            run = p;
        }
        text += QString::fromUtf8(run, end - run);
        return text;
    }

    // A string's text, a number's text as it is written (101 is "101", 1.50 is "1.50") or, for null, a null text
    // as for an absent member; false (the value checked and skipped) for any other kind.
    bool TextValue(int depth, QString& text)
    {
        text = QString();
        if (FPos < FEnd && (*FPos == '-' || (*FPos >= '0' && *FPos <= '9'))) {
            const char* begin = FPos;
            SkipNumber();
            text = QString::fromLatin1(begin, FPos - begin);
            return true;
        }
        if (FPos >= FEnd || *FPos != '"') {
            const bool isNull = FPos < FEnd && *FPos == 'n';
            SkipValue(depth);
            return isNull;
        }
        const char* begin = FPos + 1;
        bool escaped = false;
        ScanString(escaped);
        text = Decode(begin, FPos - 1, escaped);
        return true;
    }

    void SkipNumber()
    {
        const char* start = FPos;
        if (FPos < FEnd && *FPos == '-')
            ++FPos;
        const auto digits = [&] {
            const char* from = FPos;
            while (FPos < FEnd && *FPos >= '0' && *FPos <= '9')
                ++FPos;
            return FPos - from;
        };
        if (FPos < FEnd && *FPos == '0')
            ++FPos;
        else if (digits() == 0)
            Fail("illegal number");
        if (FPos < FEnd && *FPos == '.') {
            ++FPos;
            if (digits() == 0)
                Fail("illegal number");
        }
        if (FPos < FEnd && (*FPos == 'e' || *FPos == 'E')) {
            ++FPos;
            if (FPos < FEnd && (*FPos == '+' || *FPos == '-'))
                ++FPos;
            if (digits() == 0)
                Fail("illegal number");
        }
        // Beyond the range of a double (either way), as the job editor's reader of the stored text refuses it.
        bool inRange = false;
        QByteArray(start, FPos - start).toDouble(&inRange);
        if (!inRange)
            Fail("illegal number");
    }

    void SkipWord(const char* word)
    {
        const std::size_t size = std::strlen(word);
        if (std::size_t(FEnd - FPos) < size || std::memcmp(FPos, word, size) != 0)
            Fail("illegal value");
        FPos += size;
    }

    void SkipValue(int depth)
    {
        if (FPos >= FEnd)
            Fail("illegal value");
        switch (*FPos) {
        case '{':
            ReadObject(depth + 1, [&](const char*, qsizetype, bool) { SkipValue(depth + 1); });
            return;
        case '[':
            ReadArray(depth + 1, [&](qsizetype) {
                SkipSpace();
                SkipValue(depth + 1);
            });
            return;
        case '"': {
            bool escaped = false;
            ScanString(escaped);
            return;
        }
        case 't':
            SkipWord("true");
            return;
        case 'f':
            SkipWord("false");
            return;
        case 'n':
            SkipWord("null");
            return;
        default:
            if (*FPos == '-' || (*FPos >= '0' && *FPos <= '9')) {
                SkipNumber();
                return;
            }
            Fail("illegal value");
        }
    }

    // The position of the name among names, or -1.
    template <std::size_t N>
    static int NameIndex(const char* name, qsizetype size, bool escaped, const std::array<const char*, N>& names)
    {
        const QString decoded = escaped ? Decode(name, name + size, true) : QString();
        for (std::size_t i = 0; i < N; ++i) {
            const QLatin1StringView wanted(names[i]);
            if (escaped ? decoded == wanted : QLatin1StringView(name, size) == wanted)
                return int(i);
        }
        return -1;
    }

    // An object's wanted texts; false (the value checked and skipped) when the value is not an object. wrong: the
    // first wanted member (in the order of names) whose last occurrence is of a kind that has no text, or nullptr.
    template <std::size_t N>
    bool ReadTexts(int depth, const std::array<const char*, N>& names, TTexts<N>& texts, const char*& wrong)
    {
        texts = TTexts<N>();
        wrong = nullptr;
        if (FPos >= FEnd || *FPos != '{') {
            SkipValue(depth);
            return false;
        }
        std::array<bool, N> isText;
        isText.fill(true);
        ReadObject(depth, [&](const char* name, qsizetype size, bool escaped) {
            const int i = NameIndex(name, size, escaped, names);
            if (i < 0)
                SkipValue(depth + 1);
            else
                isText[std::size_t(i)] = TextValue(depth + 1, texts[std::size_t(i)]);
        });
        for (std::size_t i = 0; i < N && !wrong; ++i)
            if (!isText[i])
                wrong = names[i];
        return true;
    }

    template <std::size_t N>
    void ReadObjectArray(TMemberShape& shape, const std::array<const char*, N>& names, std::vector<TTexts<N>>& list)
    {
        shape = TMemberShape();
        shape.Present = true;
        list.clear();
        if (FPos >= FEnd || *FPos != '[') {
            SkipValue(1);
            return;
        }
        shape.RightKind = true;
        TTexts<N> texts;
        ReadArray(1, [&](qsizetype i) {
            const char* wrong = nullptr;
            if (ReadTexts(2, names, texts, wrong))
                list.push_back(std::move(texts));
            else if (shape.FirstNonObject < 0)
                shape.FirstNonObject = i;
            if (wrong && !shape.WrongText) {
                shape.WrongTextElement = i;
                shape.WrongText = wrong;
            }
        });
    }

    void ReadTopMember(TOrder& order, const char* name, qsizetype size, bool escaped)
    {
        static const std::array<const char*, 8> members = {
            "PresetId", "DefaultPartNumber", "ClientInfo", "Hardware", "Keys", "Locks", "Links", "QuotedPrice"};
        const int index = NameIndex(name, size, escaped, members);
        // A job takes the client, the price and the quantities; the other members are read as JSON and not kept.
        if (FForJob && (index == 4 || index == 5)) {
            ReadObjectArray<2>(index == 4 ? order.KeysShape : order.LocksShape, {"Number", "Quantity"},
                               index == 4 ? order.JobKeys : order.JobLocks);
            return;
        }
        if (FForJob && index != 2 && index != 7) {
            SkipValue(1);
            return;
        }
        switch (index) {
        case 0:
        case 1:
            order.TopWrong[std::size_t(index)] = !TextValue(1, order.Top[std::size_t(index)]);
            return;
        case 2:
            order.ClientShape = TMemberShape();
            order.ClientShape.Present = true;
            order.ClientShape.RightKind = ReadTexts<5>(1, {"Name", "Email", "Phone", "ContactPerson", "Notes"},
                                                       order.Client, order.ClientShape.WrongText);
            return;
        case 3:
            ReadObjectArray<2>(order.HardwareShape, {"PartNumber", "Description"}, order.Hardware);
            return;
        case 4:
            ReadObjectArray<2>(order.KeysShape, {"Number", "Description"}, order.Keys);
            return;
        case 5:
            ReadObjectArray<3>(order.LocksShape, {"Number", "Description", "PartNumber"}, order.Locks);
            return;
        case 6:
            ReadObjectArray<2>(order.LinksShape, {"KeyNumber", "LockNumber"}, order.Links);
            return;
        case 7:
            if (FForJob) {
                TextValue(1, order.QuotedPrice);
                return;
            }
            SkipValue(1);
            return;
        default:
            SkipValue(1);
        }
    }

    const char* FBegin;
    const char* FEnd;
    const char* FPos = nullptr;
    qsizetype FControl = -1; // offset of the first raw control character in a string
    bool FForJob = false;
};

// Present but of the wrong kind: the reader's type error, in the order the members are checked.
void CheckShape(const TMemberShape& shape, const char* name, bool array)
{
    if (!shape.Present)
        return;
    if (!shape.RightKind)
        throw EPwError(QStringLiteral("JSON member \"%1\" must be %2")
                           .arg(QLatin1String(name), array ? QStringLiteral("an array") : QStringLiteral("an object")));
    if (shape.FirstNonObject >= 0)
        throw EPwError(QStringLiteral("JSON member \"%1\" element %2 must be an object")
                           .arg(QLatin1String(name))
                           .arg(shape.FirstNonObject));
}

// A member that holds a text must hold a string or a number (null counts as absent); the message names where.
void CheckText(bool wrong, const char* member, const char* within = nullptr, qsizetype element = -1)
{
    if (!wrong)
        return;
    QString where;
    if (within)
        where = element >= 0 ? QStringLiteral(" of \"%1\" element %2").arg(QLatin1String(within)).arg(element)
                             : QStringLiteral(" of \"%1\"").arg(QLatin1String(within));
    throw EPwError(
        QStringLiteral("JSON member \"%1\"%2 must be a string or a number").arg(QLatin1String(member), where));
}

void CheckTexts(const TMemberShape& shape, const char* name)
{
    CheckText(shape.WrongText != nullptr, shape.WrongText, name, shape.WrongTextElement);
}

// The file's text in UTF-8, as the whole-file text reader gives it: bytes that are valid UTF-8 are that text
// already, so only other files go through the reader's conversion.
QByteArray ReadOrderText(const QString& fileName)
{
    QByteArray bytes = ReadUserFile(fileName);
    if (QUtf8StringView(bytes).isValidUtf8())
        return bytes;
    return TextOfFile(bytes).toUtf8();
}

RPreset ChoosePreset(const QString& presetText)
{
    bool ok = false;
    const qint32 id = presetText.toInt(&ok);
    RPreset preset;
    if (ok && id != 0) {
        Global->GetPreset(id, preset);
    } else {
        const APresets presets = Global->GetPresets(presetText);
        if (presets.empty())
            throw EJsonOrderRefused(QStringLiteral("Unknown Preset ID"), QStringLiteral("ImportJson.FixPreset"),
                                    {presetText});
        preset = presets.front();
    }
    if (preset.ID == 0)
        throw EJsonOrderRefused(QStringLiteral("Invalid Preset ID"), QStringLiteral("ImportJson.FixPreset"),
                                {presetText});
    return preset;
}

// Records handed to the project at a time: many rows a statement, and a progress report between them.
constexpr std::size_t ChunkSize = 1024;

// Adds the keys or locks of the order a chunk at a time (order, number and description from the element, the
// rest by fill) and gives each stored number's id.
template <typename R, std::size_t N, typename Fill, typename Add>
QHash<QString, qint64> AddInChunks(const std::vector<TTexts<N>>& elements, TImportProgress& progress, Fill&& fill,
                                   Add&& add)
{
    QHash<QString, qint64> ids;
    ids.reserve(qsizetype(elements.size()));
    std::vector<R> chunk;
    for (std::size_t first = 0; first < elements.size(); first += ChunkSize) {
        const std::size_t end = std::min(elements.size(), first + ChunkSize);
        chunk.assign(end - first, R());
        for (std::size_t i = first; i < end; ++i) {
            R& record = chunk[i - first];
            record.Order = static_cast<qint32>(i);
            record.Number = OrderNumber(elements[i][0]);
            record.Description = elements[i][1];
            fill(record, elements[i]);
            progress.Step();
        }
        add(chunk);
        for (const R& record : chunk)
            ids.insert(record.Number, record.ID);
    }
    return ids;
}

void AddRecords(TPwFile* file, const TOrder& order, TImportProgress& progress, RJsonOrderImport& result)
{
    for (const TTexts<2>& element : order.Hardware) {
        RHardware part;
        part.ID = 0;
        part.PartNumber = element[0];
        part.PartDescription = element[1];
        if (!part.PartNumber.isEmpty())
            file->AddHardware(part);
        progress.Step();
    }

    const QString& defaultPart = order.Top[1];
    if (const RHardware* part = defaultPart.isEmpty() ? nullptr : file->FindHardwareByPartNumber(defaultPart))
        file->SetDefaultHardwareId(part->ID);

    // In bulk mode the project's key and lock lists stay empty, so the links find them here; numbers are
    // unique, so these give what the project's finds would.
    const QHash<QString, qint64> keyIds = AddInChunks<RKey>(
        order.Keys, progress, [](RKey&, const TTexts<2>&) {}, [&](std::vector<RKey>& keys) { file->AddKeys(keys); });
    const QHash<QString, qint64> lockIds = AddInChunks<RLock>(
        order.Locks, progress,
        [&](RLock& lock, const TTexts<3>& element) {
            const QString& partNumber = element[2];
            const RHardware* part = partNumber.isEmpty() ? nullptr : file->FindHardwareByPartNumber(partNumber);
            lock.HardwareID = part ? part->ID : 0;
        },
        [&](std::vector<RLock>& locks) { file->AddLocks(locks); });

    std::vector<std::pair<qint64, qint64>> linkChunk;
    for (std::size_t first = 0; first < order.Links.size(); first += ChunkSize) {
        const std::size_t end = std::min(order.Links.size(), first + ChunkSize);
        linkChunk.clear();
        for (std::size_t i = first; i < end; ++i) {
            progress.Step();
            const QString keyNumber = OrderNumber(order.Links[i][0]);
            const QString lockNumber = OrderNumber(order.Links[i][1]);
            const auto linkKey = keyIds.constFind(keyNumber);
            const auto linkLock = lockIds.constFind(lockNumber);
            if (linkKey != keyIds.constEnd() && linkLock != lockIds.constEnd()) {
                linkChunk.emplace_back(*linkKey, *linkLock);
                continue;
            }
            // Still skipped, but told: a typo must not lose a door unseen.
            if (++result.SkippedLinkCount <= RJsonOrderImport::SkippedLinksListed)
                result.SkippedLinks.push_back({qsizetype(i), keyNumber, lockNumber, linkKey == keyIds.constEnd(),
                                               linkLock == lockIds.constEnd()});
        }
        file->SetKeyLocks(linkChunk);
    }
}

} // namespace

RJsonOrderImport ImportJsonOrder(const QString& fileName)
{
    // Anything else that is no regular file is refused by the reading, in the program's words.
    if (InspectUserFile(fileName).Kind == EUserFileKind::Missing)
        throw EJsonOrderRefused(QStringLiteral("JSON file not found"), QStringLiteral("ImportJson.FileMissing"));

    // Reading and parsing a large order takes a while; a first report lets the window repaint behind the progress.
    if (Global)
        Global->SetProgressPosition(Global->File(), 0);
    QByteArray json;
    try {
        json = ReadOrderText(fileName);
    } catch (const EPwError& e) {
        throw EJsonOrderRefused(e.Message(), QStringLiteral("ImportJson.FileMissing"));
    }
    TOrder order;
    try {
        if (!TOrderReader(json).Read(order))
            throw EPwError(QStringLiteral("JSON order must be an object"));
        // Check the shape of every member before anything changes.
        CheckShape(order.ClientShape, "ClientInfo", false);
        CheckShape(order.HardwareShape, "Hardware", true);
        CheckShape(order.KeysShape, "Keys", true);
        CheckShape(order.LocksShape, "Locks", true);
        CheckShape(order.LinksShape, "Links", true);
        CheckText(order.TopWrong[0], "PresetId");
        CheckText(order.TopWrong[1], "DefaultPartNumber");
        CheckTexts(order.ClientShape, "ClientInfo");
        CheckTexts(order.HardwareShape, "Hardware");
        CheckTexts(order.KeysShape, "Keys");
        CheckTexts(order.LocksShape, "Locks");
        CheckTexts(order.LinksShape, "Links");
    } catch (const EPwError& e) {
        throw EJsonOrderRefused(e.Message(), QStringLiteral("ImportJson.FixJson"));
    }

    const RPreset preset = ChoosePreset(order.Top[0]);

    TPwFile* file = Global->File();
    file->NewFile(QStringLiteral(":memory:"));
    file->SetSystemType(preset.SystemType);
    TSystemType* systemType = file->GetSystemType();
    if (!systemType)
        throw EPwError(QStringLiteral("System type \"%1\" of the preset is not available").arg(preset.SystemType));
    systemType->ApplyPreset(preset.ID);
    systemType->EnsureValidMasterKey();

    file->SetInfoUTF8(QStringLiteral("JSON"), json);

    if (order.ClientShape.Present) {
        file->SetInfo(QStringLiteral("CustomerName"), order.Client[0]);
        file->SetInfo(QStringLiteral("CustomerEmail"), order.Client[1]);
        file->SetInfo(QStringLiteral("PhoneNumber"), order.Client[2]);
        file->SetInfo(QStringLiteral("ContactPerson"), order.Client[3]);
        file->SetInfo(QStringLiteral("SystemNotes"), order.Client[4]);
    }

    // Every record of the order goes in within bulk mode: one transaction, each lookup list sorted once at the
    // end. A failure keeps what was added so far, as one record at a time would.
    TImportProgress progress(
        file, qsizetype(order.Hardware.size() + order.Keys.size() + order.Locks.size() + order.Links.size()));
    RJsonOrderImport result;
    file->SetUpdating(true);
    try {
        AddRecords(file, order, progress, result);
    } catch (...) {
        try {
            file->SetUpdating(false);
        } catch (...) {
            // The import's own error is the one to report.
        }
        throw;
    }
    file->SetUpdating(false);
    progress.Done();
    return result;
}

QStringList SkippedLinkLines(const RJsonOrderImport& import)
{
    QStringList lines;
    // A line each, also for a number that holds line breaks.
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n]+"));
    const auto quoted = [](const QString& number) {
        return QStringLiteral("\"%1\"").arg(QString(number).replace(breaks, QStringLiteral(" ")));
    };
    for (const RSkippedLink& link : import.SkippedLinks) {
        QString why;
        if (link.KeyMissing && link.LockMissing)
            why = QStringLiteral("the order has no key %1 and no lock %2")
                      .arg(quoted(link.KeyNumber), quoted(link.LockNumber));
        else if (link.KeyMissing)
            why = QStringLiteral("the order has no key %1 (lock %2)")
                      .arg(quoted(link.KeyNumber), quoted(link.LockNumber));
        else
            why = QStringLiteral("the order has no lock %1 (key %2)")
                      .arg(quoted(link.LockNumber), quoted(link.KeyNumber));
        lines << QStringLiteral("JSON member \"Links\" element %1 skipped: %2").arg(link.Index).arg(why);
    }
    const qsizetype others = import.SkippedLinkCount - qsizetype(import.SkippedLinks.size());
    if (others > 0)
        lines << (others == 1 ? QStringLiteral("1 more link skipped")
                              : QStringLiteral("%1 more links skipped").arg(others));
    return lines;
}

void WriteSkippedLinks(const RJsonOrderImport& import, std::FILE* stream)
{
    for (const QString& line : SkippedLinkLines(import)) {
        const QByteArray bytes = line.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    }
    std::fflush(stream);
}

namespace {

// A quantity's text as an integer; 0 when it is none. A number's text may be written with a fraction or an
// exponent and still be whole.
qint32 QuantityOf(const QString& text)
{
    bool ok = false;
    const int whole = text.trimmed().toInt(&ok);
    if (ok)
        return whole;
    static const QRegularExpression number(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?$"));
    if (!number.match(text).hasMatch())
        return 0;
    const double d = text.toDouble();
    return d == std::floor(d) && std::fabs(d) < 2147483647.0 ? qint32(d) : 0;
}

} // namespace

RJsonOrderForJob ReadJsonOrderForJob(const QByteArray& json)
{
    RJsonOrderForJob result;
    TOrder order;
    try {
        if (!TOrderReader(json, true).Read(order))
            return result;
    } catch (const EPwError&) {
        return result; // not an order: nothing to take over
    }
    result.HasClient = order.ClientShape.Present && order.ClientShape.RightKind;
    result.ContactPerson = order.Client[3];
    result.Email = order.Client[1];
    result.Phone = order.Client[2];
    result.Notes = order.Client[4];
    result.QuotedPrice = order.QuotedPrice;
    for (const TTexts<2>& key : order.JobKeys)
        result.Keys.push_back({OrderNumber(key[0]), QuantityOf(key[1])});
    for (const TTexts<2>& lock : order.JobLocks)
        result.Locks.push_back({OrderNumber(lock[0]), QuantityOf(lock[1])});
    return result;
}
