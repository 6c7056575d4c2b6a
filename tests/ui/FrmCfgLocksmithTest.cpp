/*
 * Tests the locksmith settings dialog, the version text helpers and the about box, using the
 * shared window fixture. SetUp writes a three-language phrase database into the test home and
 * swaps the global Translator for one built from it, set to en-US, so every test sees the same
 * language list. Tests store values with Global->SetInfo before Open, because the dialog reads
 * them when it is created, then drive child controls by object name and read back settings and the
 * translator. TearDown clears the static modal runner and destroys the dialog before the base
 * fixture tears down. The about tests replace the modal loop with runners that send keys or record
 * which dialogs open.
 */
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QToolButton>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uVersionInfo.h"
#include "tests/WindowFixture.h"
#include "ui/uDialogs.h"
#include "ui/uDlgNewHardware.h"
#include "ui/uFrmAbout.h"
#include "ui/uFrmCfgLocksmith.h"
#include "ui/uFrmPwMain.h"

namespace {

// A phrase file with English, Portuguese and Brazilian Portuguese, and one phrase in each.
void WriteLanguages(const QString& path)
{
    // The database must be created before any ExecSQL, so that the tables go into a new file at
    // the given path.
    TMinDatabase_Sqlite3 db;
    db.DatabaseName = path;
    db.CreateDatabase();
    db.ExecSQL("create table language (lang_id integer, lang_code text, lang_name text, lang_direction integer, "
               "lang_font text)");
    db.ExecSQL("create table phrase (phrase_id integer, phrase_code text)");
    db.ExecSQL("create table phrase_text (phrase_id integer, lang_id integer, the_text text)");
    // pt is a prefix of pt-BR, which lets StoredLanguageIsMatchedWhole show that stored codes are
    // compared whole rather than by prefix.
    db.ExecSQL("insert into language values (1, 'en-US', 'English', 0, ''), (2, 'pt', 'Portugues', 0, ''), "
               "(3, 'pt-BR', 'Portugues (Brasil)', 0, '')");
    db.ExecSQL("insert into phrase values (1, 'btnOk.Caption')");
    // Phrase 1 has a text in each language, so switching to pt makes any btnOk caption read
    // "Aceitar".
    db.ExecSQL("insert into phrase_text values (1, 1, 'OK'), (1, 2, 'Aceitar'), (1, 3, 'Confirmar')");
    // The file is closed before TPwTranslate opens it in SetUp.
    db.Close();
}

} // namespace

class FrmCfgLocksmithTest : public pwtest::TWindowTest
{
protected:
    void SetUp() override
    {
        TWindowTest::SetUp();
        WriteLanguages(Home.File("languages.lng"));
        // The fixture's own translator is deleted and replaced, so the combo lists exactly these
        // three languages and the running language is en-US.
        delete Translator;
        Translator = new TPwTranslate(Home.File("languages.lng"));
        Translator->SetLanguage("en-US");
    }
    void TearDown() override
    {
        // The modal runner is static on TfrmPwBase, so a runner left set here would also drive the
        // windows in later tests.
        TfrmPwBase::SetModalRunner(nullptr);
        // The dialog is destroyed while the globals it uses still exist, before the base TearDown.
        Dialog.reset();
        TWindowTest::TearDown();
    }
    // A shown dialog, loaded from the settings.
    void Open()
    {
        Dialog = TfrmPwBase::Create<TfrmCfgLocksmith>();
        Dialog->show();
    }
    // Returns null when no child of that type has the name, so a renamed control makes the caller
    // dereference null.
    template <class T> T* Control(const char* name) const { return Dialog->findChild<T*>(name); }
    QString Edit(const char* name) const { return Control<QLineEdit>(name)->text(); }

    std::unique_ptr<TfrmCfgLocksmith> Dialog;
};

TEST_F(FrmCfgLocksmithTest, LoadsEverySettingAndTheRunningLanguage)
{
    const struct
    {
        const char* Setting;
        const char* Edit;
    } fields[] = {{"DefaultPath", "edtDefaultPath"}, {"CompanyName", "edtCompanyName"},
                  {"Phone", "edtPhoneNumber"},       {"SalesTaxNumber", "edtSalesTaxNumber"},
                  {"Email", "edtEmail"},             {"Url", "edtWebPageUrl"}};
    // Each setting is given "v-" plus its own name, for example Phone becomes "v-Phone", so two
    // swapped edits show up as a mismatch.
    for (const auto& f : fields)
        Global->SetInfo(f.Setting, QStringLiteral("v-") + f.Setting);
    Global->SetInfo("Locksmith.Postal", "PO Box 1\nTown");
    Global->SetInfo("Locksmith.Physical", "1 High Street");
    Open();
    for (const auto& f : fields)
        EXPECT_EQ(Edit(f.Edit), QStringLiteral("v-") + f.Setting) << f.Edit;
    EXPECT_EQ(Control<QPlainTextEdit>("memPostalAddress")->toPlainText(), "PO Box 1\nTown");
    EXPECT_EQ(Control<QPlainTextEdit>("memPhysicalAddress")->toPlainText(), "1 High Street");
    QComboBox* languages = Control<QComboBox>("cbxLanguage");
    ASSERT_EQ(languages->count(), 3);
    // Items read "code:name". Index 2 is pt-BR, the third row of the language table.
    EXPECT_EQ(languages->itemText(2), "pt-BR:Portugues (Brasil)");
    EXPECT_EQ(languages->currentText(), "en-US:English") << "no setting: the running language";
}

TEST_F(FrmCfgLocksmithTest, StoredLanguageIsMatchedWhole)
{
    // Each pass calls Open, which replaces the dialog. Storing "pt" must select pt and not pt-BR,
    // and the reverse.
    for (const char* code : {"pt", "pt-BR", "en-US"}) {
        Global->SetInfo("Language", code);
        Open();
        EXPECT_EQ(TfrmCfgLocksmith::ItemLanguageCode(Control<QComboBox>("cbxLanguage")->currentText()), code);
    }
}

TEST_F(FrmCfgLocksmithTest, OkStoresTheValuesAndEmptyRemovesTheSetting)
{
    Global->SetInfo("SalesTaxNumber", "GB123");
    Global->SetInfo("CompanyName", "Old Name");
    Open();
    Control<QLineEdit>("edtCompanyName")->setText("Keys & Co");
    // Clearing an edit that held a value must remove the setting, so it reads back as an empty
    // string.
    Control<QLineEdit>("edtSalesTaxNumber")->clear();
    Control<QPlainTextEdit>("memPhysicalAddress")->setPlainText("Unit 4\nMill Lane");
    Control<QPushButton>("btnOk")->click();
    EXPECT_EQ(Dialog->result(), int(mrOk));
    EXPECT_EQ(Global->GetInfo("CompanyName"), "Keys & Co");
    EXPECT_EQ(Global->GetInfo("SalesTaxNumber"), "");
    EXPECT_EQ(Global->GetInfo("Locksmith.Physical"), "Unit 4\nMill Lane");
    // The language combo stays on its loaded item, so nothing is stored under Language.
    EXPECT_EQ(Global->GetInfo("Language"), "") << "an untouched language keeps following the locale";
}

TEST_F(FrmCfgLocksmithTest, AbortStoresNothing)
{
    Global->SetInfo("Email", "a@b.c");
    Open();
    Control<QLineEdit>("edtEmail")->setText("changed@b.c");
    Control<QLineEdit>("edtWebPageUrl")->setText("https://example.com");
    // A language chosen before Abort must be neither stored nor applied to the translator.
    Control<QComboBox>("cbxLanguage")->setCurrentIndex(1);
    Control<QPushButton>("btnAbort")->click();
    EXPECT_EQ(Dialog->result(), int(mrAbort));
    EXPECT_EQ(Global->GetInfo("Email"), "a@b.c");
    EXPECT_EQ(Global->GetInfo("Url"), "");
    EXPECT_EQ(Global->GetInfo("Language"), "");
    EXPECT_EQ(Translator->LanguageCode(), "en-US");
}

TEST_F(FrmCfgLocksmithTest, ChosenLanguageIsStoredAndRetranslatesOpenWindows)
{
    // A second window is already open, so the test can see whether its captions change at once
    // without being reopened.
    auto other = TfrmPwBase::Create<TdlgNewHardware>();
    other->show();
    QPushButton* otherOk = other->findChild<QPushButton*>("btnOk");
    ASSERT_EQ(otherOk->text(), "OK");
    Open();
    QComboBox* languages = Control<QComboBox>("cbxLanguage");
    // findText needs the exact "code:name" text of the item.
    languages->setCurrentIndex(languages->findText("pt:Portugues"));
    Control<QPushButton>("btnOk")->click();
    EXPECT_EQ(Global->GetInfo("Language"), "pt") << "the code only";
    EXPECT_EQ(Translator->LanguageCode(), "pt");
    EXPECT_EQ(otherOk->text(), "Aceitar") << "switched at once";
}

TEST_F(FrmCfgLocksmithTest, FolderPickerFillsTheDefaultFolder)
{
    Open();
    // The next name is queued once. The first click uses it, and the second click gets no answer.
    TPwDialogSeam::SetNextFileName(Home.Path());
    Control<QToolButton>("_btnDefaultPath")->click();
    EXPECT_EQ(Edit("edtDefaultPath"), Home.Path());
    Control<QToolButton>("_btnDefaultPath")->click(); // cancelled: unchanged
    EXPECT_EQ(Edit("edtDefaultPath"), Home.Path());
}

TEST(VersionInfo, FourNumbersOrNoBuildInformation)
{
    const struct
    {
        const char* Version;
        const char* Expected;
    } cases[] = {
        {"1.0.0", "1.0.0.0"},
        {"2.3.4.5", "2.3.4.5"},
        {"7", "7.0.0.0"},
        {"", "No build information available"},
        {"1.x", "No build information available"},
        {"1.2.3.4.5", "No build information available"},
        {"70000.1", "No build information available"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileVersionFromText(c.Version), c.Expected) << c.Version;
    // PW_VERSION is the build's version macro. It must format the same way through both functions
    // and must parse.
    EXPECT_EQ(GetFileVersion(), FileVersionFromText(PW_VERSION)) << "the build's own version";
    EXPECT_NE(GetFileVersion(), "No build information available");
    EXPECT_TRUE(BuildDate().isValid());
}

class FrmAboutTest : public pwtest::TWindowTest
{
protected:
    void TearDown() override
    {
        TfrmPwBase::SetModalRunner(nullptr);
        TWindowTest::TearDown();
    }
};

TEST_F(FrmAboutTest, ShowsVersionDateAndPlatform)
{
    auto about = TfrmPwBase::Create<TfrmAbout>();
    EXPECT_EQ(about->findChild<QLabel*>("_lblVersion")->text(), GetFileVersion());
    EXPECT_EQ(about->findChild<QLabel*>("_lblBuildDate")->text(), QLocale().toString(BuildDate(), QLocale::LongFormat));
    EXPECT_EQ(about->findChild<QLabel*>("_lblBuildTarget")->text(), QSysInfo::currentCpuArchitecture() + " - Linux");
    EXPECT_TRUE(about->windowFlags() & Qt::FramelessWindowHint);
    QLabel* version = about->findChild<QLabel*>("_lblVersion");
    // The version label is 150 pixels from the top. Its centre lies within one pixel of the box's
    // centre, which allows for integer halving.
    EXPECT_EQ(version->y(), 150);
    EXPECT_LE(std::abs(version->x() + version->width() / 2 - about->width() / 2), 1);
}

TEST_F(FrmAboutTest, EnterAndEscapeCloseTheBox)
{
    for (int key : {int(Qt::Key_Escape), int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        // The runner stands in for the modal loop. It sends one key press and returns the form's
        // result, so every key must leave mrCancel.
        TfrmPwBase::SetModalRunner([key](TfrmPwBase& form) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QCoreApplication::sendEvent(&form, &press);
            return form.result();
        });
        EXPECT_EQ(TfrmPwBase::ExecuteModal<TfrmAbout>(), int(mrCancel)) << key;
    }
}

TEST_F(FrmAboutTest, MainWindowOpensBothDialogs)
{
    auto main = NewMainWindow();
    QStringList shown;
    // The runner records each form's class name and cancels it, so triggering the actions opens
    // both dialogs without blocking.
    TfrmPwBase::SetModalRunner([&shown](TfrmPwBase& form) {
        shown << form.metaObject()->className();
        return int(mrCancel);
    });
    for (const char* name : {"actSetupLocksmith", "actHelpAbout"}) {
        ASSERT_TRUE(main->Action(name)->isEnabled()) << name;
        main->Action(name)->trigger();
    }
    EXPECT_EQ(shown, QStringList({"TfrmCfgLocksmith", "TfrmAbout"}));
    // Neither action may show a message box on the way.
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
}
