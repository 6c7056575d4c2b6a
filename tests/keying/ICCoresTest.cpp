#include <map>
#include <set>
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QFile>

#include "data/uMinDatabase_Sqlite3.h"
#include "keying/uShearLines.h"
#include "keying/uSystemType_GenericIC.h"
#include "tests/core/PwFileTestUtil.h"
#include "tests/RealSystemTypeFixture.h"
#include "tests/TestUtil.h"
#include "tests/ui/EnglishPhrases.h"
#include "ui/uDialogs.h"
#include "ui/uFrmPwMain.h"
#include "ui/uGuiLayer.h"
#include "SystemTypeTestHost.h"

// Interchangeable-core systems whose keys have no common top key, coded and read back from the pinnings.
namespace {

struct RCoreCase
{
    const char* Name;
    const char* Type;
    qint64 Preset;                    // the shipped Corbin Russwin one lives in the settings database
    qint32 FirstChamber, LastChamber; // 0: as the preset has them
};

const RCoreCase Cases[] = {
    {"CorbinRusswin", "Inline_CorbinRusswinIC", -17, 0, 0},
    {"GenericWithAControlRange", "Inline_GenericIC", -1002, 2, 6},
    {"GenericControlChambers2To4", "Inline_GenericIC", -1002, 2, 4},
};

// Every cut, raised by lift in the control chambers, meets a split of its chamber's stack.
bool Turns(const TBytes& cuts, const QString& pinning, const std::vector<bool>& control, int lift)
{
    const auto lines = pwtest::PinningLines(pinning);
    if (lines.size() != cuts.size())
        return false;
    for (std::size_t i = 0; i < cuts.size(); ++i)
        if (!lines[i].count(cuts[i] + (control[i] ? lift : 0)))
            return false;
    return true;
}

// A new project of the case's type and control chambers, with a valid master key and control key.
TSystemType_GenericIC* NewCoreProject(TPwFile* file, const RCoreCase& c)
{
    file->NewFile(QStringLiteral(":memory:"));
    file->SetSystemType(QString::fromLatin1(c.Type));
    auto* t = dynamic_cast<TSystemType_GenericIC*>(file->GetSystemType());
    if (!t)
        return nullptr;
    t->ApplyPreset(c.Preset);
    if (c.FirstChamber) {
        t->SetICFirstChamber(c.FirstChamber);
        t->SetICLastChamber(c.LastChamber);
    }
    t->EnsureValidMasterKey();
    return t;
}

void PrintTo(const RCoreCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ICCores : public pwtest::TRealSystemTypeTest, public ::testing::WithParamInterface<RCoreCase>
{
};

} // namespace

// Two masters of three change keys each and no key over both: the control key takes out every core, and no
// operating key opens a lock it is not linked to or lifts a core.
TEST_P(ICCores, WithoutATopKeyTheControlKeyTakesOutEveryCore)
{
    pwtest::TSeededRandom random;
    TSystemType_GenericIC* t = NewCoreProject(File(), GetParam());
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->IsValidControlKey(t->ControlCuts)) << t->ICControlCode.toStdString();
    std::vector<bool> control;
    for (qint32 i = 0; i < t->NumberPins; ++i)
        control.push_back(t->IsControlChamber(i));
    ASSERT_NE(std::count(control.begin(), control.end(), false), 0) << "chambers outside the control chambers";

    std::map<qint64, std::set<qint64>> links;
    for (int m = 0; m < 2; ++m) {
        RKey master;
        master.Number = QStringLiteral("M%1").arg(m);
        const qint64 masterId = File()->AddKey(master)->ID;
        for (int k = 0; k < 3; ++k) {
            RLock lock;
            lock.Number = QStringLiteral("L%1%2").arg(m).arg(k);
            const qint64 lockId = File()->AddLock(lock)->ID;
            RKey change;
            change.Number = QStringLiteral("C%1%2").arg(m).arg(k);
            const qint64 changeId = File()->AddKey(change)->ID;
            for (qint64 key : {masterId, changeId}) {
                File()->SetKeyLock(key, lockId, true);
                links[key].insert(lockId);
            }
        }
    }
    t->GenerateBittings();

    const int lift = t->DeepestCut + t->ICGap;
    for (const auto& lock : File()->Locks) {
        SCOPED_TRACE(lock->Number.toStdString() + " " + lock->Pinning.toStdString());
        EXPECT_TRUE(Turns(t->ControlCuts, lock->Pinning, control, lift)) << t->ICControlCode.toStdString();
        for (const auto& key : File()->Keys) {
            const TBytes cuts = t->TextToCuts(key->Cuts);
            EXPECT_EQ(Turns(cuts, lock->Pinning, control, 0), links[key->ID].count(lock->ID) == 1)
                << key->Number.toStdString() << " " << key->Cuts.toStdString();
            EXPECT_FALSE(Turns(cuts, lock->Pinning, control, lift)) << key->Number.toStdString() << " lifts it";
        }
    }
    EXPECT_EQ(t->FindPhantoms(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothTypes, ICCores, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<RCoreCase>& info) { return std::string(info.param.Name); });

// Projects coded by the build before every core had a line at the control key's cut outside the control chambers:
// their cores are pinned from their keys and the control lines alone. Opening them keeps that pinning until the
// user agrees to the change.
namespace {

using TPinnings = std::map<QString, QString>; // lock number -> pinning

// Every lock's pinning as the file at path holds it.
TPinnings StoredPinnings(const QString& path)
{
    TMinDatabase_Sqlite3 disk;
    disk.DatabaseName = path;
    disk.Open();
    TPinnings pinnings;
    for (const QString& row : pwfiletest::Rows(&disk, QStringLiteral("select lock_number, lock_pinning from locks")))
        pinnings[row.section(QLatin1Char('|'), 0, 0)] = row.section(QLatin1Char('|'), 1);
    disk.Close();
    return pinnings;
}

// A project of the real system types whose locks' pinnings the test compares.
class TPinningsTest : public pwtest::TRealSystemTypeTest
{
protected:
    TPinnings Pinnings() const
    {
        TPinnings pinnings;
        for (const auto& lock : File()->Locks)
            pinnings[lock->Number] = lock->Pinning;
        return pinnings;
    }
};

class TOlderCoreFixture : public TPinningsTest
{
protected:
    // Two masters of three change keys each, no key over both, and one key across both trees; coded by this build
    // and saved as Current, then saved as Older with every lock's pinning from its keys and the control lines.
    void MakeProjects(const RCoreCase& c)
    {
        pwtest::TSeededRandom random;
        TSystemType_GenericIC* t = NewCoreProject(File(), c);
        ASSERT_NE(t, nullptr);
        RKey cross;
        cross.Number = QStringLiteral("X");
        const qint64 crossId = File()->AddKey(cross)->ID;
        for (const char* tree : {"A", "B"}) {
            RKey master;
            master.Number = QStringLiteral("M%1").arg(QLatin1String(tree));
            const qint64 masterId = File()->AddKey(master)->ID;
            for (int k = 1; k <= 3; ++k) {
                RLock lock;
                lock.Number = QStringLiteral("%1K1.%2").arg(QLatin1String(tree)).arg(k);
                const qint64 lockId = File()->AddLock(lock)->ID;
                RKey change;
                change.Number = lock.Number;
                File()->SetKeyLock(File()->AddKey(change)->ID, lockId, true);
                File()->SetKeyLock(masterId, lockId, true);
                if (k == 1)
                    File()->SetKeyLock(crossId, lockId, true);
            }
        }
        t->GenerateBittings();
        Current = Pinnings();
        CurrentPath = Home.File(QStringLiteral("current.pwk"));
        File()->SaveAS(CurrentPath);

        const auto chambers = static_cast<std::size_t>(t->NumberPins);
        for (const auto& lock : File()->Locks) {
            TShearLines lines = t->ControlLines(chambers);
            for (const auto& key : File()->Keys)
                if (File()->HasKeyLock(key->ID, lock->ID))
                    pwshear::AddCuts(lines, t->TextToCuts(key->Cuts));
            lock->Pinning = t->ShearLinesToPinning(lines);
            File()->UpdateLock(*lock);
        }
        Older = Pinnings();
        OlderPath = Home.File(QStringLiteral("older.pwk"));
        File()->SaveAS(OlderPath);
        File()->CloseFile();
        for (const auto& [number, pinning] : Older)
            if (Current[number] != pinning)
                Changed.insert(number);
        ASSERT_FALSE(Changed.empty()) << "no core is pinned otherwise by this build";
    }

    TPinnings Current, Older;
    std::set<QString> Changed;
    QString CurrentPath, OlderPath;
};

class OlderCoreProject : public TOlderCoreFixture, public ::testing::WithParamInterface<RCoreCase>
{
};

} // namespace

// Opened, such a project keeps the pinning it holds and names what re-pinning would change and why; an edit
// elsewhere and a save leave the file's pinning as it was; agreeing gives the new pinning and marks the project
// modified. This build's own file has nothing to change.
TEST_P(OlderCoreProject, KeepsItsStoredPinningUntilTheUserAgrees)
{
    ASSERT_NO_FATAL_FAILURE(MakeProjects(GetParam()));

    File()->OpenFile(CurrentPath);
    EXPECT_TRUE(File()->PendingRepins().empty());
    EXPECT_EQ(Pinnings(), Current);
    EXPECT_FALSE(File()->GetModified());
    File()->CloseFile();

    File()->OpenFile(OlderPath);
    EXPECT_EQ(Pinnings(), Older);
    EXPECT_FALSE(File()->GetModified());
    std::set<QString> pending;
    for (const RRepinChange& change : File()->PendingRepins()) {
        SCOPED_TRACE(change.Number.toStdString());
        pending.insert(change.Number);
        EXPECT_EQ(File()->FindLockById(change.LockID)->Number, change.Number);
        EXPECT_EQ(change.Stored, Older[change.Number]);
        EXPECT_EQ(change.Repinned, Current[change.Number]);
        EXPECT_EQ(change.Reason.toStdString(), "RepinReason.ControlKey");
    }
    EXPECT_EQ(pending, Changed);

    File()->DeclinePendingRepins();
    File()->SetInfo(QStringLiteral("SystemName"), QStringLiteral("Edited elsewhere"));
    EXPECT_TRUE(File()->GetModified());
    File()->Save();
    File()->CloseFile();
    EXPECT_EQ(StoredPinnings(OlderPath), Older);

    File()->OpenFile(OlderPath);
    EXPECT_EQ(File()->GetInfo(QStringLiteral("SystemName")).toStdString(), "Edited elsewhere");
    EXPECT_EQ(File()->PendingRepins().size(), Changed.size());
    File()->AcceptPendingRepins();
    EXPECT_TRUE(File()->GetModified());
    EXPECT_TRUE(File()->PendingRepins().empty());
    EXPECT_EQ(Pinnings(), Current);
    File()->Save();
    File()->CloseFile();
    EXPECT_EQ(StoredPinnings(OlderPath), Current);
    File()->OpenFile(OlderPath);
    EXPECT_TRUE(File()->PendingRepins().empty());
    EXPECT_FALSE(File()->GetModified());
}

INSTANTIATE_TEST_SUITE_P(BothTypes, OlderCoreProject, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<RCoreCase>& info) { return std::string(info.param.Name); });

namespace {

// The file that build's batch mode wrote for the project of older-cores.sql, as it holds its pinning and as this
// build pins it.
const TPinnings AsStored = {
    {"AK1.1", "4/2E7/887/74C/5/324/1"}, {"AK1.2", "4/2E7/887/74C/52/5/1"}, {"AK1.3", "4/2E7/887/74C/54/5/1"},
    {"BK1.1", "4/2E7/887/74C/5/124/1"}, {"BK1.2", "4/2E7/887/74C/52/7/1"}, {"BK1.3", "4/2E7/887/74C/54/7/1"},
};
const TPinnings Repinned = {
    {"AK1.1", "4/2E7/887/74C/5/324/18"}, {"AK1.2", "4/2E7/887/74C/52/32/18"}, {"AK1.3", "4/2E7/887/74C/54/32/18"},
    {"BK1.1", "4/2E7/887/74C/5/124/18"}, {"BK1.2", "4/2E7/887/74C/52/34/18"}, {"BK1.3", "4/2E7/887/74C/54/34/18"},
};
// What the window asks (pinning shown last chamber first): the control key's cut 9 in the last chamber is missing
// from every core, and with it the cross key X opens a door of each tree it is not linked to.
const char* const Question =
    "Re-pinning would change the pinning this file holds for 6 of the 6 locks of this project. The file's pinning "
    "stays unless you agree.\n\n"
    "The control key cannot take these cores out as the file pins them; with the new pinning it can:\n"
    "AK1.1: 1/324/5/74C/887/2E7/4 becomes 18/324/5/74C/887/2E7/4\n"
    "AK1.2: 1/5/52/74C/887/2E7/4 becomes 18/32/52/74C/887/2E7/4\n"
    "AK1.3: 1/5/54/74C/887/2E7/4 becomes 18/32/54/74C/887/2E7/4\n"
    "BK1.1: 1/124/5/74C/887/2E7/4 becomes 18/124/5/74C/887/2E7/4\n"
    "BK1.2: 1/7/52/74C/887/2E7/4 becomes 18/34/52/74C/887/2E7/4\n"
    "BK1.3: 1/7/54/74C/887/2E7/4 becomes 18/34/54/74C/887/2E7/4\n\n"
    "A phantom check of the new pinning finds keys that open a lock they are not linked to: X (1 in all).\n\n"
    "Give these locks the new pinning? Yes changes them in the project (save it to keep the change); No keeps the "
    "pinning the file holds.";

struct RAnswerCase
{
    const char* Name;
    int Answer;
    bool FromCommandLine; // opened by the window's first activation
};

const RAnswerCase Answers[] = {
    {"No", mrNo, false},
    {"Yes", mrYes, false},
    {"Esc", mrCancel, false},
    {"NoFromTheCommandLine", mrNo, true},
    {"YesFromTheCommandLine", mrYes, true},
};

void PrintTo(const RAnswerCase& c, std::ostream* os)
{
    *os << c.Name;
}

class TOlderCoreFile : public TPinningsTest
{
protected:
    // The project of older-cores.sql as a project file; its path.
    QString MakeFile()
    {
        const QString path = Home.File(QStringLiteral("older-cores.pwk"));
        pwfiletest::MakeFileFromFixture(path, QStringLiteral("older-cores.sql"));
        return path;
    }
};

class OlderCoreInTheWindow : public TOlderCoreFile, public ::testing::WithParamInterface<RAnswerCase>
{
};

} // namespace

// The window asks once after opening; only Yes changes the pinning (and marks the project modified). An edit
// elsewhere and Save then write the pinning the user chose.
TEST_P(OlderCoreInTheWindow, AsksOnceAfterOpeningAndSaveKeepsTheAnswer)
{
    const RAnswerCase& c = GetParam();
    pwtest::TEnglishPhrases english;
    const QString path = MakeFile();
    ASSERT_EQ(StoredPinnings(path), AsStored);
    auto main = c.FromCommandLine ? NewMainWindow({path}) : NewMainWindow();
    TPwDialogSeam::SetNextAnswer(c.Answer);
    if (c.FromCommandLine) {
        main->FormActivate();
        // The file opens after the activation's handler.
        QCoreApplication::processEvents();
    } else {
        main->OpenProject(path);
    }
    ASSERT_TRUE(File()->IsOpen());
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    const auto box = TPwDialogSeam::ShownBoxes()[0];
    EXPECT_EQ(box.Title.toStdString(), "Pinning of the Locks");
    EXPECT_EQ(box.Text.toStdString(), Question);
    EXPECT_EQ(box.Type, mtWarning);
    EXPECT_EQ(box.Buttons, mbYes | mbNo);
    EXPECT_EQ(box.DefaultButton, mbNo);

    const bool agreed = c.Answer == mrYes;
    EXPECT_EQ(File()->GetModified(), agreed);
    EXPECT_EQ(Pinnings(), agreed ? Repinned : AsStored);
    EXPECT_TRUE(File()->PendingRepins().empty());

    File()->SetInfo(QStringLiteral("SystemName"), QStringLiteral("Edited elsewhere"));
    main->actSaveExecute();
    EXPECT_FALSE(File()->GetModified());
    EXPECT_EQ(StoredPinnings(path), agreed ? Repinned : AsStored);
    EXPECT_EQ(TPwDialogSeam::ShownBoxes().size(), 1) << "asked once";
}

INSTANTIATE_TEST_SUITE_P(Answers, OlderCoreInTheWindow, ::testing::ValuesIn(Answers),
                         [](const ::testing::TestParamInfo<RAnswerCase>& info) {
                             return std::string(info.param.Name);
                         });

namespace {

class OlderCoreRollBack : public TOlderCoreFile
{
};

} // namespace

// A rollback to a release of the stored pinning reloads the project: the same question comes, and No keeps the
// released pinning.
TEST_F(OlderCoreRollBack, TheReloadAsksTheSameQuestion)
{
    pwtest::TEnglishPhrases english;
    const QString path = MakeFile();
    auto main = NewMainWindow();
    main->OpenProject(path); // the default answer: No
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    ASSERT_TRUE(File()->CreateRelease(QStringLiteral("As installed")));
    // Re-pinned later, as a change the user agreed to would.
    File()->FollowKeysEverywhere();
    Type()->RepinAllLocks();
    ASSERT_EQ(Pinnings(), Repinned);

    TPwDialogSeam::SetNextAnswer(mrNo);
    ASSERT_TRUE(File()->RollBackToRelease(1));
    Wait(300);
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 2);
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[1].Text.toStdString(), Question);
    EXPECT_EQ(Pinnings(), AsStored);
    EXPECT_TRUE(File()->PendingRepins().empty());
}
