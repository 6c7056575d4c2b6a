#include "tests/keying/CodingTestHost.h"

#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <QRegularExpression>

#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uSystemType_CorbinRusswinIC.h"
#include "keying/uSystemType_GenericIC.h"
#include "tests/RealSystemTypeFixture.h"
#include "tests/keying/SystemTypeTestHost.h"
#include "tests/ui/EnglishPhrases.h"

using namespace codingtest;

namespace {

// Key and lock indices of the released office below.
enum
{
    GMK,
    M1,
    M2,
    Lost, // a change key of M1, also on the main door
    C1b,
    Cross, // a change key of M2 that opens the main door as well
    C2b
};
enum
{
    D1a, // Lost's own door
    D1b,
    D2a,
    D2b,
    Main
};

// A released office: a grand master over two masters of two change keys, each with a door of its own, and a main
// door that the grand master, both masters, Lost and the cross key open. The bittings put Lost's cuts on the main
// door's lines twice over: M1 holds its cut in the masters' chamber (D), the cross key its cut in the change keys'
// chamber (C). Lost then loses some of its links and, with a replacement, the replacement takes them.
struct TLostKeyCase
{
    const char* Name;
    std::vector<int> LostUnlinkedFrom;
    std::vector<int> CrossUnlinkedFrom;
    std::vector<int> Replacement; // the new key's doors; none: no new key
    const char* Error;            // "" when it codes
    bool Notice;                  // the coding ends well but says that Lost still opens the main door
};

void BuildOffice(TProjectHost& host)
{
    for (const char* cuts : {"1234", "1235", "1230", "1245", "1255", "1240", "1250"})
        host.AddKey(QString::fromLatin1(cuts), 1);
    for (int l = 0; l < 5; ++l)
        host.AddLock().Version = 1;
    host.LockStore[Main].Number = QStringLiteral("MAIN");
    const int doors[][3] = {{Lost, M1, D1a}, {C1b, M1, D1b}, {Cross, M2, D2a}, {C2b, M2, D2b}};
    for (const auto& d : doors) {
        host.Link(GMK, d[2]);
        host.Link(d[1], d[2]);
        host.Link(d[0], d[2]);
    }
    for (int k : {GMK, M1, M2, Lost, Cross})
        host.Link(k, Main);
    host.LastReleaseId = 1;
}

PSystemType MakeOfficeType(const TSystemTypeClassInfo* info, TProjectHost& host)
{
    PSystemType type = CreateSystemType(info, &host);
    auto* t = Generic(type);
    codingtest::SetFourPinRules(*t);
    // Interchangeable cores: every chamber a control chamber, the control line above every cut.
    if (auto* ic = dynamic_cast<TSystemType_GenericIC*>(t)) {
        ic->SetICStackHeight(15);
        ic->SetICGap(1);
        ic->SetICFirstChamber(1);
        ic->SetICLastChamber(0);
        ic->SetICControlCode(QStringLiteral("3333"));
        EXPECT_TRUE(ic->IsValidControlKey(ic->ControlCuts));
    }
    return type;
}

} // namespace

// A link that was taken away but cannot be honoured (the lock's other keys, which keep their bittings, still let the
// key in) is named with what ends it, before any search, instead of an "all codes are used" that names the door and
// advises the step just taken; a coding that has nothing to search for ends well but says so. Following either way
// out codes the replacement. Through the engine, the class's own steps and the interchangeable-core types alike.
TEST(UnlinkedKeyCoding, ALinkThatCannotBeHonouredIsNamedWithWhatEndsIt)
{
    pwtest::TEnglishPhrases phrases;
    const TLostKeyCase cases[] = {
        {"the replacement takes the lost key's doors", {D1a, Main}, {}, {D1a, Main}, "Error_UnlinkedKeyOpens", false},
        {"the lost key unlinked from the main door, nothing to code", {Main}, {}, {}, "", true},
        {"the cross key unlinked from the main door too", {D1a, Main}, {Main}, {D1a, Main}, "", false},
        {"the lost key left on the main door", {D1a}, {}, {D1a, Main}, "", false},
    };
    for (const TLostKeyCase& c : cases)
        for (const TSystemTypeClassInfo* info : {&TSystemType_GenericInline::ClassInfo, &StepwiseClass,
                                                 &TSystemType_GenericIC::ClassInfo,
                                                 &TSystemType_CorbinRusswinIC::ClassInfo}) {
            SCOPED_TRACE(std::string(c.Name) + ", " + info->SystemTypeName().toStdString() +
                         (info == &StepwiseClass ? ", steps" : ""));
            TProjectHost host;
            BuildOffice(host);
            PSystemType type = MakeOfficeType(info, host);
            for (int l : c.LostUnlinkedFrom)
                host.Unlink(Lost, l);
            for (int l : c.CrossUnlinkedFrom)
                host.Unlink(Cross, l);
            if (!c.Replacement.empty()) {
                host.AddKey();
                for (int l : c.Replacement)
                    host.Link(int(host.KeyStore.size()) - 1, l);
            }
            QString code;
            QString message;
            try {
                type->GenerateBittings();
            } catch (const TPwException& e) {
                code = e.Code();
                message = e.Message();
            }
            SCOPED_TRACE(message.toStdString());
            EXPECT_EQ(code, QLatin1String(c.Error));
            if (!code.isEmpty()) {
                // The key, the door, the keys whose lines let it in and both ways out; never the step just taken.
                EXPECT_TRUE(message.startsWith(QStringLiteral("Key K3 still opens lock MAIN, to which it is not linked")));
                EXPECT_TRUE(message.contains(QStringLiteral("unlink K5 from MAIN too")));
                EXPECT_TRUE(message.contains(QStringLiteral("link K3 to MAIN again")));
                EXPECT_FALSE(message.contains(QStringLiteral("lost or replaced")));
                EXPECT_TRUE(host.KeyStore.back().Cuts.isEmpty()) << "the refusal changes nothing";
                continue;
            }
            EXPECT_TRUE(type->AllKeysCoded());
            EXPECT_EQ(type->FindPhantoms() > 0, c.Notice);
            if (c.Notice) {
                EXPECT_TRUE(type->KeyOpensLock(&host.KeyStore[Lost], &host.LockStore[Main]));
                EXPECT_TRUE(type->CodingNotice.startsWith(
                    QStringLiteral("The system is coded, but key K3 still opens lock MAIN, to which it is not linked")));
                EXPECT_TRUE(type->CodingNotice.contains(QStringLiteral("unlink K5 from MAIN too")));
            } else {
                EXPECT_EQ(type->CodingNotice, QString());
            }
        }
}

// ---- A lost key on a project of every type: every lock it still opens, the fewest keys to unlink, in the pages'
// order, and "again" only for links that were there.

namespace {

const char* const SevenTypes[] = {"Inline_Generic", "Inline_GenericIC", "Inline_CorbinRusswinIC",
                                  "MCH_Matrix",     "Inline_7x7",       "MCH_Condor",
                                  "MotturaC28"};

// One group of a message about keys that open locks they are not linked to, as the user reads it.
struct TNamedGroup
{
    QStringList Keys;
    QStringList Locks;
    QStringList Unlink;
    QStringList LinkKeys;
    QStringList LinkLocks;
    bool Fewest = false;  // "the fewest keys that do"
    bool Example = false; // "for example"
    bool Again = false;
    bool ToCode = false;
    bool ReplaceIt = false; // "or replace it with a new key"
};

QStringList ListOf(const QString& text)
{
    return text.split(QStringLiteral(", "));
}

std::vector<TNamedGroup> NamedGroups(const QString& message)
{
    static const QRegularExpression group(QStringLiteral(
        "(?:Key|key|Keys|keys) (.+?) still opens? locks? (.+?), to which (?:it is|they are) not linked(?:: .+?)?"
        "(, so no bitting of the keys to be coded there can keep .+? out)?\\. To keep (?:it|them) out, "
        "unlink(, for example,)? (.+?) from (.+?) too(, the fewest keys that do)?, or replace "
        "(it with a new key|them with new keys); or link (.+?) to (.+?)( again)?\\."));
    std::vector<TNamedGroup> groups;
    for (auto it = group.globalMatch(message); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        TNamedGroup g;
        g.Keys = ListOf(m.captured(1));
        g.Locks = ListOf(m.captured(2));
        g.ToCode = !m.captured(3).isEmpty();
        g.Example = !m.captured(4).isEmpty();
        g.Unlink = ListOf(m.captured(5));
        g.Fewest = !m.captured(7).isEmpty();
        g.ReplaceIt = m.captured(8) == QLatin1String("it with a new key");
        g.LinkKeys = ListOf(m.captured(9));
        g.LinkLocks = ListOf(m.captured(10));
        g.Again = !m.captured(11).isEmpty();
        EXPECT_EQ(ListOf(m.captured(6)), g.Locks) << "unlinked from the locks named";
        groups.push_back(g);
    }
    return groups;
}

class LostKeyTest : public pwtest::TRealSystemTypeTest
{
protected:
    void SetUp() override
    {
        TRealSystemTypeTest::SetUp();
        File()->NewFile(QStringLiteral(":memory:"));
    }
    void TearDown() override
    {
        Phrases.reset();
        TRealSystemTypeTest::TearDown();
    }
    TSystemType_GenericInline* T() const { return dynamic_cast<TSystemType_GenericInline*>(Type()); }
    RKey* Key(const QString& number) const { return File()->FindKeyByNumber(number); }
    RLock* Lock(const QString& number) const { return File()->FindLockByNumber(number); }
    // Each key and lock is put first on its page: the pages list them the other way round from their ids.
    void AddKeys(const QStringList& numbers) const
    {
        for (const QString& n : numbers)
            File()->InsertKeys(0, {n});
    }
    void AddLocks(const QStringList& numbers) const
    {
        for (const QString& n : numbers)
            File()->InsertLocks(0, {n});
    }
    void Link(const QString& key, const QString& lock, bool value = true) const
    {
        File()->SetKeyLock(Key(key)->ID, Lock(lock)->ID, value);
    }
    // Whether the key opens the lock pinned from its keys but these.
    bool Opens(const QString& key, const QString& lock, const QStringList& without = {}) const
    {
        std::vector<std::pair<RKey*, QString>> saved;
        for (const QString& n : without) {
            saved.push_back({Key(n), Key(n)->Cuts});
            Key(n)->Cuts.clear();
        }
        const TShearLines lines = T()->GetShearLines(Lock(lock), {}, nullptr);
        for (auto& [k, cuts] : saved)
            k->Cuts = cuts;
        return T()->CutsFitShearLines(T()->TextToCuts(Key(key)->Cuts), lines);
    }
    // The locks the key is not linked to and still opens, pinned from their keys with bittings.
    QStringList Opened(const QString& key) const
    {
        QStringList locks;
        for (const auto& lock : File()->Locks)
            if (!File()->HasKeyLock(Key(key)->ID, lock->ID) && Opens(key, lock->Number))
                locks << lock->Number;
        return locks;
    }
    // The keys with a bitting on the lock but this one.
    QStringList KeysOf(const QString& lock, const QString& but) const
    {
        QStringList keys;
        for (const auto& key : File()->Keys)
            if (key->Number != but && !key->Cuts.isEmpty() && File()->HasKeyLock(key->ID, Lock(lock)->ID))
                keys << key->Number;
        return keys;
    }
    // A named set keeps the key out of the lock, and no set of one key fewer does.
    void ExpectFewest(const QString& key, const QString& lock, const QStringList& unlink, bool exact) const
    {
        SCOPED_TRACE(("lock " + lock + ", unlinking " + unlink.join(QLatin1Char(' '))).toStdString());
        for (const QString& k : unlink)
            EXPECT_TRUE(File()->HasKeyLock(Key(k)->ID, Lock(lock)->ID)) << k.toStdString() << " is on the lock";
        EXPECT_FALSE(Opens(key, lock, unlink)) << "the named keys keep it out";
        if (!exact)
            return;
        const QStringList keys = KeysOf(lock, key);
        const int fewer = int(unlink.size()) - 1;
        std::vector<int> pick(std::size_t(std::max(fewer, 0)));
        std::function<void(int, int)> visit = [&](int from, int depth) {
            if (depth == fewer) {
                QStringList set;
                for (int i : pick)
                    set << keys[i];
                EXPECT_TRUE(Opens(key, lock, set)) << "fewer keys keep it out: " << set.join(' ').toStdString();
                return;
            }
            for (int i = from; i < keys.size(); ++i) {
                pick[std::size_t(depth)] = i;
                visit(i + 1, depth + 1);
            }
        };
        visit(0, 0);
    }
    // The names are in the pages' order.
    void ExpectPageOrder(const QStringList& keys, const QStringList& locks) const
    {
        for (qsizetype i = 1; i < keys.size(); ++i)
            EXPECT_LT(Key(keys[i - 1])->Order, Key(keys[i])->Order) << keys.join(", ").toStdString();
        for (qsizetype i = 1; i < locks.size(); ++i)
            EXPECT_LT(Lock(locks[i - 1])->Order, Lock(locks[i])->Order) << locks.join(", ").toStdString();
    }
    // Runs Code System: the refusal's message, or the notice of a run that ended well.
    QString Run(bool& refused) const
    {
        refused = false;
        try {
            Type()->CodeSystem();
        } catch (const TPwException& e) {
            EXPECT_EQ(e.Code(), QStringLiteral("Error_UnlinkedKeyOpens")) << e.Message().toStdString();
            refused = true;
            return e.Message();
        }
        return Type()->CodingNotice;
    }

    std::optional<pwtest::TEnglishPhrases> Phrases;
    // Bittings drawn the same each run: the scenarios leave the lost key some doors to open.
    pwtest::TSeededRandom Random{3};
};

enum class TScenario
{
    Office, // two masters of change keys; MAIN and GAR opened by every key
    Clinic  // three masters; common doors opened by some masters and their keys
};

enum class TForm
{
    Refusal, // a new key takes the lost key's doors: keys to be coded there
    Notice   // nothing to code
};

struct TLostCase
{
    const char* Type;
    TScenario Scenario;
    TForm Form;
};

std::string CaseName(const TLostCase& c)
{
    return std::string(c.Type) + (c.Scenario == TScenario::Office ? "_Office" : "_Clinic") +
           (c.Form == TForm::Refusal ? "_Refused" : "_Noticed");
}

std::vector<TLostCase> LostCases()
{
    std::vector<TLostCase> cases;
    for (const char* type : SevenTypes)
        for (TScenario s : {TScenario::Office, TScenario::Clinic})
            for (TForm f : {TForm::Refusal, TForm::Notice})
                cases.push_back({type, s, f});
    return cases;
}

void PrintTo(const TLostCase& c, std::ostream* os)
{
    *os << CaseName(c);
}

class LostKeyEveryLock : public LostKeyTest, public ::testing::WithParamInterface<TLostCase>
{
protected:
    // Builds the scenario, codes it, releases it; returns the lost key and its doors.
    std::pair<QString, QStringList> Build()
    {
        MakeNewSystemOf(QString::fromLatin1(GetParam().Type));
        std::vector<std::pair<QString, QStringList>> links; // key and its locks
        QString lost;
        if (GetParam().Scenario == TScenario::Office) {
            AddKeys({"GMK", "MK1", "MK2", "101", "102", "103", "104", "201", "202", "203", "204"});
            AddLocks({"O101", "O102", "O103", "O104", "O201", "O202", "O203", "O204", "MAIN", "GAR"});
            for (const char* m : {"1", "2"})
                for (const char* c : {"01", "02", "03", "04"}) {
                    const QString key = QLatin1String(m) + QLatin1String(c);
                    for (const QString& k : {key, QStringLiteral("MK") + m, QStringLiteral("GMK")})
                        Link(k, QStringLiteral("O") + key);
                }
            for (const auto& key : File()->Keys)
                for (const char* lock : {"MAIN", "GAR"})
                    Link(key->Number, QLatin1String(lock));
            lost = QStringLiteral("103");
        } else {
            AddKeys({"GMK", "NM", "DM", "SM", "N1", "N2", "N3", "D1", "D2", "D3", "S1", "S2", "S3"});
            AddLocks({"N1", "N2", "N3", "D1", "D2", "D3", "S1", "S2", "S3", "CHM", "CHW", "MAIN", "STAFF", "GATE"});
            for (const char* m : {"N", "D", "S"})
                for (const char* c : {"1", "2", "3"}) {
                    const QString key = QLatin1String(m) + QLatin1String(c);
                    for (const QString& k : {key, QLatin1String(m) + QStringLiteral("M"), QStringLiteral("GMK")})
                        Link(k, key);
                }
            for (const char* k : {"GMK", "NM", "DM", "D1", "D2", "D3"})
                Link(QLatin1String(k), QStringLiteral("CHM"));
            for (const char* k : {"GMK", "NM", "SM", "N1", "N2", "N3"})
                Link(QLatin1String(k), QStringLiteral("CHW"));
            for (const char* k : {"GMK", "NM", "DM", "SM"})
                Link(QLatin1String(k), QStringLiteral("STAFF"));
            for (const auto& key : File()->Keys)
                for (const char* lock : {"MAIN", "GATE"})
                    Link(key->Number, QLatin1String(lock));
            lost = QStringLiteral("NM");
        }
        Type()->GenerateBittings();
        EXPECT_TRUE(Type()->AllKeysCoded());
        EXPECT_EQ(Type()->FindPhantoms(), 0);
        EXPECT_TRUE(File()->CreateRelease(QStringLiteral("installed")));
        QStringList doors;
        for (const auto& lock : File()->Locks)
            if (File()->HasKeyLock(Key(lost)->ID, lock->ID))
                doors << lock->Number;
        for (const QString& door : doors)
            Link(lost, door, false);
        if (GetParam().Form == TForm::Refusal) {
            AddKeys({lost + QStringLiteral("N")});
            for (const QString& door : doors)
                Link(lost + QStringLiteral("N"), door);
        }
        return {lost, doors};
    }
};

} // namespace

// The lost key still opens some of its former doors by the other keys' bittings: one refusal (with keys to be coded
// there) or one notice (without) names every one of them, those with the same remedy together, each remedy a fewest
// set of keys to unlink that keeps the lost key out, in the order the Keys and Locks pages show them, and "again" for
// links that the release holds. Following it, the lost key opens none of them.
TEST_P(LostKeyEveryLock, NamesEveryLockWithAFewestRemedyInThePagesOrder)
{
    const TLostCase& c = GetParam();
    Phrases.emplace();
    const auto [lost, doors] = Build();
    const QStringList expected = Opened(lost);
    ASSERT_GE(expected.size(), 2) << "the fixture: the lost key still opens several doors";

    bool refused = false;
    const QString message = Run(refused);
    SCOPED_TRACE(message.toStdString());
    EXPECT_EQ(refused, c.Form == TForm::Refusal);
    const std::vector<TNamedGroup> groups = NamedGroups(message);
    ASSERT_FALSE(groups.empty());
    QStringList named;
    for (const TNamedGroup& g : groups) {
        EXPECT_EQ(g.Keys, QStringList{lost});
        EXPECT_EQ(g.LinkKeys, QStringList{lost});
        EXPECT_EQ(g.LinkLocks, g.Locks);
        EXPECT_TRUE(g.Again) << "the release holds those links";
        EXPECT_EQ(g.ToCode, c.Form == TForm::Refusal);
        EXPECT_FALSE(g.Example) << "a fewest set is found";
        EXPECT_EQ(g.Fewest, g.Unlink.size() > 1);
        EXPECT_EQ(g.ReplaceIt, g.Unlink.size() == 1) << "\"them\" only for more than one key";
        ExpectPageOrder(g.Unlink, g.Locks);
        for (const QString& lock : g.Locks)
            ExpectFewest(lost, lock, g.Unlink, true);
        named << g.Locks;
    }
    std::sort(named.begin(), named.end());
    QStringList sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(named, sorted) << "every lock it still opens, each once";
    if (c.Scenario == TScenario::Office) {
        for (const TNamedGroup& g : groups)
            EXPECT_EQ(g.Locks.contains(QStringLiteral("MAIN")), g.Locks.contains(QStringLiteral("GAR")))
                << "MAIN and GAR have the same keys: one remedy";
    }
    EXPECT_LE(message.count(QLatin1Char('\n')), 11) << "at most eight groups, a lead and the ends";

    // Following the advice.
    for (const TNamedGroup& g : groups)
        for (const QString& lock : g.Locks)
            for (const QString& k : g.Unlink)
                Link(k, lock, false);
    // The replacement may still find no code on its own; what the lost key did is ended.
    QString after;
    try {
        Type()->CodeSystem();
        after = Type()->CodingNotice;
    } catch (const TPwException& e) {
        after = e.Message();
    }
    for (const TNamedGroup& g : NamedGroups(after))
        EXPECT_FALSE(g.Keys.contains(lost)) << after.toStdString();
    EXPECT_TRUE(Opened(lost).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(SevenTypes, LostKeyEveryLock, ::testing::ValuesIn(LostCases()),
                         [](const ::testing::TestParamInfo<TLostCase>& info) { return CaseName(info.param); });

namespace {

// A lock MAIN of keys typed by hand, and a key L, typed too and linked to no lock, that MAIN lets in: where each type
// tests a position in its own way (interchangeable cores with lines of their own, a snake's middle line, side and top
// pins), the keys that keep L out are found there. Listed in the Keys page's order, which the keys are added against.
struct THandLock
{
    const char* Type;
    const char* Master;
    std::vector<std::pair<const char*, const char*>> Keys; // number, bitting (stored order), L's first
    const char* Unlink;                                    // the fewest keys to unlink, as the message lists them
};

// Generic rules: four pins of six depths under the master key 1234. L's cuts: every chamber's shared by three or four
// keys but the last, by B and D alone.
const std::vector<std::pair<const char*, const char*>> FourPinKeys = {{"L", "2344"}, {"A", "2340"}, {"B", "2304"},
                                                                      {"C", "2040"}, {"D", "0144"}, {"E", "2343"}};

const THandLock HandLocks[] = {
    {"Inline_Generic", "1234", FourPinKeys, "D, B"},
    {"Inline_7x7", "1234", FourPinKeys, "D, B"},
    // The control key's cut outside the control chambers (here the first and the last) is a line of every core: L's
    // last cut is the master key's, so no unlinking keeps it out there.
    {"Inline_GenericIC", "1234", FourPinKeys, "E, B, A"},
    {"Inline_CorbinRusswinIC", "1234", FourPinKeys, "E, B, A"},
    // The first snake position: A at the middle depth, B, D and E at the shallow and C at the deep one. Without A,
    // the shallow and the deep line still give the middle one: A and C must go.
    {"MCH_Matrix",
     "HH52146",
     {{"L", "HD12345"}, {"A", "HD22345"}, {"B", "CH13345"}, {"C", "TA12445"}, {"D", "CH12355"}, {"E", "CH12346"}},
     "C, A"},
    // Every dimple of L's is shared by two keys or more; only GMK has L's snake depth at the last position.
    {"MCH_Condor",
     "TB33355ABCDE",
     {{"L", "TA51113ABCDE"},
      {"GMK", "TA51133ABCDE"},
      {"X", "TB53333ABCDE"},
      {"Y", "TB51113ABCDE"},
      {"101", "SG11111ABCDE"}},
     "GMK"},
    // L lacks side pins B and D; of MAIN's keys, the four 20x lack B too, all but GMK lack D. Five keys share L's
    // first dimple, more every other.
    {"MotturaC28",
     "13024ABCDWXYZ",
     {{"L", "13024ACWXYZ"},
      {"GMK", "13024ABCDWXYZ"},
      {"MK1", "13024ABCWXYZ"},
      {"MK2", "13044ABCWXYZ"},
      {"X", "13026ABCWXYZ"},
      {"101", "15024ABCWXYZ"},
      {"202", "33024ACWXYZ"},
      {"204", "33026ACWXYZ"},
      {"206", "35024ACWXYZ"},
      {"208", "33044ACWXYZ"}},
     "208, 206, 204, 202"},
};

// Where L's link to MAIN comes from.
enum class THistory
{
    Never,    // typed and never linked there
    Released, // linked in a release, then unlinked
    Session   // linked and unlinked since the project was opened
};

struct THandCase
{
    const THandLock* Lock;
    THistory History;
    TForm Form;
};

std::vector<THandCase> HandCases()
{
    std::vector<THandCase> cases;
    for (const THandLock& lock : HandLocks)
        for (THistory h : {THistory::Never, THistory::Released, THistory::Session})
            for (TForm f : {TForm::Refusal, TForm::Notice})
                cases.push_back({&lock, h, f});
    return cases;
}

void PrintTo(const THandCase& c, std::ostream* os)
{
    *os << c.Lock->Type << ", history " << int(c.History) << (c.Form == TForm::Refusal ? ", refused" : ", noticed");
}

class LostKeyFewest : public LostKeyTest, public ::testing::WithParamInterface<THandCase>
{
protected:
    void Build()
    {
        const THandLock& h = *GetParam().Lock;
        MakeNewSystemOf(QString::fromLatin1(h.Type));
        if (h.Master == std::string("1234")) {
            codingtest::SetFourPinRules(*T());
            if (auto* ic = dynamic_cast<TSystemType_GenericIC*>(T())) {
                ic->SetICStackHeight(15);
                ic->SetICGap(1);
                ic->SetICFirstChamber(2);
                ic->SetICLastChamber(3);
                ic->SetICControlCode(QStringLiteral("1444"));
                ASSERT_TRUE(ic->IsValidControlKey(ic->ControlCuts));
            }
        } else {
            ASSERT_TRUE(T()->SetMasterKey(QString::fromLatin1(h.Master)));
        }
        AddLocks({"MAIN"});
        for (const auto& [number, cuts] : h.Keys) {
            AddKeys({QString::fromLatin1(number)});
            RKey* key = Key(QString::fromLatin1(number));
            key->Cuts = QString::fromLatin1(cuts);
            key->Version = -1;
            File()->UpdateKey(*key);
            ASSERT_EQ(T()->TextToCuts(key->Cuts).size(), std::size_t(T()->BittingLength())) << number;
            if (key->Number != QLatin1String("L"))
                Link(key->Number, QStringLiteral("MAIN"));
        }
        if (GetParam().History != THistory::Never) {
            Link(QStringLiteral("L"), QStringLiteral("MAIN"));
            if (GetParam().History == THistory::Released) {
                ASSERT_TRUE(File()->CreateRelease(QStringLiteral("installed")));
            }
            Link(QStringLiteral("L"), QStringLiteral("MAIN"), false);
        }
        if (GetParam().Form == TForm::Refusal) {
            AddKeys({"NEW"});
            Link(QStringLiteral("NEW"), QStringLiteral("MAIN"));
        }
        Type()->RepinAllLocks();
        ASSERT_EQ(Opened(QStringLiteral("L")), QStringList{QStringLiteral("MAIN")});
    }
};

} // namespace

// The keys named to unlink are a fewest set over every position the type tests, in the Keys page's order, "it" for
// one of them and "them" for more, and "again" only where L was linked to MAIN before.
TEST_P(LostKeyFewest, TheFewestKeysOverEveryPositionInThePagesOrderAndAgainOnlyForALinkThatWas)
{
    const THandCase& c = GetParam();
    Phrases.emplace();
    Build();
    bool refused = false;
    const QString message = Run(refused);
    SCOPED_TRACE(message.toStdString());
    EXPECT_EQ(refused, c.Form == TForm::Refusal);
    const std::vector<TNamedGroup> groups = NamedGroups(message);
    ASSERT_EQ(groups.size(), 1u);
    const TNamedGroup& g = groups.front();
    EXPECT_EQ(g.Keys, QStringList{QStringLiteral("L")});
    EXPECT_EQ(g.Locks, QStringList{QStringLiteral("MAIN")});
    EXPECT_EQ(g.Unlink.join(QStringLiteral(", ")), QLatin1String(c.Lock->Unlink));
    EXPECT_EQ(g.Fewest, g.Unlink.size() > 1);
    EXPECT_EQ(g.ReplaceIt, g.Unlink.size() == 1);
    EXPECT_EQ(g.Again, c.History != THistory::Never);
    ExpectPageOrder(g.Unlink, g.Locks);
    ExpectFewest(QStringLiteral("L"), QStringLiteral("MAIN"), g.Unlink, true);
}

namespace {

std::string HandCaseName(const ::testing::TestParamInfo<THandCase>& info)
{
    const THandCase& c = info.param;
    const std::string history = c.History == THistory::Never      ? "Never"
                                : c.History == THistory::Released ? "Released"
                                                                  : "Session";
    return std::string(c.Lock->Type) + "_" + history + (c.Form == TForm::Refusal ? "_Refused" : "_Noticed");
}

} // namespace

INSTANTIATE_TEST_SUITE_P(SevenTypes, LostKeyFewest, ::testing::ValuesIn(HandCases()), HandCaseName);

// Several keys in one lock need one set of keys to unlink that keeps each of them out: the search finds the smallest
// union of one way per key where taking each key's cheapest way does worse, and where its bound runs out it gives the
// union found on the way, marked as not the fewest; with a key that no unlinking keeps out there is none.
TEST(UnlinkedKeyCoding, TheKeysToUnlinkForSeveralKeysAreTheSmallestUnionWithinTheBound)
{
    using pwcoding::TKeepOutWays;
    enum
    {
        A,
        B,
        C,
        X,
        Y
    };
    struct TCase
    {
        const char* Name;
        std::vector<TKeepOutWays> Ways;
        std::int64_t Budget;
        std::vector<int> Keys;
        bool Exact;
        bool Found;
    };
    const TCase cases[] = {
        {"each key's cheapest way is no fewest union",
         {{{A}, {X, Y}}, {{B}, {X, Y}}, {{C}, {X, Y}}},
         200000,
         {X, Y},
         true,
         true},
        {"the bound runs out: the union found on the way",
         {{{A}, {X, Y}}, {{B}, {X, Y}}, {{C}, {X, Y}}},
         1,
         {A, B, C},
         false,
         true},
        {"a way that holds another is none", {{{A, B, C}, {A}}, {{A, X}}}, 200000, {A, X}, true, true},
        {"one key no unlinking keeps out", {{{A}}, {}}, 200000, {}, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const pwcoding::TUnlinkChoice choice = pwcoding::FewestToUnlink(c.Ways, {}, c.Budget);
        EXPECT_EQ(choice.Keys, c.Keys);
        EXPECT_EQ(choice.Exact, c.Exact);
        EXPECT_EQ(choice.Found, c.Found);
    }
}

// Past the bound the message names the union found as an example, not as the fewest keys.
TEST(UnlinkedKeyCoding, AUnionPastTheBoundIsNamedAsAnExample)
{
    pwtest::TEnglishPhrases phrases;
    // Twelve keys in one lock, each kept out by any one of four keys of its own: 4^12 unions as small as any.
    std::vector<pwcoding::TUnlinkedOpening> openings;
    for (int k = 0; k < 12; ++k)
        openings.push_back({k, 0});
    pwcoding::TOpeningsSource source;
    source.KeyName = [](int k) { return QStringLiteral("K%1").arg(k); };
    source.LockName = [](int) { return QStringLiteral("MAIN"); };
    source.KeyOrder = [](int k) { return std::int64_t(k); };
    source.LockOrder = [](int l) { return std::int64_t(l); };
    source.KeyLinks = [](int) { return std::int64_t(1); };
    source.Ways = [](int key, int) {
        pwcoding::TKeepOutWays ways;
        for (int w = 0; w < 4; ++w)
            ways.push_back({100 + 4 * key + w});
        return ways;
    };
    const std::vector<pwcoding::TOpeningGroup> groups = pwcoding::GroupOpenings(openings, source);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_FALSE(groups[0].Exact);
    EXPECT_EQ(groups[0].Unlink.size(), 12u);
    const QString notice = pwcoding::UnlinkedOpeningsNotice(groups, source);
    EXPECT_TRUE(notice.contains(QStringLiteral("To keep them out, unlink, for example, K100, K104")))
        << notice.toStdString();
    EXPECT_FALSE(notice.contains(QStringLiteral("fewest"))) << notice.toStdString();
}

// A message of many groups names the first ones, those of more locks before the others, as many as fit (at most
// eight), and counts the locks of the rest.
TEST(UnlinkedKeyCoding, AMessageOfManyGroupsNamesWhatFitsAndCountsTheRest)
{
    pwtest::TEnglishPhrases phrases;
    struct TCase
    {
        const char* Name;
        int Groups;
        int LocksEach;  // each key K<g> opens locks of its own, kept out of them by one key of its own
        int NameLength; // of the locks' numbers
        int Listed;     // groups named; 0: fewer than eight, at least one
        int LastLocks;  // the locks of the last key, when more than the others'
    };
    const TCase cases[] = {
        {"short groups: eight", 12, 1, 3, 8, 0},
        {"long groups: fewer", 12, 10, 24, 0, 0},
        {"one long group alone", 1, 30, 24, 1, 0},
        {"the group of more locks first", 12, 1, 3, 8, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<pwcoding::TUnlinkedOpening> openings;
        int locks = 0;
        for (int g = 0; g < c.Groups; ++g)
            for (int l = 0; l < (g == c.Groups - 1 && c.LastLocks ? c.LastLocks : c.LocksEach); ++l)
                openings.push_back({g, locks++});
        pwcoding::TOpeningsSource source;
        source.KeyName = [](int k) { return QStringLiteral("K%1").arg(k); };
        source.LockName = [&c](int l) { return QStringLiteral("L%1").arg(l, c.NameLength - 1, 10, QLatin1Char('0')); };
        source.KeyOrder = [](int k) { return std::int64_t(k); };
        source.LockOrder = [](int l) { return std::int64_t(l); };
        source.KeyLinks = [](int) { return std::int64_t(1); };
        source.Ways = [](int key, int) { return pwcoding::TKeepOutWays{{1000 + key}}; };
        const std::vector<pwcoding::TOpeningGroup> groups = pwcoding::GroupOpenings(openings, source);
        ASSERT_EQ(groups.size(), std::size_t(c.Groups));
        const QString notice = pwcoding::UnlinkedOpeningsNotice(groups, source);
        SCOPED_TRACE(notice.toStdString());
        const std::vector<TNamedGroup> named = NamedGroups(notice);
        if (c.Listed > 0) {
            EXPECT_EQ(named.size(), std::size_t(c.Listed));
        } else {
            EXPECT_TRUE(!named.empty() && named.size() < 8u);
        }
        // The last key's group, then the others in the Keys page's order.
        const int first = c.LastLocks ? c.Groups - 1 : 0;
        for (std::size_t g = 0; g < named.size(); ++g)
            EXPECT_EQ(named[g].Keys, QStringList{QStringLiteral("K%1").arg(g == 0 ? first : int(g) - (first > 0))})
                << "the first groups";
        const qint64 rest =
            locks - qint64(c.LastLocks ? c.LastLocks : c.LocksEach) - qint64(named.size() - 1) * c.LocksEach;
        EXPECT_EQ(notice.contains(QStringLiteral("still open %1 more locks").arg(rest)), rest > 0);
        if (named.size() > 1) {
            EXPECT_LE(notice.size(), 2000) << "fits a small screen";
        }
    }
}

// One key that several groups name is one key in every sentence of the message: its lead and the count of the rest
// too, in the notice and in the refusal.
TEST(UnlinkedKeyCoding, OneKeyInManyGroupsIsSpokenOfAsOneKey)
{
    pwtest::TEnglishPhrases phrases;
    for (const int locks : {3, 12}) {
        SCOPED_TRACE(locks);
        std::vector<pwcoding::TUnlinkedOpening> openings;
        for (int l = 0; l < locks; ++l)
            openings.push_back({7, l});
        pwcoding::TOpeningsSource source;
        source.KeyName = [](int k) { return QStringLiteral("N%1").arg(k); };
        source.LockName = [](int l) { return QStringLiteral("O%1").arg(l); };
        source.KeyOrder = [](int k) { return std::int64_t(k); };
        source.LockOrder = [](int l) { return std::int64_t(l); };
        source.KeyLinks = [](int) { return std::int64_t(1); };
        // Each lock kept out by a key of its own: a group each.
        source.Ways = [](int, int lock) { return pwcoding::TKeepOutWays{{1000 + lock}}; };
        const std::vector<pwcoding::TOpeningGroup> groups = pwcoding::GroupOpenings(openings, source);
        ASSERT_EQ(groups.size(), std::size_t(locks));
        const QString notice = pwcoding::UnlinkedOpeningsNotice(groups, source);
        const QString refusal = pwcoding::UnlinkedOpeningsRefusal(groups, source, openings, 0).Message();
        EXPECT_TRUE(notice.startsWith(QStringLiteral(
            "The system is coded, but key N7 still opens locks to which it is not linked: ")))
            << notice.toStdString();
        EXPECT_TRUE(refusal.startsWith(QStringLiteral("Key N7 still opens locks to which it is not linked: ")))
            << refusal.toStdString();
        for (const QString& text : {notice, refusal}) {
            for (const char* plural : {"Keys ", "keys still", "they are not linked", "give them", "keep them out"})
                EXPECT_FALSE(text.contains(QLatin1String(plural))) << plural << " in " << text.toStdString();
            if (locks > 8) {
                EXPECT_TRUE(text.contains(QStringLiteral("Key N7 still opens ")) &&
                            text.contains(QStringLiteral(" more locks to which it is not linked")))
                    << text.toStdString();
            }
        }
    }
}
