/*
 * Builds each program window in turn with a translator loaded from the built phrase database and
 * set to en-US, shows and translates it, then expects the translator to report no missing phrases.
 * KWindows lists the windows, and the parameterized fixture gives every test its own translator, a
 * temporary HOME and a fresh global object, undoing all three afterwards. A second test checks
 * that the database names English and that an error box shown through the GUI layer gets its title
 * with no phrase missing.
 */
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <QFileInfo>
#include <QWidget>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "tests/TestUtil.h"
#include "jobs/uDlgCreateRelease.h"
#include "jobs/uFrmRelease.h"
#include "jobs/uPgReleases.h"
#include "keying/uProjectWizard.h"
#include "keying/uWizard_2LevelDialog.h"
#include "keying/uWizard_SimpleDialog.h"
#include "keying/uWizard_TreeDialog.h"
#include "ui/uDialogs.h"
#include "ui/uDlgEnterNumber.h"
#include "ui/uFrmExportCSV.h"
#include "ui/uFrmImportCSV.h"
#include "ui/uFrmImportCSVLocks.h"
#include "ui/uFrmImportCorvane.h"
#include "ui/uFrmPresets.h"
#include "ui/uFrmRecreateAs.h"
#include "ui/uFrmPrint.h"
#include "ui/uDlgNewHardware.h"
#include "ui/uFrmAbout.h"
#include "ui/uFrmCfgLocksmith.h"
#include "ui/uFrmSelectHardware_MCH_Matrix.h"
#include "ui/uFrmCheckUpdates.h"
#include "ui/uFrmProject.h"
#include "ui/uFrmPwBase.h"
#include "ui/uFrmPwMain.h"
#include "ui/uFrmSelectWizard.h"
#include "ui/uPgKeys.h"
#include "ui/uPgLocks.h"
#include "ui/uGuiLayer.h"
#include "ui/uPgKeyMatrix.h"
#include "ui/uPgHardware.h"
#include "ui/uPgKeySystem.h"
#include "jobs/uFrmJob.h"
#include "jobs/uFrmLookup.h"
#include "jobs/uPgJobs.h"

namespace {

// Pairs the name used for the test with a factory that hands back an owned window.
struct RWindow
{
    const char* Name;
    std::function<std::unique_ptr<QWidget>()> Create;
};

// Makes an entry for a window built by TfrmPwBase::Create<T>; windows that need a step before
// creation use hand-written lambdas instead.
template <class T> RWindow Form(const char* name)
{
    return {name, [] { return std::unique_ptr<QWidget>(TfrmPwBase::Create<T>()); }};
}

// Every window of the program. A new window adds one line here; its phrases then have to be in
// data/phrases/*.tsv for this test to pass.
const RWindow KWindows[] = {
    Form<TfrmPwBase>("TfrmPwBase"),
    {"TfrmPwMain", [] { return std::unique_ptr<QWidget>(std::make_unique<TfrmPwMain>()); }},
    Form<TfrmProject>("TfrmProject"),
    Form<TdlgEnterNumber>("TdlgEnterNumber"),
    Form<TfrmExportCSV>("TfrmExportCSV"),
    Form<TfrmPresets>("TfrmPresets"),
    Form<TfrmRecreateAs>("TfrmRecreateAs"),
    Form<TpgKeyMatrix>("TpgKeyMatrix"),
    {"TfrmSelectWizard",
     [] {
         // Each wizard entry registers the project wizards before creating its window.
         RegisterProjectWizards();
         return std::unique_ptr<QWidget>(TfrmPwBase::Create<TfrmSelectWizard>());
     }},
    {"TfrmWizard_Simple",
     [] {
         RegisterProjectWizards();
         return std::unique_ptr<QWidget>(TfrmPwBase::Create<TfrmWizard_Simple>());
     }},
    {"TfrmWizard_2Level",
     [] {
         RegisterProjectWizards();
         return std::unique_ptr<QWidget>(TfrmPwBase::Create<TfrmWizard_2Level>());
     }},
    {"TfrmWizard_Tree",
     [] {
         RegisterProjectWizards();
         return std::unique_ptr<QWidget>(TfrmPwBase::Create<TfrmWizard_Tree>());
     }},
    Form<TfrmPrint>("TfrmPrint"),
    Form<TfrmCheckUpdates>("TfrmCheckUpdates"),
    Form<TfrmJob>("TfrmJob"),
    Form<TfrmLookup>("TfrmLookup"),
    Form<TpgJobs>("TpgJobs"),
    Form<TpgKeys>("TpgKeys"),
    Form<TpgLocks>("TpgLocks"),
    Form<TpgKeySystem>("TpgKeySystem"),
    Form<TpgHardware>("TpgHardware"),
    Form<TdlgNewHardware>("TdlgNewHardware"),
    Form<TfrmCfgLocksmith>("TfrmCfgLocksmith"),
    Form<TfrmAbout>("TfrmAbout"),
    Form<TfrmSelectHardware_MCH_Matrix>("TfrmSelectHardware_MCH_Matrix"),
    Form<TfrmImportCSV>("TfrmImportCSV"),
    Form<TfrmImportCSVLocks>("TfrmImportCSVLocks"),
    Form<TfrmImportCorvane>("TfrmImportCorvane"),
    Form<TpgReleases>("TpgReleases"),
    Form<TfrmCreateRelease>("TfrmCreateRelease"),
    Form<TfrmRelease>("TfrmRelease"),
};

class PhraseCoverageTest : public ::testing::TestWithParam<RWindow>
{
protected:
    void SetUp() override
    {
        // The path comes from PW_BINARY_DIR, and the assert stops the test at once if the build
        // did not produce the file.
        const QString path = QStringLiteral(PW_BINARY_DIR "/pwk.lng");
        ASSERT_TRUE(QFileInfo::exists(path)) << "the build makes " << path.toStdString();
        InstallGuiTranslation();
        Translator = new TPwTranslate(path);
        Translator->SetLanguage(QStringLiteral("en-US"));
        // Fails the test if the language was not taken, since Missing() would then be checked
        // against the wrong phrases.
        ASSERT_EQ(Translator->LanguageCode(), "en-US");
        // Windows that list presets or settings need the global object.
        FOldHome = qgetenv("HOME");
        // The old HOME is kept so TearDown can restore it, and ForgetHomeDir follows each change
        // of HOME.
        qputenv("HOME", FHome.Path().toUtf8());
        ForgetHomeDir();
        Global = new TGlobal();
        pwtest::KeepUpdatesLocal();
    }
    // Undoes SetUp: the global object goes before HOME is restored, the translator last, and both
    // globals are left null.
    void TearDown() override
    {
        delete Global;
        Global = nullptr;
        qputenv("HOME", FOldHome);
        ForgetHomeDir();
        delete Translator;
        Translator = nullptr;
    }

    pwtest::TempDir FHome;
    QByteArray FOldHome;
};

} // namespace

TEST_P(PhraseCoverageTest, WindowHasAllItsPhrases)
{
    std::unique_ptr<QWidget> window = GetParam().Create();
    window->show();
    // Texts set while showing count as well; a later language change translates again.
    Translator->TranslateComponent(window.get());
    // The window is destroyed before Missing() is read, while the translator still exists.
    window.reset();
    EXPECT_TRUE(Translator->Missing().isEmpty()) << "missing: " << Translator->Missing().join(", ").toStdString();
}

// Each test is named from its entry, so the TfrmAbout entry runs as
// Windows/PhraseCoverageTest.WindowHasAllItsPhrases/TfrmAbout.
INSTANTIATE_TEST_SUITE_P(Windows, PhraseCoverageTest, ::testing::ValuesIn(KWindows),
                         [](const ::testing::TestParamInfo<RWindow>& info) { return std::string(info.param.Name); });

TEST(PhraseDatabase, HoldsTheGuiLayerPhrasesAndNamesEnglish)
{
    InstallGuiTranslation();
    TPwTranslate translator(QStringLiteral(PW_BINARY_DIR "/pwk.lng"));
    translator.SetLanguage(QStringLiteral("en-US"));
    EXPECT_TRUE(translator.GetLanguages().split("\r\n").contains("en-US=English"));
    // The global Translator points at the stack object only while ShowPwError runs and is cleared
    // before that object goes out of scope.
    Translator = &translator;
    // Clearing the recorded boxes first makes exactly one box the expected count; the second Reset
    // leaves nothing recorded for later tests.
    TPwDialogSeam::Reset();
    ShowPwError(QStringLiteral("boom"));
    Translator = nullptr;
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    // An English title of "Error" shows the box title passed through the translator.
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Title, "Error");
    TPwDialogSeam::Reset();
    EXPECT_TRUE(translator.Missing().isEmpty()) << translator.Missing().join(", ").toStdString();
}
