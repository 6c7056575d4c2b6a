#include "output/uImportJson.h"

#include <algorithm>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUtf8StringView>

#include "data/PwTypes.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "output/uImportKeys.h"

namespace {

// A member of another JSON type where text is expected counts as absent.
QString Text(const QJsonObject& object, const QString& name)
{
    const QJsonValue v = object.value(name);
    return v.isString() ? v.toString() : QString();
}

// Absent: empty object; present but not an object: the reader's type error.
QJsonObject ObjectMember(const QJsonObject& object, const QString& name)
{
    const QJsonValue v = object.value(name);
    if (v.isUndefined())
        return {};
    if (!v.isObject())
        throw EPwError(QStringLiteral("JSON member \"%1\" must be an object").arg(name));
    return v.toObject();
}

// Absent: no elements; every element must be an object.
QList<QJsonObject> ArrayMember(const QJsonObject& object, const QString& name)
{
    QList<QJsonObject> result;
    const QJsonValue v = object.value(name);
    if (v.isUndefined())
        return result;
    if (!v.isArray())
        throw EPwError(QStringLiteral("JSON member \"%1\" must be an array").arg(name));
    const QJsonArray array = v.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array.at(i).isObject())
            throw EPwError(QStringLiteral("JSON member \"%1\" element %2 must be an object").arg(name).arg(i));
        result.append(array.at(i).toObject());
    }
    return result;
}

// Offset of the first raw control character (U+0000..U+001F) inside a string of the JSON text, or -1. RFC 8259
// wants those escaped; the Qt reader takes them as they are.
qsizetype RawControlCharacterInString(const QByteArray& json)
{
    bool inString = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const auto c = static_cast<unsigned char>(json[i]);
        if (!inString) {
            inString = c == '"';
        } else if (c == '\\') {
            ++i;
        } else if (c == '"') {
            inString = false;
        } else if (c < 0x20) {
            return i;
        }
    }
    return -1;
}

// The file's text in UTF-8, as the whole-file text reader gives it: bytes that are valid UTF-8 are that text
// already, so only other files go through the reader's conversion.
QByteArray ReadOrderText(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EPwError(QStringLiteral("Failed to open file"));
    QByteArray bytes = file.readAll();
    if (QUtf8StringView(bytes).isValidUtf8())
        return bytes;
    return ReadTextFile(fileName).toUtf8();
}

RPreset ChoosePreset(const QJsonObject& order)
{
    const QString presetText = Text(order, QStringLiteral("PresetId"));
    bool ok = false;
    const qint32 id = presetText.toInt(&ok);
    RPreset preset;
    if (ok && id != 0) {
        Global->GetPreset(id, preset);
    } else {
        const APresets presets = Global->GetPresets(presetText);
        if (presets.empty())
            throw EPwError(QStringLiteral("Unknown Preset ID"));
        preset = presets.front();
    }
    if (preset.ID == 0)
        throw EPwError(QStringLiteral("Invalid Preset ID"));
    return preset;
}

// Records handed to the project at a time: many rows a statement, and a progress report between them.
constexpr qsizetype ChunkSize = 1024;

void AddRecords(TPwFile* file, const QJsonObject& order, const QList<QJsonObject>& hardware,
                const QList<QJsonObject>& keys, const QList<QJsonObject>& locks, const QList<QJsonObject>& links,
                TImportProgress& progress)
{
    for (const QJsonObject& element : hardware) {
        RHardware part;
        part.ID = 0;
        part.PartNumber = Text(element, QStringLiteral("PartNumber"));
        part.PartDescription = Text(element, QStringLiteral("Description"));
        if (!part.PartNumber.isEmpty())
            file->AddHardware(part);
        progress.Step();
    }

    const QString defaultPart = Text(order, QStringLiteral("DefaultPartNumber"));
    if (const RHardware* part = defaultPart.isEmpty() ? nullptr : file->FindHardwareByPartNumber(defaultPart))
        file->SetDefaultHardwareId(part->ID);

    // In bulk mode the project's key and lock lists stay empty, so the links find them here; numbers are
    // unique, so these give what the project's finds would.
    QHash<QString, qint64> keyIds;
    keyIds.reserve(keys.size());
    std::vector<RKey> keyChunk;
    for (qsizetype first = 0; first < keys.size(); first += ChunkSize) {
        const qsizetype end = std::min(keys.size(), first + ChunkSize);
        keyChunk.assign(std::size_t(end - first), RKey());
        for (qsizetype i = first; i < end; ++i) {
            RKey& key = keyChunk[std::size_t(i - first)];
            key.Order = static_cast<qint32>(i);
            key.Number = Text(keys[i], QStringLiteral("Number"));
            key.Description = Text(keys[i], QStringLiteral("Description"));
            progress.Step();
        }
        file->AddKeys(keyChunk);
        for (const RKey& key : keyChunk)
            keyIds.insert(key.Number, key.ID);
    }

    QHash<QString, qint64> lockIds;
    lockIds.reserve(locks.size());
    std::vector<RLock> lockChunk;
    for (qsizetype first = 0; first < locks.size(); first += ChunkSize) {
        const qsizetype end = std::min(locks.size(), first + ChunkSize);
        lockChunk.assign(std::size_t(end - first), RLock());
        for (qsizetype i = first; i < end; ++i) {
            RLock& lock = lockChunk[std::size_t(i - first)];
            lock.Order = static_cast<qint32>(i);
            lock.Number = Text(locks[i], QStringLiteral("Number"));
            lock.Description = Text(locks[i], QStringLiteral("Description"));
            const QString partNumber = Text(locks[i], QStringLiteral("PartNumber"));
            const RHardware* part = partNumber.isEmpty() ? nullptr : file->FindHardwareByPartNumber(partNumber);
            lock.HardwareID = part ? part->ID : 0;
            progress.Step();
        }
        file->AddLocks(lockChunk);
        for (const RLock& lock : lockChunk)
            lockIds.insert(lock.Number, lock.ID);
    }

    std::vector<std::pair<qint64, qint64>> linkChunk;
    for (qsizetype first = 0; first < links.size(); first += ChunkSize) {
        const qsizetype end = std::min(links.size(), first + ChunkSize);
        linkChunk.clear();
        for (qsizetype i = first; i < end; ++i) {
            progress.Step();
            const auto linkKey = keyIds.constFind(Text(links[i], QStringLiteral("KeyNumber")));
            if (linkKey == keyIds.constEnd())
                continue;
            const auto linkLock = lockIds.constFind(Text(links[i], QStringLiteral("LockNumber")));
            if (linkLock == lockIds.constEnd())
                continue;
            linkChunk.emplace_back(*linkKey, *linkLock);
        }
        file->SetKeyLocks(linkChunk);
    }
}

} // namespace

void ImportJsonOrder(const QString& fileName)
{
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        throw EPwError(QStringLiteral("JSON file not found"));

    // Reading and parsing a large order takes a while; a first report lets the window repaint behind the progress.
    if (Global)
        Global->SetProgressPosition(Global->File(), 0);
    const QByteArray json = ReadOrderText(fileName);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw EPwError(
            QStringLiteral("Invalid JSON at offset %1: %2").arg(parseError.offset).arg(parseError.errorString()));
    if (const qsizetype offset = RawControlCharacterInString(json); offset >= 0)
        throw EPwError(QStringLiteral("Invalid JSON at offset %1: control character in a string").arg(offset));
    if (!document.isObject())
        throw EPwError(QStringLiteral("JSON order must be an object"));
    const QJsonObject order = document.object();

    // Check the shape of every member before anything changes.
    const QJsonObject client = ObjectMember(order, QStringLiteral("ClientInfo"));
    const bool hasClient = order.contains(QStringLiteral("ClientInfo"));
    const QList<QJsonObject> hardware = ArrayMember(order, QStringLiteral("Hardware"));
    const QList<QJsonObject> keys = ArrayMember(order, QStringLiteral("Keys"));
    const QList<QJsonObject> locks = ArrayMember(order, QStringLiteral("Locks"));
    const QList<QJsonObject> links = ArrayMember(order, QStringLiteral("Links"));

    const RPreset preset = ChoosePreset(order);

    TPwFile* file = Global->File();
    file->NewFile(QStringLiteral(":memory:"));
    file->SetSystemType(preset.SystemType);
    TSystemType* systemType = file->GetSystemType();
    if (!systemType)
        throw EPwError(QStringLiteral("System type \"%1\" of the preset is not available").arg(preset.SystemType));
    systemType->ApplyPreset(preset.ID);
    systemType->EnsureValidMasterKey();

    file->SetInfoUTF8(QStringLiteral("JSON"), json);

    if (hasClient) {
        file->SetInfo(QStringLiteral("CustomerName"), Text(client, QStringLiteral("Name")));
        file->SetInfo(QStringLiteral("CustomerEmail"), Text(client, QStringLiteral("Email")));
        file->SetInfo(QStringLiteral("PhoneNumber"), Text(client, QStringLiteral("Phone")));
        file->SetInfo(QStringLiteral("ContactPerson"), Text(client, QStringLiteral("ContactPerson")));
        file->SetInfo(QStringLiteral("SystemNotes"), Text(client, QStringLiteral("Notes")));
    }

    // Every record of the order goes in within bulk mode: one transaction, each lookup list sorted once at the
    // end. A failure keeps what was added so far, as one record at a time would.
    TImportProgress progress(file, hardware.size() + keys.size() + locks.size() + links.size());
    file->SetUpdating(true);
    try {
        AddRecords(file, order, hardware, keys, locks, links, progress);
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
}
