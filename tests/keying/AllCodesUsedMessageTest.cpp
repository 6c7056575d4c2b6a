#include "tests/keying/CodingTestHost.h"

#include <gtest/gtest.h>

#include "data/PwTranslate.h"
#include "data/uPwException.h"
#include "keying/uGenericInlineEngine.h"
#include "tests/keying/MCHFixture.h"
#include "tests/ui/EnglishPhrases.h"

using namespace codingtest;

namespace {

// The program's phrases, so that the message reads as the user sees it.
class AllCodesUsedMessage : public ::testing::Test
{
protected:
    pwtest::TEnglishPhrases Phrases;
};

// Two chambers of four depths under the master key 12.
void SetTwoChambers(TSystemType_GenericInline* t)
{
    t->SetNumberPins(2);
    t->SetCutSymbols(QStringLiteral("0123"));
    t->SetDeepestFirstCut(3);
    t->SetMinCutDiff(1);
    t->SetMinPinSize(1);
    t->SetMaxAdjDiff(3);
    t->SetMaxAlikeAdjCuts(2);
    t->SetCylinderOrder(QString());
    t->SetMasterKey(QStringLiteral("12"));
}

QString CodingError(const TSystemTypeClassInfo* info, TProjectHost& host)
{
    PSystemType type = CreateSystemType(info, &host);
    SetTwoChambers(static_cast<TSystemType_GenericInline*>(type.get()));
    try {
        type->GenerateBittings();
    } catch (const TPwException& e) {
        EXPECT_EQ(e.Code(), QStringLiteral("Error_AllCodesUsed"));
        return e.Message();
    }
    return QString();
}

} // namespace

// Eight change keys, each with a door of its own (L0..L7), under a top master with two chambers of four depths, and
// a main door L8 that the top master and K1..K4 open: the last change key, K8, finds every code left either used or
// opening the main door. The message names K8, the main door and what helps, through the engine and through the
// class's own steps alike.
TEST_F(AllCodesUsedMessage, NamesTheKeyItsLocksAndWhatHelps)
{
    for (const TSystemTypeClassInfo* info : {&TSystemType_GenericInline::ClassInfo, &StepwiseClass}) {
        TProjectHost host;
        host.AddKey(); // K0, the top master
        for (int i = 0; i < 8; ++i) {
            host.AddKey();
            host.AddLock();
            host.Link(0, i);
            host.Link(i + 1, i);
        }
        host.AddLock();
        for (int k = 0; k <= 4; ++k)
            host.Link(k, 8);
        const QString message = CodingError(info, host);
        SCOPED_TRACE(message.toStdString());
        EXPECT_TRUE(message.startsWith(QStringLiteral("All codes are used: no bitting is left for key K8 ")));
        EXPECT_TRUE(message.contains(QStringLiteral("The locks that refused its last candidates: L8.")));
        EXPECT_TRUE(message.contains(QStringLiteral("Try another master key")));
        EXPECT_TRUE(message.contains(QStringLiteral("fewer keys under the master key of K8")));
        EXPECT_TRUE(
            message.contains(QStringLiteral("one of these locks unlinked from the keys that need not open it")));
    }
}

// Ten locks are named; the rest are counted.
TEST_F(AllCodesUsedMessage, LongListsOfLocksAreCut)
{
    struct TCase
    {
        int Locks;
        const char* List;
    };
    const TCase cases[] = {
        {1, "L1."},
        {10, "L1, L2, L3, L4, L5, L6, L7, L8, L9, L10."},
        {13, "L1, L2, L3, L4, L5, L6, L7, L8, L9, L10 and 3 more."},
    };
    for (const TCase& c : cases) {
        std::vector<QString> locks;
        for (int l = 1; l <= c.Locks; ++l)
            locks.push_back(QStringLiteral("L%1").arg(l));
        const QString message =
            pwcoding::EAllCodesUsed({QStringLiteral("M4-17"), locks, {}}, pwcoding::TRemedies::Window).Message();
        EXPECT_TRUE(message.contains(QStringLiteral("refused its last candidates: ") + QLatin1String(c.List)))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("key M4-17 under"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("master key of M4-17"))) << message.toStdString();
    }
}

namespace {

// A released system: a top master over two masters of `changes` change keys, each with a door of its own, coded and
// then released; a replacement for a lost key, the second master's second change key, gets the lost key's door,
// which the lost key still opens. The message of the coding of the replacement, through the engine and through the
// class's own steps.
struct TReplacement
{
    QString Message;
    QString Code;
    QString Lost;
    QString Replacement;
    QString AfterUnlinking; // "coded", or the message once the lost key no longer opens the door
};

TReplacement ReplaceLostKey(const TSystemTypeClassInfo* info, int changes)
{
    TProjectHost host;
    host.AddKey(); // the top master
    for (int m = 0; m < 2; ++m) {
        const int master = int(host.KeyStore.size());
        host.AddKey();
        for (int c = 0; c < changes; ++c) {
            host.AddKey();
            host.AddLock();
            const int lock = int(host.LockStore.size()) - 1;
            host.Link(0, lock);
            host.Link(master, lock);
            host.Link(int(host.KeyStore.size()) - 1, lock);
        }
    }
    PSystemType type = CreateSystemType(info, &host);
    auto* t = static_cast<TSystemType_GenericInline*>(type.get());
    codingtest::SetFourPinRules(*t);
    TReplacement r;
    try {
        type->GenerateBittings();
    } catch (const TPwException& e) {
        r.Message = QStringLiteral("not coded at first: ") + e.Message();
        return r;
    }
    for (RKey& key : host.KeyStore)
        key.Version = 1;
    host.LastReleaseId = 1;
    const int lost = 4 + changes;
    r.Lost = host.KeyStore[std::size_t(lost)].Number;
    host.AddKey();
    r.Replacement = host.KeyStore.back().Number;
    host.Link(int(host.KeyStore.size()) - 1, changes + 1);
    try {
        type->GenerateBittings();
        r.Message = QStringLiteral("coded");
    } catch (const TPwException& e) {
        r.Code = e.Code();
        r.Message = e.Message();
    }
    host.Unlink(lost, changes + 1);
    try {
        type->GenerateBittings();
        r.AfterUnlinking = QStringLiteral("coded");
    } catch (const TPwException& e) {
        r.AfterUnlinking = e.Message();
    }
    return r;
}

} // namespace

// On a released system the master key and the settings stay: the message offers what can change there. When the
// refusals trace back to one kept key on the replacement's door (the lost key, still linked to it), it names that key;
// when no lock refused (every code under the master is in use), it offers no unlinking, which could not help. Taking
// the advice, unlinking the lost key from the door, codes the replacement.
TEST_F(AllCodesUsedMessage, OnAReleasedSystemOffersWhatCanChangeThere)
{
    struct TCase
    {
        const char* Name;
        int Changes;
        const char* Code;
        bool NamesLost;
    };
    const TCase cases[] = {
        {"the lost key's lines leave no room", 30, "Error_AllCodesUsed.ReleasedKey", true},
        {"every code under the master in use", 25, "Error_AllCodesUsed.Released", false},
    };
    for (const TCase& c : cases)
        for (const TSystemTypeClassInfo* info : {&TSystemType_GenericInline::ClassInfo, &StepwiseClass}) {
            const TReplacement r = ReplaceLostKey(info, c.Changes);
            SCOPED_TRACE(std::string(c.Name) + (info == &StepwiseClass ? ", steps" : ", engine") + ": " +
                         r.Message.toStdString());
            EXPECT_EQ(r.Code, QLatin1String(c.Code));
            EXPECT_TRUE(r.Message.startsWith("All codes are used: no bitting is left for key " + r.Replacement +
                                             " on this released system"));
            EXPECT_FALSE(r.Message.contains(QStringLiteral("another master key")));
            EXPECT_TRUE(r.Message.contains(QStringLiteral("fewer keys under the master key of ") + r.Replacement));
            if (c.NamesLost) {
                EXPECT_TRUE(r.Message.contains("Key " + r.Lost +
                                               " keeps its bitting, and its links to these doors "
                                               "leave no room for another key: unlink it"));
                EXPECT_EQ(r.AfterUnlinking, QStringLiteral("coded")) << "the advice helps";
            } else {
                EXPECT_TRUE(r.Message.contains(QStringLiteral("No lock that keys other than its masters open refused")));
                EXPECT_FALSE(r.Message.contains(QStringLiteral("nlink")));
            }
        }
}


namespace {

class AllCodesUsedOwnDoors : public mchtest::MCHTest
{
protected:
    pwtest::TEnglishPhrases Phrases;
};

} // namespace

// Change keys with a door of its own each, one master over them all, more than the codes there: the door of the key
// left without a code refuses candidates only for its master's lines (or refuses none), and no unlinking helps. The
// message, in the window and in the batch mode, names no lock and offers none, through the engine, the class's own
// steps and the MCH Matrix type.
TEST_F(AllCodesUsedOwnDoors, NoLockIsNamedWhereUnlinkingCannotHelp)
{
    struct TCase
    {
        const char* Name;
        const TSystemTypeClassInfo* Info; // null: MCH Matrix
        int Changes;
    };
    const TCase cases[] = {
        {"engine", &TSystemType_GenericInline::ClassInfo, 20},
        {"steps", &StepwiseClass, 20},
        {"MCH Matrix", nullptr, 150},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Host = TProjectHost();
        Host.AddKey();
        for (int i = 0; i < c.Changes; ++i) {
            Host.AddKey();
            Host.AddLock();
            Host.Link(0, i);
            Host.Link(i + 1, i);
        }
        if (c.Info) {
            Type = CreateSystemType(c.Info, &Host);
            SetTwoChambers(Generic(Type));
        } else {
            Matrix(QStringLiteral("HH52146"), QStringLiteral("SnakeLimit=10"));
        }
        try {
            Type->GenerateBittings();
            ADD_FAILURE() << "coded";
        } catch (const pwcoding::EAllCodesUsed& e) {
            const QString& key = e.Failure().Key;
            const QString door = QStringLiteral("L%1").arg(key.mid(1).toInt() - 1);
            for (const QString& message :
                 {e.Message(), pwcoding::EAllCodesUsed(e.Failure(), pwcoding::TRemedies::Batch, 1).Message()}) {
                SCOPED_TRACE(message.toStdString());
                EXPECT_TRUE(message.contains(QStringLiteral("o lock that keys other than its masters open refused it")));
                EXPECT_FALSE(message.contains(QStringLiteral("refused its last candidates")));
                EXPECT_FALSE(message.contains(QStringLiteral("unlinked")));
                EXPECT_FALSE(message.contains(door + QLatin1Char(' '))) << door.toStdString();
                EXPECT_FALSE(message.contains(door + QLatin1Char('.'))) << door.toStdString();
            }
        }
        Type.reset();
    }
}
