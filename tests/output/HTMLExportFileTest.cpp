/*
 * Tests the HTML report as a written file: its exact bytes on a small system, what a failed or
 * refused write leaves behind, the keying matrix's marks and the memory used for a large page. The
 * fixture opens a new in-memory project for each test and fixes the report date so pinned bytes
 * stay stable. MakeSystem and AddGrid fill the project. Helpers read this process's memory figures
 * from /proc and lower the file size limit, so a write can be made to fail part-way. Saved files
 * are compared against Execute and against each placeholder's Value after FillPlaceholders.
 */
#include <sys/resource.h>
#include <csignal>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uSystemType_GenericInline.h"
#include "output/uHTMLExport.h"
#include "tests/TestUtil.h"

namespace {

using pwtest::ReadAll;
using pwtest::WriteAll;

// VmHWM or VmRSS of this process in kB, 0 when /proc cannot tell.
qint64 StatusKB(const char* field)
{
    // Scans for the line starting with the field name; for "VmHWM:   5120 kB" the rest trims to
    // "5120 kB", splits on a space and yields 5120. Text that is not a number also gives 0 through
    // toLongLong.
    const QByteArray status = ReadAll(QStringLiteral("/proc/self/status"));
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').front().toLongLong();
    return 0;
}

// Lowers the peak resident set to the current one, so a later VmHWM is the peak of what follows.
bool ResetPeakMemory()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    // Writing "5" to clear_refs is the Linux request that resets the peak resident set; the result
    // is true only if the open, the one-byte write and the flush all succeed, and false lets the
    // caller skip.
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1 && f.flush();
}

// Files bigger than the limit fail to grow (EFBIG instead of the signal) while the object lives.
class TFileSizeLimit
{
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        // Keeps the previous limit and SIGXFSZ handler so the destructor can put both back.
        getrlimit(RLIMIT_FSIZE, &FOld);
        // With the signal ignored, a write crossing the limit no longer ends the process, so the
        // export sees the write fail and the test can check what is left.
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FOld;
        // Only the soft limit changes; the hard limit stays as it was, so the destructor can raise
        // the soft limit again.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit()
    {
        // The limit is restored before the handler, so no write can cross the lowered limit while
        // the signal has its old action again.
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

class HTMLExportFileTest : public pwtest::GlobalTest
{
protected:
    void SetUp() override
    {
        GlobalTest::SetUp();
        File()->NewFile(QStringLiteral(":memory:"));
        // A fixed report date keeps the pinned page bytes and the date row of the details table
        // the same on every run.
        Report.Today = QDate(2026, 3, 4);
    }
    void TearDown() override
    {
        // Each test starts from NewFile in SetUp and closes the file here, so keys added by one
        // test never reach the next.
        File()->CloseFile();
        GlobalTest::TearDown();
    }
    static TPwFile* File() { return Global->File(); }
    // Callers dereference the result at once, so each number passed is one inserted by MakeSystem
    // or by the test itself.
    static RKey* Key(const char* number) { return File()->FindKeyByNumber(QString::fromUtf8(number)); }
    static RLock* Lock(const char* number) { return File()->FindLockByNumber(QString::fromUtf8(number)); }

    // A small system with everything the page shows: every details row, notes with mixed line ends,
    // a master above change keys, locks with and without parts and descriptions, pinning, and texts
    // with markup characters, blanks and characters beyond ASCII (one outside the 16-bit range).
    void MakeSystem()
    {
        TPwFile* f = File();
        f->SetInfo(QStringLiteral("SystemNumber"), QStringLiteral("A-7"));
        // Markup characters and quotes in the name make the ProjectName fragment show each one
        // escaped.
        f->SetInfo(QStringLiteral("SystemName"), QStringLiteral("\u00c5lesund <R\u00e5dhus> & \"Co\""));
        f->SetInfo(QStringLiteral("CustomerName"), QStringLiteral("J\u00fcrgen O'Neil"));
        f->SetInfo(QStringLiteral("PhoneNumber"), QStringLiteral("+47 22  33"));
        f->SetInfo(QStringLiteral("BlankPartCode"), QStringLiteral("B-1"));
        f->SetInfo(QStringLiteral("BlankDescription"), QStringLiteral("Nickel <silver>"));
        f->SetInfo(QStringLiteral("SystemNotes"),
                   QStringLiteral("Line 1 \u00e9\r\nLine 2 <b>\n\nLine 3\rend \U0001F511 & more"));
        Global->SetInfo(QStringLiteral("CompanyName"), QStringLiteral("L\u00e5sesmed AS & S\u00f8n"));
        Global->SetInfo(QStringLiteral("Email"), QStringLiteral("post@example.no"));
        // A phone of blanks only is expected to show as an empty value in the details table.
        Global->SetInfo(QStringLiteral("Phone"), QStringLiteral("   "));

        f->InsertKeys(-1, {QStringLiteral("GM"), QStringLiteral("M1"), QStringLiteral("101"), QStringLiteral("102"),
                           QStringLiteral("103")});
        f->InsertLocks(-1, {QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103"), QStringLiteral("E1")});
        // Cuts have six digits to match the six pins set below; " Wing A " has edge blanks that
        // the pinned lists show trimmed, and key 102 has no description, which the alternate lists
        // show as "[102]".
        const struct
        {
            const char* Number;
            const char* Description;
            const char* Cuts;
        } keys[] = {
            {"GM", "Grand master \u00d7", "224466"},  {"M1", " Wing A ", "244466"},
            {"101", "Room 101 \u00f1", "244266"},     {"102", "", "244246"},
            {"103", "B\u00fcro & <Lager>", "424466"},
        };
        for (const auto& k : keys) {
            RKey* key = Key(k.Number);
            key->Description = QString::fromUtf8(k.Description);
            key->Cuts = QString::fromUtf8(k.Cuts);
            f->UpdateKey(*key);
        }
        const struct
        {
            const char* Number;
            const char* Description;
        } locks[] = {{"101", "Room 101"}, {"102", ""}, {"103", "Store 'B'"}, {"E1", "Entrance  door \U0001F6AA"}};
        for (const auto& l : locks) {
            RLock* lock = Lock(l.Number);
            lock->Description = QString::fromUtf8(l.Description);
            f->UpdateLock(*lock);
        }
        // GM opens every lock, M1 opens 101 and 102, each room key opens its own lock, and E1 is
        // opened by GM alone.
        const std::pair<const char*, const char*> links[] = {
            {"GM", "101"}, {"GM", "102"},  {"GM", "103"},  {"GM", "E1"},   {"M1", "101"},
            {"M1", "102"}, {"101", "101"}, {"102", "102"}, {"103", "103"},
        };
        for (const auto& [key, lock] : links)
            f->SetKeyLock(Key(key)->ID, Lock(lock)->ID, true);

        // Records are built with ID 0 and AddHardware returns the stored record whose ID goes onto
        // the lock; 101 and 103 get parts, 102 and E1 none, so the lock table shows both kinds.
        RHardware euro{0, QStringLiteral("P-1 <Euro>"), QStringLiteral("Cylinder \u00f8 30 & 30")};
        RHardware padlock{0, QStringLiteral("P-2"), QStringLiteral("Padlock")};
        RLock* l101 = Lock("101");
        l101->HardwareID = f->AddHardware(euro)->ID;
        f->UpdateLock(*l101);
        RLock* l103 = Lock("103");
        l103->HardwareID = f->AddHardware(padlock)->ID;
        f->UpdateLock(*l103);

        // Pins are set through the generic inline system type; with any other type the assertion
        // fails and MakeSystem returns early.
        auto* type = dynamic_cast<TSystemType_GenericInline*>(f->GetSystemType());
        ASSERT_NE(type, nullptr);
        type->SetNumberPins(6);
        ASSERT_TRUE(type->SetMasterKey(QStringLiteral("224466")));
        // Repinning comes last, so the pinning pinned in the LockTable fragment is produced after
        // the pin count and master key are set.
        type->RepinAllLocks();
    }

    // Another n keys and n locks, key i opening lock i.
    static void AddGrid(int n)
    {
        // G and GL numbers never clash with those of MakeSystem, so a grid can be added on top of
        // it; calls add up, so AddGrid(0) then AddGrid(60) leaves 60 extra pairs.
        QStringList keys, locks;
        for (int i = 0; i < n; ++i) {
            keys << QStringLiteral("G%1").arg(i);
            locks << QStringLiteral("GL%1").arg(i);
        }
        File()->InsertKeys(-1, keys);
        File()->InsertLocks(-1, locks);
        for (int i = 0; i < n; ++i)
            File()->SetKeyLock(File()->FindKeyByNumber(keys[i])->ID, File()->FindLockByNumber(locks[i])->ID, true);
    }

    QByteArray SavedPage(const QString& path)
    {
        // Returns the bytes as they are on disk, so the file writing itself is what gets compared.
        Report.SaveToFile(path);
        return ReadAll(path);
    }

    THTMLExport Report;
    pwtest::TempDir Dir;
};

} // namespace

// The page's bytes, pinned on a small system: any change in the way the page is put together, converted
// or written shows here. Fragments first (readable), then the whole file.
TEST_F(HTMLExportFileTest, BytesOfTheWholePageArePinned)
{
    MakeSystem();
    const struct
    {
        bool Codes;
        qsizetype Size;
        const char* Sha256;
    } cases[] = {
        {false, 10775, "2c25e5bb0185bc04c94f9f37ed34ab2a5835741eb0aea20eb1ffecc5f05e5043"},
        {true, 12696, "8660a4bb2521ffb8737e55f6b85535bf00806236e6570aca1c1c121d0247e4be"},
    };
    // Each case saves with or without codes; the file must equal the UTF-8 of Execute and match
    // the pinned size and SHA-256, so any changed byte fails here.
    for (const auto& c : cases) {
        Report.IncludeCodes = c.Codes;
        const QByteArray page = SavedPage(Dir.File(QStringLiteral("page.html")));
        EXPECT_EQ(page, Report.Execute().toUtf8()) << "codes " << c.Codes;
        EXPECT_EQ(page.size(), c.Size) << "codes " << c.Codes;
        EXPECT_EQ(QCryptographicHash::hash(page, QCryptographicHash::Sha256).toHex(), QByteArray(c.Sha256))
            << "codes " << c.Codes;
    }

    // Fragments are checked with codes on; FillPlaceholders fills the values that Value reads
    // back, and comparing UTF-8 bytes compares characters beyond ASCII exactly.
    Report.IncludeCodes = true;
    Report.FillPlaceholders();
    // In the pinned fragments, table texts turn blanks into &nbsp; and escape &, <, > and quotes
    // while keeping characters beyond ASCII as they are; part descriptions and notes keep plain
    // blanks.
    const std::pair<const char*, const char*> fragments[] = {
        {"ProjectName", "A-7-\u00c5lesund &lt;R\u00e5dhus&gt; &amp; &quot;Co&quot;"},
        {"DetailsTable",
         "<table class=\"InfoTable\"><tr><td colspan=\"2\"><b>gbSystemDetails.Caption</b></td></tr><tr><td "
         "class=\"DataName\">lblSystemNumber.Caption:</td><td class=\"DataValue\">A-7</td></tr><tr><td "
         "class=\"DataName\">lblSystemName.Caption:</td><td "
         "class=\"DataValue\">\u00c5lesund&nbsp;&lt;R\u00e5dhus&gt;&nbsp;&amp;&nbsp;&quot;Co&quot;</td></tr><tr><td "
         "class=\"DataName\">lblDate.Caption:</td><td class=\"DataValue\">2026-03-04</td></tr><tr><td "
         "colspan=\"2\"><b>gbCustomerInformation.Caption</b></td></tr><tr><td "
         "class=\"DataName\">lblCustomerName.Caption:</td><td "
         "class=\"DataValue\">J\u00fcrgen&nbsp;O&#39;Neil</td></tr><tr><td "
         "class=\"DataName\">lblEmail.Caption:</td><td class=\"DataValue\">&nbsp</td></tr><tr><td "
         "class=\"DataName\">lblPhoneNumber.Caption:</td><td "
         "class=\"DataValue\">+47&nbsp;22&nbsp;&nbsp;33</td></tr><tr><td "
         "colspan=\"2\"><b>gbLocksmithDetails.Caption</b></td></tr><tr><td "
         "class=\"DataName\">lblCompanyName.Caption:</td><td "
         "class=\"DataValue\">L\u00e5sesmed&nbsp;AS&nbsp;&amp;&nbsp;S\u00f8n</td></tr><tr><td "
         "class=\"DataName\">lblEmail.Caption:</td><td class=\"DataValue\">post@example.no</td></tr><tr><td "
         "class=\"DataName\">lblPhoneNumber.Caption:</td><td class=\"DataValue\">&nbsp</td></tr><tr><td "
         "colspan=\"2\"><b>TSystemType_GenericInline.LongName</b></td></tr><tr><td "
         "class=\"DataName\">Print.BlankPartNumber:</td><td "
         "class=\"DataValue\">B-1&nbsp;(Nickel&nbsp;&lt;silver&gt;)</td></tr><tr><td "
         "class=\"DataName\">Print.TopMasterKeyCode:</td><td class=\"DataValue\">224466</td></tr><tr><td "
         "class=\"DataName\">lblNumberPins.Caption:</td><td class=\"DataValue\">6</td></tr><tr><td "
         "class=\"DataName\">lblDeepestFirstCut.Caption:</td><td class=\"DataValue\">7</td></tr><tr><td "
         "class=\"DataName\">lblMinCutDif.Caption:</td><td class=\"DataValue\">2</td></tr><tr><td "
         "class=\"DataName\">lblMaxAdjDiff.Caption:</td><td class=\"DataValue\">7</td></tr><tr><td "
         "class=\"DataName\">lblMaxAlikeAdjCuts.Caption:</td><td class=\"DataValue\">2</td></tr><tr><td "
         "class=\"DataName\">lblCutSymbols.Caption:</td><td class=\"DataValue\">0123456789</td></tr><tr><td "
         "class=\"DataName\">lblCylinderOrder.Caption:</td><td "
         "class=\"DataValue\">FEDCBA</td></tr></table><b>Print.SystemNotes</b><div style=\"padding-left: 2pc\">Line 1 "
         "\u00e9<br/>Line 2 &lt;b&gt;<br/><br/>Line 3<br/>end \U0001f511 &amp; more</div>"},
        {"LockList", "<table cellspacing=\"0\" cellpadding=\"0\"><tr "
                     "valign=\"top\"><td>101</td><td>102</td><td>103</td><td>E1</td></tr></table>"},
        {"AltLockList", "<table cellspacing=\"0\" cellpadding=\"0\"><tr "
                        "valign=\"top\"><td>Room&nbsp;101</td><td>[102]</td><td>Store&nbsp;&#39;B&#39;</"
                        "td><td>Entrance&nbsp;&nbsp;door&nbsp;\U0001f6aa</td></tr></table>"},
        {"KeyList", "<table cellspacing=\"0\" cellpadding=\"0\"><tr><td class=\"even\">GM</td></tr><tr><td "
                    "class=\"odd\">M1</td></tr><tr><td class=\"even\">101</td></tr><tr><td "
                    "class=\"odd\">102</td></tr><tr><td class=\"even\">103</td></tr></table>"},
        {"AltKeyList",
         "<table cellspacing=\"0\" cellpadding=\"0\"><tr><td "
         "class=\"even\">Grand&nbsp;master&nbsp;\u00d7</td></tr><tr><td class=\"odd\">Wing&nbsp;A</td></tr><tr><td "
         "class=\"even\">Room&nbsp;101&nbsp;\u00f1</td></tr><tr><td class=\"odd\">[102]</td></tr><tr><td "
         "class=\"even\">B\u00fcro&nbsp;&amp;&nbsp;&lt;Lager&gt;</td></tr></table>"},
        {"Matrix", "<table cellspacing=\"0\" cellpadding=\"0\"><tr><td class=\"even\">\u00d7</td><td "
                   "class=\"even\">\u00d7</td><td class=\"even\">\u00d7</td><td class=\"even\">\u00d7</td></tr><tr><td "
                   "class=\"both\">\u00d7</td><td class=\"odd\">\u00d7</td><td class=\"both\">&nbsp;</td><td "
                   "class=\"odd\">&nbsp;</td></tr><tr><td class=\"even\">\u00d7</td><td class=\"even\">&nbsp;</td><td "
                   "class=\"even\">&nbsp;</td><td class=\"even\">&nbsp;</td></tr><tr><td class=\"both\">&nbsp;</td><td "
                   "class=\"odd\">\u00d7</td><td class=\"both\">&nbsp;</td><td class=\"odd\">&nbsp;</td></tr><tr><td "
                   "class=\"even\">&nbsp;</td><td class=\"even\">&nbsp;</td><td class=\"even\">\u00d7</td><td "
                   "class=\"even\">&nbsp;</td></tr></table>"},
        {"KeyTable",
         "<table cellspacing=\"0\"><tr "
         "class=\"TableHeader\"><td>colKeyNumber</td><td>colKeyDescription</td><td>colKeyCuts</td></tr><tr "
         "class=\"even\"><td>GM</td><td>Grand&nbsp;master&nbsp;\u00d7</td><td>224466</td></tr><tr "
         "class=\"odd\"><td>M1</td><td>Wing&nbsp;A</td><td>244466</td></tr><tr "
         "class=\"even\"><td>101</td><td>Room&nbsp;101&nbsp;\u00f1</td><td>244266</td></tr><tr "
         "class=\"odd\"><td>102</td><td>&nbsp</td><td>244246</td></tr><tr "
         "class=\"even\"><td>103</td><td>B\u00fcro&nbsp;&amp;&nbsp;&lt;Lager&gt;</td><td>424466</td></tr></table>"},
        {"LockTable",
         "<table cellspacing=\"0\"><tr "
         "class=\"TableHeader\"><td>colLockNumber</td><td>colLockDescription</td><td>colPinning</"
         "td><td>col_PartDescription</td></tr><tr class=\"even\"><td>101</td><td>Room&nbsp;101</td><td><table "
         "class=\"Pinning\" cellpadding=\"0\" cellspacing=\"0\"><tr "
         "class=\"MasterPins\"><td>.</td><td>2</td><td>.</td><td>2</td><td>.</td><td>.</td></tr><tr "
         "class=\"BottomPins\"><td>2</td><td>2</td><td>4</td><td>2</td><td>6</td><td>6</td></tr></table></td><td "
         "class=\"PartDescription\"><b>P-1 &lt;Euro&gt;</b><br/><i>Cylinder \u00f8 30 &amp; 30</i></td></tr><tr "
         "class=\"odd\"><td>102</td><td>&nbsp</td><td><table class=\"Pinning\" cellpadding=\"0\" cellspacing=\"0\"><tr "
         "class=\"MasterPins\"><td>.</td><td>2</td><td>.</td><td>2</td><td>2</td><td>.</td></tr><tr "
         "class=\"BottomPins\"><td>2</td><td>2</td><td>4</td><td>2</td><td>4</td><td>6</td></tr></table></td></tr><tr "
         "class=\"even\"><td>103</td><td>Store&nbsp;&#39;B&#39;</td><td><table class=\"Pinning\" cellpadding=\"0\" "
         "cellspacing=\"0\"><tr "
         "class=\"MasterPins\"><td>2</td><td>.</td><td>.</td><td>.</td><td>.</td><td>.</td></tr><tr "
         "class=\"BottomPins\"><td>2</td><td>2</td><td>4</td><td>4</td><td>6</td><td>6</td></tr></table></td><td "
         "class=\"PartDescription\"><b>P-2</b><br/><i>Padlock</i></td></tr><tr "
         "class=\"odd\"><td>E1</td><td>Entrance&nbsp;&nbsp;door&nbsp;\U0001f6aa</td><td><table class=\"Pinning\" "
         "cellpadding=\"0\" cellspacing=\"0\"><tr "
         "class=\"BottomPins\"><td>2</td><td>2</td><td>4</td><td>4</td><td>6</td><td>6</td></tr></table></td></tr></"
         "table>"},
    };
    for (const auto& [name, text] : fragments)
        EXPECT_EQ(Report.Value(QLatin1String(name)).toUtf8(), QByteArray(text)) << name;
}

// A write that fails part-way leaves the old report as it was and no temporary file beside it: whether the
// failing bytes are still in the file's own buffer when the writing ends (a small page) or the failure comes
// in the middle of a page written in many pieces.
TEST_F(HTMLExportFileTest, FailedWriteLeavesTheOldFileAlone)
{
    // The small case caps files at 4096 bytes, so the failing bytes may still be in the file's
    // buffer at the end; the big case adds 300 pairs over a 1 MiB cap and fails among many writes.
    MakeSystem();
    const struct
    {
        const char* Page;
        int GridSize;
        rlim_t Limit;
    } cases[] = {
        {"small", 0, 4096},
        {"big", 300, 1 << 20},
    };
    const QString path = Dir.File(QStringLiteral("report.html"));
    for (const auto& c : cases) {
        // AddGrid adds to the project, so the big case keeps MakeSystem's system plus the 300-pair
        // grid.
        AddGrid(c.GridSize);
        WriteAll(path, "old report");
        {
            // The limit lives only for this block, so the old limit and signal handler are back
            // before the file is inspected.
            const TFileSizeLimit limit(c.Limit);
            // The save must throw EPwError rather than leave a short file behind.
            EXPECT_THROW(Report.SaveToFile(path), EPwError) << c.Page;
        }
        EXPECT_EQ(ReadAll(path), QByteArray("old report")) << c.Page;
        // Hidden files are listed too, so a temporary file beside the target would show as an
        // extra entry.
        EXPECT_EQ(QDir(Dir.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("report.html")})
            << c.Page;
        // The same export without the limit replaces it whole.
        Report.SaveToFile(path);
        const QByteArray page = ReadAll(path);
        // The full page is larger than the cap, which shows the cap really cut the failed write
        // short.
        EXPECT_GT(page.size(), qsizetype(c.Limit)) << c.Page;
        EXPECT_TRUE(page.endsWith("</html>\n")) << c.Page;
    }
}

// The matrix marks exactly the pairs the project links, in display order, also after keys and locks were
// moved and a link was taken away; a key or lock without links gets a blank row or column.
TEST_F(HTMLExportFileTest, MatrixMarksTheLinksInDisplayOrder)
{
    TPwFile* f = File();
    // Five keys against seven locks; K3's only link is set and then removed, so K3's row and the
    // column of L5, linked by K3 alone, end up blank.
    f->InsertKeys(-1, {QStringLiteral("K1"), QStringLiteral("K2"), QStringLiteral("K3"), QStringLiteral("K4"),
                       QStringLiteral("K5")});
    f->InsertLocks(-1, {QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3"), QStringLiteral("L4"),
                        QStringLiteral("L5"), QStringLiteral("L6"), QStringLiteral("L7")});
    const std::pair<const char*, const char*> links[] = {
        {"K1", "L1"}, {"K1", "L7"}, {"K2", "L2"}, {"K2", "L3"}, {"K2", "L4"},
        {"K4", "L1"}, {"K4", "L2"}, {"K5", "L7"}, {"K5", "L6"}, {"K3", "L5"},
    };
    for (const auto& [key, lock] : links)
        f->SetKeyLock(Key(key)->ID, Lock(lock)->ID, true);
    f->SetKeyLock(Key("K3")->ID, Lock("L5")->ID, false);
    // The expected marks are computed from GetKeyByOrder, GetLockByOrder and HasKeyLock, so the
    // check holds whatever display order these moves produce.
    f->MoveKey(4, 0);
    f->MoveLock(0, 5);
    f->MoveLock(6, 2);

    Report.FillPlaceholders();
    const QString matrix = Report.Value(QStringLiteral("Matrix"));
    // Splitting on "<tr>" yields the table's opening before the first row plus one piece per key,
    // hence KeyCount + 1 and the dropped first piece.
    QStringList rows = matrix.split(QStringLiteral("<tr>"));
    ASSERT_EQ(rows.size(), f->KeyCount() + 1) << matrix.toStdString();
    rows.removeFirst();
    for (qsizetype r = 0; r < f->KeyCount(); ++r) {
        // Likewise the piece before the first "<td class=" is dropped, leaving one piece per lock.
        QStringList cells = rows[r].split(QStringLiteral("<td class="));
        cells.removeFirst();
        ASSERT_EQ(cells.size(), f->LockCount()) << rows[r].toStdString();
        for (qsizetype c = 0; c < f->LockCount(); ++c) {
            const bool linked = f->HasKeyLock(f->GetKeyByOrder(r)->ID, f->GetLockByOrder(c)->ID);
            // A linked cell must carry the multiplication sign and an unlinked one &nbsp;, never
            // both.
            EXPECT_EQ(cells[c].contains(QStringLiteral("\u00d7")), linked)
                << f->GetKeyByOrder(r)->Number.toStdString() << " x " << f->GetLockByOrder(c)->Number.toStdString();
            EXPECT_EQ(cells[c].contains(QStringLiteral("&nbsp;")), !linked);
        }
    }
}

// A page of 1,000 x 1,000 matrix cells (about 26 MB) is written without holding it: the peak resident set
// grows by far less than the page's size.
TEST_F(HTMLExportFileTest, PeakMemoryStaysFarBelowThePageSize)
{
    // 1,000 keys by 1,000 locks give a million matrix cells, with only the diagonal linked.
    AddGrid(1000);
    const QString path = Dir.File(QStringLiteral("big.html"));
    // Resetting VmHWM to the current resident set before the save makes the later VmHWM the peak
    // reached during it.
    if (!ResetPeakMemory())
        GTEST_SKIP() << "the peak resident set cannot be reset here (/proc/self/clear_refs)";
    const qint64 before = StatusKB("VmRSS:");
    Report.SaveToFile(path);
    const qint64 grown = StatusKB("VmHWM:") - before;
    const qint64 size = QFileInfo(path).size();
    ASSERT_GT(size, 25'000'000);
    // The bound is 16 * 1024 kB = 16,384 kB, below the more than 24,000 kB that a page over
    // 25,000,000 bytes takes, so holding the whole page would exceed it.
    EXPECT_LT(grown, 16 * 1024) << "peak grew by " << grown << " kB for a page of " << size << " bytes";
}

// A page that the folder cannot hold is refused before anything is written, and the old report stays; the
// size the check takes is never more than the page's, so a page that fits is always written.
TEST_F(HTMLExportFileTest, PageLargerThanTheFreeSpaceIsRefusedBeforeWriting)
{
    const QString path = Dir.File(QStringLiteral("report.html"));
    // The query reads free at each call, so the test changes it between saves; asked records the
    // folder the export queried.
    qint64 free = -1;
    QString asked;
    SetFreeSpaceQuery([&](const QString& folder) {
        asked = folder;
        return free;
    });
    MakeSystem();
    for (const int grid : {0, 60}) {
        AddGrid(grid);
        // With -1 reported the save is expected to go through, giving the real size of the page.
        free = -1;
        const qint64 size = SavedPage(path).size();
        // LeastSize must never exceed the real size, so a page that fits is not refused, yet must
        // exceed 20 bytes per matrix cell: with the 60-pair grid there are 65 keys and 64 locks,
        // so more than 65 * 64 * 20 = 83,200 bytes.
        EXPECT_LE(Report.LeastSize(), size) << grid;
        EXPECT_GT(Report.LeastSize(), qint64(File()->KeyCount()) * File()->LockCount() * 20) << grid;
        // The free space is asked for the folder of the target file, not the working folder.
        EXPECT_EQ(asked, QFileInfo(path).absolutePath()) << grid;

        WriteAll(path, "old report");
        // One byte less free space than LeastSize must be refused with Error_NotEnoughDiskSpace.
        free = Report.LeastSize() - 1;
        try {
            Report.SaveToFile(path);
            ADD_FAILURE() << "no error with a grid of " << grid;
        } catch (const TPwException& e) {
            EXPECT_EQ(e.Code(), QStringLiteral("Error_NotEnoughDiskSpace")) << grid;
        }
        // The refused save leaves the old content and no other file in the folder.
        EXPECT_EQ(ReadAll(path), QByteArray("old report")) << grid;
        EXPECT_EQ(QDir(Dir.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("report.html")});
        // Exactly the page's size of free space is enough to write it.
        free = size;
        EXPECT_EQ(SavedPage(path).size(), size) << grid;
    }
    // Clears the query so no later call reaches this lambda, whose captured locals end with the
    // test.
    SetFreeSpaceQuery({});
}
