// What the project file notices of changes made to it from outside while it is open, and files whose
// version it cannot upgrade.

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <gtest/gtest.h>

#include "PwFileTestUtil.h"
#include "tests/TestUtil.h"
#include "data/PwTranslate.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"

namespace {

using pwfiletest::DamageRootPage;
using pwfiletest::Rows;
using pwfiletest::SameTime;
using pwfiletest::StaleIndex;
using pwfiletest::UntilStatusTimeMoves;
using pwtest::ReadAll;
using pwtest::WriteAll;

QString MakeProject(const QString& path, const QString& systemName)
{
    TPwFile f;
    f.NewFile(QStringLiteral(":memory:"));
    f.SetInfo(QStringLiteral("SystemName"), systemName);
    f.SaveAS(path);
    f.CloseFile();
    return path;
}

// Keys K1, K2 and locks L1, L2, each key linked to its lock, and a hardware part, all in release 1.
QString MakeReleasedProject(const QString& path)
{
    TPwFile f;
    f.NewFile(QStringLiteral(":memory:"));
    pwfiletest::AddKeysAndLocks(f, 2, 2);
    RHardware part;
    part.PartNumber = QStringLiteral("C-100");
    f.AddHardware(part);
    for (qsizetype i = 0; i < 2; ++i)
        f.SetKeyLock(f.GetKeyByOrder(i)->ID, f.GetLockByOrder(i)->ID, true);
    f.CreateRelease(QStringLiteral("first"));
    f.SaveAS(path);
    f.CloseFile();
    return path;
}

void WriteInPlace(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(WriteAll(path, bytes)); // same inode, as cp does
}

// Changes a byte in place and puts the access and modification times back; again until the clock has moved
// on, so that the status-change time differs from the one before.
void RewriteKeepingTimes(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat before = {};
    ASSERT_EQ(::stat(name.constData(), &before), 0);
    QByteArray bytes = ReadAll(path);
    bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 1);
    struct stat after = {};
    do {
        WriteInPlace(path, bytes);
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
        ASSERT_EQ(::stat(name.constData(), &after), 0);
    } while (SameTime(after.st_ctim, before.st_ctim));
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_TRUE(SameTime(after.st_mtim, before.st_mtim));
}

class PwFileOutsideTest : public ::testing::Test
{
protected:
    // Opening the file must fail with a project error that check judges, leaving the file as it was and
    // nothing open or locked.
    static void ExpectOpenRefused(const QString& path, const std::function<void(const TPwException&)>& check)
    {
        const QByteArray before = ReadAll(path);
        TPwFile f;
        try {
            f.OpenFile(path);
            ADD_FAILURE() << "opened";
        } catch (const TPwException& e) {
            check(e);
        } catch (const EPwError& e) {
            ADD_FAILURE() << e.Message().toStdString();
        }
        EXPECT_FALSE(f.IsOpen());
        EXPECT_TRUE(pwfiletest::OtherProcessCanLock(path)) << "the refused open holds no lock";
        EXPECT_EQ(ReadAll(path), before);
    }

    pwfiletest::TFakeRegistry Registry;
    pwtest::TempDir Work;
};

// The English phrases for the life of the object.
struct TEnglish
{
    TEnglish() : Saved(Translator)
    {
        Translator = new TPwTranslate(QStringLiteral(PW_BINARY_DIR "/pwk.lng"));
        Translator->SetLanguage(QStringLiteral("en-US"));
    }
    ~TEnglish()
    {
        delete Translator;
        Translator = Saved;
    }
    TEnglish(const TEnglish&) = delete;
    TEnglish& operator=(const TEnglish&) = delete;
    TPwTranslate* Saved;
};

} // namespace

// A change of the content, or of the file under the name, is noticed; a change of nothing but the file's times or
// status (a touch, its mode, a new hard link) is not, though it moves the times as a rewrite in place does.
TEST_F(PwFileOutsideTest, ChangesFromOutsideAreNoticedOwnSavesAreNot)
{
    const QString other = MakeProject(Work.File(QStringLiteral("other.pwk")), QStringLiteral("Other"));
    const QByteArray otherBytes = ReadAll(other);
    const struct
    {
        const char* Name;
        std::function<void(const QString& path)> Change;
        bool Noticed;
    } changes[] = {
        {"replaced by mv", [&](const QString& path) { ASSERT_EQ(std::rename(qPrintable(other), qPrintable(path)), 0); },
         true},
        {"rewritten in place", [&](const QString& path) { WriteInPlace(path, otherBytes); }, true},
        {"same size rewritten",
         [&](const QString& path) {
             QByteArray bytes = ReadAll(path);
             bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 1);
             WriteInPlace(path, bytes);
         },
         true},
        {"removed", [&](const QString& path) { ASSERT_TRUE(QFile::remove(path)); }, true},
        // As a sync tool or "touch -r" leaves it; only the status-change time and the content tell.
        {"rewritten keeping size and times", [&](const QString& path) { RewriteKeepingTimes(path); }, true},
        // The time of last change moves, though the content stays.
        {"touched", [&](const QString& path) { UntilStatusTimeMoves(path, pwfiletest::Touch); }, false},
        {"chmod", [&](const QString& path) { UntilStatusTimeMoves(path, pwfiletest::ChangeMode); }, false},
        {"hard link by a backup tool", [&](const QString& path) { UntilStatusTimeMoves(path, pwfiletest::LinkBeside); },
         false},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.Name);
        const QString path = MakeProject(Work.File(QStringLiteral("p.pwk")), QStringLiteral("Mine"));
        if (!QFile::exists(other))
            MakeProject(other, QStringLiteral("Other"));
        TPwFile f;
        f.OpenFile(path);
        EXPECT_FALSE(f.FileChangedOnDisk()) << "just opened";
        f.SetInfo(QStringLiteral("SystemName"), QStringLiteral("Mine 2"));
        f.Save();
        EXPECT_FALSE(f.FileChangedOnDisk()) << "our own save";
        c.Change(path);
        EXPECT_EQ(f.FileChangedOnDisk(), c.Noticed);
        // Writing over it anyway makes it ours again.
        f.Save();
        EXPECT_FALSE(f.FileChangedOnDisk());
        f.SaveAS(Work.File(QStringLiteral("q.pwk")));
        EXPECT_FALSE(f.FileChangedOnDisk()) << "saved as a new name";
        f.SaveAS(QStringLiteral(":memory:"));
        EXPECT_FALSE(f.FileChangedOnDisk()) << "no file";
        f.CloseFile();
        EXPECT_FALSE(f.FileChangedOnDisk()) << "closed";
        QFile::remove(path);
        QFile::remove(Work.File(QStringLiteral("q.pwk")));
    }
    // Opened and not saved: the content as it was at the open is the one compared.
    const QString path = MakeProject(Work.File(QStringLiteral("opened.pwk")), QStringLiteral("Mine"));
    TPwFile f;
    f.OpenFile(path);
    UntilStatusTimeMoves(path, pwfiletest::ChangeMode);
    EXPECT_FALSE(f.FileChangedOnDisk()) << "chmod";
    UntilStatusTimeMoves(path, pwfiletest::Touch);
    EXPECT_FALSE(f.FileChangedOnDisk()) << "touched";
    RewriteKeepingTimes(path);
    EXPECT_TRUE(f.FileChangedOnDisk()) << "rewritten keeping size and times";
}

// Versions below the first upgrade block cannot be upgraded: the open says so, and the file stays as it was.
TEST_F(PwFileOutsideTest, VersionWithoutUpgradePathIsRefusedUntouched)
{
    const TEnglish english;
    for (const char* version : {"0", "-3"}) {
        SCOPED_TRACE(version);
        const QString path =
            MakeProject(Work.File(QStringLiteral("v%1.pwk").arg(QLatin1String(version))), QStringLiteral("Old"));
        {
            TMinDatabase_Sqlite3 db;
            db.DatabaseName = path;
            db.Open();
            db.ExecSQL(QStringLiteral("update info set info_value = '%1' where info_name = 'FileVersion'")
                           .arg(QLatin1String(version)));
            db.GetDefaultTransaction()->Commit();
        }
        ExpectOpenRefused(path, [&](const TPwException& e) {
            EXPECT_EQ(e.Code(), QStringLiteral("ERROR_FileVersionNotUpgradable"));
            EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QStringLiteral("version %1,").arg(QLatin1String(version))))
                << e.Message().toStdString();
            EXPECT_FALSE(e.Message().contains(QStringLiteral("duplicate column"))) << e.Message().toStdString();
        });
    }
}

// A file SQLite cannot read as a project, or one damaged anywhere, says so in words, with SQLite's text as its
// second line; the file stays as it was and nothing is open or locked afterwards.
TEST_F(PwFileOutsideTest, DamagedOrForeignFilesAreNamedSoAndLeftUnchanged)
{
    const TEnglish english;
    const auto sql = [](const QString& path, const QString& statement) {
        TMinDatabase_Sqlite3 db;
        db.DatabaseName = path;
        db.Open();
        db.ExecSQL(statement);
        db.GetDefaultTransaction()->Commit();
    };
    const struct
    {
        const char* Name;
        std::function<void(const QString& path)> Make;
        const char* Detail; // part of SQLite's text
    } cases[] = {
        {"truncated",
         [&](const QString& path) {
             MakeProject(path, QStringLiteral("Mine"));
             ASSERT_TRUE(QFile::resize(path, 2 * 4096));
         },
         "malformed"},
        {"garbled",
         [&](const QString& path) {
             MakeProject(path, QStringLiteral("Mine"));
             QByteArray bytes = ReadAll(path);
             bytes.replace(0, 100, QByteArray(100, 'x'));
             WriteInPlace(path, bytes);
         },
         "not a database"},
        {"another program's database",
         [&](const QString& path) {
             TMinDatabase_Sqlite3 db;
             db.DatabaseName = path;
             db.CreateDatabase();
             db.ExecSQL(QStringLiteral("create table notes(line text)"));
             db.GetDefaultTransaction()->Commit();
         },
         "no such table: info"},
        {"project without its keys table",
         [&](const QString& path) {
             MakeProject(path, QStringLiteral("Mine"));
             sql(path, QStringLiteral("drop table keys"));
         },
         "no such table: keys"},
        {"zero bytes", [&](const QString& path) { ASSERT_TRUE(WriteAll(path, QByteArray())); }, "no such table: info"},
        {"text",
         [&](const QString& path) { ASSERT_TRUE(WriteAll(path, "Keys for the second floor: ask at the desk.\n")); },
         "file is not a database"},
        // Tables that opening does not read: only a check of the whole file finds their damage.
        {"job_info table damaged",
         [&](const QString& path) {
             MakeProject(path, QStringLiteral("Mine"));
             QByteArray bytes(1, '\x0d');
             for (int i = 0; i < 256; ++i)
                 bytes += char(i);
             DamageRootPage(path, "job_info", bytes);
         },
         "Page "},
        {"rel_keys table damaged",
         [&](const QString& path) {
             MakeProject(path, QStringLiteral("Mine"));
             DamageRootPage(path, "rel_keys", QByteArray(1, '\xff'));
         },
         "Page "},
        // Indexes that no longer hold their table's rows pass the page check; the first write through them fails.
        {"locks missing from their number index",
         [&](const QString& path) {
             StaleIndex(MakeReleasedProject(path), "i_locks1", "lock_description",
                        "update locks set lock_number = lock_number || 'x'");
         },
         "missing from index i_locks1"},
        {"a hardware part missing from its number index",
         [&](const QString& path) {
             StaleIndex(MakeReleasedProject(path), "ak_hardware", "part_description",
                        "update hardware set part_number = 'C-200'");
         },
         "missing from index ak_hardware"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = Work.File(QStringLiteral("damaged.pwk"));
        QFile::remove(path);
        c.Make(path);
        ExpectOpenRefused(path, [&](const TPwException& e) {
            EXPECT_EQ(e.Code(), QStringLiteral("ERROR_ProjectDamaged"));
            const QStringList lines = e.Message().split(QLatin1Char('\n'));
            ASSERT_EQ(lines.size(), 2) << e.Message().toStdString();
            EXPECT_EQ(lines[0], QStringLiteral("The file %1 is damaged or is not a Pellwick project, so it was not "
                                               "opened. The file was not changed.")
                                    .arg(path));
            EXPECT_FALSE(lines[1].isEmpty());
            EXPECT_FALSE(lines[1].startsWith(QLatin1Char('['))) << lines[1].toStdString();
            EXPECT_TRUE(lines[1].contains(QLatin1String(c.Detail))) << lines[1].toStdString();
        });
    }
}

// Damage that opening does not look for, met by a later step: the step stops, undone, with the damaged-project message
// in words (never the engine's text), and no save writes the project anywhere; the file stays as it was, and held.
TEST_F(PwFileOutsideTest, DamageMetAfterOpeningStopsTheStepAndEverySave)
{
    const TEnglish english;
    const struct
    {
        const char* Name;
        bool InFile; // else in the open project's memory
        std::function<void(TMinDatabase& db)> Damage;
        std::function<void(TPwFile& f)> Step;
    } cases[] = {
        // Tables whose indexes opening does not check.
        {"keys missing from their order index", true,
         [](TMinDatabase& db) {
             StaleIndex(db, QStringLiteral("i_keys2"), QStringLiteral("key_number"),
                        QStringLiteral("update keys set key_order = key_order + 9"));
         },
         [](TPwFile& f) {
             RKey* key = f.GetKeyByOrder(0);
             key->Cuts = QStringLiteral("999");
             f.UpdateKey(*key);
         }},
        {"links missing from their version index", true,
         [](TMinDatabase& db) {
             StaleIndex(db, QStringLiteral("i_key_lock1"), QStringLiteral("key_id"),
                        QStringLiteral("update key_lock set key_lock_version = 7"));
         },
         [](TPwFile& f) { f.SetKeyLock(f.GetKeyByOrder(0)->ID, f.GetLockByOrder(0)->ID, false); }},
        {"released locks missing from an index", true,
         [](TMinDatabase& db) {
             StaleIndex(db, QStringLiteral("i_rel_locks1"), QStringLiteral("lock_description"),
                        QStringLiteral("update rel_locks set lock_number = lock_number || 'x'"));
         },
         [](TPwFile& f) { f.RollBackToRelease(1); }},
        {"locks missing from their number index after opening", false,
         [](TMinDatabase& db) {
             StaleIndex(db, QStringLiteral("i_locks1"), QStringLiteral("lock_description"),
                        QStringLiteral("update locks set lock_number = lock_number || 'x'"));
         },
         [](TPwFile& f) {
             RLock* lock = f.GetLockByOrder(0);
             lock->Pinning = QStringLiteral("9/9");
             f.UpdateLock(*lock);
         }},
    };
    const QString copy = Work.File(QStringLiteral("copy.pwk"));
    const QString stored =
        QStringLiteral("select key_id, key_number || key_cuts, key_version from keys union all "
                       "select lock_id, lock_number || lock_pinning, lock_version from locks union all "
                       "select key_id, lock_id, key_lock_version from key_lock");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = MakeReleasedProject(Work.File(QStringLiteral("damaged.pwk")));
        if (c.InFile)
            pwfiletest::OnStoredFile(path, c.Damage);
        const QByteArray before = ReadAll(path);
        TPwFile f;
        f.OpenFile(path);
        if (!c.InFile)
            c.Damage(*f.GetDatabase());
        const QStringList rows = Rows(f, stored);
        const QString message =
            PascalFormat(Translator->Translate(QStringLiteral("ERROR_ProjectDamagedInUse")), {path});
        const auto expectRefused = [&](const char* what, const std::function<void()>& run) {
            try {
                run();
                ADD_FAILURE() << what << " went through";
            } catch (const TPwException& e) {
                EXPECT_EQ(e.Message(), message) << what;
            } catch (const EPwError& e) {
                ADD_FAILURE() << what << ": " << e.Message().toStdString();
            }
        };
        expectRefused("the step", [&] { c.Step(f); });
        EXPECT_EQ(Rows(f, stored), rows) << "the step is undone";
        expectRefused("save", [&] { f.Save(); });
        expectRefused("save as", [&] { f.SaveAS(copy); });
        expectRefused("save as a copy in memory", [&] { f.SaveAS(QStringLiteral(":memory:")); });
        EXPECT_FALSE(QFile::exists(copy));
        EXPECT_TRUE(f.IsOpen());
        EXPECT_EQ(f.GetFileName(), path);
        EXPECT_FALSE(pwfiletest::OtherProcessCanLock(path));
        EXPECT_EQ(ReadAll(path), before);
        // The next project is sound again.
        f.CloseFile();
        f.OpenFile(MakeProject(Work.File(QStringLiteral("sound.pwk")), QStringLiteral("Sound")));
        f.SetInfo(QStringLiteral("SystemName"), QStringLiteral("Saved"));
        EXPECT_NO_THROW(f.Save());
        f.CloseFile();
        QFile::remove(path);
    }
}

// An index of the keys or the links that no longer holds its table's rows passes the open's page check: the project
// opens and takes edits, but no save writes it anywhere, and the refusal says in words what is damaged and that the
// file was left as it was. Where the index can be rebuilt from its table, the rebuild makes the project sound, and
// the save after it writes a file that passes the whole check.
TEST_F(PwFileOutsideTest, StaleKeysOrLinksIndexIsNeverSaved)
{
    const TEnglish english;
    const QString keys = Translator->Translate(QStringLiteral("Damage_KeysIndex"));
    const QString links = Translator->Translate(QStringLiteral("Damage_LinksIndex"));
    const auto staleKeys = [](TMinDatabase& db) {
        StaleIndex(db, QStringLiteral("i_keys1"), QStringLiteral("key_description"),
                   QStringLiteral("update keys set key_number = key_number || 'x'"));
    };
    const auto staleLinks = [](TMinDatabase& db) {
        StaleIndex(db, QStringLiteral("i_key_lock1"), QStringLiteral("key_id"),
                   QStringLiteral("update key_lock set key_lock_version = 7"));
    };
    const struct
    {
        const char* Name;
        std::function<void(TMinDatabase& db)> Damage;
        QString Words;
        bool Repairable;
    } cases[] = {
        {"keys missing from their number index", staleKeys, keys, true},
        {"links missing from their version index", staleLinks, links, true},
        {"keys and links both",
         [&](TMinDatabase& db) {
             staleKeys(db);
             staleLinks(db);
         },
         keys + QStringLiteral("; ") + links, true},
        {"a link twice, which the links' key does not know",
         [](TMinDatabase& db) { pwfiletest::DuplicateLink(db, 1, 1); }, links, false},
    };
    const QString copy = Work.File(QStringLiteral("copy.pwk"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = MakeReleasedProject(Work.File(QStringLiteral("stale.pwk")));
        pwfiletest::OnStoredFile(path, c.Damage);
        const QByteArray before = ReadAll(path);
        TPwFile f;
        ASSERT_NO_THROW(f.OpenFile(path));
        f.SetInfo(QStringLiteral("SystemName"), QStringLiteral("Edited"));
        const QString message =
            PascalFormat(Translator->Translate(QStringLiteral("ERROR_ProjectIndexDamaged")), {path, c.Words});
        const auto expectRefused = [&](const char* what, const std::function<void()>& run) {
            try {
                run();
                ADD_FAILURE() << what << " went through";
            } catch (const TPwException& e) {
                EXPECT_EQ(e.Code(), QStringLiteral("ERROR_ProjectIndexDamaged")) << what;
                EXPECT_EQ(e.Message(), message) << what;
            } catch (const EPwError& e) {
                ADD_FAILURE() << what << ": " << e.Message().toStdString();
            }
        };
        expectRefused("save", [&] { f.Save(); });
        expectRefused("save as", [&] { f.SaveAS(copy); });
        expectRefused("save as a copy in memory", [&] { f.SaveAS(QStringLiteral(":memory:")); });
        EXPECT_FALSE(QFile::exists(copy));
        EXPECT_EQ(ReadAll(path), before);
        EXPECT_FALSE(pwfiletest::OtherProcessCanLock(path));
        EXPECT_TRUE(f.GetModified()) << "the edit is still there to be saved";
        const TPwFile::RDamage damage = f.GetDamage();
        EXPECT_EQ(damage.Message(), message);
        EXPECT_EQ(damage.Repairable, c.Repairable);
        f.RepairIndexes();
        if (!c.Repairable) {
            expectRefused("save after a refused rebuild", [&] { f.Save(); });
            EXPECT_EQ(ReadAll(path), before);
            f.CloseFile();
            continue;
        }
        EXPECT_FALSE(f.GetDamage());
        EXPECT_TRUE(f.CheckKeysAndLinks().isEmpty());
        ASSERT_NO_THROW(f.Save());
        f.CloseFile();
        pwfiletest::OnStoredFile(path, [](TMinDatabase& db) {
            EXPECT_EQ(Rows(&db, QStringLiteral("pragma integrity_check")), QStringList{QStringLiteral("ok")});
        });
        f.OpenFile(path);
        EXPECT_EQ(f.GetInfo(QStringLiteral("SystemName")), QStringLiteral("Edited"));
        EXPECT_FALSE(f.GetDamage());
        f.CloseFile();
    }
}

// A project closed, or opened anew, while the check of its keys and links still runs ends that check on the spot;
// the next project is judged by its own.
TEST_F(PwFileOutsideTest, TheIndexCheckGoesWithItsProject)
{
    const TEnglish english;
    const QString stale = MakeReleasedProject(Work.File(QStringLiteral("stale.pwk")));
    StaleIndex(stale, QStringLiteral("i_key_lock1"), QStringLiteral("key_id"),
               QStringLiteral("update key_lock set key_lock_version = 7"));
    const QString sound = MakeReleasedProject(Work.File(QStringLiteral("sound.pwk")));
    TPwFile f;
    for (int round = 0; round < 20; ++round) {
        f.OpenFile(stale);
        f.OpenFile(sound);
        f.SetInfo(QStringLiteral("SystemName"), QStringLiteral("Round %1").arg(round));
        ASSERT_NO_THROW(f.Save()) << round;
        f.OpenFile(stale);
        f.CloseFile();
    }
    f.OpenFile(stale);
    EXPECT_TRUE(f.GetDamage());
    {
        TPwFile other;
        other.OpenFile(sound);
    }
}
