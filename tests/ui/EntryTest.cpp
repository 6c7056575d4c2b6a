#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uRandomSource.h"
#include "keying/uSystemType_GenericIC.h"
#include "keying/uSystemType_GenericInline.h"
#include "output/uImportJson.h"
#include "tests/TestUtil.h"
#include "tests/ui/EnglishPhrases.h"
#include "ui/uDialogs.h"
#include "ui/uEntry.h"

TEST(BatchMode, KeywordAloneAsksForTheOrderFile)
{
    for (const char* keyword : {"auto", "AUTO", "Auto"}) {
        const pwtest::ProcessResult r = pwtest::RunPellwick({QString::fromLatin1(keyword)});
        EXPECT_EQ(r.ExitCode, 2) << keyword;
        EXPECT_EQ(r.StdOut, "JSON File Name Expected as Parameter 2\n") << keyword;
    }
}

TEST(BatchMode, FailedRunPrintsOneLineAndWritesNoProject)
{
    // No display is available to the process: the batch mode must not need one.
    pwtest::TempDir dir;
    const QString output = dir.File("out.pwk");
    const pwtest::ProcessResult r =
        pwtest::RunPellwick({"aUtO", dir.File("no-such-order.json"), output, "ignored"}, dir.Path());
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.StdOut.count('\n'), 1) << r.StdOut.toStdString();
    EXPECT_TRUE(r.StdOut.endsWith('\n'));
    EXPECT_FALSE(r.StdOut.startsWith("Ok")) << r.StdOut.toStdString();
    EXPECT_FALSE(QFileInfo::exists(output));
}

TEST(CommandLine, OnlyTheKeywordSelectsTheBatchMode)
{
    const QStringList saved = CommandLineParams();
    const QList<QStringList> interactive = {
        {}, {"project.pwk"}, {"project.pwk", "auto"}, {"automatic", "order.json"}, {"-auto"}, {"auto.pwk"},
    };
    for (const QStringList& params : interactive) {
        SetCommandLineParams(params);
        EXPECT_FALSE(ProcessCommandLine()) << params.join(' ').toStdString();
    }
    for (const char* keyword : {"auto", "AUTO", "aUto"}) {
        SetCommandLineParams({QString::fromLatin1(keyword)});
        try {
            ProcessCommandLine();
            ADD_FAILURE() << keyword << " did not raise";
        } catch (const EPwError& e) {
            EXPECT_EQ(e.Message(), "JSON File Name Expected as Parameter 2") << keyword;
        }
    }
    SetCommandLineParams(saved);
}

namespace {

// The first draws spell a master key (digit by digit), then a seeded source takes over; with Cycle the
// master key repeats for ever.
class TScriptedRandom : public TRandomSource
{
public:
    TScriptedRandom(const char* digits, bool cycle) : FDigits(digits), FCycle(cycle), FFallback(20261216) {}
    std::uint32_t Below(std::uint32_t bound) override
    {
        if (FCycle || FNext < FDigits.size())
            return std::uint32_t(FDigits[FNext++ % FDigits.size()] - '0') % bound;
        return FFallback.Below(bound);
    }
    std::size_t ScriptedDraws() const { return std::min(FNext, FDigits.size()); }

private:
    std::string FDigits;
    bool FCycle;
    std::size_t FNext = 0;
    TMersenneRandomSource FFallback;
};

// A top master over five masters of four change keys each, and a cross key opening the first change lock of
// the first master and the second of the second. With master key 757320 the preset's progression finds no
// codes for it; many other master keys code it.
QByteArray CrossKeyOrder()
{
    QJsonArray keys, locks, links;
    auto key = [&](const QString& number, const QList<int>& opens) {
        keys.append(QJsonObject{{"Number", number}});
        for (int l : opens)
            links.append(QJsonObject{{"KeyNumber", number}, {"LockNumber", QString("L%1").arg(l)}});
    };
    QList<int> all;
    for (int l = 0; l < 20; ++l) {
        all << l;
        locks.append(QJsonObject{{"Number", QString("L%1").arg(l)}});
    }
    key("TMK", all);
    for (int m = 0; m < 5; ++m)
        key(QString("M%1").arg(m), {m * 4, m * 4 + 1, m * 4 + 2, m * 4 + 3});
    for (int l = 0; l < 20; ++l)
        key(QString("C%1").arg(l), {l});
    key("X", {0, 5});
    return QJsonDocument(QJsonObject{{"PresetId", "-1001"}, {"Keys", keys}, {"Locks", locks}, {"Links", links}})
        .toJson();
}

class BatchCoding : public pwtest::GlobalTest
{
protected:
    void SetUp() override
    {
        pwtest::GlobalTest::SetUp();
        FSaved = CommandLineParams();
        Order = FHome.File("cross.json");
        ASSERT_TRUE(pwtest::WriteAll(Order, CrossKeyOrder()));
    }
    void TearDown() override
    {
        SetRandomSource(nullptr);
        Global->File()->CloseFile();
        SetCommandLineParams(FSaved);
        pwtest::GlobalTest::TearDown();
    }
    TSystemType_GenericInline* Generic() const
    {
        return pwtest::As<TSystemType_GenericInline>(Global->File()->GetSystemType());
    }

    QString Order;

private:
    QStringList FSaved;
};

} // namespace

// The master key the batch mode drew itself is replaced by fresh ones when the coding runs out of codes.
TEST_F(BatchCoding, AllCodesUsedIsTriedAgainWithFreshMasterKeys)
{
    TScriptedRandom random("757320", false);
    SetRandomSource(&random);
    // The first master key alone fails.
    ImportJsonOrder(Order);
    ASSERT_EQ(Generic()->MasterKey, "757320");
    try {
        Generic()->GenerateBittings();
        FAIL() << "757320 coded the cross key order";
    } catch (const TPwException& e) {
        ASSERT_EQ(e.Code(), "Error_AllCodesUsed");
    }

    TScriptedRandom again("757320", false);
    SetRandomSource(&again);
    const QString target = FHome.File("cross.pwk");
    SetCommandLineParams({"auto", Order, target});
    EXPECT_TRUE(RunAutoMode());
    EXPECT_EQ(again.ScriptedDraws(), 6u);
    EXPECT_NE(Generic()->MasterKey, "757320");
    EXPECT_TRUE(Global->File()->GetSystemType()->AllKeysCoded());
    // The project keeps the master key that coded it.
    EXPECT_TRUE(Global->File()->GetInfo("TSystemType_GenericInline").contains("MasterKey=" + Generic()->MasterKey));
    EXPECT_TRUE(QFileInfo::exists(target));
}

// The retries are bounded: a master key that never codes ends with the coding's error, nothing saved. The error is
// the batch mode's own: the user cannot enter a master key there, so it says how many it tried and what to change in
// the order.
TEST_F(BatchCoding, RetriesEndWithTheCodingError)
{
    pwtest::TEnglishPhrases phrases;
    TScriptedRandom random("757320", true);
    SetRandomSource(&random);
    const QString target = FHome.File("never.pwk");
    SetCommandLineParams({"auto", Order, target});
    try {
        RunAutoMode();
        FAIL() << "coded";
    } catch (const TPwException& e) {
        EXPECT_EQ(e.Code(), "Error_AllCodesUsed.Batch");
        const QString message = e.Message();
        EXPECT_TRUE(message.startsWith("All codes are used: the batch mode coded this order with none of the master "
                                       "keys it drew (1 of them). With the first, no bitting was left for key "))
            << message.toStdString();
        EXPECT_TRUE(message.contains("Change the order")) << message.toStdString();
        EXPECT_FALSE(message.contains("enter one")) << message.toStdString();
        EXPECT_FALSE(message.contains("Try another master key")) << message.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(target));
}

namespace {

// Change keys of four locks and a cross key for every pair of them, as an interchangeable-core order: no master
// key codes it.
QByteArray PairCrossOrder()
{
    QJsonArray keys, locks, links;
    constexpr int n = 4;
    for (int i = 0; i < n; ++i) {
        locks.append(QJsonObject{{"Number", QString("L%1").arg(i)}});
        keys.append(QJsonObject{{"Number", QString("C%1").arg(i)}});
        links.append(QJsonObject{{"KeyNumber", QString("C%1").arg(i)}, {"LockNumber", QString("L%1").arg(i)}});
    }
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const QString number = QString("X%1%2").arg(i).arg(j);
            keys.append(QJsonObject{{"Number", number}});
            links.append(QJsonObject{{"KeyNumber", number}, {"LockNumber", QString("L%1").arg(i)}});
            links.append(QJsonObject{{"KeyNumber", number}, {"LockNumber", QString("L%1").arg(j)}});
        }
    return QJsonDocument(QJsonObject{{"PresetId", "-1002"}, {"Keys", keys}, {"Locks", locks}, {"Links", links}})
        .toJson();
}

} // namespace

// Each retry draws a control key that fits its master key, so each one really codes; the user, who never entered
// a control key, hears that the codes ran out, never that the control key is invalid.
TEST_F(BatchCoding, InterchangeableCoreRetriesDrawAControlKeyForEachMasterKey)
{
    const QString order = FHome.File("ic.json");
    ASSERT_TRUE(pwtest::WriteAll(order, PairCrossOrder()));
    TMersenneRandomSource random(7);
    SetRandomSource(&random);
    SetCommandLineParams({"auto", order});
    try {
        RunAutoMode();
        FAIL() << "coded";
    } catch (const TPwException& e) {
        EXPECT_EQ(e.Code(), "Error_AllCodesUsed.Batch") << e.Message().toStdString();
    }
    auto* ic = dynamic_cast<TSystemType_GenericIC*>(Global->File()->GetSystemType());
    ASSERT_NE(ic, nullptr);
    EXPECT_TRUE(ic->IsValidControlKey(ic->ControlCuts))
        << ic->MasterKey.toStdString() << " " << ic->ICControlCode.toStdString();
}

namespace {

// A clock of processor time that moves on a second at every look.
struct TLookClock
{
    qint64 Now = 0;
    qint64 operator()() { return Now += 1000; }
};

// Ten masters of 99 change keys: a search that moves on from key to key and takes many looks at the clock in all.
QByteArray LargeOrder()
{
    QJsonArray keys, locks, links;
    keys.append(QJsonObject{{"Number", "TMK"}});
    for (int m = 0; m < 10; ++m) {
        const QString master = QString("M%1").arg(m);
        keys.append(QJsonObject{{"Number", master}});
        for (int c = 0; c < 99; ++c) {
            const QString change = QString("M%1-%2").arg(m).arg(c);
            const QString lock = QString("L%1-%2").arg(m).arg(c);
            keys.append(QJsonObject{{"Number", change}});
            locks.append(QJsonObject{{"Number", lock}});
            for (const QString& k : {change, master, QString("TMK")})
                links.append(QJsonObject{{"KeyNumber", k}, {"LockNumber", lock}});
        }
    }
    return QJsonDocument(QJsonObject{{"PresetId", "-1001"}, {"Keys", keys}, {"Locks", locks}, {"Links", links}})
        .toJson();
}

} // namespace

// The bound stops only a search that gets nowhere: one key's search that has gone on for the limit of processor
// time. A coding that moves on from key to key runs on, however many looks at the clock it takes in all; a stalled
// one names the key it was searching a bitting for, draws no fresh master key and saves nothing.
TEST_F(BatchCoding, OnlyAStalledSearchIsStopped)
{
    pwtest::TEnglishPhrases phrases;
    const QString large = FHome.File("large.json");
    ASSERT_TRUE(pwtest::WriteAll(large, LargeOrder()));
    struct TCase
    {
        const char* Name;
        QString Order;
        qint64 LimitMs;
        bool Codes;
    };
    const TCase cases[] = {
        {"moving on from key to key, past the limit in all", large, 3000, true},
        {"one search longer than the limit", Order, 2000, false},
        {"the same without a bound, coded with fresh master keys", Order, -1, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TLookClock clock;
        SetBatchProcessorClock(std::ref(clock));
        SetBatchStallLimit(c.LimitMs);
        TScriptedRandom random("757320", false);
        SetRandomSource(&random);
        const QString target = FHome.File("bounded.pwk");
        QFile::remove(target);
        SetCommandLineParams({"auto", c.Order, target});
        try {
            RunAutoMode();
            EXPECT_TRUE(c.Codes) << "coded";
            if (c.LimitMs >= 0) {
                EXPECT_GT(clock.Now, c.LimitMs) << "the coding took more looks than the limit in all";
            }
        } catch (const TPwException& e) {
            EXPECT_FALSE(c.Codes) << e.Message().toStdString();
            EXPECT_EQ(e.Code(), "Error_CodingStalled");
            const QRegularExpression key(QStringLiteral("for key (TMK|M\\d|C\\d+|X) went on for 2 seconds of "
                                                        "processor time"));
            EXPECT_TRUE(e.Message().contains(key)) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains("window codes without this bound")) << e.Message().toStdString();
            EXPECT_EQ(Generic()->MasterKey, "757320") << "no fresh master key for a stalled search";
            EXPECT_FALSE(QFileInfo::exists(target));
        }
        SetRandomSource(nullptr);
        Global->File()->CloseFile();
    }
    SetBatchStallLimit(10000);
    SetBatchProcessorClock(nullptr);
}

TEST(BatchLine, LineBreaksBecomeSpaces)
{
    EXPECT_EQ(BatchLine("one line"), "one line");
    EXPECT_EQ(BatchLine("first\r\nsecond\nthird\rfourth"), "first second third fourth");
    EXPECT_EQ(BatchLine("error\r\n\r\ncreate table x\r\n"), "error create table x");
}

// Without its services the window mode reports in a box (answered by the seam here) rather than on a console.
TEST(StartFailure, WindowModeShowsTheMessageInABox)
{
    TPwDialogSeam::Reset();
    ShowStartFailure("Failed To Open Sqlite3 Library");
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Text, "Failed To Open Sqlite3 Library");
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Type, mtError);
    TPwDialogSeam::Reset();
}
