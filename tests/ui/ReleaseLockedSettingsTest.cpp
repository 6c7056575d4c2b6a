// The key system page of a released system, for every system type: each setting that the release fixes is greyed
// and says why, to the eye (its tool tip) and to a screen reader (its accessible description); a roll back to
// before the first release frees it and takes the word away.
#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>

#include "data/PwTranslate.h"
#include "tests/ui/CodedKeySystemPage.h"
#include "tests/ui/EnglishPhrases.h"

namespace {

class ReleaseLockedSettingsTest : public pwtest::TCodedKeySystemPageTest
{
protected:
    void SetUp() override
    {
        TCodedKeySystemPageTest::SetUp();
        FPhrases = std::make_unique<pwtest::TEnglishPhrases>();
    }
    void TearDown() override
    {
        FPhrases.reset();
        TCodedKeySystemPageTest::TearDown();
    }
    // The panel's controls that a user can reach: shown, taking the focus.
    std::vector<QWidget*> Controls() const
    {
        std::vector<QWidget*> out;
        for (QWidget* w : Page->Panel()->findChildren<QWidget*>())
            if (!w->isHidden() && w->focusPolicy() != Qt::NoFocus)
                out.push_back(w);
        return out;
    }
    static QString Described(QWidget* w)
    {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        return a ? a->text(QAccessible::Description) : QString();
    }

    std::unique_ptr<pwtest::TEnglishPhrases> FPhrases;
};

TEST_P(ReleaseLockedSettingsTest, EveryReleaseLockedSettingSaysWhy)
{
    const QString why = Translator->Translate(QStringLiteral("Hint.LockedByRelease"));
    ASSERT_TRUE(why.contains(QStringLiteral("release"))) << why.toStdString();
    ASSERT_TRUE(File()->CreateRelease(QStringLiteral("first")));
    Page->InitForm();
    QApplication::processEvents();

    auto* master = Page->Panel()->findChild<QLineEdit*>(QStringLiteral("edtMasterKey"));
    auto* random = Page->Panel()->findChild<QPushButton*>(QStringLiteral("btnRandomMK"));
    ASSERT_NE(master, nullptr);
    ASSERT_NE(random, nullptr);
    int locked = 0;
    for (QWidget* w : Controls()) {
        SCOPED_TRACE(w->objectName().toStdString());
        if (w->isEnabled()) {
            EXPECT_NE(w->toolTip(), why);
            EXPECT_NE(Described(w), why);
            continue;
        }
        ++locked;
        EXPECT_EQ(w->toolTip(), why);
        EXPECT_EQ(Described(w), why);
    }
    EXPECT_FALSE(master->isEnabled());
    EXPECT_FALSE(random->isEnabled());
    EXPECT_GE(locked, 2);

    // Typed over while locked, the edit shows the stored key and still says why.
    master->setText(QStringLiteral("1"));
    emit master->editingFinished();
    EXPECT_EQ(master->toolTip(), why);

    ASSERT_TRUE(File()->RollBackToRelease(1));
    Page->InitForm();
    for (QWidget* w : Controls()) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_TRUE(w->isEnabled() || w->objectName() == QLatin1String("btnPresets"));
        EXPECT_NE(w->toolTip(), why);
        EXPECT_NE(Described(w), why);
    }
}

INSTANTIATE_TEST_SUITE_P(Types, ReleaseLockedSettingsTest, pwtest::AllSystemTypes(), pwtest::SystemTypeCaseName);

} // namespace
