/*
 * Declares the 7x7 system type, a generic inline type with its own names, preset, settings panel
 * and key drawing. The static names and class record serve registration before any object exists.
 * The virtual name overrides return the same strings for an instance.
 */
#pragma once

#include "keying/uSystemType_GenericInline.h"

// The 7x7 dimple key: coded by the generic inline rules, with a reduced panel and a face view of the key.
class TSystemType_7x7 : public TSystemType_GenericInline
{
public:
    using TSystemType_GenericInline::TSystemType_GenericInline;
    // The panel is freed in this destructor, before the generic inline base part is destroyed.
    ~TSystemType_7x7() override { FreeSettingsPanel(); }

    static QString ClassSystemTypeName() { return QStringLiteral("Inline_7x7"); }
    static QString ClassShortName() { return QStringLiteral("TSystemType_7x7.ShortName"); }
    static QString ClassLongName() { return QStringLiteral("TSystemType_7x7.LongName"); }
    static const TSystemTypeClassInfo ClassInfo;
    static RPreset BuiltInPreset();

    QString SystemTypeName() const override { return ClassSystemTypeName(); }
    QString ShortName() const override { return ClassShortName(); }
    QString LongName() const override { return ClassLongName(); }
    void CreateSettingsPanel(QWidget* owner) override;
    void ReadControls(QObject* sender) override;
    bool DrawKey(QPainter& canvas, RKey* key, QRect& rect) override;

    void LayoutPanel(QObject* sender) override;

    // Title label made by CreateSettingsPanel; set back to null when the panel is destroyed.
    QLabel* lbl7x7 = nullptr;

protected:
    bool CodesWithEngine() const override { return true; }
    bool FastPhantomSearch(std::vector<qint64>& keyIds) override;
};
