#include <QFile>
#include <QLocale>
#include <QPushButton>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "output/uExportCSV.h"
#include "output/uOutputFile.h"
#include "tests/ui/EnglishPhrases.h"
#include "tests/WindowFixture.h"
#include "ui/uDialogs.h"
#include "ui/uFrmExportCSV.h"

namespace {

class FrmExportCSVTest : public pwtest::TWindowTest
{
protected:
    void SetUp() override
    {
        TWindowTest::SetUp();
        Global->File()->NewFile(QStringLiteral(":memory:"));
        Global->File()->InsertKeys(-1, {QStringLiteral("K1")});
        Global->File()->SetInfo(QStringLiteral("SystemNumber"), QStringLiteral("77"));
        Global->File()->SetInfo(QStringLiteral("SystemName"), QStringLiteral("Hall"));
        TPwDialogSeam::Reset();
    }
    void TearDown() override
    {
        TfrmPwBase::SetModalRunner(nullptr);
        TWindowTest::TearDown();
    }
    // Runs the dialog, clicking the named button once; returns the modal result.
    int ClickExport(const char* button)
    {
        TfrmPwBase::SetModalRunner([button](TfrmPwBase& form) {
            form.findChild<QPushButton*>(QLatin1String(button))->click();
            return int(mrNone);
        });
        return TfrmPwBase::ExecuteModal<TfrmExportCSV>();
    }
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(FrmExportCSVTest, ProposesTheNameAndWritesTheChosenFile)
{
    const QString path = Home.File(QStringLiteral("keys.csv"));
    TPwDialogSeam::SetNextFileName(path);
    EXPECT_EQ(ClickExport("btnExportKeys"), int(mrOk));
    ASSERT_EQ(TPwDialogSeam::ShownFileDialogs().size(), 1);
    EXPECT_TRUE(Read(path).endsWith("\"K1\",\"\",\"\"\r\n"));

    // A cancelled file dialog keeps the export dialog open; Abort closes it.
    TfrmPwBase::SetModalRunner([](TfrmPwBase& form) {
        form.findChild<QPushButton*>(QStringLiteral("btnExportKeyMatrix"))->click();
        EXPECT_TRUE(form.isVisible());
        form.findChild<QPushButton*>(QStringLiteral("btnAbort"))->click();
        return int(mrNone);
    });
    EXPECT_EQ(TfrmPwBase::ExecuteModal<TfrmExportCSV>(), int(mrAbort));
}

TEST_F(FrmExportCSVTest, UnwritableTargetIsAnErrorAndTheOldFileStays)
{
    const QString path = Home.File(QStringLiteral("locked/sets.csv"));
    TPwDialogSeam::SetNextFileName(path);
    ClickExport("btnExportKeySets");
    ASSERT_FALSE(TPwDialogSeam::ShownBoxes().isEmpty());
    // Without a phrase file the message is its code.
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().last().Text.contains(QStringLiteral("Error_CannotWriteFile")));
    EXPECT_FALSE(QFile::exists(path));
}

// A keying matrix that the folder cannot hold is refused with a message before anything is written.
TEST_F(FrmExportCSVTest, MatrixLargerThanTheFreeSpaceIsRefusedBeforeWriting)
{
    const QString path = Home.File(QStringLiteral("matrix.csv"));
    SetFreeSpaceQuery([](const QString&) { return qint64(1000); });
    Global->File()->InsertLocks(-1, {QStringLiteral("L1")});
    QStringList keys;
    for (int i = 0; i < 100; ++i)
        keys << QStringLiteral("M%1").arg(i);
    Global->File()->InsertKeys(-1, keys);
    {
        const pwtest::TEnglishPhrases english;
        TPwDialogSeam::SetNextFileName(path);
        ClickExport("btnExportKeyMatrix");
    }
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    // The sizes in the user's number format.
    const QLocale locale;
    EXPECT_EQ(TPwDialogSeam::ShownBoxes().last().Text.toStdString(),
              QStringLiteral("The file %1 needs at least %2, but its folder has only %3 free. Nothing was written.")
                  .arg(path,
                       locale.formattedDataSize(KeyMatrixCSVLeastSize(*Global->File()), 1,
                                                QLocale::DataSizeTraditionalFormat),
                       locale.formattedDataSize(1000, 1, QLocale::DataSizeTraditionalFormat))
                  .toStdString());
    EXPECT_FALSE(QFile::exists(path));

    // The key list is small: no size is known for it, and it is written.
    TPwDialogSeam::SetNextFileName(Home.File(QStringLiteral("keys.csv")));
    EXPECT_EQ(ClickExport("btnExportKeys"), int(mrOk));
    EXPECT_TRUE(QFile::exists(Home.File(QStringLiteral("keys.csv"))));
    SetFreeSpaceQuery({});
}

// The save dialog has a title of its own; the main window's "save the key system" title is not for it.
TEST_F(FrmExportCSVTest, SaveDialogIsTitledForTheExport)
{
    {
        const pwtest::TEnglishPhrases english;
        TPwDialogSeam::SetNextFileName(QString());
        ClickExport("btnExportKeys");
    }
    ASSERT_EQ(TPwDialogSeam::ShownFileDialogs().size(), 1);
    const QString title = TPwDialogSeam::ShownFileDialogs().front().Title;
    EXPECT_FALSE(title.isEmpty());
    EXPECT_NE(title, QStringLiteral("Save Key System As"));
    EXPECT_EQ(title, QStringLiteral("Export CSV As"));
}

TEST(SectionFileName, JoinsTheBaseAndTheSectionWithoutFileNameCharacters)
{
    EXPECT_EQ(SectionFileName(QStringLiteral("77-Hall"), QStringLiteral("Keys")), QStringLiteral("77-Hall - Keys"));
    EXPECT_EQ(SectionFileName(QStringLiteral("Office"), QStringLiteral("Job 1/2")), QStringLiteral("Office - Job 12"));
}
