// The report's pin chart of every lock shows the pins that the printed lock drawing shows, on every system type.
#include <algorithm>
#include <cmath>
#include <map>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegularExpression>
#include <QTextItem>

#include "output/uHTMLExport.h"
#include "tests/output/PrintTestUtil.h"
#include "tests/ui/CodedKeySystemPage.h"

namespace {

struct RDrawnText
{
    QPointF At; // baseline start
    double Width = 0;
    QString Text;
};

// A paint device that only notes the texts drawn on it, where they start and how wide they are.
class TTextRecorder : public QPaintDevice
{
public:
    TTextRecorder() : FEngine(this) {}
    QPaintEngine* paintEngine() const override { return const_cast<TEngine*>(&FEngine); }
    std::vector<RDrawnText> Texts;

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
        case PdmHeight:
            return 2000;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    class TEngine : public QPaintEngine
    {
    public:
        explicit TEngine(TTextRecorder* owner) : QPaintEngine(AllFeatures), FOwner(owner) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath&) override {}
        void drawRects(const QRectF*, int) override {}
        void drawLines(const QLineF*, int) override {}
        void drawEllipse(const QRectF&) override {}
        void drawTextItem(const QPointF& p, const QTextItem& item) override
        {
            FOwner->Texts.push_back({painter()->transform().map(p), item.width(), item.text()});
        }
        Type type() const override { return User; }

    private:
        TTextRecorder* FOwner;
    };
    TEngine FEngine;
};

// Per column of the chart, left to right, the pins shown from the top down.
using TColumns = std::vector<QStringList>;

// The drawing's short texts (a pin's text has at most three characters: "+12") grouped by the centre they stand on.
TColumns DrawnColumns(TSystemType& type, RLock& lock)
{
    TTextRecorder device;
    {
        QPainter canvas(&device);
        QFont font = canvas.font();
        font.setPointSize(10);
        canvas.setFont(font);
        QRect rect(0, 0, 400, 600);
        EXPECT_TRUE(type.DrawLock(canvas, &lock, rect));
    }
    std::map<long, std::vector<std::pair<double, QString>>> byCentre;
    for (const RDrawnText& t : device.Texts) {
        if (t.Text.trimmed().isEmpty() || t.Text.size() > 3)
            continue;
        const long centre = std::lround(t.At.x() + t.Width / 2);
        auto near = byCentre.end();
        for (auto it = byCentre.begin(); it != byCentre.end(); ++it)
            if (std::abs(it->first - centre) <= 1)
                near = it;
        (near == byCentre.end() ? byCentre[centre] : near->second).emplace_back(t.At.y(), t.Text);
    }
    TColumns columns;
    for (auto& [centre, texts] : byCentre) {
        std::stable_sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        QStringList column;
        for (const auto& [y, text] : texts)
            column << text;
        columns.push_back(column);
    }
    return columns;
}

// The report's chart: its rows as written (the top row first), each row's cells; "." marks no pin.
std::vector<QStringList> ReportRows(const QString& table)
{
    std::vector<QStringList> rows;
    static const QRegularExpression row(QStringLiteral("<tr[^>]*>(.*?)</tr>"));
    static const QRegularExpression cell(QStringLiteral("<td>(.*?)</td>"));
    for (auto r = row.globalMatch(table); r.hasNext();) {
        QStringList cells;
        const QString inner = r.next().captured(1);
        for (auto c = cell.globalMatch(inner); c.hasNext();)
            cells << c.next().captured(1);
        rows.push_back(cells);
    }
    return rows;
}

TColumns ReportColumns(const std::vector<QStringList>& rows)
{
    TColumns columns(rows.empty() ? 0 : std::size_t(rows[0].size()));
    for (const QStringList& r : rows)
        for (qsizetype c = 0; c < r.size() && std::size_t(c) < columns.size(); ++c)
            if (r[c] != QLatin1String("."))
                columns[std::size_t(c)] << r[c];
    return columns;
}

// The small coded project of the print tests, made under the parameter's system type.
class PinChartTest : public pwtest::GlobalTest, public ::testing::WithParamInterface<const TSystemTypeClassInfo*>
{
protected:
    void SetUp() override
    {
        GlobalTest::SetUp();
        QString order = QString::fromUtf8(pwtest::KOrder);
        order.replace(QStringLiteral("\"PresetId\": \"-1001\""),
                      QStringLiteral("\"PresetId\": \"%1\"").arg(GetParam()->SystemTypeName()));
        const QString name = FDir.File(QStringLiteral("order.json"));
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(order.toUtf8());
        f.close();
        ImportJsonOrder(name);
        ASSERT_TRUE(File()->IsOpen());
        ASSERT_EQ(File()->GetSystemType()->SystemTypeName(), GetParam()->SystemTypeName());
        File()->GetSystemType()->GenerateBittings();
        ASSERT_TRUE(File()->GetSystemType()->AllKeysCoded());
    }
    TPwFile* File() const { return Global->File(); }
    TSystemType* Type() const { return File()->GetSystemType(); }

    pwtest::TempDir FDir;
};

TEST_P(PinChartTest, ReportShowsThePinsThePrintShows)
{
    std::vector<RLock*> locks;
    for (const auto& lock : File()->Locks)
        locks.push_back(lock.get());
    // A stored clinic lock whose snake pins are of the types above the cut symbols' count.
    RLock clinic;
    clinic.Number = QStringLiteral("MAIN");
    clinic.Pinning = QStringLiteral("4/0/4/0/02/2/11/011/011/11^31");
    if (GetParam() == &TSystemType_MCH_Condor::ClassInfo)
        locks.push_back(&clinic);
    THTMLExport report;
    report.IncludeCodes = true;
    for (RLock* lock : locks) {
        SCOPED_TRACE(lock->Number.toStdString() + " " + lock->Pinning.toStdString());
        ASSERT_FALSE(lock->Pinning.isEmpty());
        const QString table = report.PinningTable(lock);
        const std::vector<QStringList> rows = ReportRows(table);
        ASSERT_FALSE(rows.empty()) << table.toStdString();
        EXPECT_FALSE(table.contains(QLatin1Char('?'))) << table.toStdString();
        const TColumns reported = ReportColumns(rows);
        const TColumns drawn = DrawnColumns(*Type(), *lock);
        ASSERT_GE(drawn.size(), reported.size());
        for (std::size_t c = 0; c < reported.size(); ++c) {
            // The drawing may write more below a column (a side pin under a snake column).
            EXPECT_EQ(drawn[c].mid(0, reported[c].size()).join(' ').toStdString(), reported[c].join(' ').toStdString())
                << "column " << c << ", the print shows " << drawn[c].join(' ').toStdString();
        }
    }
    if (GetParam() == &TSystemType_MCH_Condor::ClassInfo) {
        // Bottom row: the dimples' bottom pins by cut symbol, then the snake pin types from 1.
        EXPECT_EQ(ReportRows(report.PinningTable(&clinic)).back().join(' ').toStdString(), "5 1 5 1 1 3 5 6 6 5");
    }
}

INSTANTIATE_TEST_SUITE_P(Types, PinChartTest, pwtest::AllSystemTypes(), pwtest::SystemTypeCaseName);

} // namespace
