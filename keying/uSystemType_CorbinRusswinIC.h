#pragma once

#include "keying/uSystemType_GenericIC.h"

// Corbin Russwin interchangeable cores: the generic core with stricter control-key rules, control and driver pins
// written as offsets, and a panel reduced to what these cores vary (5 to 7 pins).
class TSystemType_CorbinRusswinIC : public TSystemType_GenericIC
{
public:
    using TSystemType_GenericIC::TSystemType_GenericIC;
    ~TSystemType_CorbinRusswinIC() override { FreeSettingsPanel(); }

    static QString ClassSystemTypeName() { return QStringLiteral("Inline_CorbinRusswinIC"); }
    static QString ClassShortName() { return QStringLiteral("TSystemType_CorbinRusswinIC.ShortName"); }
    static QString ClassLongName() { return QStringLiteral("TSystemType_CorbinRusswinIC.LongName"); }
    static const TSystemTypeClassInfo ClassInfo;

    QString SystemTypeName() const override { return ClassSystemTypeName(); }
    QString ShortName() const override { return ClassShortName(); }
    QString LongName() const override { return ClassLongName(); }
    RControlKeyBreak ControlKeyBreak(const TBytes& cuts) override;
    QString GetPinText(quint8 value, qint32 rowKind) override;
    void CreateSettingsPanel(QWidget* owner) override;
    void ReadControls(QObject* sender) override;

    void LayoutPanel(QObject* sender) override;

    QLabel* lblCorbinRusswin = nullptr;
};
