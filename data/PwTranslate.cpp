/*
 * Loads the phrases of one language from an SQLite language database and answers lookups by binary
 * search. SetLanguage clears the old state and opens the database lazily. It then reads the
 * language row and every phrase, taking the text in that language or, when that is empty, the text
 * in the fallback language. It builds a pointer index sorted by the UTF-8 bytes of the codes and
 * re-translates the application through the installed TPwComponentTexts. Translate records each
 * code without a phrase once; TranslateOptional records nothing. Component translation looks up
 * "<objectName>.Caption", ".Hint" or ".Title" for each component, after its owned components.
 */
#include "data/PwTranslate.h"

#include <algorithm>
#include <cstring>
#include <QCoreApplication>
#include <QFileInfo>

#include "data/CommonUtils.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwException.h"

TPwTranslate* Translator = nullptr;

// Without a translator the code itself is the text. PascalFormat runs only when there are
// arguments, so a text with format marks and no arguments comes back unchanged.
QString TrFormat(const QString& code, const QVariantList& args)
{
    const QString text = Translator ? Translator->Translate(code) : code;
    return args.isEmpty() ? text : PascalFormat(text, args);
}

namespace {

// Set by SetPwComponentTexts; while it is null, TranslateComponent, TranslateApplication and
// TranslateOne do nothing.
TPwComponentTexts* GComponentTexts = nullptr;

const QString KFallbackLanguage = QStringLiteral("en-US");

// Doubles every single quote and wraps the result in quotes, so O'Neil becomes 'O''Neil' inside
// the SQL text.
QString SqlLiteral(const QString& text)
{
    return '\'' + QString(text).replace('\'', QLatin1String("''")) + '\'';
}

// A null field gives a null QString, which SetLanguage treats as an empty text and so replaces
// with the fallback text.
QString FieldText(const TMinField* field)
{
    return field->IsNull ? QString() : QString::fromUtf8(field->GetAsUTF8());
}

// Compares with memcmp over the shorter length, then puts the shorter array first: "ab" sorts
// before "abc", and both sort before "b". The n check keeps empty arrays away from memcmp. The
// result is always -1, 0 or 1.
int CompareBytes(const QByteArray& a, const QByteArray& b)
{
    const int n = std::min(a.size(), b.size());
    const int c = n ? std::memcmp(a.constData(), b.constData(), size_t(n)) : 0;
    if (c != 0)
        return c < 0 ? -1 : 1;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Adapter with the untyped signature that QuickSort and BinarySearch take; both pointers must
// point at RTranslate entries.
qint32 ComparePhraseEntries(const void* a, const void* b)
{
    return TPwTranslate::ComparePhraseCodes(static_cast<const RTranslate*>(a), static_cast<const RTranslate*>(b));
}

} // namespace

void SetPwComponentTexts(TPwComponentTexts* texts)
{
    GComponentTexts = texts;
}

TPwComponentTexts* PwComponentTexts()
{
    return GComponentTexts;
}

TPwTranslate::TPwTranslate(const QString& databasePath) : FDatabasePath(databasePath)
{
    if (FDatabasePath.isEmpty()) {
        // The translator may come up before the application object that knows the program's folder.
        const QString dir = QCoreApplication::instance()
                                ? QCoreApplication::applicationDirPath()
                                : QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
        FDatabasePath = dir + QStringLiteral("/pwk.lng");
    }
}

TPwTranslate::~TPwTranslate()
{
    FDatabase.reset();
    Clear();
}

int TPwTranslate::ComparePhraseCodes(const RTranslate* a, const RTranslate* b)
{
    return CompareBytes(a->Code, b->Code);
}

// Opens the file once, and only when it exists. Without the file every call returns null and
// checks again, so SetLanguage, GetLanguages and GetLanguageCodes then quietly do nothing.
TMinDatabase_Sqlite3* TPwTranslate::OpenDatabase()
{
    if (!FDatabase && QFileInfo::exists(FDatabasePath)) {
        auto db = std::make_unique<TMinDatabase_Sqlite3>();
        db->DatabaseName = FDatabasePath;
        db->Open();
        FDatabase = std::move(db);
    }
    return FDatabase.get();
}

void TPwTranslate::Clear()
{
    // The index is emptied first because its pointers point into FPhrases. FMissing and the cached
    // language list are kept.
    FIndex.clear();
    FPhrases.clear();
    FLanguageCode.clear();
    FLanguageName.clear();
    FLanguageFont.clear();
    FRightToLeft = false;
}

void TPwTranslate::SetLanguage(const QString& languageCode)
{
    Clear();
    // An empty code takes the locale's language from DetectLanguage, which queries the same
    // database.
    const QString code = languageCode.isEmpty() ? DetectLanguage() : languageCode;
    TMinDatabase_Sqlite3* db = OpenDatabase();
    if (!db)
        return;

    // Stays 1 when the database has no en-US row.
    qint64 fallbackId = 1;
    qint64 languageId = 0;
    {
        auto q = db->CreateQuery();
        q->SetSQL(QStringLiteral("select lang_id from language where lang_code = ") + SqlLiteral(KFallbackLanguage));
        q->Open();
        if (q->Next())
            fallbackId = q->GetField(0)->GetAsInteger();
        q->Close();

        q->SetSQL(QStringLiteral("select * from language where lang_code = ") + SqlLiteral(code));
        q->Open();
        // An unknown code tries once more with en-US. The query is committed and released before
        // that call. When en-US itself is missing, that call ends here too and leaves everything
        // cleared.
        if (!q->Next()) {
            q->Close();
            q->GetTransaction()->Commit();
            q.reset();
            if (code != KFallbackLanguage)
                SetLanguage(KFallbackLanguage);
            return;
        }
        languageId = q->GetFieldByName(QStringLiteral("lang_id"))->GetAsInteger();
        // A row with lang_id 0 or below leaves the language unset, and no phrases are loaded.
        if (languageId > 0) {
            FLanguageCode = code;
            FLanguageName = FieldText(q->GetFieldByName(QStringLiteral("lang_name")));
            FRightToLeft = q->GetFieldByName(QStringLiteral("lang_direction"))->GetAsInteger() != 0;
            FLanguageFont = FieldText(q->GetFieldByName(QStringLiteral("lang_font")));
        }
        q->Close();
        q->GetTransaction()->Commit();
    }
    if (languageId <= 0)
        return;

    {
        auto q = db->CreateQuery();
        // The left outer joins keep every phrase, even one with no text in either language; t1 is
        // the chosen language and t2 is the fallback.
        q->SetSQL(QStringList{QStringLiteral("select p.phrase_code, t1.the_text, t2.the_text from phrase p"),
                              QStringLiteral("left outer join phrase_text t1 on t1.phrase_id = p.phrase_id and "
                                             "t1.lang_id = ") +
                                  QString::number(languageId),
                              QStringLiteral("left outer join phrase_text t2 on t2.phrase_id = p.phrase_id and "
                                             "t2.lang_id = ") +
                                  QString::number(fallbackId),
                              QStringLiteral("order by 1")}
                      .join(QStringLiteral("\r\n")));
        q->Open();
        while (q->Next()) {
            RTranslate phrase;
            phrase.Code = q->GetField(0)->IsNull ? QByteArray() : q->GetField(0)->GetAsUTF8();
            phrase.Text = FieldText(q->GetField(1));
            // An empty translation counts as absent, so the fallback text is used. With neither
            // text the phrase stays with an empty Text, and Find still returns it.
            if (phrase.Text.isEmpty())
                phrase.Text = FieldText(q->GetField(2));
            FPhrases.push_back(std::move(phrase));
        }
        q->Close();
        q->GetTransaction()->Commit();
    }

    // FPhrases does not grow after this, so the pointers stay valid until the next Clear.
    FIndex.reserve(FPhrases.size());
    for (RTranslate& phrase : FPhrases)
        FIndex.push_back(&phrase);
    // BinarySearch in Find relies on exactly this byte order of the UTF-8 codes.
    QuickSort(FIndex, ComparePhraseEntries);
    // Runs after a successful load. After a fallback, the recursive call has already done this.
    TranslateApplication();
}

const RTranslate* TPwTranslate::Find(const QString& code) const
{
    RTranslate key;
    // The lookup is byte-exact and so case-sensitive; a negative index from BinarySearch means no
    // phrase.
    key.Code = code.toUtf8();
    const qsizetype i = BinarySearch(FIndex, &key, ComparePhraseEntries);
    return i < 0 ? nullptr : static_cast<const RTranslate*>(FIndex[size_t(i)]);
}

QString TPwTranslate::Translate(const QString& code) const
{
    if (const RTranslate* phrase = Find(code))
        return phrase->Text;
    // Missing codes are kept once each, ignoring case: "Foo.Caption" followed by "foo.caption"
    // records only "Foo.Caption".
    const QString key = code.toLower();
    if (!FMissingKeys.contains(key)) {
        FMissingKeys.insert(key);
        FMissing.append(code);
    }
    return code;
}

QString TPwTranslate::TranslateOptional(const QString& code) const
{
    const RTranslate* phrase = Find(code);
    return phrase ? phrase->Text : QString();
}

// The list is cached only after a successful read; without a database the call returns an empty
// string and reads again next time.
QString TPwTranslate::GetLanguages()
{
    if (FLanguagesRead)
        return FLanguages;
    TMinDatabase_Sqlite3* db = OpenDatabase();
    if (!db)
        return QString();
    QStringList lines;
    auto q = db->CreateQuery();
    q->SetSQL(QStringLiteral("select lang_code, lang_name from language order by 1"));
    q->Open();
    while (q->Next())
        lines << FieldText(q->GetField(0)) + '=' + FieldText(q->GetField(1));
    q->Close();
    q->GetTransaction()->Commit();
    FLanguages = lines.join(QStringLiteral("\r\n"));
    FLanguagesRead = true;
    return FLanguages;
}

QStringList TPwTranslate::GetLanguageCodes()
{
    QStringList codes;
    TMinDatabase_Sqlite3* db = OpenDatabase();
    if (!db)
        return codes;
    auto q = db->CreateQuery();
    // The count only reserves space; both queries share one transaction, which is committed at the
    // end.
    q->SetSQL(QStringLiteral("select count(*) from language"));
    q->Open();
    if (q->Next())
        codes.reserve(q->GetField(0)->GetAsInteger());
    q->Close();
    q->SetSQL(QStringLiteral("select lang_code from language order by 1"));
    q->Open();
    while (q->Next())
        codes << FieldText(q->GetField(0));
    q->Close();
    q->GetTransaction()->Commit();
    return codes;
}

QString TPwTranslate::DetectLanguage()
{
    QString locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = qEnvironmentVariable(name);
        if (!locale.isEmpty())
            break;
    }
    // Without any locale there is no language part to match; a prefix '' would pick whatever
    // language sorts first.
    if (locale.isEmpty())
        return KFallbackLanguage;
    // The language part is the first two characters, so "de_DE.UTF-8" gives "de".
    const QString part = locale.left(2);
    // Only a five-character locale such as "de_DE" becomes "de-DE" for the exact match.
    // "de_DE.UTF-8" keeps its form and can match only by prefix.
    if (locale.size() == 5)
        locale[2] = '-';
    const QStringList codes = GetLanguageCodes();
    for (const QString& code : codes)
        if (code == locale)
            return code;
    // An English locale without an exact match skips the prefix search. It gets en-US rather than
    // whichever "en" code sorts first.
    if (part != QLatin1String("en"))
        for (const QString& code : codes)
            if (code.startsWith(part))
                return code;
    return KFallbackLanguage;
}

void TPwTranslate::TranslateComponent(QObject* component)
{
    if (!component || !GComponentTexts)
        return;
    // Owned components are translated depth first, in the order OwnedComponents gives, before
    // their owner.
    for (QObject* owned : GComponentTexts->OwnedComponents(component))
        TranslateComponent(owned);
    TranslateOne(component);
}

void TPwTranslate::TranslateApplication()
{
    if (GComponentTexts)
        TranslateComponent(GComponentTexts->Application());
}

void TPwTranslate::TranslateOne(QObject* component)
{
    if (!component || !GComponentTexts)
        return;
    const QString name = component->objectName();
    // "_" marks layout-only controls; "qt_" names Qt's own parts of composite widgets.
    if (name.isEmpty() || name.startsWith('_') || name.startsWith(QLatin1String("qt_")))
        return;
    const TPwComponentKind kind = GComponentTexts->Kind(component);
    switch (kind) {
    case TPwComponentKind::Label:
    // Caption lookups record a missing code. The hint is set only when a translation exists, as
    // the interface promises for these kinds.
    case TPwComponentKind::Windowed: {
        GComponentTexts->SetCaption(component, kind, Translate(name + QStringLiteral(".Caption")));
        const QString hint = TranslateOptional(name + QStringLiteral(".Hint"));
        if (!hint.isEmpty())
            GComponentTexts->SetHint(component, kind, hint);
        break;
    }
    case TPwComponentKind::MenuItem:
        GComponentTexts->SetCaption(component, kind, Translate(name + QStringLiteral(".Caption")));
        // Menu items always receive the hint, empty when there is none, so the hint of an earlier
        // language is replaced.
        GComponentTexts->SetHint(component, kind, TranslateOptional(name + QStringLiteral(".Hint")));
        break;
    case TPwComponentKind::CommonDialog:
        GComponentTexts->SetTitle(component, Translate(name + QStringLiteral(".Title")));
        break;
    // These kinds keep their texts as they are.
    case TPwComponentKind::Edit:
    case TPwComponentKind::BoundToAction:
    case TPwComponentKind::Other:
        break;
    }
}
