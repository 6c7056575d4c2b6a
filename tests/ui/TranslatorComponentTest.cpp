/*
 * Builds a window holding one widget, action, menu and dialog of each kind, writes a small phrase
 * database to a temporary directory, and checks what TPwTranslate::TranslateComponent sets on
 * each. The fixture installs GUI translation, writes KPhrases and opens a translator over that
 * file with en-US chosen; each test then translates a fresh window. Missing() is the main probe:
 * it lists each phrase code a component needed and lacked, in the order the components were
 * visited. The tests cover per-kind texts and hints, Qt's own dialog parts, visiting order, a
 * language switch on shown windows, resizing to new text, and label buddies.
 */
#include <memory>
#include <gtest/gtest.h>
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "data/PwTranslate.h"
#include "tests/TestUtil.h"
#include "tests/core/TranslatorFixture.h"
#include "ui/uDialogs.h"
#include "ui/uGuiLayer.h"

namespace {

// Rows of phrase code, language number and text; the tests read language 1 under en-US and 2 under
// de-DE. The "never used" rows belong to components whose texts must stay as they are (an
// underscore name, an edit, a bound button), so a wrong lookup would show. btnOK.Hint is empty on
// purpose, chkAll has no language 2 row, and btnGone has no row at all.
const std::vector<pwtest::RPhraseRow> KPhrases = {
    {"frmTest.Caption", 1, "Test window"}, {"frmTest.Caption", 2, "Testfenster"},
    {"lblName.Caption", 1, "&Name"},       {"lblCity.Caption", 1, "City"},
    {"lblCity.Hint", 1, "Where it is"},    {"btnOK.Caption", 1, "OK"},
    {"btnOK.Caption", 2, "Gut"},           {"btnOK.Hint", 1, ""},
    {"btnInner.Caption", 1, "Inner"},      {"chkAll.Caption", 1, "All"},
    {"gbxData.Caption", 1, "Data"},        {"tabKeys.Caption", 1, "Keys"},
    {"tabKeys.Hint", 1, "All keys"},       {"actSave.Caption", 1, "Save"},
    {"mnuFile.Caption", 1, "File"},        {"mniOpen.Caption", 1, "Open..."},
    {"mniOpen.Hint", 1, "Open a project"}, {"dlgOpen.Title", 1, "Open project"},
    {"_pnlTop.Caption", 1, "never used"},  {"edtName.Caption", 1, "never used"},
    {"btnSave.Caption", 1, "never used"},  {"pnlScroll.Caption", 1, "Scroll"},
};

// A window with one component of every kind the rules tell apart.
struct TTestWindow
{
    // Each object name is the first part of a phrase code, and every text set here starts with
    // "design", so an untranslated text is told apart from a phrase at a glance.
    TTestWindow()
    {
        Form.setObjectName("frmTest");
        auto* layout = new QVBoxLayout(&Form);
        Top = new QFrame(&Form);
        Top->setObjectName("_pnlTop");
        Top->setWindowTitle("design top");
        Inner = new QPushButton("design inner", Top);
        Inner->setObjectName("btnInner");
        Name = new QLabel("design name", &Form);
        Name->setObjectName("lblName");
        Name->setToolTip("design hint");
        City = new QLabel("design city", &Form);
        City->setObjectName("lblCity");
        // A label showing only a pixmap, which the test expects to get no caption text.
        Picture = new QLabel(&Form);
        Picture->setObjectName("imgCorner");
        QPixmap pixmap(4, 4);
        pixmap.fill(Qt::red);
        Picture->setPixmap(pixmap);
        Edit = new QLineEdit("typed", &Form);
        Edit->setObjectName("edtName");
        Combo = new QComboBox(&Form);
        Combo->setObjectName("cboKind");
        Combo->setEditable(true);
        Spin = new QSpinBox(&Form);
        Spin->setObjectName("speCount");
        Grid = new QTableWidget(2, 2, &Form);
        Grid->setObjectName("grdKeys");
        OK = new QPushButton("design ok", &Form);
        OK->setObjectName("btnOK");
        OK->setToolTip("design ok hint");
        Gone = new QPushButton(&Form);
        Gone->setObjectName("btnGone");
        Check = new QCheckBox(&Form);
        Check->setObjectName("chkAll");
        Group = new QGroupBox(&Form);
        Group->setObjectName("gbxData");
        Tabs = new QTabWidget(&Form);
        Tabs->setObjectName("_pgcMain");
        // Made without a parent; addTab then places it inside the tab widget, so it is still
        // reached from Form.
        TabKeys = new QWidget;
        TabKeys->setObjectName("tabKeys");
        Tabs->addTab(TabKeys, "design tab");
        Scroll = new QScrollArea(&Form);
        Scroll->setObjectName("_sbxScroll");
        // Made without a parent; setWidget places it inside the scroll area.
        ScrollContent = new QFrame;
        ScrollContent->setObjectName("pnlScroll");
        Scroll->setWidget(ScrollContent);

        Save = new QAction("design save", &Form);
        Save->setObjectName("actSave");
        Save->setToolTip("design save hint");
        Save->setStatusTip("design save hint");
        SaveButton = new QPushButton(&Form);
        SaveButton->setObjectName("btnSave");
        // Bound to the Save action, so the test expects the action's caption on it and no
        // btnSave.Caption among the missing codes.
        BindAction(SaveButton, Save);
        Tool = new QToolButton(&Form);
        Tool->setObjectName("tbtSave");
        Tool->setDefaultAction(Save);
        // A separator action under Form with no phrase row; Missing() must not list it.
        auto* separator = new QAction(&Form);
        separator->setObjectName("N1");
        separator->setSeparator(true);

        Bar = new QMenuBar(&Form);
        Bar->setObjectName("_mbrMain");
        File = new QMenu(Bar);
        File->setObjectName("mnuFile");
        Bar->addMenu(File);
        Open = File->addAction("design open");
        Open->setObjectName("mniOpen");
        // A menu under Form that is not added to the bar; its title is expected to stay the design
        // text.
        Popup = new QMenu(&Form);
        Popup->setObjectName("mnuPopup");
        Popup->setTitle("design popup");

        Dialog = new TPwFileDialog(TPwFileDialog::fdOpen, &Form);
        Dialog->setObjectName("dlgOpen");

        // Only these go into the layout; the rest are children of Form alone and are still
        // visited, since translation follows the object tree.
        for (QWidget* w : std::initializer_list<QWidget*>{Top, Name, City, Edit, OK, Group, Tabs, Scroll})
            layout->addWidget(w);
    }

    QWidget Form;
    QFrame* Top;
    QPushButton *Inner, *OK, *Gone, *SaveButton;
    QLabel *Name, *City, *Picture;
    QLineEdit* Edit;
    QComboBox* Combo;
    QSpinBox* Spin;
    QTableWidget* Grid;
    QCheckBox* Check;
    QGroupBox* Group;
    QTabWidget* Tabs;
    QWidget* TabKeys;
    QScrollArea* Scroll;
    QFrame* ScrollContent;
    QAction *Save, *Open;
    QToolButton* Tool;
    QMenuBar* Bar;
    QMenu *File, *Popup;
    TPwFileDialog* Dialog;
};

class TranslatorComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallGuiTranslation();
        // The phrase database is written first because the translator reads that file when it is
        // made.
        pwtest::WritePhraseDatabase(Dir.File("pwk.lng"), KPhrases);
        T = std::make_unique<TPwTranslate>(Dir.File("pwk.lng"));
        T->SetLanguage("en-US");
    }

    pwtest::TempDir Dir;
    std::unique_ptr<TPwTranslate> T;
};

} // namespace

TEST_F(TranslatorComponentTest, EachKindOfComponentGetsItsTexts)
{
    TTestWindow w;
    T->TranslateComponent(&w.Form);

    EXPECT_EQ(w.Form.windowTitle(), "Test window");
    EXPECT_EQ(w.Top->windowTitle(), "design top") << "names starting with _ are left alone";
    EXPECT_EQ(w.Inner->text(), "Inner") << "but what they hold is translated";
    EXPECT_EQ(w.Name->text(), "&Name");
    EXPECT_EQ(w.Name->textFormat(), Qt::PlainText);
    EXPECT_EQ(w.Name->toolTip(), "design hint") << "no hint phrase: the design hint stays";
    EXPECT_EQ(w.City->toolTip(), "Where it is");
    EXPECT_EQ(w.Picture->text(), "") << "a picture has no caption";
    EXPECT_EQ(w.Edit->text(), "typed");
    EXPECT_EQ(w.OK->text(), "OK");
    EXPECT_EQ(w.OK->toolTip(), "design ok hint") << "an empty hint phrase is no hint for a control";
    // With no phrase, the code itself becomes the text, and it is the one code recorded as
    // missing.
    EXPECT_EQ(w.Gone->text(), "btnGone.Caption");
    EXPECT_EQ(w.Check->text(), "All");
    EXPECT_EQ(w.Group->title(), "Data");
    EXPECT_EQ(w.Tabs->tabText(0), "Keys");
    EXPECT_EQ(w.Tabs->tabToolTip(0), "All keys");
    EXPECT_EQ(w.ScrollContent->windowTitle(), "Scroll");
    EXPECT_EQ(w.Save->text(), "Save");
    EXPECT_EQ(w.Save->statusTip(), "") << "actions take the hint even when there is none";
    EXPECT_EQ(w.SaveButton->text(), "Save") << "a bound button shows its action's caption";
    EXPECT_EQ(w.Tool->text(), "Save");
    EXPECT_EQ(w.File->title(), "File");
    EXPECT_EQ(w.Open->text(), "Open...");
    EXPECT_EQ(w.Open->statusTip(), "Open a project");
    EXPECT_EQ(w.Popup->title(), "design popup") << "a popup menu has no caption";
    EXPECT_EQ(w.Dialog->Title(), "Open project");

    // Exactly the codes that a component needed and lacked; nothing of Qt's inner parts, the
    // edits, the bound controls or the separator.
    EXPECT_EQ(T->Missing(), QStringList{"btnGone.Caption"}) << T->Missing().join(", ").toStdString();
}

// A file dialog of Qt's, open over a window that is translated again (as the main window is on every activation), keeps
// the title it was given and its own texts: none of its parts has a phrase.
TEST_F(TranslatorComponentTest, QtsOwnDialogsKeepTheirTexts)
{
    TTestWindow w;
    // A Qt file dialog parented to the test window, so translating the window reaches its parts.
    auto* dialog = new QFileDialog(&w.Form, QStringLiteral("Import keys"));
    // The non-native dialog builds its labels as child widgets, which findChildren can collect.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    QStringList labels;
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        labels << label->text();
    // Guards the later comparison against passing on an empty list.
    ASSERT_FALSE(labels.isEmpty());
    T->TranslateComponent(&w.Form);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Import keys"));
    QStringList after;
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        after << label->text();
    EXPECT_EQ(after, labels);
    // Only the test window's own gap is reported; nothing inside the file dialog adds a code.
    EXPECT_EQ(T->Missing(), QStringList{"btnGone.Caption"}) << T->Missing().join(", ").toStdString();
}

TEST_F(TranslatorComponentTest, OwnedComponentsComeBeforeTheirOwner)
{
    // A file that does not exist gives no phrases, so every component reports its code and
    // Missing() shows the visiting order.
    TPwTranslate absent(Dir.File("none.lng"));
    QWidget form;
    form.setObjectName("frmOuter");
    auto* panel = new QFrame(&form);
    panel->setObjectName("pnlMiddle");
    auto* button = new QPushButton(panel);
    button->setObjectName("btnDeep");
    auto* action = new QAction(&form);
    action->setObjectName("actLater");
    absent.TranslateComponent(&form);
    // Children are visited before their parent (btnDeep, then pnlMiddle), and Form's later child,
    // the action, comes after the panel and before Form itself.
    EXPECT_EQ(absent.Missing(),
              (QStringList{"btnDeep.Caption", "pnlMiddle.Caption", "actLater.Caption", "frmOuter.Caption"}));
}

TEST_F(TranslatorComponentTest, ChangingTheLanguageRetranslatesOpenWindows)
{
    TTestWindow w;
    w.Form.show();
    T->TranslateComponent(&w.Form);
    EXPECT_EQ(w.OK->text(), "OK");
    // No second TranslateComponent call: choosing the language alone must update the shown window.
    T->SetLanguage("de-DE");
    EXPECT_EQ(w.OK->text(), "Gut");
    EXPECT_EQ(w.Form.windowTitle(), "Testfenster");
    // chkAll has no language 2 row, so the check box keeps its English text.
    EXPECT_EQ(w.Check->text(), "All");
    T->SetLanguage("en-US");
    EXPECT_EQ(w.Form.windowTitle(), "Test window");
}

TEST_F(TranslatorComponentTest, AutoSizedControlsFitTheirNewText)
{
    QWidget form;
    auto* label = new QLabel("x", &form);
    label->setObjectName("lblCity");
    // Shrunk to 1 by 1 so that growing to the size hint after translation is seen; the button's 75
    // by 25 must stay.
    label->resize(1, 1);
    auto* button = new QPushButton("x", &form);
    button->setObjectName("btnOK");
    button->resize(75, 25);
    T->TranslateComponent(&form);
    EXPECT_EQ(label->size(), label->sizeHint());
    EXPECT_EQ(button->size(), QSize(75, 25)) << "buttons keep their size unless set to size themselves";
}

// A caption label stays the buddy of its control: the control keeps its caption as its accessible
// name, and a caption's marked letter becomes the control's mnemonic.
TEST_F(TranslatorComponentTest, CaptionLabelsKeepTheirBuddy)
{
    TTestWindow w;
    // Buddies are set before translation so the test sees that translation keeps them.
    w.Name->setBuddy(w.Edit);
    w.City->setBuddy(w.Combo);
    T->TranslateComponent(&w.Form);
    EXPECT_EQ(w.Name->buddy(), w.Edit);
    EXPECT_EQ(w.City->buddy(), w.Combo);
    EXPECT_EQ(w.Name->text(), "&Name");
    QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(w.Edit);
    ASSERT_NE(edit, nullptr);
    // The accessible name is the caption without the ampersand that marks the mnemonic letter.
    EXPECT_EQ(edit->text(QAccessible::Name), "Name");
}
