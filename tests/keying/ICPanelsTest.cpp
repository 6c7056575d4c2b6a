#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "data/PwTranslate.h"
#include "keying/uSystemType_7x7.h"
#include "keying/uSystemType_CorbinRusswinIC.h"
#include "keying/uSystemType_GenericIC.h"
#include "SystemTypeTestHost.h"

namespace {

// The three panels built with the program's phrase database.
class ICPanels : public ::testing::TestWithParam<const TSystemTypeClassInfo*>
{
protected:
    void SetUp() override
    {
        const QString path = QStringLiteral(PW_BINARY_DIR "/pwk.lng");
        ASSERT_TRUE(QFileInfo::exists(path)) << "the build makes " << path.toStdString();
        Translator = new TPwTranslate(path);
        Translator->SetLanguage(QStringLiteral("en-US"));
    }
    void TearDown() override
    {
        Type.reset();
        delete Translator;
        Translator = nullptr;
    }

    pwtest::TRegisteredTypes Registered;
    pwtest::TSeededRandom Random;
    pwtest::TFakeSystemTypeHost Host;
    PSystemType Type;
};

TEST_P(ICPanels, CaptionsTranslatedAndVisibleControlsInsideThePanel)
{
    Type = CreateSystemType(GetParam(), &Host);
    QWidget* panel = Type->GetSettingsPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(Translator->Missing().isEmpty()) << Translator->Missing().join(", ").toStdString();
    panel->show();
    QApplication::processEvents();
    for (QLabel* label : panel->findChildren<QLabel*>()) {
        SCOPED_TRACE(label->objectName().toStdString());
        if (label->objectName().startsWith(QLatin1Char('_')))
            continue;
        EXPECT_FALSE(label->text().endsWith(QLatin1String(".Caption")));
    }
    for (QAbstractButton* button : panel->findChildren<QAbstractButton*>())
        EXPECT_FALSE(button->text().endsWith(QLatin1String(".Caption"))) << button->objectName().toStdString();
    // Every visible control lies inside its parent: the groups and the panel were fitted to them.
    for (QWidget* w : panel->findChildren<QWidget*>()) {
        if (!w->isVisible() || !w->parentWidget() || qobject_cast<QComboBox*>(w->parentWidget()) ||
            w->parentWidget()->inherits("QComboBox") || w->inherits("QComboBoxPrivateContainer") || w->isWindow())
            continue;
        if (qobject_cast<QLabel*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) ||
            qobject_cast<QAbstractButton*>(w) || qobject_cast<QGroupBox*>(w)) {
            EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << w->objectName().toStdString();
        }
    }
    // A picture of the panel for a look at it, on request.
    if (const QByteArray dir = qgetenv("PW_SHOT_DIR"); !dir.isEmpty()) {
        panel->setWindowTitle(Type->SystemTypeName());
        panel->move(20, 20);
        QApplication::processEvents();
        panel->grab().save(QString::fromUtf8(dir) + '/' + Type->SystemTypeName() + ".png");
    }
    // Panels of the interchangeable cores: the control key below the generic settings.
    if (auto* ic = dynamic_cast<TSystemType_GenericIC*>(Type.get())) {
        ASSERT_NE(ic->gbInterchangeableCore, nullptr);
        EXPECT_GE(ic->gbInterchangeableCore->y(), ic->gbSettings->y() + ic->gbSettings->height());
        EXPECT_FALSE(ic->edtICControlCode->text().isEmpty());
        // A typed control key that breaks the rules turns the edit red; the random button mends it.
        ic->edtICControlCode->setText(ic->ApplyReverseBitting(ic->MasterKey));
        ic->ControlKeyTyped();
        EXPECT_TRUE(ic->edtICControlCode->property("pwRefused").toBool());
        ic->RandomControlCodeClick(nullptr);
        EXPECT_FALSE(ic->edtICControlCode->property("pwRefused").toBool());
        EXPECT_TRUE(ic->IsValidControlKey(ic->ControlCuts));
        // The gap list shows for the gaps 0 .. 4 the height of the control line above the control cut, DeepestCut
        // + gap.
        if (!ic->cmbICGap->isHidden()) {
            QStringList gaps;
            for (int i = 0; i < ic->cmbICGap->count(); ++i)
                gaps << ic->cmbICGap->itemText(i) + QLatin1Char('=') + ic->cmbICGap->itemData(i).toString();
            EXPECT_EQ(gaps, (QStringList{"9=0", "10=1", "11=2", "12=3", "13=4"}));
            EXPECT_EQ(ic->cmbICLastChamber->itemText(0), QStringLiteral("Last"));
        }
        // After a release the core's settings are locked.
        Host.LastReleaseId = 1;
        ic->UpdateSettingsEnabled();
        EXPECT_FALSE(ic->edtICControlCode->isEnabled());
        EXPECT_FALSE(ic->btnICRandomControlCode->isEnabled());
    }
}

INSTANTIATE_TEST_SUITE_P(Types, ICPanels,
                         ::testing::Values(&TSystemType_GenericIC::ClassInfo, &TSystemType_CorbinRusswinIC::ClassInfo,
                                           &TSystemType_7x7::ClassInfo),
                         [](const auto& info) { return info.param->SystemTypeName().toStdString(); });

} // namespace
