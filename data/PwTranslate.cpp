#include "data/PwTranslate.h"

#include <algorithm>
#include <cstring>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// Interim: the phrase database is read once the database layer is in.
class TMinDatabase_Sqlite3
{
};

TPwTranslate* Translator = nullptr;

namespace {

TPwComponentTexts* GComponentTexts = nullptr;

const QString KFallbackLanguage = QStringLiteral("en-US");

int CompareBytes(const QByteArray& a, const QByteArray& b)
{
    const int n = std::min(a.size(), b.size());
    const int c = n ? std::memcmp(a.constData(), b.constData(), size_t(n)) : 0;
    if (c != 0)
        return c < 0 ? -1 : 1;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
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
        const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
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

TMinDatabase_Sqlite3* TPwTranslate::OpenDatabase()
{
    return nullptr;
}

void TPwTranslate::Clear()
{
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
    if (languageCode.isEmpty())
        DetectLanguage();
}

const RTranslate* TPwTranslate::Find(const QString& code) const
{
    RTranslate key;
    key.Code = code.toUtf8();
    const auto it = std::lower_bound(FIndex.begin(), FIndex.end(), &key, [](const RTranslate* a, const RTranslate* b) {
        return ComparePhraseCodes(a, b) < 0;
    });
    return it != FIndex.end() && ComparePhraseCodes(*it, &key) == 0 ? *it : nullptr;
}

QString TPwTranslate::Translate(const QString& code) const
{
    if (const RTranslate* phrase = Find(code))
        return phrase->Text;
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

QString TPwTranslate::GetLanguages()
{
    return FLanguages;
}

QStringList TPwTranslate::GetLanguageCodes()
{
    return {};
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
    const QString part = locale.left(2);
    if (locale.size() == 5)
        locale[2] = '-';
    const QStringList codes = GetLanguageCodes();
    for (const QString& code : codes)
        if (code == locale)
            return code;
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
    case TPwComponentKind::Windowed: {
        GComponentTexts->SetCaption(component, kind, Translate(name + QStringLiteral(".Caption")));
        const QString hint = TranslateOptional(name + QStringLiteral(".Hint"));
        if (!hint.isEmpty())
            GComponentTexts->SetHint(component, kind, hint);
        break;
    }
    case TPwComponentKind::MenuItem:
        GComponentTexts->SetCaption(component, kind, Translate(name + QStringLiteral(".Caption")));
        GComponentTexts->SetHint(component, kind, TranslateOptional(name + QStringLiteral(".Hint")));
        break;
    case TPwComponentKind::CommonDialog:
        GComponentTexts->SetTitle(component, Translate(name + QStringLiteral(".Title")));
        break;
    case TPwComponentKind::Edit:
    case TPwComponentKind::BoundToAction:
    case TPwComponentKind::Other:
        break;
    }
}
