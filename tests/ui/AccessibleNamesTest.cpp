#include <functional>
#include <memory>
#include <QAccessible>
#include <QApplication>
#include <QFileInfo>
#include <QMap>
#include <QWidget>
#include <gtest/gtest.h>

#include "data/PwTranslate.h"
#include "data/uPwFile.h"
#include "keying/uSystemType_7x7.h"
#include "keying/uSystemType_CorbinRusswinIC.h"
#include "keying/uSystemType_GenericIC.h"
#include "keying/uSystemType_GenericInline.h"
#include "keying/uSystemType_MCH_Condor.h"
#include "keying/uSystemType_MCH_Matrix.h"
#include "keying/uSystemType_MotturaC28.h"
#include "keying/uWizard_2LevelDialog.h"
#include "keying/uWizard_SimpleDialog.h"
#include "keying/uWizard_TreeDialog.h"
#include "tests/ui/AccessibleTreeUtil.h"
#include "tests/RealSystemTypeFixture.h"
#include "ui/uFrmAbout.h"
#include "ui/uFrmCfgLocksmith.h"
#include "ui/uFrmPresets.h"
#include "ui/uFrmProject.h"
#include "ui/uFrmRecreateAs.h"
#include "ui/uFrmSelectWizard.h"
#include "ui/uPgGeneral.h"
#include "ui/uPgKeySystem.h"

namespace {

using pwtest::CollectAccessible;

// What a screen reader announces for every control that Tab can reach under root: each must be named by its
// caption, never by its value or a phrase code, and no two alike.
void ExpectCaptionNamedControls(QWidget* root, QWidget* shown = nullptr)
{
    (shown ? shown : root)->show();
    QApplication::processEvents();
    QList<QAccessibleInterface*> all;
    CollectAccessible(QAccessible::queryAccessibleInterface(root), all);
    QMap<QString, QString> owners;
    int focusable = 0;
    for (QAccessibleInterface* iface : all) {
        auto* w = qobject_cast<QWidget*>(iface->object());
        if (!w || !iface->state().focusable || !(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(root))
            continue;
        ++focusable;
        const QString id =
            w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
        SCOPED_TRACE(id.toStdString());
        // Qt names a list by its value on this platform and gives its caption through the label relation.
        QString name;
        for (const auto& [label, relation] : iface->relations(QAccessible::Label))
            if (name.isEmpty() && label->role() == QAccessible::StaticText)
                name = label->text(QAccessible::Name).trimmed();
        if (name.isEmpty())
            name = w->accessibleName().trimmed();
        if (name.isEmpty())
            name = iface->text(QAccessible::Name).trimmed();
        EXPECT_FALSE(name.isEmpty()) << "unnamed";
        EXPECT_FALSE(name.endsWith(QLatin1String(".Caption"))) << name.toStdString();
        const QString value = iface->text(QAccessible::Value);
        const QAccessible::Role role = iface->role();
        if (!value.isEmpty() &&
            (role == QAccessible::ComboBox || role == QAccessible::EditableText || role == QAccessible::SpinBox)) {
            EXPECT_NE(name.toStdString(), value.toStdString()) << "named by its value";
        }
        if (owners.contains(name))
            ADD_FAILURE() << "named \"" << name.toStdString() << "\" like " << owners[name].toStdString();
        owners.insert(name, id);
    }
    EXPECT_GT(focusable, 0);
}

void UseProgramPhrases()
{
    delete Translator;
    Translator = new TPwTranslate(QStringLiteral(PW_BINARY_DIR "/pwk.lng"));
    Translator->SetLanguage(QStringLiteral("en-US"));
}

class PanelAccessibleNames : public pwtest::TRealSystemTypeTest,
                             public ::testing::WithParamInterface<const TSystemTypeClassInfo*>
{
protected:
    void SetUp() override
    {
        TRealSystemTypeTest::SetUp();
        ASSERT_TRUE(QFileInfo::exists(QStringLiteral(PW_BINARY_DIR "/pwk.lng")));
        UseProgramPhrases();
    }
};

// The key-system page of each system type: its settings panel and the relaxed-rules box below it.
TEST_P(PanelAccessibleNames, EveryFocusableControlIsNamedByItsCaption)
{
    File()->NewFile(":memory:");
    File()->SetSystemType(GetParam()->SystemTypeName());
    ASSERT_NE(Type(), nullptr);
    ASSERT_EQ(Type()->SystemTypeName(), GetParam()->SystemTypeName());
    auto page = TfrmPwBase::Create<TpgKeySystem>();
    page->RefreshPage();
    ExpectCaptionNamedControls(page.get());
}

INSTANTIATE_TEST_SUITE_P(Types, PanelAccessibleNames,
                         ::testing::Values(&TSystemType_GenericInline::ClassInfo, &TSystemType_GenericIC::ClassInfo,
                                           &TSystemType_CorbinRusswinIC::ClassInfo, &TSystemType_7x7::ClassInfo,
                                           &TSystemType_MCH_Matrix::ClassInfo, &TSystemType_MCH_Condor::ClassInfo,
                                           &TSystemType_MotturaC28::ClassInfo),
                         [](const auto& info) { return info.param->SystemTypeName().toStdString(); });

struct RFormCase
{
    const char* Name;
    std::function<std::unique_ptr<TfrmPwBase>()> Make;
};

template <class T> RFormCase Form(const char* name)
{
    return {name, [] { return std::unique_ptr<TfrmPwBase>(TfrmPwBase::Create<T>().release()); }};
}

class FormAccessibleNames : public pwtest::TRealSystemTypeTest, public ::testing::WithParamInterface<RFormCase>
{
protected:
    void SetUp() override
    {
        TRealSystemTypeTest::SetUp();
        UseProgramPhrases();
        File()->NewFile(":memory:");
    }
};

TEST_P(FormAccessibleNames, EveryFocusableControlIsNamedByItsCaption)
{
    auto form = GetParam().Make();
    // The project window's own controls are its page buttons; each page has a case of its own.
    if (auto* project = qobject_cast<TfrmProject*>(form.get()))
        ExpectCaptionNamedControls(project->findChild<QWidget*>(QStringLiteral("_pnlPageButtons")), project);
    else
        ExpectCaptionNamedControls(form.get());
}

INSTANTIATE_TEST_SUITE_P(Forms, FormAccessibleNames,
                         ::testing::Values(Form<TfrmCfgLocksmith>("CfgLocksmith"), Form<TfrmPresets>("Presets"),
                                           Form<TfrmRecreateAs>("RecreateAs"), Form<TfrmSelectWizard>("SelectWizard"),
                                           Form<TfrmAbout>("About"), Form<TfrmWizard_Simple>("WizardSimple"),
                                           Form<TfrmWizard_2Level>("Wizard2Level"), Form<TfrmWizard_Tree>("WizardTree"),
                                           Form<TpgGeneral>("GeneralPage"), Form<TfrmProject>("ProjectWindow")),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
