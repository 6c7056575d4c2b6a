#include <QCheckBox>
#include <QColor>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <gtest/gtest.h>

#include "data/PwTranslate.h"
#include "keying/uSystemType_MotturaC28.h"
#include "tests/keying/SystemTypeTestHost.h"

namespace {

// The Mottura panel built with the program's phrase database.
class MotturaPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString path = QStringLiteral(PW_BINARY_DIR "/pwk.lng");
        ASSERT_TRUE(QFileInfo::exists(path)) << "the build makes " << path.toStdString();
        Translator = new TPwTranslate(path);
        Translator->SetLanguage(QStringLiteral("en-US"));
        Host.Info[QStringLiteral("TSystemType_GenericInline")] =
            QStringLiteral("NumberPins=5\nCutSymbols=0123456\nMasterKey=13024ABCDWXYZ");
        Type = CreateSystemType(&TSystemType_MotturaC28::ClassInfo, &Host);
        Panel = Type->GetSettingsPanel();
        ASSERT_NE(Panel, nullptr);
    }
    void TearDown() override
    {
        Type.reset();
        delete Translator;
        Translator = nullptr;
    }
    template <typename W> W* Find(const char* name)
    {
        W* w = Panel->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    TSystemType_MotturaC28* Mottura() { return static_cast<TSystemType_MotturaC28*>(Type.get()); }
    static bool IsRed(QLineEdit* edit) { return edit->palette().color(QPalette::Base) == QColor(255, 0, 0); }
    // Types the text and ends the editing (Enter, or leaving the edit).
    void Type_(QLineEdit* edit, const QString& text)
    {
        edit->setText(text);
        emit edit->textEdited(text);
        emit edit->editingFinished();
        QCoreApplication::processEvents(); // what the end of the edit left to do
    }

    pwtest::TRegisteredTypes Registered;
    pwtest::TSeededRandom Random;
    pwtest::TFakeSystemTypeHost Host;
    PSystemType Type;
    QWidget* Panel = nullptr;
};

} // namespace

TEST_F(MotturaPanel, GenericPanelWithoutTheReverseBittingBox)
{
    EXPECT_TRUE(Translator->Missing().isEmpty()) << Translator->Missing().join(", ").toStdString();
    EXPECT_TRUE(Find<QCheckBox>("cbxReverseBitting")->isHidden());
    EXPECT_FALSE(Find<QLineEdit>("edtMasterKey")->isHidden());
    EXPECT_EQ(Find<QLineEdit>("edtMasterKey")->text(), QStringLiteral("13024ABCDWXYZ"));
    EXPECT_EQ(Find<QLineEdit>("edtCylinderOrder")->text(), QStringLiteral("GFEDCBA"));
    for (QLabel* label : Panel->findChildren<QLabel*>()) {
        if (!label->objectName().startsWith(QLatin1Char('_'))) {
            EXPECT_FALSE(label->text().isEmpty()) << label->objectName().toStdString();
        }
    }

    // A random master key carries every side and top pin.
    Find<QPushButton>("btnRandomMK")->click();
    EXPECT_TRUE(Mottura()->MasterKey.endsWith(QStringLiteral("ABCDWXYZ"))) << Mottura()->MasterKey.toStdString();
    EXPECT_EQ(Find<QLineEdit>("edtMasterKey")->text(), Mottura()->MasterKey);
}

TEST_F(MotturaPanel, CutSymbolsThatClashWithTheMaskLettersAreRefused)
{
    QLineEdit* symbols = Find<QLineEdit>("edtCutSymbols");
    for (const char* clash : {"0123A56", "0123456W", "Z0123"}) {
        Type_(symbols, QString::fromLatin1(clash));
        EXPECT_TRUE(IsRed(symbols)) << clash;
        EXPECT_EQ(Mottura()->CutSymbols, QStringLiteral("0123456")) << clash;
    }
    EXPECT_EQ(Mottura()->MasterKey, QStringLiteral("13024ABCDWXYZ"));

    Type_(symbols, QStringLiteral("01234567"));
    EXPECT_FALSE(IsRed(symbols));
    EXPECT_EQ(Mottura()->CutSymbols, QStringLiteral("01234567"));
    EXPECT_EQ(Mottura()->DeepestCut, 7);

    // A master key typed with the letters in any order is taken and its text normalised.
    QLineEdit* master = Find<QLineEdit>("edtMasterKey");
    Type_(master, QStringLiteral("ZYXW13024DCBA"));
    EXPECT_FALSE(IsRed(master));
    EXPECT_EQ(Mottura()->MasterKey, QStringLiteral("13024ABCDWXYZ"));
    // A typed text that is no master key waits red; when the editing ends it is refused and the stored master key
    // stays.
    master->setText(QStringLiteral("13024E"));
    emit master->textEdited(master->text());
    EXPECT_TRUE(IsRed(master));
    EXPECT_EQ(Mottura()->MasterKey, QStringLiteral("13024ABCDWXYZ"));
    emit master->editingFinished();
    QCoreApplication::processEvents(); // what the end of the edit left to do
    EXPECT_EQ(Mottura()->MasterKey, QStringLiteral("13024ABCDWXYZ"));
    EXPECT_EQ(master->text(), QStringLiteral("13024ABCDWXYZ"));
}

TEST_F(MotturaPanel, CylinderOrderEditCoversTheMasks)
{
    QLineEdit* order = Find<QLineEdit>("edtCylinderOrder");
    order->setText(QStringLiteral("abcdefg"));
    emit order->editingFinished();
    QCoreApplication::processEvents(); // what the end of the edit left to do
    EXPECT_EQ(order->text(), QStringLiteral("ABCDEFG"));
    EXPECT_EQ(Mottura()->GetCylinderOrder(), QStringLiteral("ABCDEFG"));
    Find<QPushButton>("btnRandomCylinderOrder")->click();
    EXPECT_EQ(order->text().size(), 7);
}
