#pragma once

#include <utility>
#include <vector>
#include <QString>
#include <QVariantList>

#include "keying/uSystemType_GenericInline.h"

// Interchangeable cores: the generic inline rules for operating keys, and a control key that lifts the pins of a
// run of control chambers to a second shear line above the plug, so that the core can be taken out.
class TSystemType_GenericIC : public TSystemType_GenericInline
{
public:
    explicit TSystemType_GenericIC(TSystemTypeHost* host);
    // The panel goes while this part still exists: its handlers clear this part's control pointers.
    ~TSystemType_GenericIC() override { FreeSettingsPanel(); }

    static QString ClassSystemTypeName() { return QStringLiteral("Inline_GenericIC"); }
    static QString ClassShortName() { return QStringLiteral("TSystemType_GenericIC.ShortName"); }
    static QString ClassLongName() { return QStringLiteral("TSystemType_GenericIC.LongName"); }
    static const TSystemTypeClassInfo ClassInfo;
    static RPreset BuiltInPreset();
    // Info row of the core's settings, also for the derived types.
    static QString ICSettingsRowName() { return QStringLiteral("TSystemType_GenericIC"); }

    void LoadSettings() override;
    void SaveSettings() override;
    void SetReverseBitting(bool value) override;
    QString SystemTypeName() const override { return ClassSystemTypeName(); }
    QString ShortName() const override { return ClassShortName(); }
    QString LongName() const override { return ClassLongName(); }
    void GenerateBittings() override;
    void UpdateSettingsEnabled() override;
    void EnsureValidMasterKey() override;
    void ApplyPreset(qint64 id) override;
    void GetPresetData(RPreset& preset) override;
    void CountLock(RJobLock* jobLock, qint32 quantity, RHardwareCounter& counter) override;
    void CreateSettingsPanel(QWidget* owner) override;
    void ReadControls(QObject* sender) override;
    bool IsUnusedCuts(RCuts* node) override;
    void FinishShearLines(TShearLines& shear) override;
    APinningRows GetPinningRows(RLock* lock) override;
    // The control key's reason when it cannot take the core out as the lock is pinned.
    QString StoredPinningFault(RLock* lock) override;

    // The first control-key rule the cuts break, in the order they are tested; Code empty when they break none.
    struct RControlKeyBreak
    {
        QString Code;
        QVariantList Args;
        bool Broken() const { return !Code.isEmpty(); }
    };
    virtual RControlKeyBreak ControlKeyBreak(const TBytes& cuts);
    bool IsValidControlKey(const TBytes& cuts) { return !ControlKeyBreak(cuts).Broken(); }
    // A key with the control key's cuts, or with cuts that lift every control chamber as it does, takes cores out.
    bool IsValidBittingText(const QString& text) override;
    QString ReservedCutsReason(const QString& text) override;
    // What the key of these cuts takes out, as the locks hold their pinning: cores taken out and cores in all.
    std::pair<qsizetype, qsizetype> CoresTakenOut(const TBytes& cuts);
    std::vector<RSettingsKey> SettingsKeys() override;
    void RememberSettings(RSettingsMemo& memo) override;
    void RestoreSettings(const RSettingsMemo& memo) override;
    TBytes RandomControlKey();
    void RandomControlCodeClick(QObject* sender);
    // Shows the stored control key again, red while it breaks the rules; a text still being typed is not it.
    void ControlCodeChanged(QObject* sender);
    // The control-key edit's own handlers: a typed key is taken when the editing ends, a refused one is said and the
    // stored one stays; Esc puts the stored one back.
    void ControlKeyTyped();
    void ControlKeyEditingDone();
    bool ControlKeyEscape(bool restore);
    // Why the text (stored order) is no control key of this system, translated; "" when it is one. Names the rule
    // that fails, and says so when relaxed rules would take it.
    QString ControlKeyFault(const QString& text);
    // A new master key that leaves the control key unfit brings a fitting one along.
    void MasterKeyTaken() override;
    // Re-pinning cannot follow a control key that breaks the rules.
    QString PinningRefusal() override;
    // The gap list: the gaps 0 to 4 (and a stored one beside them), each shown as the height of the control line
    // above the control cut.
    void FillICGapCombo();
    QString GapCaption(qint32 gap) const;
    void LayoutICControls(QObject* sender);

    void SetICStackHeight(qint32 value);
    void SetICGap(qint32 value);
    void SetICFirstChamber(qint32 value);
    void SetICLastChamber(qint32 value);
    void SetICControlCode(const QString& text);

    // Chamber (0-based, stored order) inside the control range.
    bool IsControlChamber(qint64 chamber) const;
    // Per chamber (up to chambers) the control line and the top of the stack; zero masks outside the control
    // chambers. What GetShearLines adds to every lock.
    TShearLines ControlLines(std::size_t chambers) const;
    // ControlLines, and outside the control chambers the control key's cut: every line a core has besides those
    // of its keys, so that the control key takes every core out.
    TShearLines CoreLines(std::size_t chambers) const;
    // Per chamber the cuts that lift the stack to its control line or its top; 0 outside the control chambers.
    std::vector<quint64> LiftingCuts(std::size_t chambers) const;
    // The control key takes out a core of this pinning text: its lifted cuts meet a split of every stack.
    bool ControlKeyTakesOut(const QString& pinning) { return CutsTakeOut(ControlCuts, pinning); }
    // A key of these cuts takes out a core of this pinning text: lifted in the control chambers, they meet a split
    // of every stack.
    bool CutsTakeOut(const TBytes& cuts, const QString& pinning);

    qint32 ICStackHeight = 23;
    qint32 ICGap = 1;
    qint32 ICFirstChamber = 1;
    qint32 ICLastChamber = 0;
    QString ICControlCode;
    TBytes ControlCuts;

    // Panel controls; null until the panel exists.
    QGroupBox* gbInterchangeableCore = nullptr;
    QComboBox* cmbICStackHeight = nullptr;
    QComboBox* cmbICGap = nullptr;
    QComboBox* cmbICFirstChamber = nullptr;
    QComboBox* cmbICLastChamber = nullptr;
    QLineEdit* edtICControlCode = nullptr;
    QPushButton* btnICRandomControlCode = nullptr;

protected:
    bool CodesWithEngine() const override { return true; }
    void AddEngineRules(pwcoding::TCodingRules& rules) override;
    bool FastPhantomSearch(std::vector<qint64>& keyIds) override;
    // The keys (in the project's key order) whose cuts no key may have.
    std::vector<RKey*> KeysOfReservedCuts();
    // The sentence that names such a key and what it takes out.
    QString ReservedKeyNotice(RKey* key);
    // The first key whose cuts would take cores out with this control key; null when none.
    const RKey* KeyLiftedBy(const TBytes& control);
    // Per chamber the lines ControlLines gives with this control key.
    TShearLines ControlLinesOf(const TBytes& control, std::size_t chambers) const;
    std::vector<quint64> LiftingCutsOf(const TBytes& control, std::size_t chambers) const;
    // Rules that hold only the lifting cuts of control, over its chambers.
    pwcoding::TCodingRules LiftingRulesOf(const TBytes& control) const;
    // The control line lies above every operating line, its pins (control and driver) keep the minimum pin
    // size and the stack holds them: the part of the control-key check that keeps heights in range.
    bool ControlLineFits(const TBytes& cuts);
    // ControlKeyFault by the rules alone, whatever the keys hold.
    QString ControlKeyRulesFault(const QString& text);
    // The rules every control key keeps whatever the core: a master key to judge it by, its length, another key
    // than the master key, the master key's cuts outside the control chambers and the master key's own rules.
    RControlKeyBreak MasterKeyBreak(const TBytes& cuts);
    // The gap rule's break for a control cut: the cut and the gap together below the minimum cut difference.
    RControlKeyBreak GapBreak(quint8 cut) const;
    // The 1-based last control chamber (the last chamber when the stored value is below 3).
    qint32 LastControlChamber() const;
    void ShowControlCode();
    // ShowControlCode, red while it breaks the rules.
    void ShowStoredControlKey();
    void ForgetICControls();
    // Lays out the core group below the generic group and fits the panel (panel file).
    void ArrangeICGroup();
};
