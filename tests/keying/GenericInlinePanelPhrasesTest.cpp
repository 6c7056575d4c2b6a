/*
 * Checks the generic inline settings panel against the phrase database the build produces. Every
 * label, button and group must show a real text, and setting the language again must write back a
 * caption that was cleared. The fixture loads the database and selects en-US before each test, and
 * Build creates a fresh type and asks it for its panel. TearDown resets the type before it deletes
 * the translator the panel was built with.
 */
#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "data/PwTranslate.h"
#include "keying/uSystemType_GenericInline.h"
#include "SystemTypeTestHost.h"

namespace {

// The panel built with the program's phrase database.
class GenericInlinePanelPhrases : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The database is looked for in the build directory. If it is absent, the assert ends
        // SetUp, so the test body never runs.
        const QString path = QStringLiteral(PW_BINARY_DIR "/pwk.lng");
        ASSERT_TRUE(QFileInfo::exists(path)) << "the build makes " << path.toStdString();
        Translator = new TPwTranslate(path);
        Translator->SetLanguage(QStringLiteral("en-US"));
        // Confirms the language switch took effect, so a later failure points at a phrase and not
        // at the language.
        ASSERT_EQ(Translator->LanguageCode(), "en-US");
    }
    void TearDown() override
    {
        // The type goes first, while the translator it was built with still exists.
        Type.reset();
        delete Translator;
        Translator = nullptr;
    }
    QWidget* Build()
    {
        // Each call creates a new type through the fake host, and GetSettingsPanel returns the
        // panel of that type.
        Type = CreateSystemType(&TSystemType_GenericInline::ClassInfo, &Host);
        return Type->GetSettingsPanel();
    }
    QString MissingCodes() const { return Translator->Missing().join(QStringLiteral(", ")); }

    // These members are declared before Type, so they are constructed before it and destroyed
    // after it.
    pwtest::TRegisteredTypes Registered;
    pwtest::TSeededRandom Random;
    pwtest::TFakeSystemTypeHost Host;
    PSystemType Type;
};

TEST_F(GenericInlinePanelPhrases, EveryCaptionHasItsPhrase)
{
    Host.Info[QStringLiteral("TSystemType_GenericInline")] = QStringLiteral("Preset=My own preset");
    QWidget* panel = Build();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(Translator->Missing().isEmpty()) << "missing: " << MissingCodes().toStdString();

    // Translated controls show a text that is not their phrase code; "_" names keep their own texts.
    for (QLabel* label : panel->findChildren<QLabel*>()) {
        SCOPED_TRACE(label->objectName().toStdString());
        // _lblPreset shows the preset name rather than a phrase, so labels named this way are not
        // held to the phrase checks.
        if (label->objectName().startsWith(QLatin1Char('_')))
            continue;
        EXPECT_FALSE(label->text().isEmpty());
        // A phrase code is recognised by its ".Caption" ending; seeing one means the lookup left
        // the code in place.
        EXPECT_FALSE(label->text().endsWith(QLatin1String(".Caption")));
    }
    for (QAbstractButton* button : panel->findChildren<QAbstractButton*>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_FALSE(button->text().isEmpty());
        EXPECT_FALSE(button->text().endsWith(QLatin1String(".Caption")));
    }
    for (QGroupBox* group : panel->findChildren<QGroupBox*>())
        EXPECT_FALSE(group->title().isEmpty()) << group->objectName().toStdString();
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("_lblPreset"))->text(), QStringLiteral("My own preset"));
    // Tooltips are translated as well; this one label stands for them.
    EXPECT_FALSE(panel->findChild<QLabel*>(QStringLiteral("lblMaxAlikeAdjCuts"))->toolTip().isEmpty());
}

TEST_F(GenericInlinePanelPhrases, ALanguageChangeFindsEveryPhraseAgain)
{
    QWidget* panel = Build();
    auto* caption = panel->findChild<QLabel*>(QStringLiteral("lblNumberPins"));
    const QString text = caption->text();
    // Clearing the text first means the equality below can hold only if SetLanguage writes the
    // caption again.
    caption->setText(QString());
    // The panel is a window of the application until the page takes it.
    Translator->SetLanguage(QStringLiteral("en-US"));
    EXPECT_EQ(caption->text(), text);
    EXPECT_TRUE(Translator->Missing().isEmpty()) << "missing: " << MissingCodes().toStdString();
}

} // namespace
