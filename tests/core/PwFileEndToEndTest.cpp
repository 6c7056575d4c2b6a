/*
 * Runs a whole coded project through the Global file. It builds the project with the generic
 * inline system type, codes it, saves, closes and reopens it, then compares settings, cuts,
 * pinnings, master key and cylinder order. A second test rewrites one stored pinning directly in
 * the SQLite file between the save and the open. Opening must keep that stored value and report
 * the difference through PendingRepins, and AcceptPendingRepins changes it only in the open
 * project. The fixture's helpers flatten keys, locks and settings into id-prefixed string lists,
 * so two states compare as plain lists.
 */
#include <gtest/gtest.h>

#include "data/uGlobal.h"
#include "keying/uSystemType.h"
#include "keying/uSystemType_GenericInline.h"
#include "tests/TestUtil.h"
#include "tests/core/PwFileTestUtil.h"

using namespace pwfiletest;

namespace {

// A coded project with the real generic inline type, saved and opened again through Global.
class PwFileEndToEnd : public pwtest::GlobalTest
{
protected:

    TPwFile& File() { return *Global->File(); }

    // Callers check the result against null before using it, so a file of another type shows up as
    // a test failure.
    TSystemType_GenericInline* Type() { return pwtest::As<TSystemType_GenericInline>(File().GetSystemType()); }

    // A top master key over two masters with three change keys each, one lock per change key plus a
    // lock for each master's group; coded and saved.
    QString BuildCodedProject()
    {
        TPwFile& f = File();
        f.NewFile(QStringLiteral(":memory:"));
        TSystemType_GenericInline* type = Type();
        EXPECT_NE(type, nullptr);
        if (!type)
            return QString();
        // The type is configured, and its master key checked, before any key or lock exists.
        type->ApplyPreset(-1001);
        type->EnsureValidMasterKey();
        f.SetInfo(QStringLiteral("SystemName"), QStringLiteral("End to end"));

        auto key = [&](const QString& number) {
            RKey k;
            k.Number = number;
            // Order is the count before the addition, so keys and locks take orders 0, 1, 2 and so
            // on in creation order.
            k.Order = qint32(f.KeyCount());
            return f.AddKey(k)->ID;
        };
        auto lock = [&](const QString& number) {
            RLock l;
            l.Number = number;
            l.Order = qint32(f.LockCount());
            return f.AddLock(l)->ID;
        };
        const qint64 tmk = key(QStringLiteral("TMK"));
        // TMK opens both group locks, each master opens its group lock and its three doors, and
        // each change key opens only its own door. That gives 1 + 2 + 6 = 9 keys and 2 + 6 = 8
        // locks.
        for (int m = 1; m <= 2; ++m) {
            const qint64 master = key(QStringLiteral("M%1").arg(m));
            const qint64 group = lock(QStringLiteral("G%1").arg(m));
            f.SetKeyLock(tmk, group, true);
            f.SetKeyLock(master, group, true);
            for (int c = 1; c <= 3; ++c) {
                const qint64 change = key(QStringLiteral("M%1-%2").arg(m).arg(c));
                const qint64 door = lock(QStringLiteral("D%1-%2").arg(m).arg(c));
                for (qint64 k : {tmk, master, change})
                    f.SetKeyLock(k, door, true);
            }
        }
        // Coding runs once every link is in place; the test then expects every key to have cuts
        // and every lock a pinning.
        type->GenerateBittings();
        const QString path = FDir.File(QStringLiteral("coded.pwk"));
        f.SaveAS(path);
        return path;
    }

    // Entries are "id|pinning" in Locks array order, so two lists are equal only when both the ids
    // and the values match in the same order.
    static QStringList Pinnings(TPwFile& f)
    {
        QStringList out;
        for (const auto& l : f.Locks)
            out << QStringLiteral("%1|%2").arg(l->ID).arg(l->Pinning);
        return out;
    }
    static QStringList Cuts(TPwFile& f)
    {
        QStringList out;
        for (const auto& k : f.Keys)
            out << QStringLiteral("%1|%2").arg(k->ID).arg(k->Cuts);
        return out;
    }
    static QStringList Settings(TPwFile& f)
    {
        QStringList out;
        for (const RNameValue& row : f.GetInfoList())
            out << row.Name + QLatin1Char('=') + row.Value;
        return out;
    }
    // Reads the table rather than memory, ordered by lock_id; it equals Pinnings only while the
    // Locks array is also held in id order.
    static QStringList StoredPinnings(TMinDatabase* db)
    {
        return Rows(db, QStringLiteral("select lock_id, lock_pinning from locks order by lock_id"));
    }
    pwtest::TempDir FDir;
};

} // namespace

TEST_F(PwFileEndToEnd, ACodedProjectOpensWithTheSameSettingsCutsAndPinnings)
{
    const QString path = BuildCodedProject();
    ASSERT_FALSE(path.isEmpty());
    TPwFile& f = File();
    for (const auto& l : f.Locks)
        ASSERT_FALSE(l->Pinning.isEmpty()) << l->Number.toStdString();
    for (const auto& k : f.Keys)
        ASSERT_FALSE(k->Cuts.isEmpty()) << k->Number.toStdString();
    const QStringList settings = Settings(f);
    const QStringList cuts = Cuts(f);
    const QStringList pinnings = Pinnings(f);
    const QString masterKey = Type()->MasterKey;
    const QString order = Type()->GetCylinderOrder();
    // Confirms the type was recorded among the settings before those settings are compared after
    // the reopen.
    ASSERT_TRUE(settings.contains(QStringLiteral("SystemType=Inline_Generic")));
    f.CloseFile();

    f.OpenFile(path);
    ASSERT_TRUE(f.IsOpen());
    ASSERT_NE(Type(), nullptr);
    EXPECT_EQ(Settings(f), settings);
    EXPECT_EQ(Type()->MasterKey, masterKey);
    EXPECT_EQ(Type()->GetCylinderOrder(), order);
    EXPECT_EQ(Cuts(f), cuts);
    EXPECT_EQ(Pinnings(f), pinnings);
    EXPECT_EQ(StoredPinnings(f.GetDatabase()), pinnings);

    // What the load computed is what the type computes now for each lock.
    for (const auto& l : f.Locks) {
        RLock copy = *l;
        copy.Pinning.clear();
        Type()->UpdateLockPinning(&copy, false);
        EXPECT_EQ(copy.Pinning, l->Pinning) << l->Number.toStdString();
    }
    // Neither the reopen nor the recomputation may mark the file modified.
    EXPECT_FALSE(f.GetModified());
}

// Opening keeps a coded lock's stored pinning and names what re-pinning would change; the change is made in memory
// only when accepted, and the file stays as it was until the user saves.
TEST_F(PwFileEndToEnd, TamperedStoredPinningIsKeptOnOpenAndRepinnedWhenAccepted)
{
    const QString path = BuildCodedProject();
    ASSERT_FALSE(path.isEmpty());
    TPwFile& f = File();
    const QStringList pinnings = Pinnings(f);
    const RLock* door = f.FindLockByNumber(QStringLiteral("D2-3"));
    ASSERT_NE(door, nullptr);
    const qint64 doorId = door->ID;
    const QString rightPinning = door->Pinning;
    ASSERT_FALSE(rightPinning.isEmpty());
    f.CloseFile();

    {
        // A separate connection edits the file, so the project later opens a pinning it did not
        // write itself. The commit makes the update part of the file before that connection
        // closes.
        TMinDatabase_Sqlite3 disk;
        disk.DatabaseName = path;
        disk.Open();
        std::unique_ptr<TMinQuery> q = disk.CreateQuery();
        q->SetSQL(QStringLiteral("update locks set lock_pinning = ? where lock_id = ?"));
        q->Prepare();
        q->GetParam(0)->SetAsString(QStringLiteral("9/9/9"));
        q->GetParam(1)->SetAsInteger(qint32(doorId));
        q->Execute();
        q->GetTransaction()->Commit();
        q->Close();
        ASSERT_TRUE(Rows(&disk, QStringLiteral("select lock_pinning from locks where lock_id = %1").arg(doorId))
                        .contains(QStringLiteral("9/9/9")));
        disk.Close();
    }

    f.OpenFile(path);
    ASSERT_TRUE(f.IsOpen());
    // The expected list replaces only the door's entry, so every other lock must load unchanged.
    QStringList tampered = pinnings;
    tampered.replaceInStrings(QStringLiteral("%1|%2").arg(doorId).arg(rightPinning),
                              QStringLiteral("%1|9/9/9").arg(doorId));
    ASSERT_NE(tampered, pinnings);
    EXPECT_EQ(Pinnings(f), tampered);
    EXPECT_EQ(StoredPinnings(f.GetDatabase()), tampered);
    EXPECT_FALSE(f.GetModified());
    // Exactly one repin is proposed, carrying the stored value, the recomputed value and a reason
    // code.
    ASSERT_EQ(f.PendingRepins().size(), 1u);
    const RRepinChange change = f.PendingRepins()[0];
    EXPECT_EQ(change.LockID, doorId);
    EXPECT_EQ(change.Number, QStringLiteral("D2-3"));
    EXPECT_EQ(change.Stored, QStringLiteral("9/9/9"));
    EXPECT_EQ(change.Repinned, rightPinning);
    EXPECT_EQ(change.Reason, QStringLiteral("RepinReason.Keys"));

    // Accepting updates the held lock and the open database and sets Modified; the check after
    // CloseFile shows the file on disk still holds 9/9/9.
    f.AcceptPendingRepins();
    EXPECT_EQ(f.FindLockById(doorId)->Pinning, rightPinning);
    EXPECT_EQ(Pinnings(f), pinnings);
    EXPECT_EQ(StoredPinnings(f.GetDatabase()), pinnings);
    EXPECT_TRUE(f.GetModified());

    // The file itself stays as it was until the user saves.
    f.CloseFile();
    TMinDatabase_Sqlite3 disk;
    disk.DatabaseName = path;
    disk.Open();
    EXPECT_EQ(Rows(&disk, QStringLiteral("select lock_pinning from locks where lock_id = %1").arg(doorId)),
              QStringList{QStringLiteral("9/9/9")});
    disk.Close();
}
