/*
 * Tests the text, sorting, searching, inflation and threading helpers of CommonUtils. Most cases
 * are tables whose expected values pin down edge behaviour: empty delimiters, trailing separators,
 * 1-based positions with 0 for "not found", and the order of ties. Sort and search tests build
 * TItem vectors, turn them into TPointers with PointersTo and compare with CompareItems, then read
 * results back as tag strings or indices. The inflation tests check fixture files under
 * PW_TEST_DATA_DIR and streams compressed on the spot with zlib. The thread tests watch
 * RunInThread from the calling thread with semaphores and an event filter.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>
#include <QBuffer>
#include <QCoreApplication>
#include <QEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <zlib.h>

#include "data/CommonUtils.h"
#include "data/uPwException.h"

namespace {

// The folder is compiled in as PW_TEST_DATA_DIR. A file that fails to open is a non-fatal failure
// and yields an empty array, so the test goes on and reports mismatches.
QByteArray ReadFixture(const char* name)
{
    QFile f(QStringLiteral(PW_TEST_DATA_DIR "/utils/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// The buffer is sized by compressBound, the most zlib can produce, then shrunk to the length
// compress2 stores back in size; level 9 is the strongest compression.
QByteArray Compress(const QByteArray& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    QByteArray out(static_cast<qsizetype>(size), '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
                        static_cast<uLong>(data.size()), 9),
              Z_OK);
    out.resize(static_cast<qsizetype>(size));
    return out;
}

// Only EPwError is caught; any other exception propagates and fails the test. "<no error>" marks
// input that decompressed without throwing.
QString ErrorOf(const QByteArray& data)
{
    try {
        DecompressString(data);
    } catch (const EPwError& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

struct TItem
{
    int Key;
    char Tag;
};

// The key difference gives the order by its sign; the keys in these tests stay within a few
// hundred of zero.
qint32 CompareItems(const void* a, const void* b)
{
    return static_cast<const TItem*>(a)->Key - static_cast<const TItem*>(b)->Key;
}

// The pointers point into the vector's storage, so the vector must not grow while the list is in
// use.
TPointers PointersTo(std::vector<TItem>& items)
{
    TPointers list;
    for (TItem& item : items)
        list.push_back(&item);
    return list;
}

// Gives the sorted order as tag letters: "dbeac" means item d came first.
std::string Tags(const TPointers& list)
{
    std::string s;
    for (const void* p : list)
        s += static_cast<const TItem*>(p)->Tag;
    return s;
}

} // namespace

// The cases pin down the following: one trailing empty piece is dropped ("a,b," gives a, b, but
// "a,b,," keeps one empty piece), "," alone gives one empty piece, empty text gives no pieces, and
// an empty delimiter leaves the text whole. Delimiters match from the left without overlap, so
// "a:::b" split at "::" gives "a" and ":b".
TEST(CommonUtilsText, Split)
{
    struct Case
    {
        const char* Delimiter;
        const char* Text;
        QStringList Expected;
    };
    const Case cases[] = {
        {",", "a,,b", {"a", "", "b"}},
        {",", ",a", {"", "a"}},
        {",", "a,b,", {"a", "b"}},
        {",", "a,b,,", {"a", "b", ""}},
        {",", ",", {""}},
        {",", "", {}},
        {"", "a,b", {"a,b"}},
        {"::", "a::b:c::", {"a", "b:c"}},
        {"::", "a:::b", {"a", ":b"}},
        {",", "abc", {"abc"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Split(QString::fromUtf8(c.Delimiter), QString::fromUtf8(c.Text)), c.Expected)
            << c.Delimiter << " | " << c.Text;
}

// Statements end at a blank line made of two \r\n, \n or \r breaks. Every further pair of breaks
// adds an empty statement: four \r\n give one and six \n give two. The last piece keeps its
// trailing break ("CREATE B;\r\n").
TEST(CommonUtilsText, SplitStatementsAtBlankLines)
{
    struct Case
    {
        const char* Script;
        QStringList Expected;
    };
    const Case cases[] = {
        {"CREATE A;\r\n\r\nCREATE B;\r\n", {"CREATE A;", "CREATE B;\r\n"}},
        {"A\nline2;\n\nB;", {"A\nline2;", "B;"}},
        {"A;\r\n  x\r\n\r\nB;", {"A;\r\n  x", "B;"}},
        {"A;\r\rB;", {"A;", "B;"}},
        {"A;\r\n\r\n\r\n\r\nB;", {"A;", "", "B;"}},
        {"A;\n\n\n\n\n\nB;", {"A;", "", "", "B;"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitStatements(QString::fromUtf8(c.Script)), c.Expected) << c.Script;
}

// The text is always split into two parts, at the first delimiter. A missing delimiter gives the
// text and "", and an empty delimiter gives two empty strings.
TEST(CommonUtilsText, SplitOnce)
{
    struct Case
    {
        const char* Delimiter;
        const char* Text;
        const char* Before;
        const char* After;
    };
    const Case cases[] = {
        {"=", "a=b=c", "a", "b=c"}, {"=", "abc", "abc", ""}, {"=", "=x", "", "x"},
        {"=", "x=", "x", ""},       {"", "a=b", "", ""},     {"=", "", "", ""},
    };
    for (const Case& c : cases) {
        const QStringList parts = SplitOnce(QString::fromUtf8(c.Delimiter), QString::fromUtf8(c.Text));
        ASSERT_EQ(parts.size(), 2) << c.Text;
        EXPECT_EQ(parts[0], QString::fromUtf8(c.Before)) << c.Text;
        EXPECT_EQ(parts[1], QString::fromUtf8(c.After)) << c.Text;
    }
}

// A match needs the name followed by the separator at the start of an entry, so "A" does not match
// "AB=x". The first match wins, so "B" finds index 2 with value "2", not "B=3". "C=" has an empty
// value, which only its index 3 tells apart from a missing name.
TEST(CommonUtilsText, FindValueAndIndexOfPrefix)
{
    const QStringList list = {"A=1", "AB=x", "B=2", "C=", "B=3"};
    struct Case
    {
        const char* Name;
        qsizetype Index;
        const char* Value;
    };
    const Case cases[] = {
        {"B", 2, "2"}, {"A", 0, "1"}, {"AB", 1, "x"}, {"C", 3, ""}, {"D", -1, ""}, {"", -1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IndexOfPrefix(list, QString::fromUtf8(c.Name), "="), c.Index) << c.Name;
        EXPECT_EQ(FindValue(list, QString::fromUtf8(c.Name), "="), QString::fromUtf8(c.Value)) << c.Name;
    }
    EXPECT_EQ(FindValue({"Key: value"}, "Key", ": "), "value");
}

// Positions are 1-based and 0 means not found. In "abcb", offset 3 finds the b at 4, offsets 0 and
// -5 act like 1 and find 2, offset 4 starting on a b gives 4, and offset 5, past the end, gives 0.
// An empty or too long sub also gives 0.
TEST(CommonUtilsText, PosEx)
{
    struct Case
    {
        const char* Sub;
        const char* Text;
        qsizetype Offset;
        qsizetype Expected;
    };
    const Case cases[] = {
        {"b", "abcb", 3, 4}, {"b", "abcb", 0, 2},  {"b", "abcb", -5, 2},    {"b", "abcb", 1, 2},
        {"b", "abcb", 4, 4}, {"b", "abcb", 5, 0},  {"x", "abcb", 1, 0},     {"", "abcb", 1, 0},
        {"b", "", 1, 0},     {"cb", "abcb", 2, 3}, {"abcbx", "abcb", 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PosEx(QString::fromUtf8(c.Sub), QString::fromUtf8(c.Text), c.Offset), c.Expected)
            << c.Sub << " in " << c.Text << " from " << c.Offset;
    }
}

// Matches are replaced left to right without rescanning the replacement: "aaa" with a to aa
// becomes six a, "aaaa" with aa to a becomes "aa". An empty pattern leaves the text unchanged, and
// the quote case doubles every quote.
TEST(CommonUtilsText, ReplaceAll)
{
    struct Case
    {
        const char* Text;
        const char* Pattern;
        const char* Replacement;
        const char* Expected;
    };
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa"}, {"abcabc", "bc", "", "aa"}, {"abc", "", "x", "abc"},
        {"abc", "x", "y", "abc"},     {"", "a", "b", ""},         {"'it''s'", "'", "''", "''it''''s''"},
        {"aaaa", "aa", "a", "aa"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReplaceAll(QString::fromUtf8(c.Text), QString::fromUtf8(c.Pattern), QString::fromUtf8(c.Replacement)),
                  QString::fromUtf8(c.Expected))
            << c.Text;
    }
}

// The optional position is 1-based, so "ab" is found in "xab" from 2. An empty prefix always
// matches.
TEST(CommonUtilsText, StartsWithAndSkipping)
{
    EXPECT_TRUE(StartsWith("ab", "ab"));
    EXPECT_TRUE(StartsWith("ab", "abc"));
    EXPECT_FALSE(StartsWith("abc", "ab"));
    EXPECT_FALSE(StartsWith("ab", "xab"));
    EXPECT_TRUE(StartsWith("ab", "xab", 2));
    EXPECT_TRUE(StartsWith("", "x"));

    // SkipTo leaves pos on the delimiter's first character and SkipPast moves just after it. From
    // 1 in "a--b--", SkipTo gives 2, then SkipPast gives 4 and 7 (the length plus one), and 7
    // stays 7. A delimiter that is not found moves pos to the length plus one, so 4 for "abc".
    qsizetype pos = 1;
    SkipTo("--", "a--b--", pos);
    EXPECT_EQ(pos, 2);
    SkipPast("--", "a--b--", pos);
    EXPECT_EQ(pos, 4);
    SkipPast("--", "a--b--", pos);
    EXPECT_EQ(pos, 7);
    SkipPast("--", "a--b--", pos);
    EXPECT_EQ(pos, 7); // at the end: stays there
    pos = 1;
    SkipTo("z", "abc", pos);
    EXPECT_EQ(pos, 4);

    QStringList list;
    // The return value is the index the string was appended at.
    EXPECT_EQ(AddWideString(list, "x"), 0);
    EXPECT_EQ(AddWideString(list, "y"), 1);
    EXPECT_EQ(list, QStringList({"x", "y"}));
}

TEST(CommonUtilsSort, QuickSortKeepsItsOwnTieOrder)
{
    // Ties end up in the order of the middle-pivot Hoare partition, which later results show.
    struct Case
    {
        std::vector<TItem> Items;
        std::string Expected;
    };
    // In the first case the two 1s come out as d, b and the three 2s as e, a, c: no run keeps the
    // input order.
    std::vector<Case> cases = {
        {{{2, 'a'}, {1, 'b'}, {2, 'c'}, {1, 'd'}, {2, 'e'}}, "dbeac"},
        {{{3, 'a'}, {1, 'b'}, {3, 'c'}, {2, 'd'}, {1, 'e'}, {3, 'f'}, {2, 'g'}, {1, 'h'}}, "ebhgdacf"},
        {{{1, 'a'}}, "a"},
        {{}, ""},
        {{{2, 'a'}, {1, 'b'}}, "ba"},
    };
    for (Case& c : cases) {
        // PointersTo takes a non-const reference, so the cases are walked mutably and the pointers
        // point into each case's own Items.
        TPointers list = PointersTo(c.Items);
        QuickSort(list, CompareItems);
        EXPECT_EQ(Tags(list), c.Expected);
    }
}

TEST(CommonUtilsSort, QuickSortSortsLargerArrays)
{
    std::vector<TItem> items;
    // A fixed seed keeps the list the same on every run; keys from 0 to 49 over 2000 items give
    // long runs of ties. Only the count and the order of keys are checked.
    unsigned seed = 12345;
    for (int i = 0; i < 2000; ++i) {
        seed = seed * 1103515245u + 12345u;
        items.push_back({static_cast<int>((seed >> 16) % 50), 'x'});
    }
    TPointers list = PointersTo(items);
    QuickSort(list, CompareItems);
    ASSERT_EQ(list.size(), items.size());
    for (std::size_t i = 1; i < list.size(); ++i)
        ASSERT_LE(static_cast<const TItem*>(list[i - 1])->Key, static_cast<const TItem*>(list[i])->Key) << i;
}

TEST(CommonUtilsSearch, SmallSortedIds)
{
    // The list is sorted with a run of two 2s.
    std::vector<TItem> items = {{1, 'a'}, {2, 'b'}, {2, 'c'}, {3, 'd'}};
    const TPointers list = PointersTo(items);
    const TItem two{2, 0};
    const TItem four{4, 0};
    const TItem zero{0, 0};
    // For equal keys BinarySearch gives the first of the run (1, not 2). FindLastLess and
    // FindFirstGreater give the nearest index on each side, and -1 when there is none.
    EXPECT_EQ(BinarySearch(list, &two, CompareItems), 1);
    EXPECT_EQ(FindLastLess(list, &two, CompareItems), 0);
    EXPECT_EQ(FindFirstGreater(list, &two, CompareItems), 3);
    EXPECT_EQ(FindFirstGreater(list, &four, CompareItems), -1);
    EXPECT_EQ(FindLastLess(list, &zero, CompareItems), -1);
    // first and last start at 99, so a missing key must set them to -1 itself.
    qsizetype first = 99;
    qsizetype last = 99;
    EXPECT_TRUE(FindRange(list, &two, CompareItems, first, last));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 2);
    EXPECT_FALSE(FindRange(list, &four, CompareItems, first, last));
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);

    const TPointers empty;
    EXPECT_EQ(BinarySearch(empty, &two, CompareItems), -1);
    EXPECT_EQ(FindLastLess(empty, &two, CompareItems), -1);
    EXPECT_EQ(FindFirstGreater(empty, &two, CompareItems), -1);
    EXPECT_FALSE(FindRange(empty, &two, CompareItems, first, last));
}

TEST(CommonUtilsSearch, AgreesWithLinearScanOnRunsAndBoundaries)
{
    // Sizes around the linear-scan threshold and long runs of ties, every key from below to above the range.
    for (int size = 1; size <= 40; ++size) {
        for (int runLength : {1, 2, 3, 7}) {
            std::vector<TItem> items;
            // Keys 2*(i/runLength) are even numbers in runs of runLength; size 5 with run 2 gives
            // 0, 0, 2, 2, 4. The odd keys hit the gaps between runs, and -1 and maxKey fall
            // outside the list.
            for (int i = 0; i < size; ++i)
                items.push_back({2 * (i / runLength), 'x'});
            const TPointers list = PointersTo(items);
            const int maxKey = items.back().Key + 2;
            for (int k = -1; k <= maxKey; ++k) {
                const TItem key{k, 0};
                // The expected answers come from a straight scan of the same items.
                qsizetype lastLess = -1, firstGreater = -1, firstEqual = -1, lastEqual = -1;
                for (int i = 0; i < size; ++i) {
                    if (items[i].Key < k)
                        lastLess = i;
                    if (items[i].Key > k && firstGreater < 0)
                        firstGreater = i;
                    if (items[i].Key == k) {
                        if (firstEqual < 0)
                            firstEqual = i;
                        lastEqual = i;
                    }
                }
                SCOPED_TRACE(testing::Message() << "size " << size << " run " << runLength << " key " << k);
                EXPECT_EQ(FindLastLess(list, &key, CompareItems), lastLess);
                EXPECT_EQ(FindFirstGreater(list, &key, CompareItems), firstGreater);
                EXPECT_EQ(BinarySearch(list, &key, CompareItems), firstEqual);
                qsizetype first = 0, last = 0;
                EXPECT_EQ(FindRange(list, &key, CompareItems, first, last), firstEqual >= 0);
                EXPECT_EQ(first, firstEqual);
                EXPECT_EQ(last, lastEqual);
            }
        }
    }
}

TEST(CommonUtilsInflate, KnownStream)
{
    const QByteArray expected = ReadFixture("script.sql");
    // The fixture holds three statements separated by blank lines.
    EXPECT_EQ(DecompressString(ReadFixture("script.sql.z")), expected);
    EXPECT_EQ(SplitStatements(QString::fromUtf8(expected)).size(), 3);
}

TEST(CommonUtilsInflate, StreamFromCurrentPositionCountsBytes)
{
    // The six bytes of "HEADER" are skipped by seeking, so InflateStream has to start at the
    // device's current position. Its result counts the bytes written.
    QByteArray data = "HEADER" + ReadFixture("script.sql.z");
    QBuffer source(&data);
    source.open(QIODevice::ReadOnly);
    source.seek(6);
    QByteArray out;
    QBuffer dest(&out);
    dest.open(QIODevice::WriteOnly);
    const qint64 n = InflateStream(source, dest);
    EXPECT_EQ(out, ReadFixture("script.sql"));
    EXPECT_EQ(n, out.size());
}

TEST(CommonUtilsInflate, LargeStreamsInManyChunks)
{
    // Highly compressible data leaves much output pending after the last input; noise needs many input reads.
    QByteArray zeros(1 << 20, '\0');
    // Each byte is the top byte of the generator's state, which gives data that compresses poorly.
    QByteArray noise;
    unsigned seed = 7;
    for (int i = 0; i < 100000; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise.append(static_cast<char>(seed >> 24));
    }
    // The concatenation puts both kinds of data in a single stream.
    for (const QByteArray& plain : {zeros, noise, zeros + noise + zeros})
        EXPECT_EQ(DecompressString(Compress(plain)), plain);
}

TEST(CommonUtilsInflate, EmptyAndBrokenStreams)
{
    // Empty input is no error: DecompressString gives an empty array and InflateStream writes 0
    // bytes.
    EXPECT_EQ(DecompressString(QByteArray()), QByteArray());
    QByteArray empty;
    QBuffer source(&empty);
    source.open(QIODevice::ReadOnly);
    QByteArray out;
    QBuffer dest(&out);
    dest.open(QIODevice::WriteOnly);
    EXPECT_EQ(InflateStream(source, dest), 0);

    const QByteArray good = Compress(QByteArray(20000, 'q') + ReadFixture("script.sql"));
    // Cutting the stream in half, dropping only its last byte, input that is no zlib stream at
    // all, and one changed byte all raise the same "Compress Failed" message.
    EXPECT_EQ(ErrorOf(good.left(good.size() / 2)), "Compress Failed");
    EXPECT_EQ(ErrorOf(good.left(good.size() - 1)), "Compress Failed");
    EXPECT_EQ(ErrorOf("not a zlib stream"), "Compress Failed");
    QByteArray flipped = good;
    // XOR with 0x55 flips four bits of byte 10, which lies past the two-byte zlib header.
    flipped[10] = static_cast<char>(flipped[10] ^ 0x55);
    EXPECT_EQ(ErrorOf(flipped), "Compress Failed");
}

TEST(CommonUtilsInflate, TrailingBytesAfterTheStreamEndIt)
{
    const QByteArray plain = ReadFixture("script.sql");
    // Bytes after the end of the compressed stream are ignored, and the output is unchanged.
    EXPECT_EQ(DecompressString(Compress(plain) + "trailing bytes"), plain);
}

TEST(CommonUtilsThread, RunsTheProcedureWithItsData)
{
    struct TData
    {
        std::atomic<int> Value{0};
        QSemaphore Done;
    } data;
    // Both forms are covered, a procedure with a data pointer and a lambda. The semaphores wait at
    // most 10 s, so a procedure that never runs fails the test instead of hanging it. Two calls
    // must return different values.
    const quint64 first = RunInThread(
        [](void* p) {
            auto* d = static_cast<TData*>(p);
            d->Value = 42;
            d->Done.release();
        },
        &data);
    ASSERT_TRUE(data.Done.tryAcquire(1, 10000));
    EXPECT_EQ(data.Value, 42);
    const quint64 second = RunInThread([&data] { data.Done.release(); });
    ASSERT_TRUE(data.Done.tryAcquire(1, 10000));
    EXPECT_NE(first, second);
}

// Once the procedure has run, nothing of the thread waits for the event loop to be freed: a program that ends
// without coming back to its loop (a batch run, a test) leaks neither the thread's object nor what it held.
TEST(CommonUtilsThread, NothingOfTheThreadWaitsForTheEventLoop)
{
    // Counts DeferredDelete events aimed at QThread objects; returning false still lets each event
    // through.
    struct TDeletesSeen : QObject
    {
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::DeferredDelete && qobject_cast<QThread*>(watched))
                ++Threads;
            return false;
        }
        int Threads = 0;
    } seen;
    // Deferred deletes left over from earlier tests are delivered before the filter is installed,
    // so they are not counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::instance()->installEventFilter(&seen);
    auto held = std::make_shared<int>(1);
    const std::weak_ptr<int> watch = held;
    QSemaphore ran;
    // Once moved, only the lambda's capture holds the int, so the weak pointer expires only when
    // the procedure object itself is destroyed.
    RunInThread([held = std::move(held), &ran] { ran.release(*held); });
    ASSERT_TRUE(ran.tryAcquire(1, 10000));
    // Long enough for a thread object's end to reach this thread's queue (its deleteLater, say).
    QElapsedTimer waited;
    waited.start();
    // No event loop runs here, so posted events and deferred deletes are delivered by hand for
    // about 300 ms.
    while (waited.elapsed() < 300) {
        QThread::msleep(10);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QCoreApplication::instance()->removeEventFilter(&seen);
    EXPECT_EQ(seen.Threads, 0) << "a thread object waited for the event loop to delete it";
    EXPECT_TRUE(watch.expired());
}

// The lists are unsorted, so no particular result is expected; every index returned must stay in
// range.
TEST(CommonUtilsSearch, UnsortedArraysGiveNoFailure)
{
    unsigned seed = 99;
    for (int size = 0; size < 30; ++size) {
        std::vector<TItem> items;
        for (int i = 0; i < size; ++i) {
            seed = seed * 1103515245u + 12345u;
            items.push_back({static_cast<int>((seed >> 16) % 10), 'x'});
        }
        const TPointers list = PointersTo(items);
        for (int k = -1; k <= 10; ++k) {
            const TItem key{k, 0};
            const qsizetype n = size;
            EXPECT_GE(FindLastLess(list, &key, CompareItems), -1);
            EXPECT_LT(FindLastLess(list, &key, CompareItems), n);
            EXPECT_LT(FindFirstGreater(list, &key, CompareItems), n);
            EXPECT_LT(BinarySearch(list, &key, CompareItems), n);
            qsizetype first = 0, last = 0;
            FindRange(list, &key, CompareItems, first, last);
            EXPECT_LT(last, n);
        }
    }
}
