#include "tests/keying/CodingTestHost.h"

#include <gtest/gtest.h>

#include "data/uPwException.h"
#include "keying/uSystemType_CorbinRusswinIC.h"
#include "keying/uSystemType_GenericIC.h"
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
