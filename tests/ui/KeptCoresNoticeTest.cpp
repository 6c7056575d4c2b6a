// After Code System, what the window says of keys that open locks they are not linked to agrees with Phantom Check:
// both judge each lock by the pinning it holds, a core's pinning kept from an earlier build too.
#include <set>
#include <utility>
#include <QFile>
#include <QRegularExpression>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "tests/RealSystemTypeFixture.h"
#include "tests/core/PwFileTestUtil.h"
#include "tests/ui/EnglishPhrases.h"
#include "tests/ui/RealTypeMainWindow.h"
#include "ui/uDialogs.h"
#include "ui/uFrmPwMain.h"
#include "ui/uGuiLayer.h"

namespace {

using TPairs = std::set<std::pair<QString, QString>>; // key, lock

class KeptCoresNotice : public pwtest::TRealTypeMainWindowTest
{
protected:
    // The released project of an earlier build, opened; the question after opening answered No, so that its cores
    // keep the pinning they hold.
    void Open()
    {
        English.emplace();
        // Written once (statement by statement, which takes a while), copied for each case.
        const QString made = Home.File(QStringLiteral("kept.pwk"));
        if (!QFile::exists(made))
            pwfiletest::MakeFileFromFixture(made, QStringLiteral("ic-kept-cores-released.sql"));
        const QString path = Home.File(QStringLiteral("kept-%1.pwk").arg(++Opened));
        ASSERT_TRUE(QFile::copy(made, path));
        Main = NewMainWindow();
        TPwDialogSeam::SetNextAnswer(mrNo);
        Main->OpenProject(path);
        ASSERT_TRUE(File()->IsOpen());
        ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
        TPwDialogSeam::Reset();
    }
    // Every key and lock it is not linked to but opens, as the project holds the lock's pinning.
    TPairs Opening() const
    {
        TPairs pairs;
        for (const auto& key : File()->Keys)
            for (const auto& lock : File()->Locks)
                if (!File()->HasKeyLock(key->ID, lock->ID) && Type()->KeyOpensLock(key.get(), lock.get()))
                    pairs.insert({key->Number, lock->Number});
        return pairs;
    }
    // The keys and locks a warning after Code System names as opened.
    static TPairs Named(const QString& notice)
    {
        static const QRegularExpression opens(
            QStringLiteral("(?:Key|key|Keys|keys) (.+?) still opens? locks? (.+?), to which"));
        TPairs pairs;
        for (auto it = opens.globalMatch(notice); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            for (const QString& key : m.captured(1).split(QStringLiteral(", ")))
                for (const QString& lock : m.captured(2).split(QStringLiteral(", ")))
                    pairs.insert({key, lock});
        }
        return pairs;
    }

    // Phantom Check finds the keys named, and no others.
    void ExpectPhantoms(const TPairs& expected) const
    {
        Main->actPhantomCheckExecute();
        ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
        const QString phantoms = TPwDialogSeam::ShownBoxes()[0].Text;
        EXPECT_EQ(phantoms.startsWith(QStringLiteral("No phantom keys were found")), expected.empty())
            << phantoms.toStdString();
        std::set<QString> keys;
        for (qint64 id : Type()->PhantomKeyIds)
            keys.insert(File()->FindKeyById(id)->Number);
        std::set<QString> expectedKeys;
        for (const auto& [key, lock] : expected)
            expectedKeys.insert(key);
        EXPECT_EQ(keys, expectedKeys);
        TPwDialogSeam::Reset();
    }

    int Opened = 0;
};

} // namespace

// As released, a cross key fits the lines that its keys would give one core but not what the core holds: neither
// Code System nor Phantom Check names it. Unlinked from a core that still lets it in, both name it there alone; with
// a new key to be coded there, Code System refuses, naming it there alone.
TEST_F(KeptCoresNotice, CodeSystemNamesWhatPhantomCheckFinds)
{
    struct TCase
    {
        const char* Name;
        const char* UnlinkedLock; // X's link taken away; null: none
        bool NewKey;              // a new key XN linked there in X's place, to be coded
        TPairs Expected;
    };
    const TPairs xInBK22 = {{QStringLiteral("X"), QStringLiteral("BK2.2")}};
    const TCase cases[] = {
        {"as released", nullptr, false, {}},
        {"X unlinked from a core that lets it in", "BK2.2", false, xInBK22},
        {"and a new key there", "BK2.2", true, xInBK22},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Open();
        if (c.UnlinkedLock) {
            const qint64 lock = File()->FindLockByNumber(QLatin1String(c.UnlinkedLock))->ID;
            File()->SetKeyLock(File()->FindKeyByNumber(QStringLiteral("X"))->ID, lock, false);
            if (c.NewKey)
                File()->SetKeyLock(File()->InsertKeys(0, {QStringLiteral("XN")})->ID, lock, true);
        }
        ASSERT_EQ(Opening(), c.Expected);

        Main->Action(QStringLiteral("actCodeSystem"))->trigger();
        TPairs named;
        for (const auto& box : TPwDialogSeam::ShownBoxes()) {
            // Refused with a key to be coded there; otherwise coded, with a warning.
            EXPECT_EQ(box.Title, c.NewKey ? QStringLiteral("Error") : QStringLiteral("Warning"))
                << box.Text.toStdString();
            named = Named(box.Text);
            EXPECT_FALSE(box.Text.contains(QStringLiteral("AK3.4"))) << box.Text.toStdString();
        }
        EXPECT_EQ(TPwDialogSeam::ShownBoxes().size(), c.Expected.empty() ? 0 : 1);
        EXPECT_EQ(named, c.Expected);
        TPwDialogSeam::Reset();

        if (!c.NewKey) // a key left to code: no phantom check yet
            ExpectPhantoms(c.Expected);
        Main.reset();
        File()->CloseFile();
    }
}
