// One key with a door of its own added to a coded system of each type: Code System codes that key alone, as a
// locksmith who has cut and handed out the others expects; it asks nothing, changes no other key's cuts and no other
// lock's pinning, and the new key opens no lock it is not linked to. A Yes to a settings question approves exactly the
// keys it named: the next Code System gives no other key new cuts without asking.
#include <functional>
#include <map>
#include <vector>
#include <QComboBox>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "keying/uSystemTypeHost.h"
#include "tests/RealSystemTypeFixture.h"
#include "tests/keying/SystemTypeTestHost.h"
#include "tests/ui/EnglishPhrases.h"

namespace {

class CodedNewKey : public pwtest::TRealSystemTypeTest, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        TRealSystemTypeTest::SetUp();
        // Every question of the gate is recorded and answered No.
        SystemTypeUiHooks().ConfirmCodedChange = [this](const QString&, const QString& text) {
            Questions << text;
            return false;
        };
    }
    void TearDown() override
    {
        SystemTypeUiHooks().ConfirmCodedChange = nullptr;
        TRealSystemTypeTest::TearDown();
    }
    std::map<qint64, QString> Cuts() const
    {
        std::map<qint64, QString> cuts;
        for (const auto& key : File()->Keys)
            cuts[key->ID] = key->Cuts;
        return cuts;
    }
    std::map<qint64, QString> Pinnings() const
    {
        std::map<qint64, QString> pinnings;
        for (const auto& lock : File()->Locks)
            pinnings[lock->ID] = lock->Pinning;
        return pinnings;
    }
    QStringList Questions;
    // The same master keys and bittings in every run.
    pwtest::TSeededRandom Random;
};

TEST_P(CodedNewKey, IsCodedAloneAndEveryOtherKeyAndLockStays)
{
    const pwtest::TEnglishPhrases english;
    File()->NewFile(QStringLiteral(":memory:"));
    ASSERT_TRUE(MakeCodedSystemOf(QString::fromLatin1(GetParam())));
    ASSERT_EQ(Type()->FindPhantoms(), 0);
    const auto cuts = Cuts();
    const auto pinnings = Pinnings();
    // A third change key under M1, with its own door that M1 and GM open too.
    RKey* key = File()->InsertKeys(-1, {QStringLiteral("K13")});
    RLock* door = File()->InsertLocks(-1, {QStringLiteral("K13")});
    for (const char* opener : {"K13", "M1", "GM"})
        File()->SetKeyLock(File()->FindKeyByNumber(QLatin1String(opener))->ID, door->ID, true);

    ASSERT_TRUE(Type()->CodeSystem()) << Questions.join("\n").toStdString();
    EXPECT_TRUE(Questions.isEmpty()) << Questions.join("\n").toStdString();
    ASSERT_FALSE(key->Cuts.isEmpty());
    for (const auto& [id, was] : cuts)
        EXPECT_EQ(File()->FindKeyById(id)->Cuts, was) << File()->FindKeyById(id)->Number.toStdString();
    for (const auto& [id, was] : pinnings)
        EXPECT_EQ(File()->FindLockById(id)->Pinning, was) << File()->FindLockById(id)->Number.toStdString();
    EXPECT_TRUE(Type()->GetPhantomLocks(key).empty());
    EXPECT_TRUE(Type()->KeyOpensLock(key, door));
    EXPECT_EQ(Type()->FindPhantoms(), 0);
    // With nothing new or changed, the next run changes nothing.
    const auto coded = Cuts();
    ASSERT_TRUE(Type()->CodeSystem());
    EXPECT_EQ(Cuts(), coded);
    EXPECT_TRUE(Questions.isEmpty()) << Questions.join("\n").toStdString();
}

// A settings change that breaks some keys' cuts, answered Yes: Code System gives new cuts to those keys without asking
// and keeps the others, or asks before it gives any of those new cuts.
TEST_P(CodedNewKey, ASettingsYesApprovesOnlyTheKeysItNamed)
{
    const pwtest::TEnglishPhrases english;
    File()->NewFile(QStringLiteral(":memory:"));
    ASSERT_TRUE(MakeCodedSystemOf(QString::fromLatin1(GetParam())));
    auto* t = dynamic_cast<TSystemType_GenericInline*>(Type());
    // The first change of a rule, one step at a time, that breaks some keys' cuts but not all.
    const auto cuts = Cuts();
    std::vector<std::function<void(qint32)>> rules = {[t](qint32 step) { t->SetMaxAdjDiff(t->MaxAdjDiff - step); },
                                                      [t](qint32 step) { t->SetDeepestFirstCut(t->DeepestFirstCut - step); },
                                                      [t](qint32 step) { t->SetMaxAlikeAdjCuts(t->MaxAlikeAdjCuts - step); }};
    std::vector<qint64> broken;
    for (const auto& rule : rules)
        for (qint32 step = 1; step <= 6 && broken.empty(); ++step) {
            const TSystemType_GenericInline::RCodedFit before = t->CodedFit();
            TSystemType_GenericInline::RSettingsMemo memo;
            t->RememberSettings(memo);
            rule(step);
            const auto loss = TSystemType_GenericInline::SettingsChangeLoss(before, t->CodedFit());
            if (!loss.Keys.empty() && loss.Keys.size() < cuts.size() && t->IsValidBitting(t->MasterCuts, true)) {
                broken = loss.Keys;
                t->Approved.AddKeys(loss.Keys); // as the Yes of the panel's question does
            } else
                t->RestoreSettings(memo);
        }
    if (broken.empty())
        GTEST_SKIP() << "no one step of a rule breaks some keys only";
    Questions.clear();
    Type()->CodeSystem();
    for (const auto& [id, was] : cuts) {
        RKey* key = File()->FindKeyById(id);
        const bool named = std::binary_search(broken.begin(), broken.end(), id);
        if (!named && key->Cuts != was)
            ADD_FAILURE() << key->Number.toStdString() << " got new cuts no question named";
        if (named && Questions.isEmpty()) {
            EXPECT_TRUE(t->IsValidBittingText(key->Cuts)) << key->Number.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryType, CodedNewKey,
                         ::testing::Values("Inline_Generic", "Inline_GenericIC", "Inline_CorbinRusswinIC",
                                           "Inline_7x7", "MCH_Matrix", "MCH_Condor", "MotturaC28"));

} // namespace
