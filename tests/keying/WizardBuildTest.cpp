/*
 * Tests the key-system wizards: the simple, two-level and tree builders write keys, locks and
 * key-lock links into the global project file. Each build test starts a fresh project, runs a
 * builder, then saves and reopens the project so the checks read what was stored. The checks cover
 * key and lock counts, numbers, orders, and which keys open each lock. Other tests check that a
 * build stopped by a clashing key number leaves the database rows and the in-memory lists
 * unchanged. The last tests cover the wizard tree's own rules for child-count text, shrinking and
 * level limits.
 */
#include <memory>
#include <ostream>
#include <set>
#include <tuple>
#include <vector>
#include <gtest/gtest.h>

#include "data/uGlobal.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uNumbering_Serial.h"
#include "keying/uNumbering_USStandard.h"
#include "keying/uProjectWizard.h"
#include "keying/uWizard_2Level.h"
#include "keying/uWizard_Simple.h"
#include "keying/uWizard_Tree.h"
#include "tests/TestUtil.h"

// Lets gtest print QString values in quotes in failure messages instead of as raw bytes.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

class WizardBuildTest : public pwtest::GlobalTest
{
protected:
    TPwFile& File() { return *Global->File(); }

    // ":memory:" is SQLite's name for a database held only in memory, so each test starts empty
    // and writes nothing until SaveAndReopen.
    void NewProject() { File().NewFile(QStringLiteral(":memory:")); }

    // Saves the project, closes it and opens the saved file again.
    void SaveAndReopen()
    {
        // The name is fixed, so each call overwrites the file saved by the previous call.
        const QString path = FHome.File("built.pwk");
        File().SaveAS(path);
        File().CloseFile();
        File().OpenFile(path);
    }

    qint64 Rows(const QString& table)
    {
        std::unique_ptr<TMinQuery> q = File().GetDatabase()->CreateQuery();
        q->SetSQL("select count(*) from " + table);
        q->Open();
        // Gives -1 when the count query returns no row, so a missing row cannot pass as zero.
        const qint64 n = q->Next() ? q->GetField(0)->GetAsInteger() : -1;
        q->Close();
        // The count runs in the query's own transaction, which is committed here once the cursor
        // is closed.
        q->GetTransaction()->Commit();
        return n;
    }

    // Numbers of the keys that open the lock, ordered by key id.
    QStringList Openers(const RLock* lock)
    {
        // The set removes duplicate links and sorts by key id, so the result does not depend on
        // the order of KeyLocks.
        std::set<qint64> ids;
        for (const auto& link : File().KeyLocks)
            if (link->LockID == lock->ID)
                ids.insert(link->KeyID);
        QStringList numbers;
        for (qint64 id : ids)
            numbers << File().FindKeyById(id)->Number;
        return numbers;
    }

    QStringList KeyNumbersByOrder()
    {
        QStringList numbers;
        for (qsizetype i = 0; i < File().KeyCount(); ++i)
            numbers << File().GetKeyByOrder(i)->Number;
        return numbers;
    }
};

TEST_F(WizardBuildTest, SimpleWizardDefaultsMakeTheWholeHierarchy)
{
    NewProject();
    {
        TWizard_Simple builder(File(), &TNumbering_USSelective::ClassInfo);
        // Three master keys with 64 change keys each give 1 + 3 + 192 = 196 keys and 192 locks,
        // each opened by 3 keys, so 576 links. The block ends the builder's lifetime before the
        // checks run.
        builder.Build(3, 64);
    }
    EXPECT_TRUE(File().GetModified());
    SaveAndReopen();
    ASSERT_EQ(File().KeyCount(), 196);
    ASSERT_EQ(File().LockCount(), 192);
    ASSERT_EQ(File().KeyLockCount(), 576);
    for (qint64 id = 1; id <= 196; ++id) {
        const RKey* key = File().FindKeyById(id);
        ASSERT_NE(key, nullptr) << id;
        EXPECT_EQ(key->Order, id - 1);
    }
    EXPECT_EQ(File().FindKeyById(1)->Number, "A");
    EXPECT_EQ(File().FindKeyById(2)->Number, "AA");
    EXPECT_EQ(File().FindKeyById(4)->Number, "AC");
    EXPECT_EQ(File().FindKeyById(5)->Number, "AA1");
    EXPECT_EQ(File().FindKeyById(68)->Number, "AA64");
    EXPECT_EQ(File().FindKeyById(69)->Number, "AB1");
    EXPECT_EQ(File().FindKeyById(196)->Number, "AC64");
    for (qint64 id = 1; id <= 192; ++id) {
        const RLock* lock = File().FindLockById(id);
        ASSERT_NE(lock, nullptr);
        EXPECT_EQ(lock->Order, id - 1);
        // The lock of change key id + 4, opened by it, its master key and the top master key.
        const RKey* change = File().FindKeyById(id + 4);
        EXPECT_EQ(lock->Number, change->Number);
        // Each master owns 64 consecutive locks. Lock 64 gives 2 + 63/64 = 2 (AA), and lock 65
        // gives 2 + 64/64 = 3 (AB).
        const QString master = File().FindKeyById(2 + (id - 1) / 64)->Number;
        // Openers sorts by key id. The top key is id 1, masters are ids 2 to 4 and change keys
        // start at id 5, so the list reads top, master, change.
        EXPECT_EQ(Openers(lock), QStringList({"A", master, change->Number})) << id;
    }
    EXPECT_EQ(Global->GetInfo("LastNumberingSystem"), "TNumbering_USSelective");
}

TEST_F(WizardBuildTest, TwoLevelWizardLinksTheTopKeyAndEachChangeKey)
{
    struct RCase
    {
        qint32 Count;
        TNumberingSystemClass Scheme;
        QStringList Keys;
    };
    // Keys[0] is the top key and the rest are change keys. Each change key also names the lock it
    // opens.
    const RCase cases[] = {
        {1, &TNumbering_USStandard::ClassInfo, {"AA", "1AA"}},
        {3, &TNumbering_Serial::ClassInfo, {"TMK", "0001", "0002", "0003"}},
    };
    for (const RCase& c : cases) {
        NewProject();
        const auto scheme = c.Scheme->Create();
        TWizard_2Level::Build(File(), c.Count, *scheme);
        SaveAndReopen();
        EXPECT_EQ(KeyNumbersByOrder(), c.Keys);
        ASSERT_EQ(File().LockCount(), c.Count);
        // Each lock is opened by exactly the top key and its own change key.
        EXPECT_EQ(File().KeyLockCount(), 2 * c.Count);
        for (qint32 i = 0; i < c.Count; ++i) {
            const RLock* lock = File().GetLockByOrder(i);
            EXPECT_EQ(lock->Number, c.Keys[i + 1]);
            EXPECT_EQ(Openers(lock), QStringList({c.Keys[0], c.Keys[i + 1]}));
        }
        EXPECT_EQ(Global->GetInfo("LastNumberingSystem"), c.Scheme->ClassName());
    }
}

TEST_F(WizardBuildTest, TreeWizardGivesEveryLeafALockOpenedByItsAncestors)
{
    NewProject();
    TWizardTree tree;
    tree.Root().SetChildCount(3);
    tree.Root().Child(1)->SetChildCount(2);
    TNumbering_USStandard scheme;
    // Renumber returns how many nodes carry a repeated number; 0 means the tree may be built.
    EXPECT_EQ(tree.Renumber(scheme), 0);
    EXPECT_EQ(tree.LevelCount(), 3);
    // The preview shows what the build gives.
    EXPECT_EQ(TreePreviewText(tree.Root()), "A (3)");
    EXPECT_EQ(TreePreviewText(*tree.Root().Child(1)->Child(1)), "AB2");
    TWizard_Tree::Build(File(), tree, scheme);
    SaveAndReopen();
    // Keys are ordered depth-first, so AB's children come before AC.
    EXPECT_EQ(KeyNumbersByOrder(), QStringList({"A", "AA", "AB", "AB1", "AB2", "AC"}));
    ASSERT_EQ(File().LockCount(), 4);
    // One lock per leaf: AA, AB1, AB2 and AC. The openers add up to 2 + 3 + 3 + 2 = 10 links.
    const QStringList openers[] = {{"A", "AA"}, {"A", "AB", "AB1"}, {"A", "AB", "AB2"}, {"A", "AC"}};
    for (qsizetype i = 0; i < 4; ++i) {
        const RLock* lock = File().GetLockByOrder(i);
        EXPECT_EQ(lock->Order, i);
        EXPECT_EQ(lock->Number, openers[i].last());
        EXPECT_EQ(Openers(lock), openers[i]);
    }
    EXPECT_EQ(File().KeyLockCount(), 10);
}

// A tree of four levels whose 27th grand master key and the first master key under the second one
// would both be BA under the US standard scheme.
void MakeRepeatingTree(TWizardTree& tree)
{
    tree.Root().SetChildCount(27);
    tree.Root().Child(1)->SetChildCount(1);
    // This third level under the second master makes four levels in all.
    tree.Root().Child(1)->Child(0)->SetChildCount(1);
}

TEST_F(WizardBuildTest, TreeWithRepeatedNumbersIsRefusedBeforeAnythingIsWritten)
{
    TWizardTree tree;
    MakeRepeatingTree(tree);
    TNumbering_USStandard standard;
    // Both nodes of the clash are flagged, so the count is 2. Their neighbour Child(25) stays
    // unflagged.
    EXPECT_EQ(tree.Renumber(standard), 2);
    EXPECT_EQ(tree.FirstRepeat(), "BA");
    EXPECT_TRUE(tree.Root().Child(26)->Repeated);
    EXPECT_TRUE(tree.Root().Child(1)->Child(0)->Repeated);
    EXPECT_FALSE(tree.Root().Child(25)->Repeated);

    NewProject();
    try {
        TWizard_Tree::Build(File(), tree, standard);
        ADD_FAILURE() << "built a tree with repeated numbers";
    } catch (const TPwException& e) {
        EXPECT_EQ(e.Code(), "Error_KeyNumberInUse");
    }
    // Neither the database nor the in-memory key list holds anything from the refused build.
    EXPECT_EQ(Rows("keys"), 0);
    EXPECT_EQ(File().KeyCount(), 0);

    // The same tree numbered by another scheme has no repeats and builds.
    TNumbering_Serial serial;
    EXPECT_EQ(tree.Renumber(serial), 0);
    TWizard_Tree::Build(File(), tree, serial);
    // Root, 27 masters, one sub-master and one leaf give 30 keys.
    EXPECT_EQ(File().KeyCount(), 30);
}

TEST_F(WizardBuildTest, FailedBuildLeavesTheProjectAsItWas)
{
    NewProject();
    // A key that the build runs into half-way: serial numbering gives 0001, 0002, ...
    RKey existing;
    existing.Number = "0003";
    File().AddKey(existing);
    TNumbering_Serial serial;
    try {
        // The build makes TMK, then 0001, 0002 and so on. It stops at 0003, after some rows of the
        // same build would already exist.
        TWizard_2Level::Build(File(), 5, serial);
        ADD_FAILURE() << "no error";
    } catch (const TPwException& e) {
        EXPECT_EQ(e.Code(), "Error_KeyNumberInUse");
    }
    // Bulk mode is over: the lookup lists hold the key again.
    EXPECT_NE(File().FindKeyByNumber("0003"), nullptr);
    EXPECT_EQ(Rows("keys"), 1);
    EXPECT_EQ(Rows("locks"), 0);
    EXPECT_EQ(Rows("key_lock"), 0);
    EXPECT_EQ(File().KeyCount(), 1);
    EXPECT_EQ(File().LockCount(), 0);
    EXPECT_EQ(File().KeyLockCount(), 0);
    EXPECT_NE(File().FindKeyByNumber("0003"), nullptr);

    // The simple wizard's own statements fail on the taken key id 1; nothing of them stays either.
    try {
        // Two masters with two change keys each under serial numbering.
        TWizard_Simple builder(File(), &TNumbering_Serial::ClassInfo);
        builder.Build(2, 2);
        ADD_FAILURE() << "no error";
    } catch (const EPwError&) {
    }
    EXPECT_EQ(Rows("keys"), 1);
    EXPECT_EQ(Rows("locks"), 0);

    // The project still works normally afterwards, and its file holds only what was there.
    RKey next;
    next.Number = "K2";
    File().AddKey(next);
    SaveAndReopen();
    // Only the original key and K2 survive the save and reload.
    EXPECT_EQ(KeyNumbersByOrder().size(), 2);
    EXPECT_EQ(File().LockCount(), 0);
}

TEST(WizardTreeRules, ChildCountTextKeepsDigitsAndStopsAtAThousand)
{
    // Each case lists the typed text, the cleaned text and its value. Non-digits are dropped and
    // leading zeros kept. Any value above 1000 becomes the text "1000": "5x000" becomes 5000 and
    // then 1000.
    const std::tuple<const char*, const char*, qsizetype> cases[] = {
        {"12", "12", 12},
        {"1a2b", "12", 12},
        {"", "", 0},
        {"abc", "", 0},
        {"0012", "0012", 12},
        {"1000", "1000", 1000},
        {"1001", "1000", 1000},
        {"5x000", "1000", 1000},
        {"99999999999999999999999", "1000", 1000},
        {"00001000", "00001000", 1000},
    };
    for (const auto& [typed, text, value] : cases) {
        const RChildCountText clean = CleanChildCount(QString::fromLatin1(typed));
        EXPECT_EQ(clean.Text, QString::fromLatin1(text)) << typed;
        EXPECT_EQ(clean.Value, value) << typed;
    }
}

TEST(WizardTreeRules, CountChangesRemoveTheFirstChildrenAndDeleteTheLast)
{
    TWizardTree tree;
    EXPECT_EQ(tree.LevelCount(), 2);
    TWizardTreeNode& root = tree.Root();
    root.SetChildCount(5);
    std::vector<TWizardTreeNode*> children;
    for (qsizetype i = 0; i < 5; ++i)
        children.push_back(root.Child(i));
    // Shrinking from 5 to 2 removes children from the front, so the last two, children[3] and
    // children[4], remain.
    root.SetChildCount(2);
    ASSERT_EQ(root.ChildCount(), 2);
    EXPECT_EQ(root.Child(0), children[3]);
    EXPECT_EQ(root.Child(1), children[4]);
    // DeleteLastChild removes from the back instead, leaving children[3].
    root.DeleteLastChild();
    ASSERT_EQ(root.ChildCount(), 1);
    EXPECT_EQ(root.Child(0), children[3]);
    // A tree with only a root and its children already counts as two levels.
    EXPECT_EQ(tree.LevelCount(), 2);

    TWizardTreeNode* grand = root.Child(0)->AddChild();
    EXPECT_EQ(tree.LevelCount(), 3);
    TWizardTreeNode* great = grand->AddChild();
    EXPECT_EQ(tree.LevelCount(), 4);
    EXPECT_EQ(great->Depth(), 3);
    EXPECT_TRUE(TWizardTree::CanHaveChildren(*grand));
    // At depth 3, the fourth level, a node cannot have children.
    EXPECT_FALSE(TWizardTree::CanHaveChildren(*great));
    // The count includes the root: root, children[3], grand and great.
    EXPECT_EQ(tree.NodeCount(), 4);
}

} // namespace
