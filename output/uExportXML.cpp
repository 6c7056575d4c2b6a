/*
 * Writes the whole system as XML through TXmlWriter, either streamed into a device through
 * TBufferedOutput or collected as text. WriteSystem emits one Pellwick.System element with Info,
 * Hardware, Keys, Locks and Links inside it, in that order, and reports progress between the
 * parts. Both entry points share it; ExportSystemXML wraps it in the application's progress window
 * and a replacing file write.
 */
#include "output/uExportXML.h"

#include <QIODevice>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "output/uOutputFile.h"
#include "output/uXml.h"

namespace {

void WriteSystem(const TPwFile& project, TXmlWriter& w, const std::function<void(int percent)>& progress)
{
    // progress may be empty, as SystemXml passes it; the lambda keeps that check out of the
    // writing code.
    auto step = [&](int percent) {
        if (progress)
            progress(percent);
    };
    // An attribute without a value is left out.
    auto attribute = [&w](const char* name, const QString& value) {
        if (!value.isEmpty())
            w.Attribute(QLatin1String(name), value);
    };
    // Only opens the element: every use is matched by a w.EndElement() further on, and the nesting
    // depends on that pairing.
    auto element = [&w](const char* name) { w.StartElement(QLatin1String(name)); };

    element("Pellwick.System");
    element("Info");
    for (const RNameValue& row : project.GetInfoList()) {
        // A name that is no element name would make the file unreadable.
        if (!TXmlNode::IsValidName(row.Name))
            throw EPwError(QStringLiteral("Invalid Node Name"));
        // Each info row becomes an element named by the row's name, with its value as text.
        w.StartElement(row.Name);
        w.Text(row.Value);
        w.EndElement();
    }
    w.EndElement();
    step(10);

    element("Hardware");
    attribute("BlankPartCode", project.GetInfo(QStringLiteral("BlankPartCode")));
    attribute("BlankDescription", project.GetInfo(QStringLiteral("BlankDescription")));
    // Numbers are always written, since a number's text is never empty, unlike the text attributes
    // that attribute() drops.
    attribute("DefaultHardwareId", QString::number(project.GetDefaultHardwareId()));
    // Hardware comes in the order of HardwareByPartNumber, whose untyped entries are cast back to
    // RHardware.
    for (void* p : project.HardwareByPartNumber) {
        const auto* part = static_cast<const RHardware*>(p);
        element("LockHardware");
        attribute("ID", QString::number(part->ID));
        attribute("PartNumber", part->PartNumber);
        attribute("Description", part->PartDescription);
        w.EndElement();
    }
    w.EndElement();
    element("Keys");
    for (qsizetype i = 0; i < project.KeyCount(); ++i) {
        const RKey* key = project.GetKeyByOrder(i);
        element("Key");
        attribute("ID", QString::number(key->ID));
        attribute("Number", key->Number);
        attribute("Description", key->Description);
        attribute("Cuts", key->Cuts);
        w.EndElement();
    }
    w.EndElement();
    step(20);

    element("Locks");
    for (qsizetype i = 0; i < project.LockCount(); ++i) {
        const RLock* lock = project.GetLockByOrder(i);
        element("Lock");
        attribute("ID", QString::number(lock->ID));
        attribute("Number", lock->Number);
        attribute("Description", lock->Description);
        attribute("HardwareId", QString::number(lock->HardwareID));
        w.EndElement();
    }
    w.EndElement();
    step(30);

    element("Links");
    // Links refer to keys and locks by the same IDs written on the Key and Lock elements.
    for (const auto& link : project.KeyLocks) {
        element("Link");
        attribute("KeyID", QString::number(link->KeyID));
        attribute("LockID", QString::number(link->LockID));
        w.EndElement();
    }
    w.EndElement();
    // Closes Links, then the root element; 50 is the last step reported here, and ExportSystemXML
    // sets 100 once the file is written.
    w.EndElement();
    step(50);
}

} // namespace

void WriteSystemXml(const TPwFile& project, QIODevice& out, const std::function<void(int percent)>& progress)
{
    TBufferedOutput buffered(&out);
    TXmlWriter writer(buffered);
    WriteSystem(project, writer, progress);
    // Pushes the bytes still held in the buffer into out.
    buffered.Flush();
}

QString SystemXml(const TPwFile& project)
{
    TBufferedOutput buffered;
    TXmlWriter writer(buffered);
    WriteSystem(project, writer, {});
    // Without a device the buffer keeps every byte, and Take hands them over as the whole text.
    return QString::fromUtf8(buffered.Take());
}

void ExportSystemXML(const QString& fileName)
{
    // The scope object hides the progress window on every exit, an exception from the write
    // included.
    struct RProgressScope
    {
        RProgressScope() { Global->ShowProgress(Translator ? Translator->Translate(QStringLiteral("Exporting")) : QString()); }
        ~RProgressScope() { Global->HideProgress(); }
    } scope;
    Global->SetProgressPosition(nullptr, 0);
    // The writer is given the device to fill; its progress moves the bar through 10, 20, 30 and
    // 50.
    WriteFileReplacing(fileName, [](QIODevice& out) {
        WriteSystemXml(*Global->File(), out, [](int percent) { Global->SetProgressPosition(nullptr, percent); });
    });
    Global->SetProgressPosition(nullptr, 100);
}
