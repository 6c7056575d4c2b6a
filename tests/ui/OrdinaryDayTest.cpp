#include <functional>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <gtest/gtest.h>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "jobs/uDlgCreateRelease.h"
#include "tests/RealSystemTypeFixture.h"
#include "tests/ui/KeyboardUtil.h"
#include "ui/uDialogs.h"
#include "ui/uFrmImportCSV.h"
#include "ui/uFrmProgress.h"
#include "ui/uFrmProject.h"
#include "ui/uFrmPwMain.h"
#include "ui/uKeyMatrix.h"
#include "ui/uPgKeyMatrix.h"
#include "ui/uPgKeys.h"

namespace {

// An ordinary day with an interchangeable-core project, through the main window and dialogs that run modal as they
// do for a user: two key imports and a release each show their progress over their dialog, the keying matrix and
// Code System show theirs inside the main window. Every progress window over a dialog is gone with its task, the main
// window's own stays its child, and nothing is left behind to paint into a window that has gone.
class OrdinaryDayTest : public pwtest::TRealSystemTypeTest
{
protected:
    void TearDown() override
    {
        TfrmPwBase::SetModalRunner(nullptr);
        Main.reset();
        TRealSystemTypeTest::TearDown();
    }

    // The dialog runs as a modal window while act works in it, as exec() would show it.
    static void RunModal(TfrmPwBase& form, const std::function<void()>& act)
    {
        form.setModal(true);
        form.show();
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeModalWidget(), &form);
        act();
        QApplication::processEvents();
    }
    void ImportKeys(const QString& csv)
    {
        const QString path = Home.File(QStringLiteral("keys.csv"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(csv.toUtf8());
        f.close();
        TPwDialogSeam::SetNextFileName(path);
        ShowPage("btnKeysTab");
        P()->KeysPage()->findChild<QPushButton*>(QStringLiteral("btnImportCSV"))->click();
        QApplication::processEvents();
    }
    TfrmProject* P() const { return Main->ProjectWindow(); }
    void ShowPage(const char* button) const
    {
        P()->findChild<QPushButton*>(QString::fromLatin1(button))->click();
        QApplication::processEvents();
    }
    // The progress forms that exist now: the main window's child, and windows over dialogs.
    static QStringList ProgressForms()
    {
        QStringList forms;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* form = qobject_cast<TfrmProgress*>(w))
                forms << (form->isWindow() ? QStringLiteral("window") : QStringLiteral("child"));
        return forms;
    }

    std::unique_ptr<TfrmPwMain> Main;
};

} // namespace

TEST_F(OrdinaryDayTest, ImportLinkCodeReleaseAndImportAgain)
{
    File()->NewFile(QStringLiteral(":memory:"));
    ASSERT_TRUE(MakeCodedSystemOf(QStringLiteral("Inline_GenericIC")));
    const QString path = Home.File(QStringLiteral("day.pwk"));
    File()->SaveAS(path);
    File()->CloseFile();
    Main = NewMainWindow();
    Main->resize(1100, 750);
    Main->show();
    Main->OpenProject(path);
    ASSERT_TRUE(File()->IsOpen());

    TfrmPwBase::SetModalRunner([&](TfrmPwBase& form) {
        if (auto* import = qobject_cast<TfrmImportCSV*>(&form)) {
            RunModal(form, [&] {
                import->findChild<QComboBox*>(QStringLiteral("cmbKeyNumber"))->setCurrentIndex(1);
                import->findChild<QComboBox*>(QStringLiteral("cmbParent"))->setCurrentIndex(2);
                import->findChild<QPushButton*>(QStringLiteral("btnImport"))->click();
            });
        } else if (qobject_cast<TfrmCreateRelease*>(&form)) {
            RunModal(form, [&] {
                form.findChild<QPlainTextEdit*>(QStringLiteral("memNotes"))->setPlainText(QStringLiteral("Day one"));
                form.findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
            });
        }
        return int(mrNone);
    });
    // Every progress form shown, as it shows: over a modal dialog a window of that dialog's own.
    struct TShows : QObject
    {
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            auto* form = qobject_cast<TfrmProgress*>(watched);
            if (!form || event->type() != QEvent::Show)
                return false;
            if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != form) {
                OverDialogs << form;
                EXPECT_TRUE(form->isWindow());
                EXPECT_EQ(form->parentWidget(), modal);
            } else {
                EXPECT_FALSE(form->isWindow());
            }
            return false;
        }
        QList<QPointer<TfrmProgress>> OverDialogs;
    } shows;
    qApp->installEventFilter(&shows);

    ImportKeys(QStringLiteral("Number,Parent\nK13,M1\n"));
    ASSERT_NE(File()->FindKeyByNumber(QStringLiteral("K13")), nullptr);

    ShowPage("btnKeyMatrixTab");
    TKeyMatrix* m = P()->KeyMatrixPage()->Matrix();
    const RKey* k13 = File()->FindKeyByNumber(QStringLiteral("K13"));
    const RLock* lock = File()->FindLockByNumber(QStringLiteral("K11"));
    const int k = k13->Order + 1;
    const int l = lock->Order + 1;
    if (m->SwapKeysAndLocks())
        m->SelectCell(k, l);
    else
        m->SelectCell(l, k);
    m->setFocus();
    pwtest::SendKey(m, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(File()->HasKeyLock(k13->ID, lock->ID));

    for (int i = 0; i < 4; ++i)
        TPwDialogSeam::SetNextAnswer(mrYes);
    Main->actCodeSystemExecute();
    QApplication::processEvents();
    EXPECT_TRUE(File()->FindKeyByNumber(QStringLiteral("K13"))->Cuts.size() > 0);
    TPwDialogSeam::Reset();

    ShowPage("btnReleasesTab");
    P()->findChild<QPushButton*>(QStringLiteral("btnCreateRelease"))->click();
    QApplication::processEvents();
    EXPECT_EQ(File()->GetLastReleaseId(), 1);

    ImportKeys(QStringLiteral("Number,Parent\nK14,M2\n"));
    EXPECT_NE(File()->FindKeyByNumber(QStringLiteral("K14")), nullptr);

    qApp->removeEventFilter(&shows);
    EXPECT_GE(shows.OverDialogs.size(), 3) << "two imports and the release, each over its dialog";
    for (const auto& form : shows.OverDialogs)
        EXPECT_TRUE(form.isNull()) << "a progress window over a dialog outlived its task";
    EXPECT_EQ(ProgressForms(), QStringList{"child"});
}
