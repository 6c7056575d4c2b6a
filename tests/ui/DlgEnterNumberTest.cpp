/*
 * Checks the entry parser and its padding helper directly, then drives the number-entry dialog
 * through a fixture. The fixture gives each test a fresh project holding key K3 and lock L1, the
 * numbers the refusal cases collide with. It then replaces the modal runner with a lambda that
 * types into the edit and clicks a button, so no window waits for a user.
 */
#include <memory>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "tests/WindowFixture.h"
#include "tests/ui/EnglishPhrases.h"
#include "ui/uDlgEnterNumber.h"

TEST(ParseNumbers, RunsWidthsAndLiterals)
{
    struct RCase
    {
        const char* Entry;
        QStringList Expected;
    };
    // Each entry either expands into a run or comes back whole. For example, "A9+2" keeps prefix
    // A, starts at 9 and adds two more, giving A9, A10 and A11. "K+05" has no start, so it counts
    // from 1 and pads to the width of 05. Bad entries such as "A1+X" come back as typed, but every
    // entry is trimmed and upper-cased.
    const RCase cases[] = {
        {"A1+3", {"A1", "A2", "A3", "A4"}},
        {"007+2", {"007", "008", "009"}},
        {"A9+2", {"A9", "A10", "A11"}},
        {"K+5", {"K1", "K2", "K3", "K4", "K5", "K6"}},
        {"K+05", {"K01", "K02", "K03", "K04", "K05", "K06"}},
        {"A1+0", {"A1"}},
        {"A1+999", {"A1+999"}},
        {"A1+X", {"A1+X"}},
        {"A1+-1", {"A1+-1"}},
        {" a1 ", {"A1"}},
        {"b7+1", {"B7", "B8"}},
        {"", {""}},
        {"AB", {"AB"}},
        {"1+2+3", {"1+2+3"}},
        // The first number must fit 32 bits, and so must the last one of the run.
        {"2147483646+1", {"2147483646", "2147483647"}},
        {"2147483647+1", {"2147483647+1"}},
        {"99999999999+1", {"99999999999+1"}},
    };
    for (const RCase& c : cases)
        EXPECT_EQ(ParseNumbers(QString::fromLatin1(c.Entry)), c.Expected) << c.Entry;

    // "A1+998" expands to 999 numbers while "A1+999" is returned whole, so 999 is the longest run
    // these cases accept.
    const QStringList many = ParseNumbers(QStringLiteral("A1+998"));
    ASSERT_EQ(many.size(), 999);
    EXPECT_EQ(many.front(), QStringLiteral("A1"));
    EXPECT_EQ(many.back(), QStringLiteral("A999"));
}

TEST(ParseNumbers, PadLeft)
{
    // The helper pads up to the width and never cuts a longer string; an empty string becomes the
    // full width of fill characters.
    EXPECT_EQ(PadLeft(QStringLiteral("7"), 3, u'0'), QStringLiteral("007"));
    EXPECT_EQ(PadLeft(QStringLiteral("1234"), 3, u'0'), QStringLiteral("1234"));
    EXPECT_EQ(PadLeft(QString(), 2, u' '), QStringLiteral("  "));
}

class DlgEnterNumberTest : public pwtest::TWindowTest
{
protected:
    void SetUp() override
    {
        TWindowTest::SetUp();
        Global->File()->NewFile(":memory:");
        Global->File()->InsertKeys(-1, {QStringLiteral("K3")});
        Global->File()->InsertLocks(-1, {QStringLiteral("L1")});
    }
    void TearDown() override
    {
        // The runner installed in Enter captures that call's locals by reference, so it must not
        // outlive the test.
        TfrmPwBase::SetModalRunner(nullptr);
        TWindowTest::TearDown();
    }
    // Shows the dialog in the given mode, types entry, and returns what OK (if enabled) gives.
    QStringList Enter(bool keys, const QString& entry, bool* okEnabled = nullptr, bool* red = nullptr)
    {
        // The OK state and the pwRefused flag are read after setText and before the click, so they
        // reflect the validation of the typed text. Returning mrNone leaves the result to the
        // click.
        TfrmPwBase::SetModalRunner([&](TfrmPwBase& form) {
            auto* edit = form.findChild<QLineEdit*>(QStringLiteral("edtNumber"));
            auto* ok = form.findChild<QPushButton*>(QStringLiteral("btnOk"));
            edit->setText(entry);
            if (okEnabled)
                *okEnabled = ok->isEnabled();
            if (red)
                *red = edit->property("pwRefused").toBool();
            ok->click();
            return int(mrNone);
        });
        return keys ? TdlgEnterNumber::ExecuteKeys() : TdlgEnterNumber::ExecuteLocks();
    }
};

TEST_F(DlgEnterNumberTest, NewNumbersPassExistingOnesAreRefusedWhole)
{
    bool ok = false;
    bool red = true;
    // The lower-case entry is upper-cased before it is checked against existing keys.
    EXPECT_EQ(Enter(true, QStringLiteral("k4+1"), &ok, &red), QStringList({"K4", "K5"}));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(red);

    // K3 exists: the run K1..K5 is refused as a whole and OK stays disabled.
    EXPECT_TRUE(Enter(true, QStringLiteral("K1+4"), &ok, &red).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(red);

    // Keys and locks are checked against their own kind.
    EXPECT_EQ(Enter(false, QStringLiteral("K3"), &ok), QStringList({"K3"}));
    EXPECT_TRUE(Enter(false, QStringLiteral("l1"), &ok).isEmpty());
    EXPECT_FALSE(ok);

    // Whitespace trims to an empty entry, which gives no numbers and leaves OK disabled.
    EXPECT_TRUE(Enter(true, QStringLiteral("   "), &ok).isEmpty());
    EXPECT_FALSE(ok);
}

TEST_F(DlgEnterNumberTest, CancelGivesNoNumbers)
{
    // A valid new number is typed first, so the empty result comes from Cancel alone.
    TfrmPwBase::SetModalRunner([](TfrmPwBase& form) {
        form.findChild<QLineEdit*>(QStringLiteral("edtNumber"))->setText(QStringLiteral("K9"));
        form.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
        return int(mrNone);
    });
    EXPECT_TRUE(TdlgEnterNumber::ExecuteKeys().isEmpty());
}

// A refused entry says why, under the edit.
TEST_F(DlgEnterNumberTest, RefusalIsSaidInTheDialog)
{
    // The shipped English translator is swapped in for this test and restored when it ends, so the
    // refusal texts compare in English.
    const pwtest::TEnglishPhrases english;
    struct RCase
    {
        bool Keys;
        const char* Entry;
        const char* Said;
    };
    const RCase cases[] = {
        {true, "K1+4", "Key number K3 already exists."},
        {true, "k3", "Key number K3 already exists."},
        {false, "l1", "Lock number L1 already exists."},
        {true, "K4", ""},
        {false, "K3", ""},
    };
    for (const RCase& c : cases) {
        // The sentinel tells a missing label apart from one that is present but empty.
        QString said = QStringLiteral("<not shown>");
        bool visible = false;
        TfrmPwBase::SetModalRunner([&](TfrmPwBase& form) {
            form.findChild<QLineEdit*>(QStringLiteral("edtNumber"))->setText(QString::fromLatin1(c.Entry));
            auto* label = form.findChild<QLabel*>(QStringLiteral("_lblRefusal"));
            if (label) {
                said = label->text();
                visible = !label->isHidden();
            }
            // The runner never clicks; it only reads the label and then closes the dialog with
            // mrCancel.
            return int(mrCancel);
        });
        c.Keys ? TdlgEnterNumber::ExecuteKeys() : TdlgEnterNumber::ExecuteLocks();
        EXPECT_EQ(said, QString::fromLatin1(c.Said)) << c.Entry;
        // The label must be shown exactly when a refusal text is expected.
        EXPECT_EQ(visible, *c.Said != 0) << c.Entry;
    }
}
