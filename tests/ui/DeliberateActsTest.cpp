// Driven from outside through the windows: a wheel turn, Esc, a cancelled or refused import, Enter in a
// dialog or a stray Alt+letter changes nothing that reaches the saved file.
#include <functional>
#include <string>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include "data/uGlobal.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwFile.h"
#include "keying/uProjectWizard.h"
#include "keying/uSystemType.h"
#include "keying/uSystemType_GenericInline.h"
#include "keying/uWizard_2LevelDialog.h"
#include "keying/uWizard_SimpleDialog.h"
#include "keying/uWizard_TreeDialog.h"
#include "tests/RealSystemTypeFixture.h"
#include "tests/core/PwFileTestUtil.h"
#include "tests/ui/EnglishPhrases.h"
#include "tests/ui/KeyboardUtil.h"
#include "ui/uDialogs.h"
#include "ui/uDlgEnterNumber.h"
#include "ui/uDlgNewHardware.h"
#include "ui/uFrmAbout.h"
#include "ui/uFrmCfgLocksmith.h"
#include "ui/uFrmExportCSV.h"
#include "ui/uFrmImportCSV.h"
#include "ui/uFrmImportCSVLocks.h"
#include "ui/uFrmImportCorvane.h"
#include "ui/uFrmPresets.h"
#include "ui/uFrmPrint.h"
#include "ui/uFrmSelectHardware_MCH_Matrix.h"
#include "ui/uFrmSelectWizard.h"
#include "ui/uFrmProject.h"
#include "ui/uFrmPwMain.h"
#include "ui/uFrmRecreateAs.h"
#include "ui/uGuiLayer.h"
#include "ui/uKeyMatrix.h"
#include "ui/uPgKeyMatrix.h"
#include "ui/uPgKeys.h"
#include "ui/uPgLocks.h"
#include "ui/uRecordGrid.h"

namespace {

class DeliberateActsTest : public pwtest::TRealSystemTypeTest
{
protected:
    void SetUp() override
    {
        TRealSystemTypeTest::SetUp();
        // As the program's start does.
        InstallInputGuards();
    }
    void TearDown() override
    {
        Main.reset();
        TfrmPwBase::SetModalRunner(nullptr);
        TRealSystemTypeTest::TearDown();
    }

    // A saved, coded project of the system type: a master key over two keys, one lock each.
    QString MakeCodedProject(const QString& name, const QString& systemType = QStringLiteral("Inline_Generic"))
    {
        File()->NewFile(QStringLiteral(":memory:"));
        if (systemType != QLatin1String("Inline_Generic"))
            MakeNewSystemOf(systemType);
        File()->SetInfo(QStringLiteral("SystemNumber"), QStringLiteral("S1"));
        File()->InsertKeys(-1, {QStringLiteral("MK"), QStringLiteral("K1"), QStringLiteral("K2")});
        File()->InsertLocks(-1, {QStringLiteral("K1"), QStringLiteral("K2")});
        for (const char* key : {"K1", "K2"}) {
            const qint64 lock = File()->FindLockByNumber(QLatin1String(key))->ID;
            File()->SetKeyLock(File()->FindKeyByNumber(QLatin1String(key))->ID, lock, true);
            File()->SetKeyLock(File()->FindKeyByNumber(QStringLiteral("MK"))->ID, lock, true);
        }
        Type()->GenerateBittings();
        const QString path = Home.File(name);
        File()->SaveAS(path);
        File()->CloseFile();
        return path;
    }
    void OpenInWindow(const QString& path, const QSize& size = QSize(800, 600))
    {
        Main = NewMainWindow();
        Main->resize(size);
        Main->show();
        Main->OpenProject(path);
        QApplication::processEvents();
    }
    void ShowPage(const char* button)
    {
        Main->findChild<QPushButton*>(QLatin1String(button))->click();
        QApplication::processEvents();
    }
    template <class T> T* Find(const char* name) const { return Main->findChild<T*>(QLatin1String(name)); }
    static QByteArray Bytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // What a saved file holds of the settings the windows below could change, read beside the open project.
    static QStringList SavedSettings(const QString& path)
    {
        TMinDatabase_Sqlite3 db;
        db.DatabaseName = path;
        db.Open();
        QStringList out;
        for (const char* name : {"TSystemType_GenericInline", "TSystemType_GenericIC", "KeyStamping", "SystemName"}) {
            const QStringList rows = pwfiletest::Rows(
                &db, QStringLiteral("select info_value from info where info_name = '%1'").arg(QLatin1String(name)));
            out << (rows.isEmpty() ? QString() : rows.front());
        }
        out << pwfiletest::Rows(&db, QStringLiteral("select key_number, key_cuts from keys order by key_id"));
        db.Close();
        return out;
    }
    static void Key(QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(w, &press);
    }

    std::unique_ptr<TfrmPwMain> Main;
};

void Wheel(QWidget* w, int notches)
{
    const QPointF at = QRectF(w->rect()).center();
    QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &wheel);
}

// The scroll bar of the page around w, with the page made taller than its room, as on a small screen.
QScrollBar* PageScrollBar(QWidget* w)
{
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) {
            area->widget()->setMinimumHeight(area->viewport()->height() + 400);
            QApplication::processEvents();
            return area->verticalScrollBar();
        }
    return nullptr;
}

struct RDialog
{
    const char* Name;
    std::function<std::unique_ptr<QWidget>()> Create;
};

template <class T> RDialog Dialog(const char* name)
{
    return {name, [] { return std::unique_ptr<QWidget>(TfrmPwBase::Create<T>()); }};
}

// The mnemonic letters of the buttons' texts; a text without one gives "".
QStringList Mnemonics(const QList<QString>& texts)
{
    QStringList out;
    for (const QString& text : texts)
        out << QKeySequence::mnemonic(text).toString();
    return out;
}

} // namespace

// One notch over a list, as when scrolling the page, scrolls the page; the list keeps its value and the saved
// file its settings. Only a list with the keyboard focus takes the wheel.
TEST_F(DeliberateActsTest, WheelOverAListWithoutFocusScrollsThePage)
{
    const struct
    {
        const char* Name;
        const char* Type;
        const char* Page;
        const char* List;
    } cases[] = {
        {"pins of a generic system", "Inline_Generic", "btnKeySystemTab", "cmbNumberPins"},
        {"panel of the interchangeable core", "Inline_GenericIC", "btnKeySystemTab", "cmbICStackHeight"},
        {"stamping on the general page", "Inline_Generic", "btnGeneralTab", "cmbKeyStamping"},
    };
    std::string withoutFocus;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = MakeCodedProject(QStringLiteral("%1.pwk").arg(c.List), QLatin1String(c.Type));
        const QStringList before = SavedSettings(path);
        OpenInWindow(path);
        ShowPage(c.Page);
        auto* list = Find<QComboBox>(c.List);
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->isVisible());
        QScrollBar* bar = PageScrollBar(list);
        ASSERT_NE(bar, nullptr);
        ASSERT_GT(bar->maximum(), 0) << "the page scrolls";
        bar->setValue(0);
        const int index = list->currentIndex();
        EXPECT_FALSE(list->hasFocus());
        EXPECT_EQ(list->focusPolicy(), Qt::StrongFocus) << "a wheel turn gives no focus";

        Wheel(list, 1);
        EXPECT_EQ(list->currentIndex(), index);
        EXPECT_GT(bar->value(), 0) << "the wheel scrolled the page";
        Main->Action("actSave")->trigger();
        EXPECT_EQ(SavedSettings(path), before);

        // With the focus the list takes the wheel.
        Main->activateWindow();
        QApplication::setActiveWindow(Main.get());
        list->setFocus();
        QApplication::processEvents();
        if (list->hasFocus()) {
            // The settings of a coded system ask first (the question has its own test); Yes takes the turn.
            TPwDialogSeam::SetNextAnswer(mrYes);
            Wheel(list, 1);
            QApplication::processEvents();
            EXPECT_NE(list->currentIndex(), index);
        } else {
            withoutFocus += std::string(withoutFocus.empty() ? "" : ", ") + c.List;
        }
        TPwDialogSeam::Reset();
        TPwDialogSeam::SetNextAnswer(mrNo);
        Main->Action("actFileClose")->trigger();
        Main.reset();
    }
    if (!withoutFocus.empty())
        GTEST_SKIP() << "the platform gives no keyboard focus: the wheel over a focused list was not tried ("
                     << withoutFocus << ")";
}

// Alt with a letter never types: over a selected system number it leaves the number; Alt+M opens the menu.
TEST_F(DeliberateActsTest, AltLetterTypesNothing)
{
    const pwtest::TEnglishPhrases english;
    const QString path = MakeCodedProject(QStringLiteral("alt.pwk"));
    OpenInWindow(path);
    auto* number = Find<QLineEdit>("edtSystemNumber");
    ASSERT_EQ(number->text(), "S1");
    number->selectAll();
    Key(number, Qt::Key_M, Qt::AltModifier, QStringLiteral("m"));
    Key(number, Qt::Key_5, Qt::AltModifier | Qt::ShiftModifier, QStringLiteral("%"));
    EXPECT_EQ(number->text(), "S1");
    auto* stamping = Find<QComboBox>("cmbKeyStamping");
    const int index = stamping->currentIndex();
    Key(stamping, Qt::Key_K, Qt::AltModifier, QStringLiteral("k"));
    EXPECT_EQ(stamping->currentIndex(), index) << "no search among the items either";
    // A plain key still types.
    Key(number, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    EXPECT_EQ(number->text(), "x");
    EXPECT_EQ(QKeySequence::mnemonic(Find<QToolButton>("btnMenu")->text()), QKeySequence(Qt::ALT | Qt::Key_M));
}

// The bar's buttons, the menus and the dialogs' buttons each have a letter of their own.
TEST_F(DeliberateActsTest, ButtonsAndMenusHaveDistinctMnemonics)
{
    const pwtest::TEnglishPhrases english;
    RegisterProjectWizards();
    Main = NewMainWindow();
    Translator->TranslateComponent(Main.get());
    const auto check = [](const QString& where, const QStringList& texts) {
        const QStringList letters = Mnemonics(texts);
        for (int i = 0; i < texts.size(); ++i) {
            EXPECT_FALSE(letters[i].isEmpty()) << where.toStdString() << ": " << texts[i].toStdString();
            EXPECT_EQ(letters.count(letters[i]), 1) << where.toStdString() << ": " << texts[i].toStdString();
        }
    };
    QStringList bar;
    for (QToolButton* b : Find<QWidget>("_gbControls")->findChildren<QToolButton*>())
        bar << b->text();
    check(QStringLiteral("button bar"), bar);
    for (QMenu* menu : {Main->MainMenu(), Find<QMenu>("mnuImport"), Find<QMenu>("mnuExport")}) {
        QStringList items;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                items << a->text();
        check(menu->objectName(), items);
    }

    const RDialog dialogs[] = {
        Dialog<TdlgEnterNumber>("TdlgEnterNumber"),
        Dialog<TdlgNewHardware>("TdlgNewHardware"),
        Dialog<TfrmAbout>("TfrmAbout"),
        Dialog<TfrmCfgLocksmith>("TfrmCfgLocksmith"),
        Dialog<TfrmExportCSV>("TfrmExportCSV"),
        Dialog<TfrmImportCSV>("TfrmImportCSV"),
        Dialog<TfrmImportCSVLocks>("TfrmImportCSVLocks"),
        Dialog<TfrmImportCorvane>("TfrmImportCorvane"),
        Dialog<TfrmPresets>("TfrmPresets"),
        Dialog<TfrmPrint>("TfrmPrint"),
        Dialog<TfrmRecreateAs>("TfrmRecreateAs"),
        Dialog<TfrmSelectHardware_MCH_Matrix>("TfrmSelectHardware_MCH_Matrix"),
        Dialog<TfrmSelectWizard>("TfrmSelectWizard"),
        Dialog<TfrmWizard_Simple>("TfrmWizard_Simple"),
        Dialog<TfrmWizard_2Level>("TfrmWizard_2Level"),
        Dialog<TfrmWizard_Tree>("TfrmWizard_Tree"),
    };
    for (const auto& d : dialogs) {
        std::unique_ptr<QWidget> form = d.Create();
        QStringList texts;
        // Buttons that show words; a bare ">>>" or "..." has no letter to mark.
        for (QPushButton* b : form->findChildren<QPushButton*>())
            if (b->text().contains(QRegularExpression(QStringLiteral("\\w"))))
                texts << b->text();
        ASSERT_FALSE(texts.isEmpty()) << d.Name;
        check(QLatin1String(d.Name), texts);
    }
}

// The open project closes only once the chosen file has been read: Esc in the file dialog, a refused order or
// backup leaves it open with its unsaved change, whatever the save question was answered. The error names the
// file and says what to do.
TEST_F(DeliberateActsTest, CancelledOrRefusedImportKeepsTheOpenProject)
{
    const pwtest::TEnglishPhrases english;
    const QString badPreset = Home.File("preset.json");
    const QString notJson = Home.File("notes.json");
    const QString badBackup = Home.File("long.Corvane");
    QByteArray longBlock;
    for (int i = 0; i < 102; ++i)
        longBlock += "key_number=K" + QByteArray::number(i) + "\n";
    for (const auto& [file, text] :
         {std::pair{badPreset, QByteArray(R"({"PresetId": "99999", "Keys": [{"Number": "X1"}]})")},
          std::pair{notJson, QByteArray("Keys: X1, X2")}, std::pair{badBackup, longBlock + "!Key\n"}}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    const QString path = MakeCodedProject(QStringLiteral("kept.pwk"));
    const QByteArray bytes = Bytes(path);
    OpenInWindow(path);
    Find<QLineEdit>("edtSystemName")->setText(QStringLiteral("Unsaved"));

    const auto corvane = [this](const QString& file) {
        TfrmPwBase::SetModalRunner([file](TfrmPwBase& form) {
            if (!file.isEmpty()) {
                form.findChild<QLineEdit*>("edtFileName")->setText(file);
                form.findChild<QPushButton*>("btnImport")->click();
            }
            form.findChild<QPushButton*>("btnCancel")->click();
            return int(mrNone);
        });
        Main->Action("actImportCorvane")->trigger();
        TfrmPwBase::SetModalRunner(nullptr);
    };
    const struct
    {
        const char* Name;
        std::function<void()> Run;
        QString Error; // what the error box starts with; empty: no box
        QString Advice;
    } cases[] = {
        {"order, Esc in the file dialog", [this] { Main->Action("actImportJson")->trigger(); }, {}, {}},
        {"order naming no preset",
         [&] {
             TPwDialogSeam::SetNextFileName(badPreset);
             Main->Action("actImportJson")->trigger();
         },
         "The order file " + QDir::toNativeSeparators(badPreset) + " was not imported: Invalid Preset ID",
         "\"PresetId\" (\"99999\")"},
        {"file that is no order",
         [&] {
             TPwDialogSeam::SetNextFileName(notJson);
             Main->Action("actImportJson")->trigger();
         },
         "The order file " + QDir::toNativeSeparators(notJson) + " was not imported: Invalid JSON at offset 0",
         "not a complete JSON order"},
        {"backup, cancelled", [&] { corvane(QString()); }, {}, {}},
        {"backup refused", [&] { corvane(badBackup); }, "Invalid Corvane File Format", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPwDialogSeam::Reset();
        TPwDialogSeam::SetNextAnswer(mrNo); // discard the change, as the user said
        c.Run();
        ASSERT_TRUE(File()->IsOpen());
        EXPECT_EQ(File()->GetFileName(), path);
        EXPECT_EQ(File()->GetInfo("SystemName"), "Unsaved");
        ASSERT_NE(Main->ProjectWindow(), nullptr);
        EXPECT_EQ(Find<QLineEdit>("edtSystemName")->text(), "Unsaved");
        EXPECT_EQ(Bytes(path), bytes);
        QStringList errors;
        for (const auto& box : TPwDialogSeam::ShownBoxes())
            if (box.Type == mtError)
                errors << box.Text;
        if (c.Error.isEmpty()) {
            EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
            continue;
        }
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith(c.Error)) << errors[0].toStdString();
        EXPECT_TRUE(errors[0].contains(c.Advice)) << errors[0].toStdString();
    }
}

// Recreate As starts on the project's own type, and Enter alone removes nothing: it asks, naming what goes,
// and the question's Enter answers No.
TEST_F(DeliberateActsTest, RecreateAsOnEnterRemovesNothing)
{
    const pwtest::TEnglishPhrases english;
    const QString path = MakeCodedProject(QStringLiteral("recreate.pwk"));
    OpenInWindow(path);
    ASSERT_TRUE(File()->CreateRelease(QStringLiteral("first")));
    File()->Save();
    const QStringList before = SavedSettings(path);
    // The type chosen last for a new system is another one.
    Global->SetInfo(QStringLiteral("LastSystemType"), QStringLiteral("Generic IC"));
    qint64 shown = 0;
    TfrmPwBase::SetModalRunner([&](TfrmPwBase& form) {
        auto* list = form.findChild<QComboBox*>("cmbSystemType");
        shown = list->currentData().toLongLong();
        EXPECT_EQ(list->currentText(), "Generic Inline");
        Key(&form, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        EXPECT_FALSE(form.isHidden()) << "the dialog waits for another choice";
        return int(mrNone);
    });
    TPwDialogSeam::Reset();
    Main->Action("actRecreateAs")->trigger();
    EXPECT_EQ(shown, -1001);
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    const auto& box = TPwDialogSeam::ShownBoxes()[0];
    EXPECT_EQ(box.DefaultButton, mbNo);
    EXPECT_TRUE(box.Text.contains("the cuts of 3 key(s), the pinning of 2 lock(s), 0 job(s) and 1 release(s)"))
        << box.Text.toStdString();
    EXPECT_EQ(File()->GetFileName(), path);
    EXPECT_EQ(File()->GetLastReleaseId(), 1);
    EXPECT_TRUE(Type()->AllKeysCoded());
    Main->Action("actSave")->trigger();
    EXPECT_EQ(SavedSettings(path), before);
}

// Every question whose Yes destroys data is answered No by Enter; the save question offers Save, Discard and
// Cancel, and its Enter saves.
TEST_F(DeliberateActsTest, DestructiveQuestionsDefaultToNo)
{
    const QString path = MakeCodedProject(QStringLiteral("questions.pwk"));
    OpenInWindow(path);
    TfrmProject* project = Main->ProjectWindow();
    const auto matrixDelete = [this, project](bool key) {
        ShowPage("btnKeyMatrixTab");
        TKeyMatrix* m = project->findChild<TpgKeyMatrix*>()->Matrix();
        const int index = (key ? File()->FindKeyByNumber("K1")->Order : File()->FindLockByNumber("K1")->Order) + 1;
        const QPoint title = key != m->SwapKeysAndLocks() ? QPoint(0, index) : QPoint(index, 0);
        m->PopupMenuPopup(m->CellRect(title.x(), title.y()).center());
        (key ? m->mnuDeleteKey : m->mnuDeleteLock)->trigger();
    };
    const auto pageDelete = [this, project](const char* tab) {
        ShowPage(tab);
        QWidget* page = QByteArray(tab) == "btnKeysTab" ? static_cast<QWidget*>(project->KeysPage())
                                                        : static_cast<QWidget*>(project->LocksPage());
        auto* grid = page->findChild<TRecordGrid*>();
        for (int r = 0; r < int(grid->Items.size()); ++r)
            if (grid->DisplayText(r, 1) == "K1")
                grid->SetCurrentRow(r);
        page->findChild<QPushButton*>("btnDelete")->click();
    };
    const struct
    {
        const char* Name;
        std::function<void()> Ask;
        int Buttons;
        int Default;
    } cases[] = {
        {"delete key on its page", [&] { pageDelete("btnKeysTab"); }, mbYes | mbNo, mbNo},
        {"delete lock on its page", [&] { pageDelete("btnLocksTab"); }, mbYes | mbNo, mbNo},
        {"delete key in the matrix", [&] { matrixDelete(true); }, mbYes | mbNo, mbNo},
        {"delete lock in the matrix", [&] { matrixDelete(false); }, mbYes | mbNo, mbNo},
        {"close unsaved",
         [this] {
             Find<QLineEdit>("edtSystemName")->setText(QStringLiteral("Typed"));
             Main->Action("actFileClose")->trigger();
         },
         mbSave | mbDiscard | mbCancel, mbSave},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPwDialogSeam::Reset();
        c.Ask();
        ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
        EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Buttons, c.Buttons);
        EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].DefaultButton, c.Default);
        if (!File()->IsOpen())
            break;
        EXPECT_NE(File()->FindKeyByNumber("K1"), nullptr);
        EXPECT_NE(File()->FindLockByNumber("K1"), nullptr);
    }
    // Enter on the save question saved the typed name.
    EXPECT_FALSE(File()->IsOpen());
    EXPECT_EQ(SavedSettings(path).at(3), "Typed");
}

// Esc in the tree wizard throws a drawn tree away only when the user says so.
TEST_F(DeliberateActsTest, EscInTheTreeWizardAsksBeforeTheTreeGoes)
{
    RegisterProjectWizards();
    auto form = TfrmPwBase::Create<TfrmWizard_Tree>();
    form->show();
    QApplication::processEvents();
    form->actAddChildExecute();
    ASSERT_EQ(form->Tree().NodeCount(), 2);
    TPwDialogSeam::Reset();
    Key(form.get(), Qt::Key_Escape);
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].DefaultButton, mbNo);
    EXPECT_TRUE(form->isVisible()) << "No keeps drawing";
    EXPECT_EQ(form->Tree().NodeCount(), 2);
    TPwDialogSeam::SetNextAnswer(mrYes);
    form->findChild<QPushButton*>("btnCancel")->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), int(mrCancel));
    // An undrawn tree goes without a question.
    auto empty = TfrmPwBase::Create<TfrmWizard_Tree>();
    empty->show();
    QApplication::processEvents();
    TPwDialogSeam::Reset();
    Key(empty.get(), Qt::Key_Escape);
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
    EXPECT_FALSE(empty->isVisible());
}

// Every file dialog starts in the open project's folder, also for a project named on the command line; a
// never-saved system starts in the locksmith's default folder and is proposed a new name.
TEST_F(DeliberateActsTest, FileDialogsStartInTheProjectsFolder)
{
    ASSERT_TRUE(QDir(Home.Path()).mkpath("jobs/site"));
    ASSERT_TRUE(QDir(Home.Path()).mkpath("default"));
    const QString folder = Home.File("jobs/site");
    const QString fileName = MakeCodedProject(QStringLiteral("started.pwk"));
    const QString path = folder + "/started.pwk";
    ASSERT_TRUE(QFile::rename(fileName, path));
    Global->SetInfo(QStringLiteral("DefaultPath"), Home.File("default"));

    Main = NewMainWindow({path});
    Main->FormActivate();
    QApplication::processEvents(); // the file opens after the activation's handler
    ASSERT_TRUE(File()->IsOpen());
    const auto runModal = [](const char* button) {
        TfrmPwBase::SetModalRunner([button](TfrmPwBase& form) {
            if (auto* b = form.findChild<QAbstractButton*>(QLatin1String(button)))
                b->click();
            return int(mrCancel);
        });
    };
    const struct
    {
        const char* Name;
        std::function<void()> Run;
    } dialogs[] = {
        {"open", [this] { Main->Action("actFileOpen")->trigger(); }},
        {"save as", [this] { Main->Action("actFileSaveAs")->trigger(); }},
        {"JSON order", [this] { Main->Action("actImportJson")->trigger(); }},
        {"Corvane backup",
         [&] {
             runModal("_btnFind");
             Main->Action("actImportCorvane")->trigger();
         }},
        {"CSV export",
         [&] {
             runModal("btnExportKeys");
             Main->Action("actExportCSV")->trigger();
         }},
        {"XML export", [this] { Main->Action("actExportXML")->trigger(); }},
        {"HTML export", [this] { Main->Action("actExportHTML")->trigger(); }},
        {"keys CSV import",
         [this] {
             ShowPage("btnKeysTab");
             Main->ProjectWindow()->KeysPage()->findChild<QPushButton*>("btnImportCSV")->click();
         }},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.Name);
        TPwDialogSeam::Reset();
        d.Run();
        TfrmPwBase::SetModalRunner(nullptr);
        ASSERT_EQ(TPwDialogSeam::ShownFileDialogs().size(), 1);
        EXPECT_EQ(TPwDialogSeam::ShownFileDialogs()[0].Folder, folder);
        ASSERT_TRUE(File()->IsOpen());
    }
    Main->Action("actPrint")->trigger(); // the seam cancels the printer choice
    EXPECT_TRUE(Main->findChild<TPwPrintDialog*>("dlgPrint")->Printer()->OutputFileName().startsWith(folder + "/"));

    // Saved once under a name; then a new system, never saved, with neither number nor name.
    Main->Action("actFileClose")->trigger();
    File()->NewFile(QStringLiteral(":memory:"));
    Main->SetContentForm(TfrmPwBase::Create<TfrmProject>(Main.get()).release());
    Main->RefreshUI();
    TPwDialogSeam::Reset();
    Main->Action("actFileSaveAs")->trigger();
    ASSERT_EQ(TPwDialogSeam::ShownFileDialogs().size(), 1);
    EXPECT_EQ(TPwDialogSeam::ShownFileDialogs()[0].Folder, Home.File("default"));
    EXPECT_EQ(TPwDialogSeam::ShownFileDialogs()[0].Proposed, "NewSystemFileName");
}

// An edit typed back to the text the project holds is no change: Save stays disabled, nothing waits to be
// written and closing asks nothing; a text that still differs keeps its pending write.
TEST_F(DeliberateActsTest, AnEditUndoneToTheStoredTextChangesNothing)
{
    const QString path = MakeCodedProject(QStringLiteral("undo.pwk"));
    const auto TypeX = [](QWidget* w) { Key(w, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")); };
    const auto Undo = [](QWidget* w) { pwtest::SendKey(w, Qt::Key_Z, Qt::ControlModifier); };
    const struct
    {
        const char* Control;
        std::function<void(QWidget*)> Type;
        std::function<void(QWidget*)> Undo;
    } cases[] = {
        {"edtSystemNumber", TypeX, Undo},
        {"edtSystemName", TypeX, Undo},
        {"edtCustomerName", TypeX, [](QWidget* w) { pwtest::SendKey(w, Qt::Key_Backspace); }},
        {"edtEmail", TypeX, Undo},
        {"edtPhoneNumber", TypeX, Undo},
        {"edtContactPerson", TypeX, Undo},
        {"memNotes", TypeX, Undo},
        {"cmbKeyStamping", [](QWidget* w) { qobject_cast<QComboBox*>(w)->setCurrentIndex(2); },
         [](QWidget* w) { qobject_cast<QComboBox*>(w)->setCurrentIndex(0); }},
        {"cmbLockStamping", [](QWidget* w) { qobject_cast<QComboBox*>(w)->setCurrentIndex(1); },
         [](QWidget* w) { qobject_cast<QComboBox*>(w)->setCurrentIndex(0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Control);
        OpenInWindow(path);
        QAction* save = Main->Action("actSave");
        ASSERT_FALSE(save->isEnabled());
        auto* control = Find<QWidget>(c.Control);
        ASSERT_NE(control, nullptr);
        Main->activateWindow();
        control->setFocus();
        QApplication::processEvents();
        c.Type(control);
        EXPECT_TRUE(save->isEnabled()) << "a typed change waits to be written";
        c.Undo(control);
        EXPECT_FALSE(save->isEnabled());
        EXPECT_FALSE(Main->ProjectWindow()->EditsPending());
        TPwDialogSeam::Reset();
        Main->Action("actFileClose")->trigger();
        EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty()) << TPwDialogSeam::ShownBoxes().front().Text.toStdString();
        EXPECT_FALSE(File()->IsOpen());
        Main.reset();
    }
    // Typed twice and undone once, the edit still differs: its change is written and asked about.
    OpenInWindow(path);
    auto* name = Find<QLineEdit>("edtSystemName");
    name->setFocus();
    TypeX(name);
    Key(name, Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"));
    pwtest::SendKey(name, Qt::Key_Backspace);
    EXPECT_TRUE(Main->Action("actSave")->isEnabled());
    EXPECT_TRUE(Main->ProjectWindow()->EditsPending());
    TPwDialogSeam::Reset();
    TPwDialogSeam::SetNextAnswer(mrNo);
    Main->Action("actFileClose")->trigger();
    EXPECT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
}

// The settings row of a saved file, as name=value lines.
static QString SavedSetting(const QString& path, const QString& name)
{
    TMinDatabase_Sqlite3 db;
    db.DatabaseName = path;
    db.Open();
    const QStringList rows = pwfiletest::Rows(
        &db, QStringLiteral("select info_value from info where info_name = 'TSystemType_GenericInline'"));
    db.Close();
    for (const QString& line : rows.isEmpty() ? QStringList() : rows.front().split('\n'))
        if (line.startsWith(name + '='))
            return line.mid(name.size() + 1);
    return QString();
}

// On a coded 7x7 system a look at the pin count (click, Esc) and one notch of the wheel ask before the master key
// goes: No keeps the file's pin count and master key, and the question names what would go.
TEST_F(DeliberateActsTest, AWheelNotchOverTheCodedPinCountAsksFirst)
{
    const pwtest::TEnglishPhrases english;
    const QString path = MakeCodedProject(QStringLiteral("7x7.pwk"), QStringLiteral("Inline_7x7"));
    const QString master = SavedSetting(path, "MasterKey");
    ASSERT_EQ(SavedSetting(path, "NumberPins"), "7");
    ASSERT_EQ(master.size(), 7);
    OpenInWindow(path);
    ShowPage("btnKeySystemTab");
    auto* pins = Find<QComboBox>("cmbNumberPins");
    Main->activateWindow();
    QApplication::setActiveWindow(Main.get());
    pins->setFocus(Qt::MouseFocusReason);
    Key(pins, Qt::Key_Escape);
    ASSERT_TRUE(pins->hasFocus());
    TPwDialogSeam::Reset();
    Wheel(pins, 1);
    QApplication::processEvents(); // the question follows the wheel's handler
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    const auto& box = TPwDialogSeam::ShownBoxes().front();
    EXPECT_EQ(box.DefaultButton, mbNo);
    EXPECT_TRUE(box.Text.contains(QStringLiteral("the master key \"%1\" is dropped").arg(master)))
        << box.Text.toStdString();
    EXPECT_TRUE(box.Text.contains("the cuts of 3 key(s) no longer fit the rules")) << box.Text.toStdString();
    EXPECT_EQ(pins->currentText(), "7");
    File()->SetModified();
    Main->Action("actSave")->trigger();
    EXPECT_EQ(SavedSetting(path, "NumberPins"), "7");
    EXPECT_EQ(SavedSetting(path, "MasterKey"), master);

    // Yes takes the notch; the notch back, where everything fits again, asks nothing and brings the master back.
    pins->setFocus(Qt::MouseFocusReason); // Save ended the editing
    ASSERT_TRUE(pins->hasFocus());
    TPwDialogSeam::Reset();
    TPwDialogSeam::SetNextAnswer(mrYes);
    Wheel(pins, 1);
    QApplication::processEvents();
    EXPECT_EQ(pins->currentText(), "8");
    Wheel(pins, -1);
    QApplication::processEvents();
    EXPECT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    EXPECT_EQ(pins->currentText(), "7");
    Main->Action("actSave")->trigger();
    EXPECT_EQ(SavedSetting(path, "MasterKey"), master);
}

// A master key typed into its edit replaces the stored one only when it is valid: Esc puts the stored one back,
// a refused text says why when the editing ends (leaving the edit, Enter, Save), and the file keeps the stored one.
TEST_F(DeliberateActsTest, ATypedMasterKeyReplacesTheStoredOneOnlyWhenValid)
{
    const pwtest::TEnglishPhrases english;
    const QString path = MakeCodedProject(QStringLiteral("master.pwk"), QStringLiteral("Inline_7x7"));
    const QString master = SavedSetting(path, "MasterKey");
    const struct
    {
        const char* Name;
        QString Typed; // appended to the shown master key
        std::function<void(TfrmPwMain&, QLineEdit*)> End;
        QString Says; // what the warning says; empty: no warning
    } cases[] = {
        {"Esc, then another page",
         "4",
         [](TfrmPwMain& main, QLineEdit* edit) {
             Key(edit, Qt::Key_Escape);
             EXPECT_EQ(edit->text().size(), 7) << "Esc put the stored one back";
             main.findChild<QPushButton*>("btnKeysTab")->click();
         },
         {}},
        {"another page", "4", [](TfrmPwMain& main, QLineEdit*) { main.findChild<QPushButton*>("btnKeysTab")->click(); },
         "it has 8 cuts where a key of this system has 7"},
        {"Enter", "4", [](TfrmPwMain&, QLineEdit* edit) { Key(edit, Qt::Key_Return, Qt::NoModifier, "\r"); },
         "it has 8 cuts where a key of this system has 7"},
        {"Save", "9", [](TfrmPwMain&, QLineEdit*) {}, "not one of the cut symbols 123456"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenInWindow(path);
        ShowPage("btnKeySystemTab");
        auto* edit = Find<QLineEdit>("edtMasterKey");
        Main->activateWindow();
        QApplication::setActiveWindow(Main.get());
        edit->setFocus();
        edit->end(false);
        TPwDialogSeam::Reset();
        Key(edit, Qt::Key_0, Qt::NoModifier, c.Typed);
        EXPECT_EQ(edit->text(), master + c.Typed);
        EXPECT_EQ(Type()->ApplyReverseBitting(static_cast<TSystemType_GenericInline*>(Type())->MasterKey), master)
            << "the stored one stays while the typed one is not valid";
        c.End(*Main, edit);
        File()->SetModified();
        Main->Action("actSave")->trigger();
        QStringList warnings;
        for (const auto& box : TPwDialogSeam::ShownBoxes())
            warnings << box.Text;
        if (c.Says.isEmpty()) {
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join('|').toStdString();
        } else {
            ASSERT_EQ(warnings.size(), 1);
            EXPECT_TRUE(warnings[0].contains(c.Says)) << warnings[0].toStdString();
            EXPECT_TRUE(warnings[0].contains(QStringLiteral("The master key stays \"%1\"").arg(master)))
                << warnings[0].toStdString();
        }
        EXPECT_EQ(edit->text(), master);
        EXPECT_EQ(SavedSetting(path, "MasterKey"), master);
        Main.reset();
    }
}
