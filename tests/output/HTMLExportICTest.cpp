/*
 * Checks that the HTML export's details table shows the interchangeable-core rows (control code,
 * stack height, gap, first and last chamber) only when codes are included, and that the control
 * code row comes after the cylinder-order row. Each test gets a new in-memory project in SetUp,
 * which TearDown closes before the global state is torn down.
 */
#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "keying/uSystemType_GenericIC.h"
#include "output/uHTMLExport.h"
#include "tests/TestUtil.h"

namespace {

class HTMLExportICTest : public pwtest::GlobalTest
{
protected:
    void SetUp() override
    {
        GlobalTest::SetUp();
        Global->File()->NewFile(QStringLiteral(":memory:"));
    }
    void TearDown() override
    {
        Global->File()->CloseFile();
        GlobalTest::TearDown();
    }
    THTMLExport Report;
};

// Builds the exact name and value cell pair the table should hold. The name cell ends in a colon,
// so one match checks the label and its value together.
QString Row(const char* code, const QString& value)
{
    return QStringLiteral("<td class=\"DataName\">") + QString::fromLatin1(code) +
           QStringLiteral(":</td><td class=\"DataValue\">") + value + QStringLiteral("</td>");
}

} // namespace

TEST_F(HTMLExportICTest, CoreRowsFollowTheGenericRowsOnlyWithCodes)
{
    // Both type names must load as TSystemType_GenericIC. If one does not, the assert names it.
    for (const char* typeName : {"Inline_GenericIC", "Inline_CorbinRusswinIC"}) {
        Global->File()->SetSystemType(QString::fromLatin1(typeName));
        auto* ic = dynamic_cast<TSystemType_GenericIC*>(Global->File()->GetSystemType());
        ASSERT_NE(ic, nullptr) << typeName;
        ic->SetNumberPins(7);
        ic->SetReverseBitting(true);
        ic->SetICControlCode(QStringLiteral("5153487"));
        ic->SetICStackHeight(21);
        ic->SetICGap(2);
        ic->SetICFirstChamber(2);
        // Set directly rather than through the setter; a last chamber of 0 is expected to show as
        // "Last".
        ic->ICLastChamber = 0;

        Report.IncludeCodes = false;
        // With codes off, not even the control code's label appears.
        EXPECT_FALSE(Report.DetailsTable().contains(QStringLiteral("lblICControlCode")));
        Report.IncludeCodes = true;
        QString table = Report.DetailsTable();
        const qsizetype order = table.indexOf(QStringLiteral("lblCylinderOrder.Caption"));
        // 7843515 is 5153487 written backwards, which matches the reverse bitting switched on
        // above.
        const qsizetype code = table.indexOf(Row("lblICControlCode.Caption", QStringLiteral("7843515")));
        ASSERT_GE(order, 0);
        EXPECT_GT(code, order) << table.toStdString();
        EXPECT_TRUE(table.contains(Row("lblICStackHeight.Caption", QStringLiteral("21"))));
        EXPECT_TRUE(table.contains(Row("lblICGap.Caption", QStringLiteral("2"))));
        EXPECT_TRUE(table.contains(Row("lblICFirstChamber.Caption", QStringLiteral("2"))));
        EXPECT_TRUE(table.contains(Row("lblICLastChamber.Caption", QStringLiteral("Last"))));
        // Once the last chamber is set to a real number, it shows that number instead of "Last".
        ic->SetICLastChamber(5);
        table = Report.DetailsTable();
        EXPECT_TRUE(table.contains(Row("lblICLastChamber.Caption", QStringLiteral("5"))));
    }
    // The plain inline type has no core rows, even with codes on.
    Global->File()->SetSystemType(QStringLiteral("Inline_Generic"));
    Report.IncludeCodes = true;
    EXPECT_FALSE(Report.DetailsTable().contains(QStringLiteral("lblICStackHeight")));
}
