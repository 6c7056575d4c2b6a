/*
 * Builds the M&C Holland Matrix and Condor settings panels through CreateSystemType on a fake
 * host, with the English phrase database loaded, and checks them. The checks cover their labels,
 * which controls are hidden or enabled, the entries and selections of their lists, and how edits
 * reach the type's fields and save timer. Each test first fills Host.Info with settings rows.
 * Build then creates the type and shows its panel, and the test works on the widgets through the
 * type's public members. Translator->Missing is checked after building or drawing, so any phrase
 * the code asked for that the database lacks fails the test.
 */
#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "data/PwTranslate.h"
#include "keying/uSystemType_MCH_Condor.h"
#include "keying/uSystemType_MCH_Matrix.h"
#include "tests/keying/MCHFixture.h"
#include "tests/keying/SystemTypeTestHost.h"

namespace {

// Reads the entry texts of a combo box in list order; a null box yields an empty list because the
// loop condition tests the pointer before counting.
QStringList Items(QComboBox* list)
{
    QStringList items;
    for (int i = 0; list && i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}

// The MCH panels built with the program's phrase database on a project that may have a release.
class MCHPanelTest : public ::testing::Test
{
protected:
    // An ASSERT failure here is fatal in SetUp, so no test body runs, and no panel is built,
    // without the phrase file the build writes beside the binaries.
    void SetUp() override
    {
        const QString path = QStringLiteral(PW_BINARY_DIR "/pwk.lng");
        ASSERT_TRUE(QFileInfo::exists(path)) << "the build makes " << path.toStdString();
        Translator = new TPwTranslate(path);
        Translator->SetLanguage(QStringLiteral("en-US"));
    }
    // The type, with any panel it built, is released before the translator is deleted, so nothing
    // built from the phrases outlives them.
    void TearDown() override
    {
        Type.reset();
        delete Translator;
        Translator = nullptr;
    }
    // The rows must be in Host.Info before CreateSystemType runs so the new type finds them. The
    // Matrix row is written only when given, so Condor builds leave it untouched. The panel is
    // shown so that isHidden and the geometry checks see the laid-out widgets.
    QWidget* Build(TSystemTypeClass cls, const QString& genericRow, const QString& matrixRow = QString())
    {
        Host.Info[QStringLiteral("TSystemType_GenericInline")] = genericRow;
        if (!matrixRow.isEmpty())
            Host.Info[QStringLiteral("TSystemType_MCH_Matrix")] = matrixRow;
        Type = CreateSystemType(cls, &Host);
        QWidget* panel = Type->GetSettingsPanel();
        panel->show();
        return panel;
    }
    // Joins the names of phrases that were asked for but not found, for use in failure messages.
    QString Missing() const { return Translator->Missing().join(QStringLiteral(", ")); }
    // Finds a descendant by object name; it returns null when no child of that type and name
    // exists.
    template <class T> T* Child(QWidget* panel, const char* name)
    {
        return panel->findChild<T*>(QString::fromLatin1(name));
    }

    pwtest::TSeededRandom Random;
    pwtest::TFakeSystemTypeHost Host;
    PSystemType Type;
};

// The visible controls of the settings group lie inside it and do not overlap.
void ExpectTidyGroup(QWidget* panel)
{
    // Only the generic settings group is inspected; the test fails at once if the panel has no
    // group of that name.
    auto* group = panel->findChild<QGroupBox*>(QStringLiteral("gbSystemType_GenericInline"));
    ASSERT_NE(group, nullptr);
    std::vector<QWidget*> shown;
    // Only direct children that are not hidden take part; nested widgets are placed by their own
    // parents.
    for (QWidget* w : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!w->isHidden())
            shown.push_back(w);
    }
    for (QWidget* w : shown) {
        // Child geometry is relative to the group, so the group's own rect starts at 0,0. Every
        // pair is checked in both directions, so one overlap is reported twice.
        EXPECT_TRUE(QRect(QPoint(0, 0), group->size()).contains(w->geometry())) << w->objectName().toStdString();
        for (QWidget* other : shown) {
            if (other != w) {
                EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                    << w->objectName().toStdString() << " / " << other->objectName().toStdString();
            }
        }
    }
    // The group itself must also fit inside the panel.
    EXPECT_TRUE(QRect(QPoint(0, 0), panel->size()).contains(group->geometry()));
}

} // namespace

TEST_F(MCHPanelTest, MatrixPanelShowsItsOwnSettingsAndHidesTheFixedOnes)
{
    // The Matrix row sets SnakeLimit 20 and ProgressionOrder 1; both must come back as the lists'
    // current selections below.
    QWidget* panel = Build(&TSystemType_MCH_Matrix::ClassInfo, mchtest::MatrixRow("HH52146"),
                           QStringLiteral("SnakeLimit=20\nProgressionOrder=1"));
    auto* t = static_cast<TSystemType_MCH_Matrix*>(Type.get());
    EXPECT_TRUE(Translator->Missing().isEmpty()) << "missing: " << Missing().toStdString();
    EXPECT_EQ(Child<QLabel>(panel, "_lblMCH_Matrix")->text(), "M&C Holland Matrix");
    // These fixed-layout controls of the generic type exist but must be hidden on the Matrix
    // panel.
    for (const char* hidden : {"cmbNumberPins", "lblNumberPins", "edtCutSymbols", "lblCutSymbols", "gbPresets",
                               "cbxReverseBitting", "_lblPreset", "cmbMaxAdjDiff", "lblMaxAdjDiff", "edtCylinderOrder",
                               "btnRandomCylinderOrder"})
        EXPECT_TRUE(Child<QWidget>(panel, hidden)->isHidden()) << hidden;
    EXPECT_EQ(Items(t->cmbSnakeLimit), QStringList({"unlimited", "10", "20", "30", "40"}));
    EXPECT_EQ(t->cmbSnakeLimit->currentText(), "20");
    EXPECT_EQ(Items(t->cmbProgressionOrder), QStringList({"Dimple-Snake", "Snake-Dimple"}));
    EXPECT_EQ(t->cmbProgressionOrder->currentIndex(), 1);
    EXPECT_EQ(Items(t->cmbMinPinSize), QStringList({"2", "3"}));
    EXPECT_EQ(t->cmbMinPinSize->currentText(), "2");
    EXPECT_EQ(Child<QLabel>(panel, "lblSnakeLimit")->text(), "Snake limit");
    EXPECT_EQ(t->edtMasterKey->text(), "HH52146");
    ExpectTidyGroup(panel);

    // The snake limit saves after a second; the progression order waits for the next save.
    t->RestartSaveTimer(false);
    // Changing the progression order updates ProgressionOrder and RankChamber at once, but it must
    // not start the save timer.
    t->cmbProgressionOrder->setCurrentIndex(0);
    EXPECT_EQ(t->ProgressionOrder, 0);
    EXPECT_EQ(t->RankChamber, TBytes({3, 2, 4, 1, 0, 5}));
    EXPECT_FALSE(t->IsSaveTimerActive());
    // Entry 0, "unlimited", stores a snake limit of 0, and this change does start the save timer.
    t->cmbSnakeLimit->setCurrentIndex(0);
    EXPECT_EQ(t->SnakeLimit, 0);
    EXPECT_TRUE(t->IsSaveTimerActive());
    // A value that is not listed, 37, selects the "40" entry.
    t->SetSnakeLimit(37);
    EXPECT_EQ(t->cmbSnakeLimit->currentText(), "40");
}

TEST_F(MCHPanelTest, MatrixListsStayUsableAfterARelease)
{
    // A nonzero LastReleaseId marks the project as released. The master key and minimum pin size
    // lock, while the snake limit and progression order stay editable.
    Host.LastReleaseId = 2;
    QWidget* panel = Build(&TSystemType_MCH_Matrix::ClassInfo, mchtest::MatrixRow("HH52146"));
    auto* t = static_cast<TSystemType_MCH_Matrix*>(Type.get());
    (void)panel;
    EXPECT_FALSE(t->edtMasterKey->isEnabled());
    EXPECT_FALSE(t->cmbMinPinSize->isEnabled());
    EXPECT_TRUE(t->cmbSnakeLimit->isEnabled());
    EXPECT_TRUE(t->cmbProgressionOrder->isEnabled());
}

// The Condor panel has no progression list (its pointer stays null). It shows the maximum adjacent
// difference and the random button, and it replaces the plain cylinder order edit with
// edtCondorOrder and a list of named orders.
TEST_F(MCHPanelTest, CondorPanelEditsTheCylinderOrderWithNamedChoices)
{
    QWidget* panel = Build(&TSystemType_MCH_Condor::ClassInfo, mchtest::CondorRow("TB33355ABCDE"));
    auto* t = static_cast<TSystemType_MCH_Condor*>(Type.get());
    EXPECT_TRUE(Translator->Missing().isEmpty()) << "missing: " << Missing().toStdString();
    EXPECT_EQ(Child<QLabel>(panel, "_lblMCH_Matrix")->text(), "M&C Holland Condor");
    EXPECT_EQ(t->cmbProgressionOrder, nullptr);
    EXPECT_FALSE(t->cmbMaxAdjDiff->isHidden());
    EXPECT_FALSE(t->btnRandomCylinderOrder->isHidden());
    EXPECT_TRUE(t->edtCylinderOrder->isHidden());
    EXPECT_EQ(Items(t->cmbOrderChoices),
              QStringList({"Custom", "Snake-Dimple-Side Pins", "Snake-Side Pins-Dimple", "Dimple-Side Pins-Snake",
                           "Dimple-Snake-Side Pins", "Side Pins-Snake-Dimple", "Side Pins-Dimple-Snake"}));
    // The preset order shows with the snake's letter first and as the first named order.
    EXPECT_EQ(t->edtCondorOrder->text(), "AFEDCBG");
    // Index 0 is "Custom", so the preset matching the first named order selects index 1.
    EXPECT_EQ(t->cmbOrderChoices->currentIndex(), 1);
    ExpectTidyGroup(panel);

    // A typed order that is no named one is "Custom".
    t->edtCondorOrder->setText("abcdefg");
    // setText does not emit editingFinished, so the signal is emitted by hand to run the panel's
    // handler.
    emit t->edtCondorOrder->editingFinished();
    QCoreApplication::processEvents(); // what the end of the edit left to do
    // The display puts the snake's letter A first, while the stored order keeps A sixth: displayed
    // ABCDEFG is stored BCDEFAG, and stored GFEDCAB displays as AGFEDCB.
    EXPECT_EQ(t->GetCylinderOrder(), "BCDEFAG");
    EXPECT_EQ(t->edtCondorOrder->text(), "ABCDEFG");
    EXPECT_EQ(t->cmbOrderChoices->currentIndex(), 0);
    // A typed order, unlike a progression change, starts the save timer.
    EXPECT_TRUE(t->IsSaveTimerActive());

    // The second named order is stored in full and found again when the panel is built anew.
    t->cmbOrderChoices->setCurrentIndex(2);
    EXPECT_EQ(t->GetCylinderOrder(), "GFEDCAB");
    EXPECT_EQ(t->edtCondorOrder->text(), "AGFEDCB");
    // SaveSettings writes into Host, and the new type below is created from the same host. So the
    // choice must be read back as both the stored order and list index 2.
    t->SaveSettings();
    Type.reset();
    Type = CreateSystemType(&TSystemType_MCH_Condor::ClassInfo, &Host);
    t = static_cast<TSystemType_MCH_Condor*>(Type.get());
    Type->GetSettingsPanel();
    EXPECT_EQ(t->GetCylinderOrder(), "GFEDCAB");
    EXPECT_EQ(t->cmbOrderChoices->currentIndex(), 2);

    // "Custom" itself changes nothing; the random button gives a new order that the list follows.
    t->cmbOrderChoices->setCurrentIndex(0);
    EXPECT_EQ(t->GetCylinderOrder(), "GFEDCAB");
    t->btnRandomCylinderOrder->click();
    EXPECT_EQ(t->edtCondorOrder->text(), t->OrderToDisplay(t->GetCylinderOrder()));
    qint32 named = 0;
    // The scan starts at 1 because entry 0 is "Custom". If the random order matches no named
    // order, named stays 0 and the list must show "Custom".
    for (qint32 v = 1; v < TSystemType_MCH_Condor::NamedOrderCount; ++v)
        if (TSystemType_MCH_Condor::NamedOrder(v) == t->GetCylinderOrder())
            named = v;
    EXPECT_EQ(t->cmbOrderChoices->currentIndex(), named);
}

TEST_F(MCHPanelTest, CondorOrderControlsStayUsableAfterARelease)
{
    // Even after a release the Condor order controls and the snake limit stay editable; only the
    // master key locks.
    Host.LastReleaseId = 1;
    Build(&TSystemType_MCH_Condor::ClassInfo, mchtest::CondorRow("TB33355ABCDE"));
    auto* t = static_cast<TSystemType_MCH_Condor*>(Type.get());
    EXPECT_FALSE(t->edtMasterKey->isEnabled());
    EXPECT_TRUE(t->edtCondorOrder->isEnabled());
    EXPECT_TRUE(t->cmbOrderChoices->isEnabled());
    EXPECT_TRUE(t->btnRandomCylinderOrder->isEnabled());
    EXPECT_TRUE(t->cmbSnakeLimit->isEnabled());
}

TEST_F(MCHPanelTest, KeysAndLocksAreDrawnWithTheirTexts)
{
    // The same drawing checks run for both types, each built fresh and released at the end of its
    // pass.
    for (bool condor : {false, true}) {
        SCOPED_TRACE(condor ? "Condor" : "Matrix");
        if (condor)
            Build(&TSystemType_MCH_Condor::ClassInfo, mchtest::CondorRow("TB33355ABCDE"));
        else
            Build(&TSystemType_MCH_Matrix::ClassInfo, mchtest::MatrixRow("HH52146"));
        QImage image(600, 400, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        RKey key;
        key.Cuts = condor ? QStringLiteral("TB33355ACE") : QStringLiteral("HH52146");
        // The rect starts empty at 10,10; DrawKey widens it to the drawing's extent, which must
        // exceed 20 pixels each way.
        QRect rect(10, 10, 0, 0);
        EXPECT_TRUE(Type->DrawKey(painter, &key, rect));
        EXPECT_GT(rect.width(), 20);
        EXPECT_GT(rect.height(), 20);
        RLock lock;
        lock.Pinning = condor ? QStringLiteral("2/2/2/4/4/2/1/1/11/011^13") : QStringLiteral("42/1/0/3/5/1/1/!/011/02");
        QRect lockRect(10, 200, 0, 0);
        EXPECT_TRUE(Type->DrawLock(painter, &lock, lockRect));
        EXPECT_GT(lockRect.width(), 20);
        // With no cuts DrawKey reports failure and leaves the rect's right edge at its left edge.
        key.Cuts.clear();
        rect = QRect(10, 10, 0, 0);
        EXPECT_FALSE(Type->DrawKey(painter, &key, rect));
        EXPECT_EQ(rect.right(), rect.left());
        painter.end();
        // Drawing may look up phrases too, so the missing list is checked after painting.
        EXPECT_TRUE(Translator->Missing().isEmpty()) << "missing: " << Missing().toStdString();
        Type.reset();
    }
}
