// What the project file notices of changes made to it from outside while it is open, and files whose
// version it cannot upgrade.

#include <cstdio>
#include <QFile>
#include <gtest/gtest.h>

#include "PwFileTestUtil.h"
#include "tests/TestUtil.h"
#include "data/PwTranslate.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"

namespace {

using pwfiletest::FileBytes;

QString MakeProject(const QString& path, const QString& systemName)
{
    TPwFile f;
    f.NewFile(QStringLiteral(":memory:"));
    f.SetInfo(QStringLiteral("SystemName"), systemName);
    f.SaveAS(path);
    f.CloseFile();
    return path;
}

void WriteInPlace(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)); // same inode, as cp does
    f.write(bytes);
}

class PwFileOutsideTest : public ::testing::Test
{
protected:
    pwfiletest::TFakeRegistry Registry;
    pwtest::TempDir Work;
};

} // namespace

TEST_F(PwFileOutsideTest, ChangesFromOutsideAreNoticedOwnSavesAreNot)
{
    const QString other = MakeProject(Work.File(QStringLiteral("other.pwk")), QStringLiteral("Other"));
    const QByteArray otherBytes = FileBytes(other);
    const struct
    {
        const char* Name;
        std::function<void(const QString& path)> Change;
    } changes[] = {
        {"replaced by mv",
         [&](const QString& path) { ASSERT_EQ(std::rename(qPrintable(other), qPrintable(path)), 0); }},
        {"rewritten in place", [&](const QString& path) { WriteInPlace(path, otherBytes); }},
        {"same size rewritten",
         [&](const QString& path) {
             QByteArray bytes = FileBytes(path);
             bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 1);
             WriteInPlace(path, bytes);
         }},
        {"removed", [&](const QString& path) { ASSERT_TRUE(QFile::remove(path)); }},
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
        EXPECT_TRUE(f.FileChangedOnDisk());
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
}

// Versions below the first upgrade block cannot be upgraded: the open says so, and the file stays as it was.
TEST_F(PwFileOutsideTest, VersionWithoutUpgradePathIsRefusedUntouched)
{
    TPwTranslate* const saved = Translator;
    Translator = new TPwTranslate(QStringLiteral(PW_BINARY_DIR "/pwk.lng"));
    Translator->SetLanguage(QStringLiteral("en-US"));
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
        const QByteArray before = FileBytes(path);
        TPwFile f;
        try {
            f.OpenFile(path);
            ADD_FAILURE() << "opened";
        } catch (const TPwException& e) {
            EXPECT_EQ(e.Code(), QStringLiteral("ERROR_FileVersionNotUpgradable"));
            EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QStringLiteral("version %1,").arg(QLatin1String(version))))
                << e.Message().toStdString();
            EXPECT_FALSE(e.Message().contains(QStringLiteral("duplicate column"))) << e.Message().toStdString();
        } catch (const EPwError& e) {
            ADD_FAILURE() << e.Message().toStdString();
        }
        EXPECT_FALSE(f.IsOpen());
        EXPECT_FALSE(f.IsFileLocked());
        EXPECT_EQ(FileBytes(path), before);
    }
    delete Translator;
    Translator = saved;
}
