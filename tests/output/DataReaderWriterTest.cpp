#include <QBuffer>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "data/uPwException.h"
#include "output/uDataReaderWriter.h"
#include "output/uOutputFile.h"
#include "tests/TestUtil.h"

namespace {

QByteArray Write(const QList<QStringList>& records, const QStringList& names, bool namesOnFirstLine = true,
                 const QByteArray& existing = {})
{
    QByteArray bytes = existing;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    TDRW_Text w(&buffer);
    w.FieldNamesOnFirstLine = namesOnFirstLine;
    w.SetFieldCount(int(names.size()));
    for (int i = 0; i < names.size(); ++i)
        w.GetField(i)->Name = names[i];
    for (const QStringList& r : records) {
        for (int i = 0; i < r.size(); ++i)
            if (!r[i].isNull())
                w.GetField(i)->Value = r[i];
        w.WriteRecord(true);
    }
    buffer.close();
    return bytes;
}

} // namespace

TEST(DelimitedTextWriter, QuotesEveryValueAndEndsEveryLine)
{
    EXPECT_EQ(Write({{"K1", "say \"hi\""}}, {"Key", "Description"}),
              QByteArray("\"Key\",\"Description\"\r\n\"K1\",\"say \"\"hi\"\"\"\r\n"));
    // Unassigned values are empty quotes; a record with no values still gets its line.
    EXPECT_EQ(Write({{QString(), "x"}, {}}, {"A", "B"}), QByteArray("\"A\",\"B\"\r\n\"\",\"x\"\r\n\"\",\"\"\r\n"));
    EXPECT_EQ(Write({{"1"}}, {"A"}, false), QByteArray("\"1\"\r\n"));
    // Non-ASCII text is UTF-8 without a byte-order mark; commas and line breaks stay inside quotes.
    EXPECT_EQ(Write({{QStringLiteral("Tür, 2\r\nÖst")}}, {"A"}, false),
              QByteArray("\"T\xc3\xbcr, 2\r\n\xc3\x96st\"\r\n"));
    EXPECT_EQ(Write({{"b"}}, {"A"}, false, "\"a\"\r\n"), QByteArray("\"a\"\r\n\"b\"\r\n"));
    EXPECT_EQ(Write({}, {"A", "B"}), QByteArray());
}

// Records go to the end of what a buffer or a file already holds, also after the position was moved back.
TEST(DelimitedTextWriter, AppendsAtTheEndOfBuffersAndFiles)
{
    pwtest::TempDir dir;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QFile file(dir.File(QStringLiteral("a.csv")));
    for (QIODevice* device : std::initializer_list<QIODevice*>{&buffer, &file}) {
        ASSERT_TRUE(device->open(QIODevice::ReadWrite));
        device->write("\"a\"\r\n");
        device->seek(0);
        TDRW_Text w(device);
        w.FieldNamesOnFirstLine = false;
        w.SetFieldCount(1);
        for (const char* value : {"b", "c"}) {
            w.GetField(0)->Value = QString::fromLatin1(value);
            w.WriteRecord(true);
            device->seek(1);
        }
        device->seek(0);
        EXPECT_EQ(device->readAll(), QByteArray("\"a\"\r\n\"b\"\r\n\"c\"\r\n"));
        device->close();
    }
}

// Row after row goes on behind what the stream held, the field names first; a moved position does not move
// the next row. (How often the stream's size is asked is measured in bench/BenchExportCSV.cpp.)
TEST(DelimitedTextWriter, WritesRowAfterRowBehindWhatTheStreamHeld)
{
    QByteArray bytes("\"old\"\r\n");
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
    TDRW_Text w(&buffer);
    w.SetFieldCount(1);
    w.GetField(0)->Name = QStringLiteral("A");
    QByteArray expected("\"old\"\r\n\"A\"\r\n");
    for (int i = 0; i < 100; ++i) {
        w.GetField(0)->Value = i;
        w.WriteRecord(true);
        expected += '"' + QByteArray::number(i) + "\"\r\n";
    }
    buffer.seek(0);
    w.WriteRecord(true);
    EXPECT_EQ(bytes, expected + "\"\"\r\n");
}

TEST(DelimitedTextReader, SplitsQuotedLines)
{
    TDRW_Text r;
    struct RCase
    {
        QByteArray Line;
        QList<QByteArray> Values;
    };
    const RCase cases[] = {
        {"", {}},
        {"\"a\",\"b\",", {"a", "b"}},
        {"\"\",x", {"", "x"}},
        {"a,,b", {"a", "", "b"}},
        {"\"x\"\"y\"", {"x\"y"}},
        {"\"1,2\",3", {"1,2", "3"}},
        {"\"a\r\nb\"", {"a\r\nb"}},
        {",", {""}},
    };
    for (const RCase& c : cases)
        EXPECT_EQ(r.SplitLine(c.Line), c.Values) << c.Line.constData();
}

TEST(DelimitedTextReader, ReadsWhatTheWriterWrote)
{
    const QList<QStringList> records = {{"K1", "quote \" comma , break\r\nend"}, {QStringLiteral("Ä"), ""}};
    QByteArray bytes = Write(records, {"Key", "Description"});
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TDRW_Text r(&buffer);
    ASSERT_TRUE(r.ReadRecord());
    EXPECT_EQ(r.GetField(0)->Name, QStringLiteral("Key"));
    EXPECT_EQ(r.GetField(1)->Name, QStringLiteral("Description"));
    EXPECT_EQ(r.GetField(0)->Value.toString(), records[0][0]);
    EXPECT_EQ(r.GetField(1)->Value.toString(), records[0][1]);
    ASSERT_TRUE(r.ReadRecord());
    EXPECT_EQ(r.GetField(0)->Value.toString(), records[1][0]);
    // The last value is empty: it is not added, so that field becomes unassigned.
    EXPECT_FALSE(r.GetField(1)->Value.isValid());
    EXPECT_FALSE(r.ReadRecord());
}

TEST(DelimitedTextReader, LineEndsAndExtraFields)
{
    QByteArray bytes("a,b,c\r\n1,2\r\n");
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TDRW_Text r(&buffer);
    r.FieldNamesOnFirstLine = false;
    ASSERT_TRUE(r.ReadRecord());
    ASSERT_EQ(r.FieldCount(), 3);
    EXPECT_EQ(r.GetField(2)->Name, QStringLiteral("2"));
    ASSERT_TRUE(r.ReadRecord());
    EXPECT_FALSE(r.GetField(2)->Value.isValid());
    EXPECT_EQ(r.GetField(5), nullptr);

    // LF alone is no line end, and a lone CR stays in the line.
    QByteArray lf("a\nb\rc\n");
    QBuffer lfBuffer(&lf);
    lfBuffer.open(QIODevice::ReadOnly);
    TDRW_Text r2(&lfBuffer);
    EXPECT_EQ(r2.ReadLine(), QByteArray("a\nb\rc\n"));
    EXPECT_EQ(r2.ReadLine(), QByteArray());
}

TEST(OutputFile, ReplacesOnlyWhenComplete)
{
    pwtest::TempDir dir;
    const QString path = dir.File(QStringLiteral("out.csv"));
    WriteFileReplacing(path, [](QIODevice& f) { f.write("old"); });
    EXPECT_THROW(WriteFileReplacing(path,
                                    [](QIODevice& f) {
                                        f.write("half");
                                        throw EPwError(QStringLiteral("disk full"));
                                    }),
                 EPwError);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("old"));
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files), QStringList({"out.csv"}));

    try {
        WriteFileReplacing(dir.File(QStringLiteral("missing/out.csv")), [](QIODevice&) {});
        FAIL() << "no error for a missing folder";
    } catch (const TPwException& e) {
        EXPECT_EQ(e.Code(), QStringLiteral("Error_CannotWriteFile"));
    }
}

// A file known to need more than its folder's free space is refused before anything is written; a free space
// that cannot be told, or a file of no known size, is written as before.
TEST(OutputFile, RefusesWhatTheFolderCannotHoldBeforeWriting)
{
    pwtest::TempDir dir;
    const QString path = dir.File(QStringLiteral("out.csv"));
    const struct
    {
        qint64 Free;
        qint64 Least;
        bool Refused;
    } cases[] = {{10, 11, true}, {0, 1, true}, {11, 11, false}, {-1, 1'000'000, false}, {0, 0, false}};
    for (const auto& c : cases) {
        SetFreeSpaceQuery([&c](const QString&) { return c.Free; });
        WriteFileReplacing(path, [](QIODevice& f) { f.write("old"); });
        bool written = false;
        try {
            WriteFileReplacing(
                path,
                [&written](QIODevice& f) {
                    written = true;
                    f.write("new");
                },
                c.Least);
            EXPECT_FALSE(c.Refused) << c.Free << " " << c.Least;
        } catch (const TPwException& e) {
            EXPECT_TRUE(c.Refused) << c.Free << " " << c.Least;
            EXPECT_EQ(e.Code(), QStringLiteral("Error_NotEnoughDiskSpace"));
        }
        EXPECT_EQ(written, !c.Refused);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray(c.Refused ? "old" : "new"));
        EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files | QDir::Hidden), QStringList({"out.csv"}));
    }
    SetFreeSpaceQuery({});
}
