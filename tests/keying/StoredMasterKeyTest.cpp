#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

#include "data/uPwException.h"
#include "keying/uSystemType_GenericIC.h"
#include "keying/uSystemType_GenericInline.h"
#include "output/uImportCorvane.h"
#include "tests/RealSystemTypeFixture.h"
#include "tests/ui/EnglishPhrases.h"
#include "ui/uDialogs.h"
#include "ui/uFrmPwBase.h"
#include "ui/uFrmPwMain.h"
#include "ui/uPgKeySystem.h"

// A master key the project file holds, through opening, coding, the key-system page, saving and opening again,
// for every system type.
namespace {

struct RStoredMasterCase
{
    const char* Type;
    qint64 Preset; // a built-in one, or a shipped one of the settings database
    // A bitting of the type's symbols and pin count that breaks one of the preset's rules.
    const char* BreaksRules;
    // No bitting of the type: a symbol it lacks or one cut too few.
    const char* NoBitting;
};

const RStoredMasterCase Cases[] = {
    {"Inline_Generic", -1001, "999990", "99999X"},          // first cut and alike; X is no symbol
    {"Inline_GenericIC", -1002, "9999990", "999999"},       // alike; one cut short
    {"Inline_CorbinRusswinIC", -17, "111112", "111117"},    // alike; 7 is no symbol
    {"MCH_Matrix", -1003, "1A17171", "ZZ17171"},            // MACS; ZZ is no snake
    {"Inline_7x7", -1004, "1111112", "111111"},             // alike; one cut short
    {"MCH_Condor", -1005, "1A11111ABCDE", "1A11116ABCDE"},  // alike; 6 is no dimple
    {"MotturaC28", -1006, "00000ABCDWXYZ", "0000ABCDWXYZ"}, // alike; one dimple short
};

void PrintTo(const RStoredMasterCase& c, std::ostream* os)
{
    *os << c.Type;
}

class StoredMasterKey : public pwtest::TRealSystemTypeTest, public ::testing::WithParamInterface<RStoredMasterCase>
{
protected:
    TSystemType_GenericInline* Generic() const { return pwtest::As<TSystemType_GenericInline>(Type()); }

    // A project of the case's type with a top key over two change keys, saved with this master key in its
    // settings as a backup or an older file may hold it.
    QString MakeProject(const QString& master)
    {
        const RStoredMasterCase& c = GetParam();
        File()->NewFile(QStringLiteral(":memory:"));
        File()->SetSystemType(QString::fromLatin1(c.Type));
        TSystemType_GenericInline* t = Generic();
        EXPECT_NE(t, nullptr);
        if (!t)
            return QString();
        t->ApplyPreset(c.Preset);
        t->EnsureValidMasterKey();
        EXPECT_TRUE(t->IsValidBitting(t->MasterCuts, true)) << "the preset has a master key";
        EXPECT_TRUE(t->CanStoreBitting(QString::fromLatin1(c.BreaksRules)));
        EXPECT_FALSE(t->IsValidBitting(t->TextToCuts(QString::fromLatin1(c.BreaksRules)), true));
        EXPECT_FALSE(t->CanStoreBitting(QString::fromLatin1(c.NoBitting)));
        RKey top;
        top.Number = QStringLiteral("TMK");
        const qint64 topId = File()->AddKey(top)->ID;
        for (int i = 1; i <= 2; ++i) {
            RLock lock;
            lock.Number = QStringLiteral("L%1").arg(i);
            const qint64 lockId = File()->AddLock(lock)->ID;
            RKey key;
            key.Number = QStringLiteral("K%1").arg(i);
            File()->SetKeyLock(File()->AddKey(key)->ID, lockId, true);
            File()->SetKeyLock(topId, lockId, true);
        }
        t->SaveSettings();
        SetStored(TSystemType_GenericInline::SettingsRowName(), QStringLiteral("MasterKey"), master);
        if (dynamic_cast<TSystemType_GenericIC*>(t)) {
            // A control key that is bad under that master key too, and "Last" chosen as the last control
            // chamber, which a load reads as the pin count.
            SetStored(TSystemType_GenericIC::ICSettingsRowName(), QStringLiteral("ICControlCode"), master);
            SetStored(TSystemType_GenericIC::ICSettingsRowName(), QStringLiteral("ICLastChamber"), QStringLiteral("0"));
        }
        const QString path = Home.File(QStringLiteral("%1.pwk").arg(QString::fromLatin1(c.Type)));
        File()->SaveAS(path);
        File()->CloseFile();
        return path;
    }

    void SetStored(const QString& row, const QString& name, const QString& value)
    {
        QStringList lines = File()->GetInfo(row).split('\n');
        for (QString& line : lines)
            if (line.startsWith(name + '='))
                line = name + '=' + value;
        File()->SetInfo(row, lines.join('\n'));
    }

    // Codes the open project, which must refuse; returns the message.
    QString RefusedCoding()
    {
        pwtest::TEnglishPhrases english;
        try {
            Type()->GenerateBittings();
            ADD_FAILURE() << "coded";
        } catch (const TPwException& e) {
            EXPECT_EQ(e.Code().toStdString(), "Error_InvalidMasterKey") << e.Message().toStdString();
            return e.Message();
        }
        return QString();
    }

    QString StoredMasterText() const
    {
        for (const QString& line : File()->GetInfo(TSystemType_GenericInline::SettingsRowName()).split('\n'))
            if (line.startsWith(QLatin1String("MasterKey=")))
                return line.mid(10);
        return QString();
    }
};

} // namespace

// A master key that breaks a rule but is a bitting of the type is kept on load; coding refuses it, naming it;
// neither the refusal nor the key-system page changes the project, and a save writes it back as it was.
TEST_P(StoredMasterKey, ABittingThatBreaksTheRulesIsKeptThroughCodingThePageAndSave)
{
    const QString master = QString::fromLatin1(GetParam().BreaksRules);
    const QString path = MakeProject(master);
    ASSERT_FALSE(path.isEmpty());

    File()->OpenFile(path);
    ASSERT_NE(Generic(), nullptr);
    EXPECT_EQ(Generic()->MasterKey.toStdString(), master.toStdString());
    EXPECT_FALSE(File()->GetModified());

    const QString message = RefusedCoding();
    EXPECT_TRUE(message.contains('"' + Type()->ApplyReverseBitting(master) + '"')) << message.toStdString();
    EXPECT_FALSE(File()->GetModified()) << "a refused coding changes nothing";

    {
        auto page = TfrmPwBase::Create<TpgKeySystem>();
        page->RefreshPage();
        page->show();
        QCoreApplication::processEvents();
        // What the main window does before it saves or closes.
        page->CommitPendingEdits();
        EXPECT_FALSE(File()->GetModified()) << "showing the page changes nothing";
    }
    EXPECT_EQ(Generic()->MasterKey.toStdString(), master.toStdString());

    File()->Save();
    File()->CloseFile();
    File()->OpenFile(path);
    EXPECT_EQ(StoredMasterText().toStdString(), master.toStdString());
    ASSERT_NE(Generic(), nullptr);
    EXPECT_EQ(Generic()->MasterKey.toStdString(), master.toStdString());
}

// A text that is no bitting of the type is still dropped on load; the refusal quotes what the file held.
TEST_P(StoredMasterKey, ATextThatIsNoBittingIsDroppedAndTheRefusalQuotesIt)
{
    const QString stored = QString::fromLatin1(GetParam().NoBitting);
    const QString path = MakeProject(stored);
    ASSERT_FALSE(path.isEmpty());

    File()->OpenFile(path);
    ASSERT_NE(Generic(), nullptr);
    EXPECT_TRUE(Generic()->MasterKey.isEmpty());
    EXPECT_TRUE(Generic()->MasterCuts.empty());
    const QString message = RefusedCoding();
    EXPECT_TRUE(message.contains('"' + Type()->ApplyReverseBitting(stored) + '"')) << message.toStdString();
    EXPECT_FALSE(File()->GetModified());
}

// Opening says which stored master key it could not take, as shown; one it keeps is not mentioned.
TEST_P(StoredMasterKey, OpeningSaysWhenItDropsTheStoredMasterKey)
{
    pwtest::TEnglishPhrases english;
    const auto tr = [](const char* code) { return Translator->Translate(QString::fromLatin1(code)); };
    for (const char* stored : {GetParam().NoBitting, GetParam().BreaksRules}) {
        SCOPED_TRACE(stored);
        const QString text = QString::fromLatin1(stored);
        const bool dropped = stored == GetParam().NoBitting;
        const QString path = MakeProject(text);
        ASSERT_FALSE(path.isEmpty());
        auto main = NewMainWindow();
        TPwDialogSeam::Reset();
        main->OpenProject(path);
        ASSERT_TRUE(File()->IsOpen());
        EXPECT_EQ(File()->GetDroppedMasterKey().toStdString(), dropped ? stored : "");
        const auto& boxes = TPwDialogSeam::ShownBoxes();
        if (dropped) {
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_EQ(boxes[0].Title, tr("MasterKeyDropped.Title"));
            EXPECT_EQ(boxes[0].Text.toStdString(),
                      PascalFormat(tr("MasterKeyDropped.Text"), {Type()->ApplyReverseBitting(text)}).toStdString());
            EXPECT_EQ(boxes[0].Type, mtWarning);
        } else {
            EXPECT_TRUE(boxes.isEmpty()) << boxes[0].Text.toStdString();
        }
        EXPECT_FALSE(File()->GetModified());
        main.reset();
        File()->CloseFile();
    }
}

INSTANTIATE_TEST_SUITE_P(EveryType, StoredMasterKey, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<RStoredMasterCase>& info) {
                             return std::string(info.param.Type);
                         });

namespace {

class CorvaneCoreBackup : public pwtest::TRealSystemTypeTest
{
};

} // namespace

// An interchangeable-core backup whose master key breaks its own settings keeps it through a save, an opening,
// the key-system page and a second save.
TEST_F(CorvaneCoreBackup, KeepsAMasterKeyThatBreaksItsSettings)
{
    const QString backup = Home.File(QStringLiteral("core.Corvane"));
    QFile f(backup);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("sys_class=SFICByChamber\nkey_config={\"Cuts\": 7, \"MACS\": 4, \"Symbols\": \"0123456789\"}\n"
            "perm_config={\"TMK\": \"1919191\", \"ControlKey\": \"3939393\"}\n!System\n"
            "key_id=1\nkey_number=K1\nkey_description=One\nkey_cuts=1919193\n!Key\n");
    f.close();
    ImportCorvaneBackup(backup);
    auto* core = dynamic_cast<TSystemType_GenericIC*>(Type());
    ASSERT_NE(core, nullptr);
    ASSERT_EQ(core->MasterKey.toStdString(), "1919191");
    const QString path = Home.File(QStringLiteral("core.pwk"));
    File()->SaveAS(path);
    File()->CloseFile();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        File()->OpenFile(path);
        core = dynamic_cast<TSystemType_GenericIC*>(Type());
        ASSERT_NE(core, nullptr);
        EXPECT_EQ(core->MasterKey.toStdString(), "1919191");
        EXPECT_THROW(core->GenerateBittings(), TPwException);
        auto page = TfrmPwBase::Create<TpgKeySystem>();
        page->RefreshPage();
        page->CommitPendingEdits();
        page.reset();
        EXPECT_FALSE(File()->GetModified());
        File()->Save();
        File()->CloseFile();
    }
}
