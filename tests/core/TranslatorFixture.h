/*
 * Builds a phrase database on disk for translator tests. It creates the language, phrase and
 * phrase_text tables and inserts a fixed set of languages. It then gives each distinct phrase code
 * one phrase row and each input row one phrase_text row.
 */
#pragma once

#include <QString>
#include <QStringList>

#include "data/uMinDatabase_Sqlite3.h"

namespace pwtest {

struct RPhraseRow
{
    // Codes may repeat across rows, and rows with the same code share one phrase id.
    const char* Code;
    int LangId;
    const char* Text; // nullptr: a null text
};

// Writes a small phrase database: en-US (1), de-DE (2), de-AT (3), ar-SA (4, right-to-left),
// xx-XX (0, an unusable id) and the phrases given.
inline void WritePhraseDatabase(const QString& path, const std::vector<RPhraseRow>& rows)
{
    TMinDatabase_Sqlite3 db;
    db.DatabaseName = path;
    db.CreateDatabase();
    db.ExecSQL("create table language (lang_id integer, lang_code text, lang_name text, lang_direction integer, "
               "lang_font text)");
    db.ExecSQL("create table phrase (phrase_id integer, phrase_code text)");
    db.ExecSQL("create table phrase_text (phrase_id integer, lang_id integer, the_text text)");
    db.ExecSQL("insert into language values (1, 'en-US', 'English', 0, ''), (2, 'de-DE', 'Deutsch', 0, ''), "
               "(3, 'de-AT', 'Deutsch (Österreich)', 0, ''), (4, 'ar-SA', 'Arabic', 1, 'Noto Naskh'), "
               "(0, 'xx-XX', 'Unusable', 0, '')");
    QStringList codes;
    for (const RPhraseRow& r : rows) {
        const QString code = QString::fromUtf8(r.Code);
        // Phrase ids count from 1 in first-seen order. For codes A, B, A, the third row reuses A's
        // id, which is indexOf 0 plus 1.
        if (!codes.contains(code)) {
            codes << code;
            auto q = db.CreateQuery();
            q->SetSQL("insert into phrase values (:id, :code)");
            q->Prepare();
            q->GetParamByName("id")->SetAsInteger(int(codes.size()));
            q->GetParamByName("code")->SetAsUTF8(code);
            q->Execute();
            // Each insert is committed at once through the query's transaction.
            q->GetTransaction()->Commit();
        }
        auto q = db.CreateQuery();
        q->SetSQL("insert into phrase_text values (:id, :lang, :text)");
        q->Prepare();
        q->GetParamByName("id")->SetAsInteger(int(codes.indexOf(code) + 1));
        q->GetParamByName("lang")->SetAsInteger(r.LangId);
        // A nullptr text stores SQL NULL, not an empty string.
        if (r.Text)
            q->GetParamByName("text")->SetAsUTF8(QString::fromUtf8(r.Text));
        else
            q->GetParamByName("text")->SetNull();
        q->Execute();
        q->GetTransaction()->Commit();
    }
    db.Close();
}

} // namespace pwtest
