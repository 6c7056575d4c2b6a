#include <QAction>
#include <QLabel>
#include <QProgressBar>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "tests/WindowFixture.h"
#include "ui/uDialogs.h"
#include "ui/uFrmProgress.h"
#include "ui/uFrmPwMain.h"

using pwtest::TWindowTest;

// The window's JSON import shows the progress window, which follows the import to its end and is hidden after.
TEST_F(TWindowTest, JsonImportShowsItsProgress)
{
    auto main = NewMainWindow();
    TPwDialogSeam::SetNextFileName(PW_TEST_DATA_DIR "/mainwindow/order.json");
    main->Action("actImportJson")->trigger();
    ASSERT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty()) << TPwDialogSeam::ShownBoxes()[0].Text.toStdString();
    ASSERT_TRUE(Global->File()->IsOpen());
    TfrmProgress* progress = main->findChild<TfrmProgress*>();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->CaptionLabel()->text(), Translator->Translate("Progress_ImportingOrder"));
    EXPECT_EQ(progress->ProgressBar()->value(), 100);
    EXPECT_FALSE(progress->isVisible());
    EXPECT_FALSE(main->IsBusy());
}
