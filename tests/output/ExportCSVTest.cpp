/*
 * Checks the CSV exports of a project byte for byte. It covers the key list, the key sets with
 * each lock's part, the keying matrix, the job and release lists, the default export file name,
 * and the lower size bound that the matrix export checks against free space. Each fixture test
 * starts from a new empty project, fills it through Fill where needed, and runs a writer into an
 * in-memory buffer through Run. In every expected file each value sits in double quotes with inner
 * quotes doubled, cells are split by commas, lines end in CR LF, and non-ASCII text is UTF-8.
 */
#include <QBuffer>
#include <QFile>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "jobs/uJobCSV.h"
#include "jobs/uPwJob.h"
#include "output/uExportCSV.h"
#include "output/uOutputFile.h"
#include "tests/TestUtil.h"

namespace {

class ExportCSVTest : public pwtest::GlobalTest
{
protected:
    // The base setup runs first; a new project per test keeps IDs and orders made by earlier tests
    // out of the expected bytes.
    void SetUp() override
    {
        GlobalTest::SetUp();
        File()->NewFile(QStringLiteral(":memory:"));
    }
    TPwFile* File() const { return Global->File(); }

    // K1 "say "hi"", K2 (Tür, with a comma and a line break), locks L1 (own part), L2 (default part).
    void Fill()
    {
        // Keys and locks are appended at the end (-1), giving the orders K1, K2 and L1, L2, L3
        // that the expected rows follow.
        File()->InsertKeys(-1, {QStringLiteral("K1"), QStringLiteral("K2")});
        File()->InsertLocks(-1, {QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")});
        RKey* k1 = File()->FindKeyByNumber(QStringLiteral("K1"));
        k1->Description = QStringLiteral("say \"hi\"");
        k1->Cuts = QStringLiteral("123");
        File()->UpdateKey(*k1);
        RKey* k2 = File()->FindKeyByNumber(QStringLiteral("K2"));
        k2->Description = QStringLiteral("Tür, 2\r\nnorth");
        k2->Cuts = QStringLiteral("321");
        File()->UpdateKey(*k2);
        // P-1 stays a plain part for L1, and the second part becomes the project's default, so L2
        // and L3, which get no part of their own, show its number in the key-sets file.
        RHardware own{0, QStringLiteral("P-1"), QStringLiteral("Own")};
        RHardware def{0, QStringLiteral("P-\"D\""), QStringLiteral("Default")};
        const qint64 ownId = File()->AddHardware(own)->ID;
        File()->SetDefaultHardwareId(File()->AddHardware(def)->ID);
        RLock* l1 = File()->FindLockByNumber(QStringLiteral("L1"));
        l1->HardwareID = ownId;
        l1->Description = QStringLiteral("Office");
        File()->UpdateLock(*l1);
        // K1 opens L1 and K2 opens L3; no key opens L2, which leaves its matrix column without an
        // X.
        File()->SetKeyLock(k1->ID, l1->ID, true);
        File()->SetKeyLock(k2->ID, File()->FindLockByNumber(QStringLiteral("L3"))->ID, true);
    }

    // The writer is a plain function pointer, which picks the overload taking the whole project;
    // the returned bytes are what the buffer held when the writer returned.
    static QByteArray Run(void (*write)(const TPwFile&, QIODevice&), const TPwFile& file)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        write(file, buffer);
        return bytes;
    }
};

} // namespace

TEST_F(ExportCSVTest, ThreeFilesByteForByte)
{
    Fill();
    // A header row of column names, then one row per key: K1's description has its inner quotes
    // doubled, and K2's comma and CR LF stay inside the quotes.
    EXPECT_EQ(Run(WriteKeysCSV, *File()), QByteArray("\"colKeyNumber\",\"colKeyDescription\",\"colKeyCuts\"\r\n"
                                                     "\"K1\",\"say \"\"hi\"\"\",\"123\"\r\n"
                                                     "\"K2\",\"T\xc3\xbcr, 2\r\nnorth\",\"321\"\r\n"));
    // L1 shows its own part P-1; L2 and L3 fall back to the default part, whose quotes are
    // doubled.
    EXPECT_EQ(Run(WriteKeySetsCSV, *File()),
              QByteArray("\"colLockNumber\",\"colLockDescription\",\"col_PartNumber\"\r\n"
                         "\"L1\",\"Office\",\"P-1\"\r\n"
                         "\"L2\",\"\",\"P-\"\"D\"\"\"\r\n"
                         "\"L3\",\"\",\"P-\"\"D\"\"\"\r\n"));
    // With 2 keys and 3 locks each row has 2 + 3 = 5 cells: a row of empty cells, a row of lock
    // descriptions, a row of lock numbers, then for each key its description, its number and an X
    // under each lock it opens.
    EXPECT_EQ(Run(WriteKeyMatrixCSV, *File()), QByteArray("\"\",\"\",\"\",\"\",\"\"\r\n"
                                                          "\"\",\"\",\"Office\",\"\",\"\"\r\n"
                                                          "\"\",\"\",\"L1\",\"L2\",\"L3\"\r\n"
                                                          "\"say \"\"hi\"\"\",\"K1\",\"X\",\"\",\"\"\r\n"
                                                          "\"T\xc3\xbcr, 2\r\nnorth\",\"K2\",\"\",\"\",\"X\"\r\n"));
    // Without a default part a lock of no part of its own has an empty part column.
    File()->SetDefaultHardwareId(0);
    // L3 is the last row, so endsWith checks exactly its now empty part cell.
    EXPECT_TRUE(Run(WriteKeySetsCSV, *File()).endsWith("\"L3\",\"\",\"\"\r\n"));
}

// Columns follow the lock order, not the lock ids: a lock inserted after the first gets the highest id and the
// second column.
TEST_F(ExportCSVTest, KeyMatrixColumnsFollowTheLockOrder)
{
    Fill();
    // L0 ends up second in the lock order (GetLockByOrder(1)) although its ID is the highest; K3
    // is added with no links.
    File()->InsertLocks(0, {QStringLiteral("L0")});
    File()->InsertKeys(-1, {QStringLiteral("K3")});
    const RLock* l0 = File()->FindLockByNumber(QStringLiteral("L0"));
    ASSERT_GT(l0->ID, File()->FindLockByNumber(QStringLiteral("L3"))->ID);
    ASSERT_EQ(File()->GetLockByOrder(1), l0);
    // K2 now opens L0 and L3, so its row has an X in the second and fourth lock columns; K3's row
    // has an empty description and no X at all.
    File()->SetKeyLock(File()->FindKeyByNumber(QStringLiteral("K2"))->ID, l0->ID, true);
    EXPECT_EQ(Run(WriteKeyMatrixCSV, *File()), QByteArray("\"\",\"\",\"\",\"\",\"\",\"\"\r\n"
                                                          "\"\",\"\",\"Office\",\"\",\"\",\"\"\r\n"
                                                          "\"\",\"\",\"L1\",\"L0\",\"L2\",\"L3\"\r\n"
                                                          "\"say \"\"hi\"\"\",\"K1\",\"X\",\"\",\"\",\"\"\r\n"
                                                          "\"T\xc3\xbcr, 2\r\nnorth\",\"K2\",\"\",\"X\",\"\",\"X\"\r\n"
                                                          "\"\",\"K3\",\"\",\"\",\"\",\"\"\r\n"));
}

TEST_F(ExportCSVTest, StoredCutsEvenWithReverseBitting)
{
    Fill();
    // Reverse bitting is switched on and shown to turn 123 into 321, yet the K1 row must still
    // carry the stored 123.
    TSystemType* type = File()->GetSystemType();
    ASSERT_NE(type, nullptr);
    type->SetReverseBitting(true);
    ASSERT_EQ(type->ApplyReverseBitting(QStringLiteral("123")), QStringLiteral("321"));
    EXPECT_NE(Run(WriteKeysCSV, *File()).indexOf("\"K1\",\"say \"\"hi\"\"\",\"123\""), -1);
}

TEST_F(ExportCSVTest, EmptyProject)
{
    // With no keys only the header row is written; the matrix with no keys and no locks still has
    // its three header rows, each with the two leading empty cells.
    EXPECT_EQ(Run(WriteKeysCSV, *File()), QByteArray("\"colKeyNumber\",\"colKeyDescription\",\"colKeyCuts\"\r\n"));
    EXPECT_EQ(Run(WriteKeyMatrixCSV, *File()), QByteArray("\"\",\"\"\r\n\"\",\"\"\r\n\"\",\"\"\r\n"));
}

TEST(ExportCSVFileName, NumberNameOrExport)
{
    // 12 and Town hall give 12-Town hall; a number alone goes through CleanFileName, which takes
    // out the slash; a name alone is used as is; with neither, the name is Export.
    EXPECT_EQ(ExportDefaultFileName(QStringLiteral("12"), QStringLiteral("Town hall")), QStringLiteral("12-Town hall"));
    EXPECT_EQ(ExportDefaultFileName(QStringLiteral("a/b"), QString()), CleanFileName(QStringLiteral("a/b")));
    EXPECT_FALSE(ExportDefaultFileName(QStringLiteral("a/b"), QString()).contains(u'/'));
    EXPECT_EQ(ExportDefaultFileName(QString(), QStringLiteral("Hall")), QStringLiteral("Hall"));
    EXPECT_EQ(ExportDefaultFileName(QString(), QString()), QStringLiteral("Export"));
}

// The key list as a file through the replacing write, and the job's files, byte for byte.
TEST_F(ExportCSVTest, KeyAndJobFilesArePinned)
{
    Fill();
    pwtest::TempDir dir;
    const QString keys = dir.File(QStringLiteral("keys.csv"));
    // The key list goes through WriteFileReplacing into a real file and must match the bytes the
    // buffer test above expects.
    WriteFileReplacing(keys, [this](QIODevice& out) { WriteKeysCSV(*File(), out); });
    QFile f(keys);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\"colKeyNumber\",\"colKeyDescription\",\"colKeyCuts\"\r\n"
                                      "\"K1\",\"say \"\"hi\"\"\",\"123\"\r\n"
                                      "\"K2\",\"T\xc3\xbcr, 2\r\nnorth\",\"321\"\r\n"));

    TPwJob job;
    job.NewJob(QStringLiteral("Job"));
    // K2 is added twice and K1 once, K2 first; the rows below still come out as K1, then K2 twice.
    AKeys jobKeys = {*File()->FindKeyByNumber(QStringLiteral("K2")), *File()->FindKeyByNumber(QStringLiteral("K1"))};
    jobKeys.push_back(jobKeys.front());
    job.AddKeys(jobKeys);
    job.AddLocks({*File()->FindLockByNumber(QStringLiteral("L2")), *File()->FindLockByNumber(QStringLiteral("L1"))});
    // K2 has two copies in the job; the second one's stamping is set to a text with quotes, and
    // the job is loaded again so the export sees it, while the first copy keeps K2-1.
    const AIDCaption copies = TPwJob::LoadKeyStampings(job.JobId, File()->FindKeyByNumber(QStringLiteral("K2"))->ID);
    ASSERT_EQ(copies.size(), 2u);
    TPwJob::SetKeyStamping(copies[1].ID, QStringLiteral("S \"2\""));
    job.Load(job.JobId);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    WriteJobKeysCSV(job, buffer);
    EXPECT_EQ(bytes, QByteArray("\"colKeyNumber\",\"colKeyDescription\",\"colKeyCuts\",\"colStamping\"\r\n"
                                "\"K1\",\"say \"\"hi\"\"\",\"123\",\"K1-1\"\r\n"
                                "\"K2\",\"T\xc3\xbcr, 2\r\nnorth\",\"321\",\"K2-1\"\r\n"
                                "\"K2\",\"T\xc3\xbcr, 2\r\nnorth\",\"321\",\"S \"\"2\"\"\"\r\n"));
    // Clearing the array does not move the buffer's position, so seek(0) is needed to put the next
    // writer's output at the start.
    bytes.clear();
    buffer.seek(0);
    WriteJobLocksCSV(job, buffer);
    // Lock rows put the stamping before the part number and come L1, L2 although L2 was added
    // first; L2 shows the default part.
    EXPECT_EQ(bytes, QByteArray("\"colLockNumber\",\"colLockDescription\",\"colStamping\",\"col_PartNumber\"\r\n"
                                "\"L1\",\"Office\",\"L1-1\",\"P-1\"\r\n"
                                "\"L2\",\"\",\"L2-1\",\"P-\"\"D\"\"\"\r\n"));
}

// A release's keys are written by the key list's own writer; its locks carry number and description only.
TEST_F(ExportCSVTest, ReleaseListsOfKeysAndLocks)
{
    Fill();
    std::vector<RKey> keys = {*File()->FindKeyByNumber(QStringLiteral("K2")),
                              *File()->FindKeyByNumber(QStringLiteral("K1"))};
    std::vector<RLock> locks = {*File()->FindLockByNumber(QStringLiteral("L1")),
                                *File()->FindLockByNumber(QStringLiteral("L2"))};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The list overload keeps the given order, K2 before K1, under the same header as the
    // project's key list.
    WriteKeysCSV(keys, buffer);
    EXPECT_EQ(bytes, QByteArray("\"colKeyNumber\",\"colKeyDescription\",\"colKeyCuts\"\r\n"
                                "\"K2\",\"T\xc3\xbcr, 2\r\nnorth\",\"321\"\r\n"
                                "\"K1\",\"say \"\"hi\"\"\",\"123\"\r\n"));
    bytes.clear();
    buffer.seek(0);
    // Locks get only number and description; L2's empty description becomes an empty quoted cell.
    WriteReleaseLocksCSV(locks, buffer);
    EXPECT_EQ(bytes, QByteArray("\"colLockNumber\",\"colLockDescription\"\r\n\"L1\",\"Office\"\r\n\"L2\",\"\"\r\n"));
}

// The size the keying-matrix export checks against the free space never exceeds the file's, whatever its shape.
TEST_F(ExportCSVTest, KeyMatrixLeastSizeIsNoMoreThanTheFile)
{
    // An empty project, then one key with no locks: the bound must not exceed the real size even
    // at these edges.
    EXPECT_LE(KeyMatrixCSVLeastSize(*File()), Run(WriteKeyMatrixCSV, *File()).size()) << "empty";
    File()->InsertKeys(-1, {QStringLiteral("A")});
    EXPECT_LE(KeyMatrixCSVLeastSize(*File()), Run(WriteKeyMatrixCSV, *File()).size()) << "no locks";
    Fill();
    // After each check one more lock is added, so the bound is compared with 3, 4 and 5 locks.
    for (int grown = 0; grown < 3; ++grown) {
        EXPECT_LE(KeyMatrixCSVLeastSize(*File()), Run(WriteKeyMatrixCSV, *File()).size()) << grown;
        File()->InsertLocks(-1, {QStringLiteral("N%1").arg(grown)});
    }
    // Here there are 3 keys (A, K1, K2) and 6 locks (L1 to L3, N0 to N2), so the bound must exceed
    // 3 * 3 * 6 = 54 bytes.
    EXPECT_GT(KeyMatrixCSVLeastSize(*File()), 3 * 3 * File()->LockCount()) << "it grows with keys times locks";
}
