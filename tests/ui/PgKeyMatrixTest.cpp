#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include "tests/ui/KeyMatrixFixture.h"
#include "ui/uFrmProject.h"

using pwtest::TKeyMatrixTest;

namespace {

class PgKeyMatrixTest : public TKeyMatrixTest
{
protected:
    QLineEdit* Edit(const char* name) const { return Page->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    bool Refused(const char* name) const { return Edit(name)->property("pwRefused").toBool(); }
    void Select(const char* key, const char* lock)
    {
        const QPoint cell = CellOf(key, lock);
        M()->SelectCell(cell.x(), cell.y());
    }
    // Replaces the edit's text as typing would, one change event.
    void Enter(const char* name, const QString& text) { Edit(name)->setText(text); }
};

} // namespace

TEST_F(PgKeyMatrixTest, DetailsFollowTheSelection)
{
    Select("101", "102");
    EXPECT_EQ(Edit("edtKeyNumber")->text(), "101");
    EXPECT_EQ(Edit("edtKeyDescription")->text(), "Office 101");
    EXPECT_EQ(Edit("edtCoding")->text(), Key("101")->Cuts);
    EXPECT_FALSE(Edit("edtCoding")->isReadOnly());
    EXPECT_EQ(Edit("edtLockNumber")->text(), "102");
    // A key title selects a key only.
    Click(CellOf(Key("MK1"), nullptr));
    EXPECT_EQ(Edit("edtKeyNumber")->text(), "MK1");
    EXPECT_FALSE(Edit("edtLockNumber")->isEnabled());
    EXPECT_TRUE(Edit("edtLockNumber")->text().isEmpty());
}

TEST_F(PgKeyMatrixTest, RefusedNumberTurnsRedButItsDescriptionIsStored)
{
    Select("101", "102");
    RKey* key = Key("101");
    Enter("edtKeyDescription", "Corner office");
    EXPECT_EQ(key->Description, "Corner office");
    EXPECT_TRUE(Page->MatrixDirty());
    Enter("edtKeyNumber", "102");
    EXPECT_TRUE(Refused("edtKeyNumber"));
    EXPECT_EQ(key->Number, "101");
    Enter("edtKeyDescription", "Corner office 2");
    EXPECT_EQ(key->Description, "Corner office 2") << "stored although the number is refused";
    Enter("edtKeyNumber", "  ");
    EXPECT_TRUE(Refused("edtKeyNumber"));
    Enter("edtKeyNumber", " x101 ");
    EXPECT_FALSE(Refused("edtKeyNumber"));
    EXPECT_EQ(key->Number, "X101");
    EXPECT_EQ(File()->FindKeyByNumber("X101"), key);

    Enter("edtLockNumber", "101");
    EXPECT_TRUE(Refused("edtLockNumber"));
    EXPECT_EQ(Lock("102")->Number, "102");
    Enter("edtLockDescription", "Archive");
    EXPECT_EQ(Lock("102")->Description, "Archive");
    Enter("edtLockNumber", "102a");
    EXPECT_EQ(Lock("102A")->Description, "Archive");

    // The timer repaints once and clears the mark.
    Page->tmrUpdateMatrixTimer();
    EXPECT_FALSE(Page->MatrixDirty());
    EXPECT_TRUE(Page->UpdateTimer()->isActive());
    EXPECT_EQ(Page->UpdateTimer()->interval(), 1000);
}

TEST_F(PgKeyMatrixTest, TypedCutsAreTrimmedCheckedAndForceARepin)
{
    Select("101", "101");
    RKey* key = Key("101");
    const QString cuts = key->Cuts;
    ASSERT_TRUE(File()->CreateRelease(QStringLiteral("first")));
    key->Version = 0; // the key is pending again, its lock stays released
    Page->UpdateMatrix();
    RLock* lock = Lock("101");
    ASSERT_GE(lock->Version, 1);

    Enter("edtCoding", "12");
    EXPECT_TRUE(Refused("edtCoding"));
    EXPECT_EQ(key->Cuts, cuts);

    // The GMK's cuts are valid and differ from the key's own.
    const QString typed = Key("GMK")->Cuts;
    Enter("edtCoding", QStringLiteral("  ") + typed + QStringLiteral(" "));
    EXPECT_FALSE(Refused("edtCoding"));
    EXPECT_EQ(key->Cuts, typed);
    EXPECT_EQ(key->Version, -1);
    EXPECT_EQ(Edit("edtCoding")->palette().color(QPalette::Text), BgrColor(0xFF0000));
    EXPECT_EQ(lock->Version, 0) << "a released lock of the key is re-pinned and pending";
    const QString pinning = lock->Pinning;
    Type()->UpdateLockPinning(lock, false);
    EXPECT_EQ(lock->Pinning, pinning);
    EXPECT_FALSE(Type()->PinWarnings);

    Enter("edtCoding", "");
    EXPECT_EQ(key->Version, 0);
    EXPECT_TRUE(key->Cuts.isEmpty());
}

TEST_F(PgKeyMatrixTest, CutsAreShownAndReadReversed)
{
    Type()->ReverseBitting = true;
    Select("101", "101");
    RKey* key = Key("101");
    QString reversed = key->Cuts;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(Edit("edtCoding")->text(), reversed);
    QString typed = Key("102")->Cuts;
    std::reverse(typed.begin(), typed.end());
    Enter("edtCoding", typed);
    EXPECT_EQ(key->Cuts, Key("102")->Cuts);
}

TEST_F(PgKeyMatrixTest, ReleasedKeyCutsCannotBeTyped)
{
    ASSERT_TRUE(File()->CreateRelease(QStringLiteral("first")));
    Select("101", "101");
    const QString cuts = Key("101")->Cuts;
    EXPECT_TRUE(Edit("edtCoding")->isReadOnly());
    Enter("edtCoding", Key("102")->Cuts);
    EXPECT_EQ(Key("101")->Cuts, cuts);
    EXPECT_EQ(Edit("edtCoding")->text(), cuts);
}

TEST_F(PgKeyMatrixTest, SwapButtonCoversTheCornerAndSwaps)
{
    auto* swap = Page->findChild<QToolButton*>(QStringLiteral("btnSwap"));
    ASSERT_NE(swap, nullptr);
    EXPECT_EQ(swap->parentWidget(), M());
    EXPECT_GE(swap->width(), 60);
    EXPECT_GE(swap->height(), 50);
    EXPECT_TRUE(swap->geometry().contains(M()->viewport()->geometry().topLeft() + QPoint(2, 2)));
    swap->click();
    EXPECT_TRUE(M()->SwapKeysAndLocks());
    swap->click();
    EXPECT_FALSE(M()->SwapKeysAndLocks());
}

TEST_F(PgKeyMatrixTest, DescriptionOptionIsRememberedAndDetailsHide)
{
    auto* box = Page->findChild<QCheckBox*>(QStringLiteral("cbxShowDescriptions"));
    box->setChecked(true);
    EXPECT_EQ(Global->GetInfo("KeyMatrix.ShowDescriptions"), "yes");
    EXPECT_TRUE(M()->ShowDescriptions());
    box->setChecked(false);
    EXPECT_EQ(Global->GetInfo("KeyMatrix.ShowDescriptions"), "no");
    Global->SetInfo("KeyMatrix.ShowDescriptions", "yes");
    Page->RefreshPage();
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(M()->ShowDescriptions());

    auto* details = Page->findChild<QPushButton*>(QStringLiteral("btnLinkDetails"));
    QWidget* editor = Page->findChild<QWidget*>(QStringLiteral("_pnlEditor"));
    EXPECT_TRUE(details->isChecked());
    EXPECT_TRUE(editor->isVisible());
    details->click();
    EXPECT_FALSE(editor->isVisible());
}

TEST_F(PgKeyMatrixTest, ProjectWindowShowsTheMatrixPageAndRefreshesItOnActivation)
{
    Page.reset();
    auto project = TfrmPwBase::Create<TfrmProject>();
    auto* button = project->findChild<QPushButton*>(QStringLiteral("btnKeyMatrixTab"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isHidden());
    TpgKeyMatrix* page = project->KeyMatrixPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->parentWidget()->objectName(), "tsKeyMatrix");
    RLock lock;
    lock.Number = QStringLiteral("301");
    File()->AddLock(lock);
    button->click();
    EXPECT_EQ(project->ActiveSheet()->objectName(), "tsKeyMatrix");
    EXPECT_EQ(page->Matrix()->ColCount(), 9);
}
