#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>
#include <QString>
#include <QStringList>

#include "data/uPwException.h"
#include "keying/uSystemType.h"
#include "keying/uUnlinkedOpenings.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QObject;
class QPushButton;

// One coding node: a key and its place in the master-key hierarchy.
struct RCuts
{
    RKey* Key = nullptr;
    RCuts* Parent = nullptr;
    std::vector<RCuts*> Children;
    qint32 LockCount = 0;
    qint32 FirstLink = 0;
    qint32 LastLink = -1;
    TBytes Cuts;
};
using TCutGroups = std::vector<std::vector<RCuts*>>;

// Private state of the coding, pinning and drawing code, defined where it is used.
struct TGenericInlineCodingExtra;
class TKeptShearLines;
namespace pwcoding {
struct TCodingInput;
struct TCodingRules;
enum class TCheckMode;
enum class TRemedies;
class EAllCodesUsed;
} // namespace pwcoding

// Milliseconds of processor time this process has used: what a search costs, whatever else the machine runs.
qint64 ProcessorMilliseconds();

// Ordinary pin-tumbler cylinders with an inline key. Every further type derives from this one.
class TSystemType_GenericInline : public TSystemType
{
public:
    explicit TSystemType_GenericInline(TSystemTypeHost* host);
    ~TSystemType_GenericInline() override;

    static QString ClassSystemTypeName() { return QStringLiteral("Inline_Generic"); }
    static QString ClassShortName() { return QStringLiteral("TSystemType_GenericInline.ShortName"); }
    static QString ClassLongName() { return QStringLiteral("TSystemType_GenericInline.LongName"); }
    static const TSystemTypeClassInfo ClassInfo;
    // The built-in preset (id -1001 when registered first).
    static RPreset BuiltInPreset();
    // Info row that holds the generic settings of this and every derived type.
    static QString SettingsRowName() { return QStringLiteral("TSystemType_GenericInline"); }

    // Overrides of TSystemType.
    void AfterConstruction() override;
    void BeforeDestruction() override;
    void LoadSettings() override;
    void SaveSettings() override;
    void SetReverseBitting(bool value) override;
    void SetRelaxedRules(bool value) override;
    QString SystemTypeName() const override { return ClassSystemTypeName(); }
    QString ShortName() const override { return ClassShortName(); }
    QString LongName() const override { return ClassLongName(); }
    void GenerateBittings() override;
    void UpdateSettingsEnabled() override;
    bool IsValidBittingText(const QString& text) override;
    // The type's cut symbols, one per position of a complete bitting.
    bool CanStoreBitting(const QString& text) override;
    void EnsureValidMasterKey() override;
    bool KeyOpensLock(RKey* key, RLock* lock) override;
    void UpdateLockPinning(RLock* lock, bool save) override;
    bool DrawKey(QPainter& canvas, RKey* key, QRect& rect) override;
    bool DrawLock(QPainter& canvas, RLock* lock, QRect& rect) override;
    void ApplyPreset(qint64 id) override;
    void GetPresetData(RPreset& preset) override;
    void CountKey(RJobKey* jobKey, qint32 quantity, RHardwareCounter& counter) override;
    void CountLock(RJobLock* jobLock, qint32 quantity, RHardwareCounter& counter) override;
    QWidget* GetSettingsPanel() override;
    QString DroppedMasterKey() const override { return FDroppedMasterKey; }
    QString DerivedPinning(RLock* lock) override;
    QString RecutReason(RKey* key, const QString& previousCuts) override;

    // Virtual operations introduced here, in slot order.
    virtual void FillPresetList();
    virtual void PresetsComboChange(QObject* sender);
    virtual void PresetsButtonClick(QObject* sender);
    virtual void CreateSettingsPanel(QWidget* owner);
    virtual void ReadControls(QObject* sender);
    virtual void SetCylinderOrder(const QString& text);
    virtual qint32 NextProgression(const TBytes& base, qint32 step, RCuts* node);
    virtual bool CheckTMKCuts(RCuts* node);
    virtual bool CutsFitShearLines(const TBytes& cuts, const TShearLines& shear);
    virtual bool CheckMinPinSize(const TShearLines& shear);
    virtual bool IsUnusedCuts(RCuts* node);
    virtual void DecideRotating();
    virtual TBytes InitChamberMask(RCuts* node);
    virtual bool AllocateAnotherChamber(TBytes& mask);
    virtual bool AllChambersUsed(const TBytes& mask);
    virtual void CodeChildren(RCuts* node);
    virtual bool IsValidBitting(const TBytes& cuts, bool isMaster);
    virtual TBytes TextToCuts(const QString& text);
    virtual QString CutsToText(const TBytes& cuts);
    // A random bitting that passes the rules whenever the rules allow one: drawn uniformly per chamber until one
    // passes, and when a run of draws finds none, drawn chamber by chamber among the bittings that pass.
    virtual TBytes RandomBitting(bool isMaster);
    virtual TBytes RandomCylinderOrder();
    virtual bool SetMasterKey(const QString& text);
    // A fold over the lock's keys with a bitting: EmptyShearLines, MergeShearLines for each key's cuts (and the
    // extra cuts) that are not empty, then FinishShearLines.
    virtual TShearLines GetShearLines(RLock* lock, const TBytes& extraCuts, RKey* excludeKey);
    virtual QString ShearLinesToPinning(const TShearLines& shear);
    // ShearLinesToPinning read back; false when the text is no pinning of this type.
    virtual bool PinningToShearLines(const QString& pinning, TShearLines& shear);
    virtual QString GetPinText(quint8 value, qint32 rowKind);
    virtual QStringList SplitPinning(const QString& pinning);
    virtual APinningRows GetPinningRows(RLock* lock);
    // The lock's pin chart as the drawing and the report show it: its pinning rows, each pin with its text.
    APinChart PinChart(RLock* lock);
    // Text of the pin at one position of a chart row; empty for none.
    virtual QString PinChartText(quint8 value, qint32 rowKind, std::size_t position, std::size_t positions);

    // Hooks for types whose cuts or progression reach past the pin chambers.
    // Positions of the progression odometer; a step that reaches this count means it ran out.
    virtual qint32 ProgressionPositions() const { return static_cast<qint32>(MasterCuts.size()); }
    // Number of cuts of a complete bitting (a kept bitting of another length cannot be coded around).
    virtual qint32 BittingLength() const { return NumberPins; }
    // The settings panel's layout, run whenever it or its groups change size (panel file).
    virtual void LayoutPanel(QObject* sender);
    // The steps of GetShearLines. Coding keeps every lock's fold current with them, so a type changes what
    // its locks' shear lines are only here.
    virtual TShearLines EmptyShearLines();
    virtual void MergeShearLines(TShearLines& shear, const TBytes& cuts);
    virtual void FinishShearLines(TShearLines& shear);
    // How many leading shear-line positions CutsFitShearLines opens by depth (the cut's bit in the mask); the
    // positions after them may test otherwise.
    virtual qint32 DepthTestedPositions() const { return NumberPins; }
    // Positions after those where a key fits when it has every element of the lock's mask there.
    virtual std::vector<qint32> MaskTestedPositions() const { return {}; }

    // The ways to keep a key with these cuts out of a lock by unlinking some of the lock's keys (others, with their
    // bittings), the lock then pinned from the keys left: at each position this type tests, the keys whose cuts give
    // the line there that lets the key in, by the type's own fold of a lock's lines (coding file).
    virtual pwcoding::TKeepOutWays WaysToKeepOut(const TBytes& cuts, const std::vector<pwcoding::TLockKey>& others);

    // Keys with a bitting that open locks they are not linked to, which no coding can change (coding file). The
    // refusal of a run that cannot go on, keys to be coded being on some of those locks (top: the free key that took
    // the master key's bitting, -1 for none), and the notice after a run that ended well ('' for none). Each lock is
    // judged by the lines it holds once the run is taken: those it holds now where the user kept its pinning and the
    // run leaves what its keys give it as it was, else what its keys give it.
    pwcoding::EUnlinkedKeyOpens UnlinkedOpeningsRefusal(std::vector<pwcoding::TUnlinkedOpening> openings, int top);
    QString UnlinkedOpeningsNotice(std::vector<pwcoding::TUnlinkedOpening> openings);
    // Notes, as a run begins, the locks whose pinning the user kept: what they hold and what their keys give them.
    void NoteKeptPinnings();
    // The shear lines of the pinning the lock holds in the project, which is what a key is judged by; what its keys
    // give it when the lock holds no pinning of the current settings' shape (never pinned, or pinned before a change
    // of the settings).
    TShearLines HeldShearLines(RLock* lock);

    // Setters: store, clamp, and show in the control when the panel exists.
    void SetNumberPins(qint32 value);
    void SetCutSymbols(const QString& value);
    void SetDeepestCut(qint32 value);
    void SetShallowestCut(qint32 value);
    void SetDeepestFirstCut(qint32 value);
    void SetMinCutDiff(qint32 value);
    void SetMinPinSize(qint32 value);
    void SetMaxAdjDiff(qint32 value);
    void SetMaxAlikeAdjCuts(qint32 value);
    // No rule check (backup import); SetMasterKey is the checked way.
    void AssignMasterKey(const QString& text);
    // Refuses coding with "Error_InvalidMasterKey" while the master key breaks the rules, quoting it as it was
    // typed or stored (shown order).
    void CheckMasterKey();
    // A bitting of NumberPins cuts drawn uniformly from those the generic rules accept, chamber by chamber, with
    // depths that are multiples of depthStep; empty when the rules accept none.
    TBytes DrawValidBitting(bool isMaster, qint32 depthStep = 1);
    QString GetCylinderOrder() const;
    // Installs a chamber order as ChamberRank (RankChamber made its inverse); ignored unless a permutation of
    // 0..NumberPins-1.
    void SetChamberRanks(const TBytes& ranks);

    // What the rules say of a coded system under the current settings (fit file): the keys the settings hold (the
    // master key, an interchangeable core's control key), which keys' cuts fit, and which pinned locks keep their
    // pinning (the one their keys give them, within the minimum pin size). Nothing is looked at while no key has
    // cuts.
    struct RSettingsKey
    {
        QString NamePhrase; // what the key is, as a phrase code
        QString Shown;      // as the panel shows it; '' when there is none
        bool Fits = false;
    };
    // A pinned lock and what breaks the pinning it holds (PinningFaults).
    struct RLockFit
    {
        qint64 Id = 0;
        QString Number;
        std::vector<qint64> Faults; // ascending
    };
    struct RCodedFit
    {
        bool Coded = false;
        // Keys with cuts that the next Code System codes anew (neither released nor typed by hand), by id.
        std::vector<qint64> Recoded;
        std::vector<RSettingsKey> SettingsKeys;
        std::vector<qint64> FittingKeys; // ids, ascending
        std::vector<RLockFit> Locks;     // the pinned locks, by id
    };
    RCodedFit CodedFit();
    virtual std::vector<RSettingsKey> SettingsKeys();
    // What breaks the pinning the lock holds under the current settings, as codes that stay the same from one
    // setting to the next: its stored lines when they are not a pinning of this type's shape, a position whose lines
    // are not what the settings make of the lines a key can cut there (a line too deep for the cut symbols, an
    // interchangeable core's control line or stack top elsewhere), a position with a master pin below the minimum
    // size, and a linked key the pinning shuts out (a kept lock) or a pinning that is not the one its keys give (a
    // lock that follows them). A change breaks the lock when it adds a code.
    std::vector<qint64> PinningFaults(RLock* lock);
    // What a change of the settings from before to after drops or breaks of what fitted: the question (translated;
    // '' when it keeps the coded system as it was), the keys whose new cuts it names and the locks whose pinning.
    struct RSettingsLoss
    {
        QString Question;
        std::vector<qint64> Keys;  // ascending
        std::vector<qint64> Locks; // ascending
    };
    static RSettingsLoss SettingsChangeLoss(const RCodedFit& before, const RCodedFit& after);
    // True when the text (stored order) would be taken as master key; else why not, translated.
    bool FitsAsMasterKey(const QString& text);
    QString MasterKeyRefusal(const QString& text);
    // Which of the master key's own rules (first cut, neighbours, alike cuts) these cuts of the right length
    // break, as a clause; the rules in general when it cannot tell.
    QString MasterRulesFault(const TBytes& cuts);

    // Runs a change of the panel's settings at once (panel file). When it breaks what fitted of a coded system, a
    // question naming what goes, with No as the default, follows once the event that made the change is over
    // (PwAfterEvent); until the answer the change does not reach the project, and a further change joins it (the
    // question then names what the changes break together). No puts the settings back as they were before the
    // first. What the change throws is shown after the event too.
    void ConfirmSettingsChange(const std::function<void()>& change);
    // The settings a change on the panel may touch, to put back; a type with settings of its own keeps them in
    // Numbers and Text.
    struct RSettingsMemo
    {
        qint32 NumberPins = 0, DeepestCut = 0, ShallowestCut = 0, DeepestFirstCut = 0, MinCutDiff = 0, MinPinSize = 0,
               MaxAdjDiff = 0, MaxAlikeAdjCuts = 0;
        QString CutSymbols, MasterKey, MasterKeyEntered, PresetName;
        bool ReverseBitting = false;
        TBytes ChamberRank, RankChamber;
        std::vector<qint32> Numbers;
        QString Text;
    };
    virtual void RememberSettings(RSettingsMemo& memo);
    virtual void RestoreSettings(const RSettingsMemo& memo);

    // Bitting text.
    QChar DepthToSymbol(quint8 depth) const;
    qint32 CutSymbolToDepth(QChar symbol) const;
    quint8 ChamberAtStep(qint32 step) const;
    // Number of progression positions (the cylinder-order table's length).
    qint32 ProgressionLength() const { return static_cast<qint32>(RankChamber.size()); }

    // Panel building, shared by the derived types' panels.
    QLabel* CreateLabel(QWidget* parent, const QString& name);
    QComboBox* CreateCombo(QWidget* parent, qint32 low, qint32 high, qint32 selected);
    QComboBox* CreateComboFromValues(QWidget* parent, const std::vector<qint32>& values, qint32 selected);
    QComboBox* CreateCmb(QWidget* parent, const QStringList& captions, const std::vector<qint32>& values,
                         qint32 selected);
    static qint32 GetComboValue(QComboBox* list);
    static void SelectComboValue(QComboBox* list, qint32 value);
    void FillDeepestFirstCutCombo();

    // Panel event handlers.
    void CutSymbolsChange(QObject* sender);
    // Takes the cut symbols typed into their edit once the editing ended.
    virtual void TakeTypedCutSymbols();
    void MasterKeyChange(QObject* sender);
    // The master-key edit's own handlers: a typed valid master is taken, an invalid one waits red and is refused
    // with the reason when the editing ends; Esc puts the stored one back.
    void MasterKeyTyped();
    void MasterKeyEditingDone();
    // The key a typed text (display order) stands for, in stored order: upper-cased unless only the text as typed
    // passes reads (symbols of small letters).
    QString TypedKey(const QString& shown, const std::function<bool(const QString&)>& reads);
    // TypedKey for the master key.
    QString TypedMasterKey(const QString& shown);
    // Run after a change of the master key through the panel (typed, drawn, a preset); a type whose other settings
    // hang on the master key mends them here.
    virtual void MasterKeyTaken() {}
    bool MasterKeyEscape(bool restore);
    void RandomMasterKeyClick(QObject* sender);
    void ReverseBittingClick(QObject* sender);
    void RandomCylinderOrderClick(QObject* sender);
    void CylinderOrderEditingDone(QObject* sender);

    // Coding passes and steps (coding file).
    void BuildNodes();
    void FindKeyLockRanges();
    void BuildHierarchy();
    void CodeAll();
    void StoreResults();
    TCutGroups GetCutGroups(RCuts* node);
    qint32 FindCodeForKey(RCuts* parent, RCuts* node);
    bool PassesPhantomCheck(const TBytes& cuts, RCuts* node);
    bool NextStrategy();
    void CheckAbort();
    void AbortCoding(QObject* sender);
    // Coding stops (a silent abort at its next look at the clock) once one key's search has gone on for this many
    // milliseconds of the process's processor time; negative: no bound. A search that moves on from key to key is
    // never stopped, however long the whole coding takes.
    void SetCodingStallLimit(qint64 milliseconds);
    // How far a run is, reported when the bar moves; the search's own percent (the engine's or the steps') within
    // its part of the bar.
    void CodingProgress(qint32 percent);
    void SearchProgress(qint32 percent);
    // Whether the last run was stopped so, and at which key's search (CodingExtra->Coding).
    bool CodingStalled() const { return Stalled; }
    static void CopyCuts(const TBytes& source, TBytes& dest) { dest = source; }
    // Whether the run keeps the key's bitting (released, typed by hand, or held by the caller), and the version it
    // codes the key as (a held key as typed by hand).
    bool CodingKeeps(const RKey* key) const;
    qint64 CodingVersion(const RKey* key) const;
    // The lines a lock keeps through the run whatever its keys (the pinning the caller holds); null when it follows
    // them.
    const TShearLines* HeldLinesWhileCoding(const RLock* lock) const;
    // Every write of a node's cuts and of its key's bitting text during coding goes through these two, so
    // that the kept shear lines and cut indices stay current.
    void SetNodeCuts(RCuts* node, const TBytes& cuts);
    void SetKeyText(RCuts* node, const QString& text);

    // Pin symbols (pinning file).
    static qint32 PinSymbolToValue(QChar symbol);

    // Settings.
    qint32 NumberPins = 6;
    QString CutSymbols;
    qint32 DeepestCut = -1;
    qint32 ShallowestCut = 0;
    qint32 DeepestFirstCut = 0;
    qint32 MinCutDiff = 2;
    qint32 MinPinSize = 2;
    qint32 MaxAdjDiff = 7;
    qint32 MaxAlikeAdjCuts = 2;
    QString MasterKey;
    // The text last given as master key (typed or stored), whether or not it was taken.
    QString MasterKeyEntered;
    QString PresetName;
    TBytes MasterCuts;
    TBytes ChamberRank; // chamber -> rank
    TBytes RankChamber; // rank -> chamber

    // Coding state, rebuilt by every run.
    std::vector<RCuts> Nodes;
    std::vector<RCuts*> NodesByLockCount;
    std::vector<RCuts*> NodesByCuts;
    bool VirtualTMK = false;
    RKey VirtualTMKKey;
    RCuts VirtualTMKNode;
    TBytes ChamberMask;
    qint32 NodeTotal = 0;
    qint32 NodesCoded = 0;
    bool Brute = false;
    qint32 Strategy = 0;
    bool Rotating = false;
    bool TopLevel = false;
    bool AbortRequested = false;
    qint64 LastPump = 0; // monotonic milliseconds
    quint32 AbortChecks = 0;
    qint64 StallLimit = -1;   // processor milliseconds; negative: none
    qint64 SearchesBegun = 0; // keys whose search began in this run
    qint64 SearchesSeen = -1; // SearchesBegun at the last look at the clock
    qint64 SearchSeenAt = 0;  // processor milliseconds of that look
    bool Stalled = false;
    qint32 CodingPercent = -1; // the bar's last report in this run
    // The process's processor time in milliseconds, by which a search is bounded; tests set their own.
    std::function<qint64()> ProcessorClock;
    // What ProcessorClock reads, the process's own processor time without one.
    qint64 ProcessorNow() const;
    std::shared_ptr<TGenericInlineCodingExtra> CodingExtra;
    // Fast: the phantom and uniqueness tests use each lock's kept shear lines and bitsets of the cuts;
    // Straightforward: they re-derive everything from the bitting texts for every candidate (for checking).
    pwcoding::TCheckMode CheckMode{};
    std::shared_ptr<TKeptShearLines> KeptShear;

    // Panel controls; null until the panel exists, owned by the panel.
    QGroupBox* gbPresets = nullptr;
    QComboBox* cmbPresets = nullptr;
    QPushButton* btnPresets = nullptr;
    QGroupBox* gbSettings = nullptr;
    QComboBox* cmbNumberPins = nullptr;
    QLineEdit* edtCutSymbols = nullptr;
    QComboBox* cmbDeepestFirstCut = nullptr;
    QComboBox* cmbMinCutDiff = nullptr;
    QComboBox* cmbMinPinSize = nullptr;
    QComboBox* cmbMaxAdjDiff = nullptr;
    QComboBox* cmbMaxAlikeAdjCuts = nullptr;
    QLineEdit* edtMasterKey = nullptr;
    QPushButton* btnRandomMK = nullptr;
    QCheckBox* cbxReverseBitting = nullptr;
    QLabel* lblPreset = nullptr;
    QLineEdit* edtCylinderOrder = nullptr;
    QPushButton* btnRandomCylinderOrder = nullptr;

protected:
    // The kept state of a stepwise run (coding file): built once the free keys are emptied, then kept current
    // by SetNodeCuts and SetKeyText.
    void StartKeptShear();
    bool KeepsShear() const;
    int KeptNode(const RCuts* node) const;
    // The fold of the lock's keys with a bitting but excludeNode, before FinishShearLines.
    void KeptFold(TShearLines& shear, int lock, int excludeNode);
    void RefreshKeptLock(int lock);
    // The phantom test on the kept state: the index (in LocksById) of the lock that refuses the cuts, -1 when none
    // does, with the node that the cuts let into it (-1 when the cuts open it themselves); and the lock from the
    // bitting texts.
    int RefusingKeptLock(const TBytes& cuts, int node, int* fitting);
    const RLock* RefusingLock(const TBytes& cuts, RCuts* node);
    // Whether the lock, with these lines, refuses: a master pin too short, or a coded key not linked to it fits them.
    bool LockRefuses(const RLock* lock, const TShearLines& shear);
    // What "Error_AllCodesUsed" names: the member whose search last found no code and the locks that refused it.
    void ForgetRefusals();
    void NoCodeFor(RCuts* node);
    pwcoding::EAllCodesUsed AllCodesUsedError();
    // A key that keeps its bitting and without whose lines the failed member's own locks would have taken what they
    // refused; null when no one key stands out. The member's masters are left out.
    const RKey* BlockingKey();
    // Where the user is when the codes run out: the window of a released system cannot change the master key.
    pwcoding::TRemedies Remedies();
    // Whether node b, not yet coded, meets every candidate that node a's search (from the same cuts, with the same
    // chamber mask) refused refused again, now that a holds its code: their locks are the same but for one each,
    // and those two locks have the same keys besides a and b. Refusals only grow while members are coded, so a's
    // refusals hold for b.
    bool KeptTwins(const RCuts* a, const RCuts* b);
    // Ranks count progression positions by an order text of letters (A = first); positions the text
    // does not name go first.
    void RankPositions(const QString& text, std::size_t count);
    // The bitset search, for this class only: derived types may change what opens a lock.
    bool FastPhantomSearch(std::vector<qint64>& keyIds) override;
    // Whether coding runs on the bitset engine: true for this class; a derived type answers true only when it
    // changes no coding step beyond what AddEngineRules tells the engine.
    virtual bool CodesWithEngine() const;
    // Engine rules beyond the generic settings (further shear lines, reserved bittings).
    virtual void AddEngineRules(pwcoding::TCodingRules& rules) { (void)rules; }
    // The settings, keys and links as the engine takes them.
    pwcoding::TCodingRules EngineRules();
    pwcoding::TCodingInput EngineInput(const std::vector<RKey*>& keys, const TPointers& locks);
    // Refused candidates of the steps' own run: the lowest cylinder-order rank of the positions that alone make
    // CheckTMKCuts (resp. the bitting rules) refuse them, -1 when that is not known; a type with its own
    // CheckTMKCuts answers for it.
    virtual qint32 TmkRefusalRank(RCuts* node);
    qint32 RuleRefusalRank(const TBytes& cuts);
    // The same for the phantom test's refusal that PassesPhantomCheck noted.
    qint32 PhantomRefusalRank(const TBytes& base, const TBytes& cuts);
    // Moves the node's cuts to the first candidate of the progression that differs from them at this rank or
    // above; returns what NextProgression would have for it (the positions' count when the progression ends).
    qint32 SkipFromRank(const TBytes& base, qint32 rank, RCuts* node);
    // Which control a setter shows its value in (panel file).
    enum class TControl
    {
        NumberPins,
        CutSymbols,
        DeepestFirstCut,
        MinCutDiff,
        MinPinSize,
        MaxAdjDiff,
        MaxAlikeAdjCuts,
        MasterKey,
        ReverseBitting,
        PresetName,
        CylinderOrder
    };
    void ShowInControl(TControl control);
    // The core of MasterKeyChange: take a master key as shown (display order), red edit when refused.
    void TakeMasterKeyText(const QString& shownText);
    // Reads the lists of the panel into the fields (panel file; nothing without a panel).
    void ReadControlValues();
    // Clears every control pointer once the panel is gone.
    void ForgetControls();
    // A settings change that waits for its question: the settings and what fitted before it, and whether the save
    // timer ran.
    struct RSettingsQuestion
    {
        RSettingsMemo Memo;
        RCodedFit Before;
        bool Saving = false;
    };
    std::optional<RSettingsQuestion> FSettingsQuestion;
    // Set while a change runs inside ConfirmSettingsChange, and while its question is shown.
    bool FChangingSettings = false;
    bool FAskingSettings = false;
    void TakeSettingsChange(const std::function<void()>& change);
    void AskSettingsQuestion();
    // Puts back a change whose question was never answered.
    void DropSettingsQuestion();
    // Takes a stored master key: a valid one, and also one that breaks the rules but is a bitting of this type
    // (coding refuses it until it is mended, where dropping it would lose it at the next save).
    void TakeStoredMasterKey(const QString& text);
    // Reads a settings text (name=value lines, LF or CR LF) into a list of lines.
    static QStringList SettingsLines(const QString& text);
    static QString SettingValue(const QStringList& lines, const QString& name);
    static qint32 SettingInt(const QStringList& lines, const QString& name, qint32 fallback);
    // The shared preset steps: settings in the order of ApplyPreset, then ReadControls and the name.
    void ApplyPresetSettings(const RPreset& preset);

private:
    // A stored master key that no take of LoadSettings kept.
    QString FDroppedMasterKey;
    // The held locks' lines during a run, by lock id.
    std::unordered_map<qint64, TShearLines> FHeldLockLines;
};
