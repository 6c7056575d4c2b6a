#include <algorithm>
#include <functional>
#include <memory>
#include <QAccessible>
#include <QApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QPrintDialog>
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
#include "ui/uDialogs.h"
#include "ui/uFrmCfgLocksmith.h"
#include "ui/uFrmImportCSV.h"
#include "ui/uFrmImportCSVLocks.h"
#include "ui/uFrmImportCorvane.h"
#include "ui/uFrmPresets.h"
#include "ui/uFrmProject.h"
#include "ui/uFrmRecreateAs.h"
#include "ui/uFrmSelectHardware_MCH_Matrix.h"
#include "ui/uFrmSelectWizard.h"
#include "ui/uPgGeneral.h"
#include "ui/uPgHardware.h"
#include "ui/uPgKeyMatrix.h"
#include "ui/uPgKeys.h"
#include "ui/uPgLocks.h"
#include "ui/uPgKeySystem.h"

namespace {

using pwtest::CollectAccessible;

// What a screen reader says a control is. Qt names a list by its value on this platform and gives its caption
// through the label relation (a caption label before its group); every other control carries its name.
QString SpokenName(QAccessibleInterface* iface)
{
    if (iface->role() != QAccessible::ComboBox)
        return iface->text(QAccessible::Name).trimmed();
    const auto labels = iface->relations(QAccessible::Label);
    return labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name).trimmed();
}

// What a screen reader announces for every control that Tab can reach under root: each must be named by what
// it is, never by its value, a phrase code, a glyph or the title of its section, and no two alike.
void ExpectCaptionNamedControls(QWidget* root, QWidget* shown = nullptr)
{
    (shown ? shown : root)->show();
    QApplication::processEvents();
    QList<QAccessibleInterface*> all;
    CollectAccessible(QAccessible::queryAccessibleInterface(root), all);
    QList<std::pair<QWidget*, QAccessibleInterface*>> controls;
    for (QAccessibleInterface* iface : all) {
        auto* w = qobject_cast<QWidget*>(iface->object());
        if (w && iface->state().focusable && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(root))
            controls.append({w, iface});
    }
    // A group whose controls have caption labels of their own is a section: its title names none of them.
    const auto captionedIn = [&](const QWidget* group) {
        return std::count_if(controls.begin(), controls.end(), [group](const auto& control) {
            const auto labels = control.second->relations(QAccessible::Label);
            return group->isAncestorOf(control.first) &&
                   std::any_of(labels.begin(), labels.end(),
                               [](const auto& label) { return label.first->role() == QAccessible::StaticText; });
        });
    };
    QMap<QString, QString> owners;
    for (const auto& [w, iface] : controls) {
        const QString id =
            w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
        SCOPED_TRACE(id.toStdString());
        const QString name = SpokenName(iface);
        EXPECT_FALSE(name.isEmpty()) << "unnamed";
        EXPECT_FALSE(name.endsWith(QLatin1String(".Caption"))) << name.toStdString();
        EXPECT_TRUE(std::any_of(name.begin(), name.end(), [](QChar c) { return c.isLetterOrNumber(); }))
            << "named by its glyph \"" << name.toStdString() << "\"";
        if (auto* group = qobject_cast<QGroupBox*>(w->parentWidget()); group && captionedIn(group) > 0) {
            EXPECT_NE(name.toStdString(), group->title().remove(QLatin1Char('&')).trimmed().toStdString())
                << "named only by its group";
        }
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
    EXPECT_FALSE(controls.isEmpty());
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
    std::function<std::unique_ptr<QWidget>()> Make;
    // The part of the window whose controls are checked; the whole window when unset.
    std::function<QWidget*(QWidget* window)> Part = {};
};

template <class T> RFormCase Form(const char* name)
{
    return {name, [] { return std::unique_ptr<QWidget>(TfrmPwBase::Create<T>().release()); }};
}

// A page as the project window holds it, loaded from the project.
template <class T> RFormCase Page(const char* name)
{
    return {name, [] { return std::unique_ptr<QWidget>(TfrmPwBase::Create<TfrmProject>().release()); },
            [](QWidget* window) -> QWidget* { return window->findChild<T*>(); }};
}

// The platform's print dialog as the program shows it.
RFormCase PrintDialog()
{
    return {"PrintDialog", [] {
                static TPwPrintDialog printer;
                return std::unique_ptr<QWidget>(printer.CreateDialog().release());
            }};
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
    QWidget* part = GetParam().Part ? GetParam().Part(form.get()) : form.get();
    ASSERT_NE(part, nullptr);
    // The project window's own controls are its page buttons; each page has a case of its own.
    if (auto* project = qobject_cast<TfrmProject*>(part))
        ExpectCaptionNamedControls(project->findChild<QWidget*>(QStringLiteral("_pnlPageButtons")), project);
    else
        ExpectCaptionNamedControls(part, form.get());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FormAccessibleNames,
    ::testing::Values(Form<TfrmCfgLocksmith>("CfgLocksmith"), Form<TfrmPresets>("Presets"),
                      Form<TfrmRecreateAs>("RecreateAs"), Form<TfrmSelectWizard>("SelectWizard"),
                      Form<TfrmAbout>("About"), Form<TfrmImportCSV>("ImportKeys"),
                      Form<TfrmImportCSVLocks>("ImportLocks"), Form<TfrmImportCorvane>("ImportCorvane"),
                      Form<TfrmSelectHardware_MCH_Matrix>("SelectHardwareMCH"), Form<TfrmWizard_Simple>("WizardSimple"),
                      Form<TfrmWizard_2Level>("Wizard2Level"), Form<TfrmWizard_Tree>("WizardTree"),
                      Form<TpgGeneral>("GeneralPage"), Form<TfrmProject>("ProjectWindow"), Page<TpgKeys>("KeysPage"),
                      Page<TpgLocks>("LocksPage"), Page<TpgHardware>("HardwarePage"),
                      Page<TpgKeyMatrix>("KeyMatrixPage"), PrintDialog()),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
