/*
 * Tests the HTML export: the static HtmlText escaping, filling of [%name%] placeholders and
 * {%phrase%} marks, whole pages from Execute with and without codes, the lock table's part column,
 * the empty lists when a project has no locks, and SaveToFile's error on a folder that does not
 * exist. The fixture fixes Today so the date cell can be matched exactly, and it starts each test
 * from a new in-memory project.
 */
#include <QFile>

#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "output/uHTMLExport.h"
#include "tests/TestUtil.h"

// Empty or all-blank input gives "&nbsp" with no semicolon. Outer blanks are trimmed and inner
// ones become "&nbsp;". Markup characters are escaped first, so the "&" of "&nbsp;" is not escaped
// again.
TEST(HTMLText, EscapesThenMakesBlanksNonBreaking)
{
    const struct
    {
        const char* In;
        const char* Out;
    } cases[] = {
        {"", "&nbsp"},
        {"   ", "&nbsp"},
        {" two words ", "two&nbsp;words"},
        {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
        {"A & \"B\"", "A&nbsp;&amp;&nbsp;&quot;B&quot;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(THTMLExport::HtmlText(QString::fromLatin1(c.In)), QString::fromLatin1(c.Out)) << c.In;
}

namespace {

class HTMLExportTest : public pwtest::GlobalTest
{
protected:
    void SetUp() override
    {
        GlobalTest::SetUp();
        File()->NewFile(QStringLiteral(":memory:"));
        Report.Today = QDate(2026, 3, 4);
    }
    TPwFile* File() const { return Global->File(); }
    THTMLExport Report;
};

} // namespace

TEST_F(HTMLExportTest, PlaceholdersAndUnclosedMarks)
{
    File()->SetInfo(QStringLiteral("SystemName"), QStringLiteral("Hall"));
    Report.FillPlaceholders();
    // ProjectName is filled from SystemName, an unknown name gives nothing, and an unclosed "[%"
    // is dropped while the text after it stays: "[%open" gives "open".
    EXPECT_EQ(Report.FillTemplate(QStringLiteral("a[%ProjectName%]b[%Nothing%]c[%open")), QStringLiteral("aHallbcopen"));
    // Phrases missing from the phrase file show as their codes, made safe and non-breaking.
    EXPECT_EQ(Report.ExpandPhrases(QStringLiteral("{%No such%}|{%x")), QStringLiteral("No&nbsp;such|x"));
}

TEST_F(HTMLExportTest, WholePage)
{
    File()->SetInfo(QStringLiteral("SystemNumber"), QStringLiteral("12"));
    File()->SetInfo(QStringLiteral("SystemName"), QStringLiteral("Town <hall>"));
    File()->SetInfo(QStringLiteral("SystemNotes"), QStringLiteral("a\r\nb\nc\rd <i>"));
    File()->InsertKeys(-1, {QStringLiteral("K1"), QStringLiteral("K2")});
    File()->InsertLocks(-1, {QStringLiteral("L1"), QStringLiteral("L2")});
    RKey* k1 = File()->FindKeyByNumber(QStringLiteral("K1"));
    k1->Description = QStringLiteral("<img src=x onerror=alert(1)>");
    k1->Cuts = QStringLiteral("123456");
    File()->UpdateKey(*k1);
    // Linking K1 to L2 is what puts the × in the matrix check below.
    File()->SetKeyLock(k1->ID, File()->FindLockByNumber(QStringLiteral("L2"))->ID, true);

    const QString page = Report.Execute();
    EXPECT_FALSE(page.contains(QStringLiteral("{%")));
    EXPECT_FALSE(page.contains(QStringLiteral("[%")));
    // The title is SystemNumber, a dash, and then SystemName, escaped.
    EXPECT_TRUE(page.contains(QStringLiteral("<title>12-Town &lt;hall&gt;</title>")));
    EXPECT_TRUE(page.endsWith(QStringLiteral("</html>\n")));
    // The key description is escaped, so no live tag reaches the page.
    EXPECT_FALSE(page.contains(QStringLiteral("<img")));
    EXPECT_TRUE(page.contains(QStringLiteral("&lt;img&nbsp;src=x&nbsp;onerror=alert(1)&gt;")));
    // Row 0 even everywhere; the X of K1 opening L2.
    EXPECT_TRUE(page.contains(QStringLiteral("<tr><td class=\"even\">&nbsp;</td><td class=\"even\">\u00d7</td></tr>"
                                             "<tr><td class=\"both\">&nbsp;</td><td class=\"odd\">&nbsp;</td></tr>")));
    // CR LF, LF and CR each become one <br/>. Blanks in the notes stay plain spaces, unlike
    // HtmlText, but the text is still escaped.
    EXPECT_TRUE(page.contains(QStringLiteral("<div style=\"padding-left: 2pc\">a<br/>b<br/>c<br/>d &lt;i&gt;</div>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<td class=\"DataValue\">2026-03-04</td>")));
    // A key without description is titled [number] in the description lists.
    EXPECT_TRUE(page.contains(QStringLiteral("<tr><td class=\"odd\">[K2]</td></tr>")));
    // Without codes: no cuts column, no pinning column; without parts: no part column.
    EXPECT_FALSE(page.contains(QStringLiteral("123456")));
    EXPECT_FALSE(page.contains(QStringLiteral("col_PartDescription")));

    // The same report is run again with codes on, which adds the cuts, the pinning column and the
    // top master key code.
    Report.IncludeCodes = true;
    const QString coded = Report.Execute();
    EXPECT_TRUE(coded.contains(QStringLiteral("<td>123456</td>")));
    EXPECT_TRUE(coded.contains(QStringLiteral("colPinning")));
    EXPECT_TRUE(coded.contains(QStringLiteral("Print.TopMasterKeyCode")));
}

TEST_F(HTMLExportTest, PartColumnOnlyWithHardware)
{
    File()->InsertLocks(-1, {QStringLiteral("L1"), QStringLiteral("L2")});
    // The part's name and description hold markup, which the part cell must show escaped.
    RHardware part{0, QStringLiteral("P<1>"), QStringLiteral("Cyl & co")};
    const qint64 id = File()->AddHardware(part)->ID;
    RLock* l1 = File()->FindLockByNumber(QStringLiteral("L1"));
    l1->HardwareID = id;
    File()->UpdateLock(*l1);
    const QString table = Report.LockTable();
    EXPECT_TRUE(table.contains(QStringLiteral("<td>col_PartDescription</td>")));
    EXPECT_TRUE(table.contains(QStringLiteral("<td class=\"PartDescription\"><b>P&lt;1&gt;</b><br/><i>Cyl &amp; co</i></td>")));
    // L2 has neither its own nor a default part: one cell fewer.
    EXPECT_TRUE(table.contains(QStringLiteral("<tr class=\"odd\"><td>L2</td><td>&nbsp</td></tr>")));
}

TEST_F(HTMLExportTest, NoLocks)
{
    File()->InsertKeys(-1, {QStringLiteral("K1")});
    Report.FillPlaceholders();
    // With no locks, both the lock list and the matrix are tables whose single row has no cells;
    // key K1 alone adds none.
    EXPECT_EQ(Report.Value(QStringLiteral("LockList")),
              QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\"><tr valign=\"top\"></tr></table>"));
    EXPECT_EQ(Report.Value(QStringLiteral("Matrix")),
              QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\"><tr></tr></table>"));
}

TEST_F(HTMLExportTest, UnwritableTargetIsAnError)
{
    pwtest::TempDir dir;
    const QString path = dir.File(QStringLiteral("missing/report.html"));
    // The "missing" folder is never created, so saving fails with TPwException and leaves no file
    // behind.
    EXPECT_THROW(Report.SaveToFile(path), TPwException);
    EXPECT_FALSE(QFile::exists(path));
    const QString good = dir.File(QStringLiteral("report.html"));
    // SaveToFile writes a full page even though Execute was never called on this report.
    Report.SaveToFile(good);
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("<!DOCTYPE html>"));
}
