#pragma once

#include <memory>
#include <vector>
#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QObject;
class TMinDatabase_Sqlite3;

// One loaded phrase.
struct RTranslate
{
    QByteArray Code; // UTF-8, compared byte-wise
    QString Text;
};

// What the translation rules see of a component; the GUI layer maps its classes onto these.
enum class TPwComponentKind
{
    Other,         // left alone
    Edit,          // edits, combo boxes, grids, list boxes: left alone
    BoundToAction, // the action supplies the texts
    Label,
    Windowed,     // forms, panels, buttons, check boxes, group boxes, tab pages...
    MenuItem,     // menu items and actions
    CommonDialog, // file and print dialogs
};

// The GUI side of component translation. data/ stays free of widget code; the GUI layer
// installs an implementation (InstallGuiTranslation).
class TPwComponentTexts
{
public:
    virtual ~TPwComponentTexts() = default;
    virtual TPwComponentKind Kind(QObject* component) const = 0;
    // The components a component owns, in creation order; for the application: its windows.
    virtual QList<QObject*> OwnedComponents(QObject* component) const = 0;
    virtual void SetCaption(QObject* component, TPwComponentKind kind, const QString& text) = 0;
    // For labels and windowed controls only called with a non-empty hint (which also turns hints on).
    virtual void SetHint(QObject* component, TPwComponentKind kind, const QString& hint) = 0;
    virtual void SetTitle(QObject* component, const QString& title) = 0;
    virtual QObject* Application() const = 0;
};

// Resolves phrase codes to the texts of the current language, read from "pwk.lng".
class TPwTranslate
{
public:
    // databasePath empty: "pwk.lng" in the program's folder.
    explicit TPwTranslate(const QString& databasePath = QString());
    ~TPwTranslate();
    TPwTranslate(const TPwTranslate&) = delete;
    TPwTranslate& operator=(const TPwTranslate&) = delete;

    // Loads a language (empty: the locale's), falling back to "en-US", then re-translates every window.
    void SetLanguage(const QString& languageCode);
    // The phrase's text; the code itself (recorded as missing) when there is no phrase.
    QString Translate(const QString& code) const;
    // The phrase's text, or '' when there is none; records nothing.
    QString TranslateOptional(const QString& code) const;
    // "code=name" lines ordered by code, joined by CR LF; read once per run.
    QString GetLanguages();
    QStringList GetLanguageCodes();
    QString DetectLanguage();

    void TranslateComponent(QObject* component);
    void TranslateApplication();
    void TranslateOne(QObject* component);
    void Clear();

    QString LanguageCode() const { return FLanguageCode; }
    QString LanguageName() const { return FLanguageName; }
    bool RightToLeft() const { return FRightToLeft; }
    QString LanguageFont() const { return FLanguageFont; }
    QString DatabasePath() const { return FDatabasePath; }
    // Codes asked for without a phrase, each once (compared without regard to case), in asking order.
    const QStringList& Missing() const { return FMissing; }

    static int ComparePhraseCodes(const RTranslate* a, const RTranslate* b);

private:
    TMinDatabase_Sqlite3* OpenDatabase();
    const RTranslate* Find(const QString& code) const;

    std::unique_ptr<TMinDatabase_Sqlite3> FDatabase;
    QString FLanguages;
    bool FLanguagesRead = false;
    std::vector<RTranslate> FPhrases;
    std::vector<void*> FIndex; // TPointers into FPhrases, sorted by ComparePhraseCodes
    QString FLanguageCode;
    QString FLanguageName;
    bool FRightToLeft = false;
    QString FLanguageFont;
    mutable QStringList FMissing;
    mutable QSet<QString> FMissingKeys;
    QString FDatabasePath;
};

// The process-wide translator; created first at start-up and freed last.
extern TPwTranslate* Translator;

// The translated phrase filled in with its arguments (the code itself without a translator).
QString TrFormat(const QString& code, const QVariantList& args = {});

// The GUI layer's component texts; null in a program without windows (components are then left alone).
void SetPwComponentTexts(TPwComponentTexts* texts);
TPwComponentTexts* PwComponentTexts();
