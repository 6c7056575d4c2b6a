// Builds the phrase database from the phrase sources:
//   pw_mklng <output.lng> <phrases.tsv>...
// Each source line is code<TAB>language<TAB>text; blank lines and lines starting with # are
// skipped. In the text, \n, \t and \\ stand for a line break, a tab and a backslash. The phrase
// "LanguageName" of a language gives its name in the language list.

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwException.h"

namespace {

// The language that gets lang_id 1 in Build when any source uses it; without it, ids start at the
// first language code in sorted order.
const QString KFallbackLanguage = QStringLiteral("en-US");

// One unescaped phrase text, together with the file:line where it was read, so that a later
// duplicate can name where the first definition was.
struct RSourceText
{
    QString Text;
    QString Where; // file:line, for messages
};

// code -> language -> text
using TPhraseMap = std::map<QString, std::map<QString, RSourceText>>;

// Walks left to right: a backslash followed by n, t or another backslash becomes one character and
// both are consumed; any other backslash, including one at the very end, is copied unchanged.
// Because pairs are consumed first, a double backslash followed by n gives a backslash and the
// letter n, not a line break.
QString Unescape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            const QChar n = text[i + 1];
            if (n == 'n' || n == 't' || n == '\\') {
                out += n == 'n' ? QChar('\n') : (n == 't' ? QChar('\t') : QChar('\\'));
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Uses QChar::isSpace, so any Unicode white space counts, not only blanks and tabs.
bool HasSpace(const QString& s)
{
    for (QChar c : s)
        if (c.isSpace())
            return true;
    return false;
}

// Reads one source into phrases; every problem is appended to errors.
void ReadSource(const QString& path, TPhraseMap& phrases, QStringList& errors)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        errors << QStringLiteral("%1: cannot read: %2").arg(path, file.errorString());
        return;
    }
    const QString name = QFileInfo(path).fileName();
    // Splitting on '\n' and then chopping one trailing '\r' accepts both LF and CRLF files; the
    // empty piece after a final newline is dropped by the blank-line check.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QByteArray raw = lines[n];
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = QString::fromUtf8(raw);
        const QString where = QStringLiteral("%1:%2").arg(name).arg(n + 1);
        // Only a '#' in the very first column makes a comment; a line with leading spaces before
        // '#' is parsed as a phrase.
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype tab1 = line.indexOf('\t');
        // Only the first two tabs split the line; any later tab stays in the text, so
        // "a<TAB>b<TAB>c<TAB>d" gives the text "c<TAB>d".
        const qsizetype tab2 = tab1 < 0 ? -1 : line.indexOf('\t', tab1 + 1);
        if (tab2 < 0) {
            errors << where + QStringLiteral(": expected code<TAB>language<TAB>text");
            continue;
        }
        const QString code = line.left(tab1);
        const QString language = line.mid(tab1 + 1, tab2 - tab1 - 1);
        if (code.isEmpty() || HasSpace(code)) {
            errors << where + QStringLiteral(": invalid phrase code \"%1\"").arg(code);
            continue;
        }
        if (language.isEmpty() || HasSpace(language)) {
            errors << where + QStringLiteral(": invalid language \"%1\"").arg(language);
            continue;
        }
        // The code's entry is created only after both fields passed their checks, so a rejected
        // line adds nothing to phrases.
        auto& texts = phrases[code];
        const auto found = texts.find(language);
        if (found != texts.end()) {
            errors << where + QStringLiteral(": duplicate phrase \"%1\" for %2 (first defined at %3)")
                                  .arg(code, language, found->second.Where);
            continue;
        }
        // The text is everything after the second tab and may be empty.
        texts[language] = {Unescape(line.mid(tab2 + 1)), where};
    }
}

// Collects every language used, creates the three tables, then fills them inside one transaction
// that is committed at the end.
void Build(const QString& output, const TPhraseMap& phrases)
{
    // The fallback language gets id 1; the others follow in code order.
    std::set<QString> languages;
    for (const auto& [code, texts] : phrases)
        for (const auto& [language, text] : texts)
            languages.insert(language);
    // Languages other than the fallback follow in std::set order (QString comparison): with de-DE,
    // en-US and fr-FR, en-US gets 1, de-DE 2 and fr-FR 3.
    std::vector<QString> ordered;
    if (languages.count(KFallbackLanguage))
        ordered.push_back(KFallbackLanguage);
    for (const QString& l : languages)
        if (l != KFallbackLanguage)
            ordered.push_back(l);

    // Any earlier file at this path is removed first.
    QFile::remove(output);
    TMinDatabase_Sqlite3 db;
    db.DatabaseName = output;
    db.CreateDatabase();
    db.ExecSQL(QStringLiteral("create table language (lang_id integer primary key, lang_code text not null unique, "
                              "lang_name text, lang_direction integer not null default 0, lang_font text)"));
    db.ExecSQL(QStringLiteral("create table phrase (phrase_id integer primary key, phrase_code text not null unique)"));
    db.ExecSQL(QStringLiteral("create table phrase_text (phrase_id integer not null, lang_id integer not null, "
                              "the_text text, primary key (phrase_id, lang_id))"));

    auto transaction = db.CreateTransaction();
    transaction->StartTransaction();
    std::map<QString, int> languageIds;
    {
        auto q = db.CreateQuery();
        q->SetTransaction(transaction.get());
        q->SetSQL(QStringLiteral("insert into language (lang_id, lang_code, lang_name, lang_direction, lang_font) "
                                 "values (:id, :code, :name, 0, '')"));
        q->Prepare();
        int id = 0;
        for (const QString& language : ordered) {
            // Ids match the positions in ordered, starting at 1, and languageIds keeps them for
            // the phrase_text rows below.
            languageIds[language] = ++id;
            QString displayName = language;
            // The name is that language's own LanguageName text when it has one, else the code
            // itself; every language gets direction 0 and an empty font.
            const auto p = phrases.find(QStringLiteral("LanguageName"));
            if (p != phrases.end() && p->second.count(language))
                displayName = p->second.at(language).Text;
            q->GetParamByName(QStringLiteral("id"))->SetAsInteger(id);
            q->GetParamByName(QStringLiteral("code"))->SetAsUTF8(language);
            q->GetParamByName(QStringLiteral("name"))->SetAsUTF8(displayName);
            q->Execute();
        }
    }
    {
        auto phrase = db.CreateQuery();
        phrase->SetTransaction(transaction.get());
        phrase->SetSQL(QStringLiteral("insert into phrase (phrase_id, phrase_code) values (:id, :code)"));
        phrase->Prepare();
        auto text = db.CreateQuery();
        text->SetTransaction(transaction.get());
        text->SetSQL(
            QStringLiteral("insert into phrase_text (phrase_id, lang_id, the_text) values (:id, :lang, :text)"));
        text->Prepare();
        int id = 0;
        for (const auto& [code, texts] : phrases) {
            // Phrase ids follow the sorted order of the codes, starting at 1, so the same sources
            // always give the same ids.
            phrase->GetParamByName(QStringLiteral("id"))->SetAsInteger(++id);
            phrase->GetParamByName(QStringLiteral("code"))->SetAsUTF8(code);
            phrase->Execute();
            for (const auto& [language, source] : texts) {
                text->GetParamByName(QStringLiteral("id"))->SetAsInteger(id);
                // at() finds every language here, because each language in texts was collected
                // into languages above.
                text->GetParamByName(QStringLiteral("lang"))->SetAsInteger(languageIds.at(language));
                text->GetParamByName(QStringLiteral("text"))->SetAsUTF8(source.Text);
                text->Execute();
            }
        }
    }
    transaction->Commit();
    // The transaction object is released before the database is closed.
    transaction.reset();
    db.Close();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Needs the output path and at least one source; a usage error exits with 2, any other failure
    // with 1.
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: pw_mklng <output.lng> <phrases.tsv>...\n");
        return 2;
    }
    TPhraseMap phrases;
    QStringList errors;
    // All sources are read before anything is reported, so one run lists every error of every
    // file, and no output is written while any error remains.
    for (qsizetype i = 2; i < args.size(); ++i)
        ReadSource(args[i], phrases, errors);
    if (!errors.isEmpty()) {
        for (const QString& e : errors)
            std::fprintf(stderr, "pw_mklng: %s\n", qPrintable(e));
        std::fprintf(stderr, "pw_mklng: %d error(s), %s not built\n", int(errors.size()), qPrintable(args[1]));
        return 1;
    }

    const QString output = args[1];
    // The database is built under a .tmp name and only then moved into place, so a failed build
    // leaves any existing output untouched; the partial temp file is removed on an exception.
    const QString temp = output + QStringLiteral(".tmp");
    try {
        Build(temp, phrases);
    } catch (const std::exception& e) {
        QFile::remove(temp);
        std::fprintf(stderr, "pw_mklng: %s\n", e.what());
        return 1;
    }
    // QFile::rename fails when the target exists, so the old output is removed first.
    QFile::remove(output);
    if (!QFile::rename(temp, output)) {
        std::fprintf(stderr, "pw_mklng: cannot move %s to %s\n", qPrintable(temp), qPrintable(output));
        return 1;
    }
    return 0;
}
