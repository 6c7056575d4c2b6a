#include <QAction>
#include <QDir>
#include <QLabel>
#include <QProgressBar>

#include "data/PwTranslate.h"
#include "data/uPwException.h"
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

// Links that name a key or lock the order lacks are still left out, but the window says which, once, in a warning
// after the order is open in its project window; an order without such links shows nothing (above).
TEST_F(TWindowTest, JsonImportListsTheLinksItSkipped)
{
    const QString order = Home.File("typo.json");
    ASSERT_TRUE(pwtest::WriteAll(order, R"({"PresetId": "-1", "Keys": [{"Number": "MK"}, {"Number": "A1"}],
                "Locks": [{"Number": "D1"}, {"Number": "D2"}],
                "Links": [{"KeyNumber": "MK", "LockNumber": "D1"}, {"KeyNumber": "MK", "LockNumber": "D3"},
                          {"KeyNumber": "A1 ", "LockNumber": "D2"}, {"KeyNumber": "AI", "LockNumber": "D2"}]})"));
    auto main = NewMainWindow();
    TPwDialogSeam::SetNextFileName(order);
    main->Action("actImportJson")->trigger();
    ASSERT_TRUE(Global->File()->IsOpen()) << TPwDialogSeam::ShownBoxes().value(0).Text.toStdString();
    EXPECT_NE(main->ProjectWindow(), nullptr);
    EXPECT_EQ(Global->File()->KeyLocks.size(), 2u);
    const auto& boxes = TPwDialogSeam::ShownBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].Type, mtWarning);
    EXPECT_EQ(boxes[0].Title, Translator->Translate("dlgImportJson.Title"));
    EXPECT_TRUE(boxes[0].Text.startsWith(
        PascalFormat(Translator->Translate("ImportJson.LinksSkipped"), {QDir::toNativeSeparators(order)})))
        << boxes[0].Text.toStdString();
    EXPECT_TRUE(boxes[0].Text.endsWith(
        "\n\nJSON member \"Links\" element 1 skipped: the order has no lock \"D3\" (key \"MK\")\n"
        "JSON member \"Links\" element 3 skipped: the order has no key \"AI\" (lock \"D2\")"))
        << boxes[0].Text.toStdString();
    EXPECT_FALSE(main->IsBusy());
}
