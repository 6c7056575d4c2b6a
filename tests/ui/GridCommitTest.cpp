#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "keying/uSystemType_GenericInline.h"
#include "tests/RealSystemTypeFixture.h"
#include "tests/core/PwFileTestUtil.h"
#include "tests/ui/EnglishPhrases.h"
#include "tests/ui/KeyboardUtil.h"
#include "ui/uDialogs.h"
#include "ui/uFrmProject.h"
#include "ui/uFrmPwMain.h"
#include "ui/uKeyMatrix.h"
#include "ui/uKeysGrid.h"
#include "ui/uPgKeyMatrix.h"
#include "ui/uPgHardware.h"
#include "ui/uPgKeys.h"

namespace {

// Qt's warnings while a case runs: a view handed an editor it no longer holds says so before it reads freed memory.
QStringList& QtWarnings()
{
    static QStringList warnings;
    return warnings;
}

void KeepWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        QtWarnings() << message;
}

enum class TEnd
{
    Return,
    Tab
};

class GridCommitTest : public pwtest::TRealSystemTypeTest
{
protected:
    void SetUp() override
    {
        TRealSystemTypeTest::SetUp();
        QtWarnings().clear();
        FOldHandler = qInstallMessageHandler(KeepWarnings);
    }
    void TearDown() override
    {
        qInstallMessageHandler(FOldHandler);
        Main.reset();
        English.reset();
        TRealSystemTypeTest::TearDown();
    }

    // Opens the project in a shown main window; a question on opening is answered No.
    void Open(const QString& path)
    {
        English.emplace();
        Main = NewMainWindow();
        Main->resize(1100, 750);
        Main->show();
        Main->activateWindow();
        TPwDialogSeam::SetNextAnswer(mrNo);
        Main->OpenProject(path);
        ASSERT_TRUE(File()->IsOpen());
        TPwDialogSeam::Reset();
        QApplication::processEvents();
    }
    TfrmProject* P() const { return Main->ProjectWindow(); }
    void ShowPage(const char* button) const
    {
        P()->findChild<QPushButton*>(QString::fromLatin1(button))->click();
        QApplication::processEvents();
    }

    // An older interchangeable-core project whose cores hold the pinning an earlier build gave them.
    QString OlderCores() const
    {
        const QString path = Home.File(QStringLiteral("older-cores.pwk"));
        pwfiletest::MakeFileFromFixture(path, QStringLiteral("older-cores.sql"));
        return path;
    }
    // A generic inline project under relaxed rules: master M01 coded 553886, change key M01-001 not coded, one lock
    // opened by both.
    QString RelaxedGeneric() const
    {
        File()->NewFile(QStringLiteral(":memory:"));
        MakeNewSystemOf(QStringLiteral("Inline_Generic"));
        auto* generic = dynamic_cast<TSystemType_GenericInline*>(Type());
        EXPECT_NE(generic, nullptr);
        if (!generic)
            return QString();
        generic->SetRelaxedRules(true);
        EXPECT_TRUE(generic->SetMasterKey(QStringLiteral("553886")));
        generic->SaveSettings();
        File()->InsertKeys(-1, {QStringLiteral("M01"), QStringLiteral("M01-001")});
        File()->InsertLocks(-1, {QStringLiteral("M01-001")});
        const qint64 lock = File()->FindLockByNumber(QStringLiteral("M01-001"))->ID;
        for (const char* key : {"M01", "M01-001"})
            File()->SetKeyLock(File()->FindKeyByNumber(QLatin1String(key))->ID, lock, true);
        RKey* master = File()->FindKeyByNumber(QStringLiteral("M01"));
        master->Cuts = QStringLiteral("553886");
        master->Version = -1;
        File()->UpdateKey(*master);
        Type()->RepinAllLocks();
        const QString path = Home.File(QStringLiteral("relaxed.pwk"));
        File()->SaveAS(path);
        File()->CloseFile();
        return path;
    }
    // Keys 201, 203 and 299 and part P1, P2; once open, the keys' number index and the parts' one are left stale.
    QString KeysAndParts() const
    {
        File()->NewFile(QStringLiteral(":memory:"));
        MakeNewSystemOf(QStringLiteral("Inline_Generic"));
        File()->InsertKeys(-1, {QStringLiteral("201"), QStringLiteral("203"), QStringLiteral("299")});
        for (const char* number : {"P1", "P2"}) {
            RHardware part;
            part.PartNumber = QLatin1String(number);
            File()->AddHardware(part);
        }
        const QString path = Home.File(QStringLiteral("stale.pwk"));
        File()->SaveAS(path);
        File()->CloseFile();
        return path;
    }
    // The number index holds 203 for key 299 as well, as damage no page check sees can leave it. The part numbers'
    // index no longer holds P2's row, so that a write of that part is refused.
    void StaleIndexes() const
    {
        pwfiletest::StaleIndex(*File()->GetDatabase(), QStringLiteral("i_keys1"), QStringLiteral("key_description"),
                               QStringLiteral("update keys set key_description = '203' where key_number = '299'"));
        pwfiletest::StaleIndex(*File()->GetDatabase(), QStringLiteral("ak_hardware"),
                               QStringLiteral("part_description"),
                               QStringLiteral("update hardware set part_number = 'Q2' where part_number = 'P2'"));
    }

    // Every key's number, description, cuts and release mark and every lock's pinning, in the project's database
    // and in memory.
    std::map<std::string, std::string> Held() const
    {
        std::map<std::string, std::string> held;
        const auto add = [&](const QString& name, const QString& value) {
            held[name.toStdString()] = value.toStdString();
        };
        for (const QString& row : pwfiletest::Rows(
                 *File(), QStringLiteral("select 'key ' || key_id || '|' || key_number || ' ' || "
                                         "coalesce(key_description, '') || ' ' || coalesce(key_cuts, '') || ' v' || "
                                         "coalesce(key_version, 0) from keys")))
            add(row.section(QLatin1Char('|'), 0, 0), row.section(QLatin1Char('|'), 1));
        for (const QString& row : pwfiletest::Rows(
                 *File(), QStringLiteral("select 'lock ' || lock_id || '|' || coalesce(lock_pinning, '') from locks")))
            add(row.section(QLatin1Char('|'), 0, 0), row.section(QLatin1Char('|'), 1));
        for (const auto& key : File()->Keys)
            add(QStringLiteral("memory key %1").arg(key->ID),
                QStringLiteral("%1 %2 %3 v%4").arg(key->Number, key->Description, key->Cuts).arg(key->Version));
        for (const auto& lock : File()->Locks)
            add(QStringLiteral("memory lock %1").arg(lock->ID), lock->Pinning);
        return held;
    }
    static std::string Changes(const std::map<std::string, std::string>& before,
                               const std::map<std::string, std::string>& after)
    {
        std::string changed;
        for (const auto& [name, value] : after)
            if (before.count(name) && before.at(name) != value)
                changed += name + ": " + before.at(name) + " -> " + value + "\n";
        return changed;
    }

    // Types text over what the edit holds and ends the edit with Return or Tab, as a user does; the boxes that follow
    // are answered as they come. Returns the boxes shown, once ended() holds and nothing is left to ask. A cell's
    // editor is closed before any box comes (Tab may have opened the next cell's by then).
    QStringList TypeAndEnd(QLineEdit* edit, const QString& text, TEnd end, QList<int> answers,
                           const std::function<bool()>& ended, bool cellEditor)
    {
        edit->setFocus();
        QApplication::processEvents();
        edit->selectAll();
        edit->insert(text);
        pwtest::TRealMessageBoxes boxes(std::move(answers));
        const QPointer<QWidget> typedInto = edit;
        bool keyHandled = false;
        boxes.OnBox = [&] {
            EXPECT_TRUE(keyHandled) << "a box came inside the key's handler";
            if (cellEditor) {
                EXPECT_FALSE(typedInto && typedInto->isVisible()) << "a box came while the cell's editor was open";
            }
        };
        pwtest::SendKey(edit, end == TEnd::Return ? Qt::Key_Return : Qt::Key_Tab);
        keyHandled = true;
        EXPECT_TRUE(pwtest::WaitUntil([&] { return ended() && !QApplication::activeModalWidget(); }));
        // Whatever the end of the edit left to do runs, and asks, from the event loop.
        Wait(100);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        return boxes.Shown;
    }
    // The same in a cell of the view, through its own editor.
    QStringList TypeIntoCell(QTableView* view, const QModelIndex& index, const QString& text, TEnd end,
                             QList<int> answers, const std::function<QWidget*()>& openEditor)
    {
        view->setFocus();
        view->setCurrentIndex(index);
        view->edit(index);
        auto* editor = qobject_cast<QLineEdit*>(openEditor());
        EXPECT_NE(editor, nullptr);
        if (!editor)
            return {};
        return TypeAndEnd(
            editor, text, end, std::move(answers), [&] { return !openEditor(); }, true);
    }
    QStringList TypeIntoKeyCell(const char* number, int column, const QString& text, TEnd end, QList<int> answers)
    {
        ShowPage("btnKeysTab");
        TKeysGrid* grid = P()->KeysPage()->KeysGrid();
        int row = -1;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->DisplayText(r, 1) == QLatin1String(number))
                row = r;
        EXPECT_GE(row, 0) << number;
        return TypeIntoCell(grid, grid->model()->index(row, column - 1), text, end, std::move(answers),
                            [grid] { return grid->Editor(); });
    }
    // Selects the cell of the key and the lock of its own number on the keying matrix page.
    TKeyMatrix* MatrixAt(const char* key, const char* lock) const
    {
        ShowPage("btnKeyMatrixTab");
        TKeyMatrix* m = P()->KeyMatrixPage()->Matrix();
        const int k = File()->FindKeyByNumber(QLatin1String(key))->Order + 1;
        const int l = File()->FindLockByNumber(QLatin1String(lock))->Order + 1;
        if (m->SwapKeysAndLocks())
            m->SelectCell(k, l);
        else
            m->SelectCell(l, k);
        return m;
    }
    // The same in an edit of the keying matrix page's details of the key's own cell.
    QStringList TypeIntoMatrixDetail(const char* edit, const char* number, const QString& text, TEnd end,
                                     QList<int> answers)
    {
        MatrixAt(number, number);
        auto* line = P()->KeyMatrixPage()->findChild<QLineEdit*>(QLatin1String(edit));
        EXPECT_NE(line, nullptr);
        if (!line)
            return {};
        return TypeAndEnd(
            line, text, end, std::move(answers), [] { return true; }, false);
    }
    QString KeyCell(const char* number, int column) const
    {
        TKeysGrid* grid = P()->KeysPage()->KeysGrid();
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->DisplayText(r, 1) == QLatin1String(number))
                return grid->DisplayText(r, column);
        return QStringLiteral("<no row>");
    }

    std::optional<pwtest::TEnglishPhrases> English;
    std::unique_ptr<TfrmPwMain> Main;

private:
    QtMessageHandler FOldHandler = nullptr;
};

class GridCommitCases;

struct RCommitCase
{
    const char* Name;
    std::function<void(GridCommitCases&, TEnd)> Run;
};

class GridCommitCases : public GridCommitTest, public ::testing::WithParamInterface<std::tuple<RCommitCase, TEnd>>
{
public:
    // After a Yes: AK1.2 holds the typed cuts and its core the pinning they give, in memory and in the project.
    void ExpectNewCutsAndPinning(const QString& lockBefore) const
    {
        const RKey* key = File()->FindKeyByNumber(QStringLiteral("AK1.2"));
        EXPECT_EQ(Type()->ApplyReverseBitting(key->Cuts), "1537824");
        EXPECT_EQ(pwfiletest::Rows(*File(), QStringLiteral("select key_cuts from keys where key_id = %1").arg(key->ID)),
                  QStringList{key->Cuts});
        const RLock* lock = File()->FindLockByNumber(QStringLiteral("AK1.2"));
        EXPECT_NE(lock->Pinning, lockBefore);
        EXPECT_EQ(pwfiletest::Rows(*File(),
                                   QStringLiteral("select lock_pinning from locks where lock_id = %1").arg(lock->ID)),
                  QStringList{lock->Pinning});
    }
    // New cuts for a key of a kept core ask first; No keeps everything as it was, Yes re-pins that core.
    void KeptCore(TEnd end, int answer)
    {
        ASSERT_NO_FATAL_FAILURE(Open(OlderCores()));
        const auto before = Held();
        const QString shownBefore = KeyCell("AK1.2", 3);
        const QString lockBefore = File()->FindLockByNumber(QStringLiteral("AK1.2"))->Pinning;
        const QStringList shown = TypeIntoKeyCell("AK1.2", 3, QStringLiteral("1537824"), end, {answer});
        ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
        EXPECT_TRUE(shown[0].startsWith("Kept Pinning: ")) << shown[0].toStdString();
        if (answer == mrNo) {
            EXPECT_EQ(Changes(before, Held()), "");
            EXPECT_EQ(KeyCell("AK1.2", 3), shownBefore) << "the cell shows the stored cuts again";
        } else {
            ExpectNewCutsAndPinning(lockBefore);
            EXPECT_EQ(KeyCell("AK1.2", 3), "1537824");
        }
    }
    // The same through the keying matrix page's coding edit of the key.
    void KeptCoreInTheMatrix(TEnd end, int answer)
    {
        ASSERT_NO_FATAL_FAILURE(Open(OlderCores()));
        const auto before = Held();
        const QString lockBefore = File()->FindLockByNumber(QStringLiteral("AK1.2"))->Pinning;
        const QString shownBefore = Type()->ApplyReverseBitting(File()->FindKeyByNumber(QStringLiteral("AK1.2"))->Cuts);
        const QStringList shown = TypeIntoMatrixDetail("edtCoding", "AK1.2", QStringLiteral("1537824"), end, {answer});
        ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
        EXPECT_TRUE(shown[0].startsWith("Kept Pinning: ")) << shown[0].toStdString();
        auto* coding = P()->KeyMatrixPage()->findChild<QLineEdit*>(QStringLiteral("edtCoding"));
        if (answer == mrNo) {
            EXPECT_EQ(Changes(before, Held()), "");
            EXPECT_EQ(coding->text(), shownBefore) << "the edit shows the stored cuts again";
        } else {
            ExpectNewCutsAndPinning(lockBefore);
        }
    }
    // Cuts whose master pin is too short for the lock they open: taken, and the warning follows the edit.
    void ShortMasterPin(TEnd end)
    {
        ASSERT_NO_FATAL_FAILURE(Open(RelaxedGeneric()));
        const QStringList shown = TypeIntoKeyCell("M01-001", 3, QStringLiteral("553885"), end, {mrOk});
        ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
        EXPECT_EQ(shown[0], "Warning: A master pin of this lock is shorter than the minimum pin size.");
        const RKey* key = File()->FindKeyByNumber(QStringLiteral("M01-001"));
        EXPECT_EQ(key->Cuts, "553885");
        EXPECT_EQ(pwfiletest::Rows(*File(), QStringLiteral("select key_cuts from keys where key_id = %1").arg(key->ID)),
                  QStringList{"553885"});
        EXPECT_EQ(KeyCell("M01-001", 3), "553885");
    }
    // A write the project refuses: the number index no longer holds key 201's row, so a new number for it cannot be
    // written. The error follows the edit, and the record and its cell are as stored.
    void RefusedKeyWrite(TEnd end)
    {
        ASSERT_NO_FATAL_FAILURE(Open(KeysAndParts()));
        StaleIndexes();
        // Laid over the descriptions, the index takes the entry of 201's row out as the description leaves "201".
        for (const char* description : {"201", ""})
            pwfiletest::StaleIndex(
                *File()->GetDatabase(), QStringLiteral("i_keys1"), QStringLiteral("key_description"),
                QStringLiteral("update keys set key_description = '%1' where key_number = '201'").arg(description));
        const auto before = Held();
        const QStringList shown = TypeIntoKeyCell("201", 1, QStringLiteral("205"), end, {mrOk});
        ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
        EXPECT_TRUE(shown[0].startsWith("Error: ")) << shown[0].toStdString();
        EXPECT_EQ(Changes(before, Held()), "");
        EXPECT_EQ(KeyCell("201", 1), "201");
    }
    // The parts grid's commit: the refused write's error follows the edit, the part is as stored.
    void RefusedPartWrite(TEnd end)
    {
        ASSERT_NO_FATAL_FAILURE(Open(KeysAndParts()));
        StaleIndexes();
        ShowPage("btnHardware");
        TpgHardware* page = P()->HardwarePage();
        auto* grid = page->findChild<QTableView*>(QStringLiteral("grdHardware"));
        ASSERT_NE(grid, nullptr);
        const RHardware* part = File()->FindHardwareByPartNumber(QStringLiteral("P2"));
        ASSERT_NE(part, nullptr);
        const qint64 id = part->ID;
        const QStringList shown = TypeIntoCell(grid, page->Model()->index(1, 1), QStringLiteral("Edited"), end, {mrOk},
                                               [page] { return page->Delegate()->Editor(); });
        ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
        EXPECT_TRUE(shown[0].startsWith("Error: ")) << shown[0].toStdString();
        EXPECT_EQ(File()->FindHardwareById(id)->PartDescription, "");
        EXPECT_EQ(pwfiletest::Rows(
                      *File(), QStringLiteral("select part_description from hardware where hardware_id = %1").arg(id)),
                  QStringList{""});
        EXPECT_EQ(page->Model()->index(1, 1).data().toString(), "");
    }
};

const RCommitCase Cases[] = {
    {"KeptCoreNo", [](GridCommitCases& t, TEnd e) { t.KeptCore(e, mrNo); }},
    {"KeptCoreYes", [](GridCommitCases& t, TEnd e) { t.KeptCore(e, mrYes); }},
    {"KeptCoreInTheMatrixNo", [](GridCommitCases& t, TEnd e) { t.KeptCoreInTheMatrix(e, mrNo); }},
    {"KeptCoreInTheMatrixYes", [](GridCommitCases& t, TEnd e) { t.KeptCoreInTheMatrix(e, mrYes); }},
    {"ShortMasterPin", [](GridCommitCases& t, TEnd e) { t.ShortMasterPin(e); }},
    {"RefusedKeyWrite", [](GridCommitCases& t, TEnd e) { t.RefusedKeyWrite(e); }},
    {"RefusedPartWrite", [](GridCommitCases& t, TEnd e) { t.RefusedPartWrite(e); }},
};

} // namespace

// The edit ends by Return or Tab; what the write asks, warns or reports comes after the editor has gone, so the
// window lives on, and nothing is left half done.
TEST_P(GridCommitCases, WhatTheWriteAsksComesAfterTheEditorHasGone)
{
    const auto& [c, end] = GetParam();
    c.Run(*this, end);
    for (const QString& warning : QtWarnings())
        EXPECT_FALSE(warning.contains(QLatin1String("closeEditor"))) << warning.toStdString();
}

// A link toggled in the matrix by Return, Space or a double click: the kept core's question comes after the key's or
// the mouse's handler, once; No leaves the link and every pinning as it was, Yes links the key.
TEST_F(GridCommitTest, ALinkToggledInTheMatrixAsksAfterTheKeyOrTheClick)
{
    ASSERT_NO_FATAL_FAILURE(Open(OlderCores()));
    const struct
    {
        const char* Name;
        std::function<void(TKeyMatrix*)> Toggle;
    } ways[] = {
        {"Return", [](TKeyMatrix* m) { pwtest::SendKey(m, Qt::Key_Return); }},
        {"Space", [](TKeyMatrix* m) { pwtest::SendKey(m, Qt::Key_Space); }},
        {"double click",
         [](TKeyMatrix* m) {
             const QPointF at = QRectF(m->CellRect(m->Col(), m->Row())).center();
             QMouseEvent press(QEvent::MouseButtonPress, at, m->viewport()->mapToGlobal(at), Qt::LeftButton,
                               Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(m->viewport(), &press);
             QMouseEvent release(QEvent::MouseButtonRelease, at, m->viewport()->mapToGlobal(at), Qt::LeftButton,
                                 Qt::NoButton, Qt::NoModifier);
             QApplication::sendEvent(m->viewport(), &release);
             QMouseEvent twice(QEvent::MouseButtonDblClick, at, m->viewport()->mapToGlobal(at), Qt::LeftButton,
                               Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(m->viewport(), &twice);
             QApplication::sendEvent(m->viewport(), &release);
         }},
    };
    const qint64 key = File()->FindKeyByNumber(QStringLiteral("BK1.2"))->ID;
    const qint64 lock = File()->FindLockByNumber(QStringLiteral("AK1.2"))->ID;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.Name);
        const auto before = Held();
        ASSERT_FALSE(File()->HasKeyLock(key, lock));
        TKeyMatrix* m = MatrixAt("BK1.2", "AK1.2");
        m->setFocus();
        QStringList shown;
        {
            pwtest::TRealMessageBoxes boxes({mrNo});
            bool handled = false;
            boxes.OnBox = [&] { EXPECT_TRUE(handled) << "a box came inside the handler of the key or the mouse"; };
            way.Toggle(m);
            handled = true;
            EXPECT_TRUE(pwtest::WaitUntil([] { return !QApplication::activeModalWidget(); }));
            Wait(100);
            shown = boxes.Shown;
        }
        ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
        EXPECT_TRUE(shown[0].startsWith("Kept Pinning: ")) << shown[0].toStdString();
        EXPECT_FALSE(File()->HasKeyLock(key, lock));
        EXPECT_EQ(Changes(before, Held()), "");
    }
    TKeyMatrix* m = MatrixAt("BK1.2", "AK1.2");
    m->setFocus();
    {
        pwtest::TRealMessageBoxes boxes({mrYes});
        pwtest::SendKey(m, Qt::Key_Return);
        EXPECT_TRUE(pwtest::WaitUntil([] { return !QApplication::activeModalWidget(); }));
        Wait(100);
        EXPECT_EQ(boxes.Shown.size(), 1);
    }
    EXPECT_TRUE(File()->HasKeyLock(key, lock));
    EXPECT_EQ(pwfiletest::Rows(*File(), QStringLiteral("select count(*) from key_lock where key_id = %1 and "
                                                       "lock_id = %2")
                                            .arg(key)
                                            .arg(lock)),
              QStringList{"1"});
    for (const QString& warning : QtWarnings())
        EXPECT_FALSE(warning.contains(QLatin1String("closeEditor"))) << warning.toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryCase, GridCommitCases,
                         ::testing::Combine(::testing::ValuesIn(Cases), ::testing::Values(TEnd::Return, TEnd::Tab)),
                         [](const ::testing::TestParamInfo<std::tuple<RCommitCase, TEnd>>& info) {
                             return std::string(std::get<0>(info.param).Name) +
                                    (std::get<1>(info.param) == TEnd::Return ? "_Return" : "_Tab");
                         });

// The close box while an edit is still open (a cell of the keys or the parts grid, a detail edit of the keying
// matrix): the edit is written before the window asks whether to save, so the question comes, and Cancel keeps the
// window with the edit in the project.
TEST_F(GridCommitTest, AnEditStillOpenIsWrittenBeforeTheCloseBoxAsks)
{
    const auto openCell = [](QTableView* view, const QModelIndex& cell, const std::function<QWidget*()>& editor) {
        view->setFocus();
        view->setCurrentIndex(cell);
        view->edit(cell);
        return qobject_cast<QLineEdit*>(editor());
    };
    const struct
    {
        const char* Name;
        bool Older;
        std::function<QLineEdit*()> Open;
        std::function<QString()> Stored;
    } cases[] = {
        {"keys grid", false,
         [&] {
             ShowPage("btnKeysTab");
             TKeysGrid* grid = P()->KeysPage()->KeysGrid();
             int row = -1;
             for (int r = 0; r < grid->model()->rowCount(); ++r)
                 if (grid->DisplayText(r, 1) == QLatin1String("203"))
                     row = r;
             return row < 0 ? nullptr
                            : openCell(grid, grid->model()->index(row, 1), [grid] { return grid->Editor(); });
         },
         [this] { return File()->FindKeyByNumber(QStringLiteral("203"))->Description; }},
        {"parts grid", false,
         [&] {
             ShowPage("btnHardware");
             TpgHardware* page = P()->HardwarePage();
             auto* grid = page->findChild<QTableView*>(QStringLiteral("grdHardware"));
             return grid ? openCell(grid, page->Model()->index(1, 1), [page] { return page->Delegate()->Editor(); })
                         : nullptr;
         },
         [this] {
             return File()->FindHardwareByPartNumber(QStringLiteral("P2"))->PartDescription;
         }},
        {"matrix detail", true,
         [this] {
             MatrixAt("AK1.2", "AK1.2");
             return P()->KeyMatrixPage()->findChild<QLineEdit*>(QStringLiteral("edtKeyDescription"));
         },
         [this] { return File()->FindKeyByNumber(QStringLiteral("AK1.2"))->Description; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NO_FATAL_FAILURE(Open(c.Older ? OlderCores() : KeysAndParts()));
        QLineEdit* editor = c.Open();
        ASSERT_NE(editor, nullptr);
        editor->setFocus();
        QApplication::processEvents();
        editor->selectAll();
        editor->insert(QStringLiteral("Typed"));
        ASSERT_FALSE(File()->GetModified());
        QStringList shown;
        {
            pwtest::TRealMessageBoxes boxes({mrCancel});
            EXPECT_FALSE(Main->close());
            EXPECT_TRUE(pwtest::WaitUntil([] { return !QApplication::activeModalWidget(); }));
            Wait(100);
            shown = boxes.Shown;
        }
        ASSERT_EQ(shown.size(), 1) << "the window closed without asking";
        EXPECT_TRUE(shown[0].contains(QStringLiteral("unsaved changes"))) << shown[0].toStdString();
        EXPECT_TRUE(Main->isVisible());
        EXPECT_TRUE(File()->GetModified());
        EXPECT_EQ(c.Stored(), QStringLiteral("Typed"));
        // The next case opens its own project in a window of its own.
        Main.reset();
        File()->CloseFile();
    }
}
