#include "output/uExportXML.h"

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "output/uXml.h"

std::unique_ptr<TXmlNode> BuildSystemXml(const TPwFile& project, const std::function<void(int percent)>& progress)
{
    auto step = [&](int percent) {
        if (progress)
            progress(percent);
    };
    auto root = std::make_unique<TXmlNode>();
    root->SetName(QStringLiteral("Pellwick.System"));
    TXmlNode* info = root->AddChild();
    info->SetName(QStringLiteral("Info"));
    for (const RNameValue& row : project.GetInfoList()) {
        TXmlNode* item = info->AddChild();
        item->SetName(row.Name);
        item->Text = row.Value;
    }
    step(10);

    TXmlNode* hardware = root->AddChild();
    hardware->SetName(QStringLiteral("Hardware"));
    hardware->SetAttribute(QStringLiteral("BlankPartCode"), project.GetInfo(QStringLiteral("BlankPartCode")));
    hardware->SetAttribute(QStringLiteral("BlankDescription"), project.GetInfo(QStringLiteral("BlankDescription")));
    hardware->SetAttribute(QStringLiteral("DefaultHardwareId"), QString::number(project.GetDefaultHardwareId()));
    for (void* p : project.HardwareByPartNumber) {
        const auto* part = static_cast<const RHardware*>(p);
        TXmlNode* node = hardware->AddChild();
        node->SetName(QStringLiteral("LockHardware"));
        node->SetAttribute(QStringLiteral("ID"), QString::number(part->ID));
        node->SetAttribute(QStringLiteral("PartNumber"), part->PartNumber);
        node->SetAttribute(QStringLiteral("Description"), part->PartDescription);
    }
    TXmlNode* keys = root->AddChild();
    keys->SetName(QStringLiteral("Keys"));
    for (qsizetype i = 0; i < project.KeyCount(); ++i) {
        const RKey* key = project.GetKeyByOrder(i);
        TXmlNode* node = keys->AddChild();
        node->SetName(QStringLiteral("Key"));
        node->SetAttribute(QStringLiteral("ID"), QString::number(key->ID));
        node->SetAttribute(QStringLiteral("Number"), key->Number);
        node->SetAttribute(QStringLiteral("Description"), key->Description);
        node->SetAttribute(QStringLiteral("Cuts"), key->Cuts);
    }
    step(20);

    TXmlNode* locks = root->AddChild();
    locks->SetName(QStringLiteral("Locks"));
    for (qsizetype i = 0; i < project.LockCount(); ++i) {
        const RLock* lock = project.GetLockByOrder(i);
        TXmlNode* node = locks->AddChild();
        node->SetName(QStringLiteral("Lock"));
        node->SetAttribute(QStringLiteral("ID"), QString::number(lock->ID));
        node->SetAttribute(QStringLiteral("Number"), lock->Number);
        node->SetAttribute(QStringLiteral("Description"), lock->Description);
        node->SetAttribute(QStringLiteral("HardwareId"), QString::number(lock->HardwareID));
    }
    step(30);

    TXmlNode* links = root->AddChild();
    links->SetName(QStringLiteral("Links"));
    for (const auto& link : project.KeyLocks) {
        TXmlNode* node = links->AddChild();
        node->SetName(QStringLiteral("Link"));
        node->SetAttribute(QStringLiteral("KeyID"), QString::number(link->KeyID));
        node->SetAttribute(QStringLiteral("LockID"), QString::number(link->LockID));
    }
    step(50);
    return root;
}

void ExportSystemXML(const QString& fileName)
{
    struct RProgressScope
    {
        RProgressScope() { Global->ShowProgress(Translator ? Translator->Translate(QStringLiteral("Exporting")) : QString()); }
        ~RProgressScope() { Global->HideProgress(); }
    } scope;
    Global->SetProgressPosition(nullptr, 0);
    auto root = BuildSystemXml(*Global->File(), [](int percent) { Global->SetProgressPosition(nullptr, percent); });
    root->SaveToFile(fileName);
    Global->SetProgressPosition(nullptr, 100);
}
