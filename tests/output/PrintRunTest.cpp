/*
 * Exercises the whole print run by printing a project, a job or hand-built inputs to a PDF through
 * pwtest::PrintToPdf or the fixture's Print, then reading it back as page texts (ReadPdf) or as
 * positioned words (ReadPdfWords) and checking order, content and placement. The fixture aliased
 * as PrintRun supplies the project (File), a temporary directory (FDir), a loader for JSON orders
 * (Load) and Only, which builds a section choice from five flags. Tests change the project or
 * Global settings before printing, so the setup must come before each Print call. The helpers
 * Positions, PageWords, Margin, Sentence and RuleDarkness turn the read-back PDF into values the
 * assertions compare.
 */
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "keying/uSystemType_GenericInline.h"
#include "output/uImportJson.h"
#include "output/uPrintRun.h"
#include "tests/TestUtil.h"
#include "tests/output/PrintTestUtil.h"

namespace {

using pwtest::TPrintTest;
using PrintRun = TPrintTest;

// Positions of the texts in reading order; -1 for a missing one.
std::vector<qsizetype> Positions(const QString& text, const QStringList& parts)
{
    // Each part is searched from the start of the text with a case-sensitive indexOf, so a
    // repeated part counts at its first occurrence. For example, text "ab" with parts {"b", "a"}
    // gives {1, 0}, which the caller reads as out of order.
    std::vector<qsizetype> at;
    for (const QString& p : parts)
        at.push_back(text.indexOf(p));
    return at;
}

} // namespace

TEST_F(PrintRun, AllSectionsInTheirOrderWithTitleAndHeader)
{
    File()->SetInfo("SystemNumber", "S-12");
    // The "/" and "?" in the name are absent from both the expected title and the expected header.
    File()->SetInfo("SystemName", "Harbour/Main?");
    RPrintChoice all = Only(true, true, true, true, true);
    const pwtest::RPdfContent pdf = Print(all);
    ASSERT_TRUE(pdf.Exists);
    // The job title is "PWK-", the number, "-" and the name with the dropped characters removed.
    EXPECT_EQ(pdf.Title, "PWK-S-12-HarbourMain");
    const QStringList pages = pdf.PageTexts();
    // Stops the test before the page loop when fewer pages came out than the five chosen sections
    // should give.
    ASSERT_GE(pdf.Pages, 5);
    // Every page has the header, its section title and its page number.
    for (int p = 0; p < pdf.Pages; ++p) {
        EXPECT_TRUE(pages[p].contains("S-12 - HarbourMain")) << p;
        // Page numbers on paper are 1-based, while p counts from 0.
        EXPECT_TRUE(pages[p].contains(QStringLiteral("Page %1").arg(p + 1))) << p;
    }
    EXPECT_TRUE(pages[0].contains("General"));
    // Every heading must be found (index >= 0) and stand strictly after the one before it. A
    // missing or misplaced section then fails at its own index i.
    const auto order = Positions(pdf.Text, {"System Details", "Customer Information", "Locksmith Details",
                                            "System notes", "Deliver to reception", "Grand master", "Door one",
                                            "Hardware totals", "Keying matrix (1, 1)"});
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_GE(order[i], 0) << i;
        if (i > 0) {
            // Comparing neighbours is enough: a strict rise between each pair makes the whole list
            // ascending.
            EXPECT_LT(order[i - 1], order[i]) << i;
        }
    }
    EXPECT_TRUE(pdf.Text.contains("Harbour Docks"));
    EXPECT_TRUE(pdf.Text.contains("Ann Lee"));
}

namespace {

// Words of one page (1-based), in reading order.
QStringList PageWords(const pwtest::RPdfWords& words, int page)
{
    // Keeps the words in the order ReadPdfWords returns them, dropping those of other pages.
    QStringList out;
    for (const pwtest::RPdfWord& w : words.Words)
        if (w.Page == page)
            out << w.Text;
    return out;
}

// The left margin is where the header's first word starts; the page is symmetric.
double Margin(const pwtest::RPdfWords& words)
{
    // Gives 0 for a PDF without words. The long-text test asserts a margin above 0, so that case
    // fails instead of accepting any position. Right and bottom limits are taken as page width or
    // height minus this value.
    return words.Words.empty() ? 0 : words.Words.front().X0;
}

} // namespace

TEST_F(PrintRun, JobTitleAndHeaderFromNumberAndName)
{
    // Each case gives the typed number and name, the expected job title and the expected first
    // line of text.
    struct RCase
    {
        const char* Number;
        const char* Name;
        const char* Title;
        const char* Header;
    };
    // An empty number drops the " - " and the dash after "PWK". Both empty give "Unnamed System".
    // "*" and a double quote are removed, while ":" in a name is kept.
    const RCase cases[] = {
        {"S-12", "North", "PWK-S-12-North", "S-12 - North"},
        {"S-12", "", "PWK-S-12", "S-12"},
        {"", "North: Wing", "PWK-North: Wing", "North: Wing"},
        {"", "", "PWK-Unnamed System", "Unnamed System"},
        {"A*B", "C\"D", "PWK-AB-CD", "AB - CD"},
    };
    for (const RCase& c : cases) {
        File()->SetInfo("SystemNumber", c.Number);
        File()->SetInfo("SystemName", c.Name);
        // Only the title page is chosen, so one page is expected.
        const pwtest::RPdfContent pdf = Print(Only(true, false, false, false, false));
        EXPECT_EQ(pdf.Pages, 1) << c.Title;
        EXPECT_EQ(pdf.Title, c.Title);
        // The header is the first line of the extracted text.
        EXPECT_EQ(pdf.Text.split('\n').value(0).trimmed(), c.Header);
        // Calling PrintJobTitle directly must give the same title the PDF carries.
        EXPECT_EQ(PrintJobTitle(c.Number, c.Name), c.Title);
    }
}

TEST_F(PrintRun, RangesArePositionsBetweenTheTypedNumbers)
{
    // Keys in display order: GMK, MK1, K10, K3, k7.
    struct RCase
    {
        const char* First;
        const char* Last;
        QStringList Printed;
    };
    const QStringList all = {"GMK", "MK1", "K10", "K3", "k7"};
    // Ranges are inclusive and follow display position, whichever end is typed first. From "K3" to
    // "K10": K10 is at position 2 and K3 at 3, so positions 2..3 print K10 then K3. An unknown
    // first number starts at the beginning, and an unknown last number runs to the end.
    const RCase cases[] = {
        {"", "", all},
        {"K3", "K10", {"K10", "K3"}},
        {"K10", "K3", {"K10", "K3"}},
        {"MK1", "", {"MK1", "K10", "K3", "k7"}},
        {"nope", "K10", {"GMK", "MK1", "K10"}},
        {"K3", "nope", {"K3", "k7"}},
        {"k7", "k7", {"k7"}},
        {"K7", "", {"k7"}}, // no exact match: the lower-case number is found ignoring case
        {"gmk", "mk1", {"GMK", "MK1"}},
    };
    for (const RCase& c : cases) {
        RPrintChoice choice = Only(false, true, false, false, false);
        choice.FirstKey = c.First;
        choice.LastKey = c.Last;
        const QString name = FDir.File("range.pdf");
        // Only the keys section is printed, and all five keys are expected on page 1.
        ASSERT_TRUE(pwtest::PrintToPdf(name, RPrintInputs::FromProject(*File()), choice));
        const QStringList words = PageWords(pwtest::ReadPdfWords(name), 1);
        QStringList printed;
        // The printed list is built in the order of all, so the comparison checks which keys
        // appear, not the order on the page.
        for (const QString& n : all)
            if (words.contains(n))
                printed << n;
        EXPECT_EQ(printed, c.Printed) << c.First << ".." << c.Last;
    }
    const RPrintInputs inputs = RPrintInputs::FromProject(*File());
    // FindNumberIndex returns a 0-based position. "K7" still finds "k7" at 4, an empty number
    // gives -1, and "l2" finds L2 at 1.
    EXPECT_EQ(FindNumberIndex(inputs.Keys, "k7"), 4);
    EXPECT_EQ(FindNumberIndex(inputs.Keys, "K7"), 4);
    EXPECT_EQ(FindNumberIndex(inputs.Keys, ""), -1);
    EXPECT_EQ(FindNumberIndex(inputs.Locks, "l2"), 1);
}

TEST_F(PrintRun, EmptySectionsBeginNoDocumentAndWriteNoFile)
{
    RPrintInputs empty;
    for (const RPrintChoice& choice :
         {Only(false, true, true, false, false), Only(false, false, false, false, false)}) {
        const QString name = FDir.File("empty.pdf");
        // With no keys or locks, nothing is printed: the call fails and no file is created.
        EXPECT_FALSE(pwtest::PrintToPdf(name, empty, choice));
        EXPECT_FALSE(QFile::exists(name));
    }
    // Notes alone belong to the title page and print nothing either.
    RPrintChoice notes = Only(false, false, false, false, false);
    notes.SystemNotes = true;
    EXPECT_FALSE(pwtest::PrintToPdf(FDir.File("notes.pdf"), RPrintInputs::FromProject(*File()), notes));
    // The listing holds only the fixture's order.json, so none of the three failed prints left a
    // PDF or a temporary file.
    EXPECT_EQ(QDir(FDir.Path()).entryList(QDir::Files), QStringList({"order.json"}));

    // An empty project still prints the title page, the totals with 0 key blanks and one empty tile.
    const pwtest::RPdfContent pdf = Print(Only(true, true, true, true, true), empty);
    // Three pages: the title page, the totals and one matrix tile. The empty keys and locks
    // sections add none.
    EXPECT_EQ(pdf.Pages, 3);
    // " +" allows one or more spaces between "x" and the label.
    EXPECT_TRUE(pdf.PageTexts().value(1).contains(QRegularExpression("0 x +Key Blanks")));
    EXPECT_TRUE(pdf.PageTexts().value(2).contains("Keying matrix (1, 1)"));
}

TEST_F(PrintRun, KeyAndLockItemsShowDrawingsPartsAndOpeningKeys)
{
    const pwtest::RPdfContent pdf = Print(Only(false, true, true, false, false));
    // Keys section on page 1 and locks section on page 2. Indexing below relies on exactly these
    // two.
    ASSERT_EQ(pdf.Pages, 2);
    const QString keys = pdf.PageTexts()[0];
    const QString locks = pdf.PageTexts()[1];
    EXPECT_TRUE(keys.contains("Keys"));
    // The drawing writes each cut's symbol above the blade: the key's bitting.
    for (const auto& key : File()->Keys) {
        // split("") on "123" gives "", "1", "2", "3", "". Joining with spaces and trimming yields
        // "1 2 3", the symbols as spaced on the drawing.
        const QString cuts = key->Cuts.split("").join(" ").trimmed();
        EXPECT_TRUE(keys.contains(cuts)) << key->Number.toStdString() << " " << cuts.toStdString();
    }
    // Key items carry no part line.
    EXPECT_FALSE(keys.contains("Part:"));
    // Own part, the default part for a lock without one, and the keys that open each lock in display order.
    EXPECT_TRUE(locks.contains("Part: PAD-1 - Padlock"));
    // The two locks without a part of their own each show the default part.
    EXPECT_EQ(locks.count("Part: CYL-30 - Euro cylinder"), 2);
    EXPECT_TRUE(locks.contains("Keys: GMK, MK1, K10"));
    EXPECT_TRUE(locks.contains("Keys: GMK, k7"));
    // The drawing writes the lock's pin values below the stacks: its pinning.
    const RLock* l1 = File()->FindLockByNumber("L1");
    ASSERT_TRUE(l1);
    EXPECT_FALSE(l1->Pinning.isEmpty());
}

TEST_F(PrintRun, TotalsRowsInTheirOrderAndReleaseCountsNoDefaultPart)
{
    // Splits the page into non-blank lines, and simplified collapses runs of spaces. For example,
    // "5  x   Key Blanks" compares as "5 x Key Blanks".
    const auto rows = [](const QString& page) {
        QStringList out;
        for (const QString& line : page.split('\n'))
            if (!line.trimmed().isEmpty())
                out << line.simplified();
        return out;
    };
    const QStringList project = rows(Print(Only(false, false, false, true, false)).PageTexts().value(0));
    // The expected rows after the blanks: the parts, the "Bottom Pins" heading, then a pin row,
    // with "Master Pins" further down.
    const qsizetype blanks = project.indexOf("5 x Key Blanks");
    ASSERT_GE(blanks, 0) << project.join("|").toStdString();
    EXPECT_EQ(project.value(blanks + 1), "2 x CYL-30 - Euro cylinder");
    EXPECT_EQ(project.value(blanks + 2), "1 x PAD-1 - Padlock");
    EXPECT_EQ(project.value(blanks + 3), "Bottom Pins");
    // A pin row is a count, " x pin " and a single digit.
    EXPECT_TRUE(project.value(blanks + 4).contains(QRegularExpression("^\\d+ x pin \\d$")));
    EXPECT_GT(project.indexOf("Master Pins"), blanks + 4);
    EXPECT_FALSE(project.contains("Lock Cylinders"));

    // In a release, the parts collapse into one "Lock Cylinders" row and the first line ends with
    // the release date.
    RPrintInputs release = RPrintInputs::FromProject(*File());
    release.IsRelease = true;
    release.ReleaseNumber = "3";
    release.ReleaseDate = "2026-12-01";
    const pwtest::RPdfContent pdf = Print(Only(false, false, false, true, false), release);
    const QStringList released = rows(pdf.PageTexts().value(0));
    EXPECT_TRUE(released.contains("2 x Lock Cylinders")) << released.join("|").toStdString();
    EXPECT_FALSE(released.contains("2 x CYL-30 - Euro cylinder"));
    EXPECT_TRUE(released.value(0).endsWith("2026-12-01")) << released.value(0).toStdString();
}

TEST_F(PrintRun, MatrixMarksLinksAndSwapsAxes)
{
    // Marks in the row of a label: the "X" words at the label's height.
    const auto marks = [](const pwtest::RPdfWords& words, const QString& label) {
        for (const pwtest::RPdfWord& l : words.Words)
            if (l.Text == label && l.Y1 - l.Y0 < 20) {
                int n = 0;
                for (const pwtest::RPdfWord& w : words.Words)
                    if (w.Text == "X" && std::abs((w.Y0 + w.Y1) / 2 - (l.Y0 + l.Y1) / 2) < 2)
                        ++n;
                return n;
            }
        return -1;
    };
    const QString name = FDir.File("matrix.pdf");
    ASSERT_TRUE(pwtest::PrintToPdf(name, RPrintInputs::FromProject(*File()), Only(false, false, false, false, true)));
    EXPECT_TRUE(pwtest::ReadPdf(name).Text.contains("Keying matrix (1, 1)"));
    pwtest::RPdfWords words = pwtest::ReadPdfWords(name);
    const struct
    {
        const char* Row;
        int Marks;
    } byKey[] = {{"GMK", 3}, {"MK1", 2}, {"K10", 1}, {"K3", 1}, {"k7", 1}};
    for (const auto& r : byKey)
        EXPECT_EQ(marks(words, r.Row), r.Marks) << r.Row;

    // After the axes are swapped, rows are locks and each count is the number of keys opening that
    // lock.
    Global->SetInfo("SwapKeysAndLocks", "yes");
    ASSERT_TRUE(pwtest::PrintToPdf(name, RPrintInputs::FromProject(*File()), Only(false, false, false, false, true)));
    words = pwtest::ReadPdfWords(name);
    const struct
    {
        const char* Row;
        int Marks;
    } byLock[] = {{"L1", 3}, {"L2", 3}, {"L3", 2}};
    for (const auto& r : byLock)
        EXPECT_EQ(marks(words, r.Row), r.Marks) << r.Row;
}

TEST_F(PrintRun, WideMatrixTilesStayInsideTheMarginsAndCountColumnTilesFirst)
{
    QString locks;
    QString links;
    // Builds 150 locks, D1 to D150, each opened by GMK. With K1's link to D1 that makes 151 links
    // and so 151 marks.
    for (int i = 1; i <= 150; ++i) {
        locks += QStringLiteral("%1{\"Number\": \"D%2\"}").arg(i > 1 ? "," : "").arg(i);
        links += QStringLiteral(",{\"KeyNumber\": \"GMK\", \"LockNumber\": \"D%1\"}").arg(i);
    }
    // %1 fills the lock list, and %2 appends the GMK links after K1's link, each already starting
    // with a comma.
    Load(QStringLiteral(R"({"PresetId": "-1001", "Keys": [{"Number": "GMK", "Description": "Top"}, {"Number": "K1"}],
                        "Locks": [%1], "Links": [{"KeyNumber": "K1", "LockNumber": "D1"}%2]})")
             .arg(locks, links)
             .toUtf8()
             .constData());
    const QString name = FDir.File("wide.pdf");
    ASSERT_TRUE(pwtest::PrintToPdf(name, RPrintInputs::FromProject(*File()), Only(true, false, false, false, true)));
    const pwtest::RPdfWords words = pwtest::ReadPdfWords(name);
    const pwtest::RPdfContent pdf = pwtest::ReadPdf(name);
    // The title page plus at least three column tiles.
    ASSERT_GE(pdf.Pages, 4);
    const QStringList pages = pdf.PageTexts();
    // After the title page every tile starts a page; titles count the column tile first.
    for (int p = 1; p < pdf.Pages; ++p)
        EXPECT_TRUE(pages[p].contains(QStringLiteral("Keying matrix (%1, 1)").arg(p))) << p;
    // The right limit mirrors the left margin; 0.5 allows for rounding in the word boxes.
    const double right = words.PageWidth - Margin(words);
    int marks = 0;
    for (const pwtest::RPdfWord& w : words.Words) {
        if (w.Text == "X") {
            ++marks;
            EXPECT_LE(w.X1, right + 0.5) << "page " << w.Page;
        }
        // Row labels only on the first column tile.
        if (w.Text == "GMK" || w.Text == "K1") {
            // Page 2, 1-based, is the first tile after the title page.
            EXPECT_EQ(w.Page, 2);
        }
    }
    EXPECT_EQ(marks, 151);
}

TEST_F(PrintRun, JobPrintShowsStampingsCountsQuantitiesAndDetails)
{
    auto job = std::make_shared<RPrintJob>();
    job->Title = "Spring works";
    job->ContactName = "Bo Quay";
    job->TheirReference = "PO-77";
    job->Address = "1 Dock Road\nPort Town";
    job->Notes = "Ring ahead";
    for (const char* number : {"MK1", "K3"}) {
        RJobKey k = CopyKeyToJobKey(*File()->FindKeyByNumber(number));
        // MK1 is ordered 3 times and K3 twice, giving the 5 blanks expected in the totals.
        k.Quantity = QString(number) == "MK1" ? 3 : 2;
        job->Keys.push_back(k);
    }
    RJobLock l = CopyLockToJobLock(*File()->FindLockByNumber("L1"));
    l.Quantity = 4;
    job->Locks.push_back(l);
    const qint64 mk1 = File()->FindKeyByNumber("MK1")->ID;
    // Called per key ID. MK1 gets three numbered stampings and every other key gets an empty list.
    job->KeyStampings = [mk1](qint64 id) {
        AIDCaption s;
        if (id == mk1)
            for (int i = 1; i <= 3; ++i)
                s.push_back({i, QStringLiteral("MK1-%1").arg(i)});
        return s;
    };
    // Title, keys, locks and totals from the job alone, one page each.
    const pwtest::RPdfContent pdf = Print(Only(true, true, true, true, false), RPrintInputs::FromJob(job));
    ASSERT_EQ(pdf.Pages, 4);
    const QStringList pages = pdf.PageTexts();
    for (const char* text :
         {"Job", "Spring works", "Bo Quay", "PO-77", "1 Dock Road", "Port Town", "Job notes", "Ring ahead"})
        EXPECT_TRUE(pages[0].contains(text)) << text;
    // Matches "3x" or "3 x" as a separate word.
    EXPECT_TRUE(pages[1].contains(QRegularExpression("\\b3 ?x\\b")));
    for (const char* s : {"MK1-1", "MK1-2", "MK1-3"})
        EXPECT_TRUE(pages[1].contains(s)) << s;
    // GMK is not in the job, so it must not be printed.
    EXPECT_FALSE(pages[1].contains("GMK"));
    // A job lock without a part of its own shows none; the totals count the job's quantities.
    EXPECT_FALSE(pages[2].contains("Part:"));
    // 5 = 3 + 2 key quantities; 4 is L1's job quantity.
    EXPECT_TRUE(pages[3].contains(QRegularExpression("5 x +Key Blanks")));
    EXPECT_TRUE(pages[3].contains(QRegularExpression("4 x +Lock Cylinders")));
}

TEST_F(PrintRun, StampingsWiderThanTheItemOrTallerThanAPageStayInsideTheMargins)
{
    const qint64 gmk = File()->FindKeyByNumber("GMK")->ID;
    const qint64 mk1 = File()->FindKeyByNumber("MK1")->ID;
    auto job = std::make_shared<RPrintJob>();
    for (const char* number : {"GMK", "MK1"})
        job->Keys.push_back(CopyKeyToJobKey(*File()->FindKeyByNumber(number)));
    // GMK gets 2000 stampings, more than a page holds. MK1 gets six stampings of 46 characters,
    // wider than the item.
    job->KeyStampings = [=](qint64 id) {
        AIDCaption s;
        if (id == gmk)
            for (int i = 1; i <= 2000; ++i)
                s.push_back({i, QStringLiteral("G-%1").arg(i)});
        if (id == mk1)
            for (int i = 1; i <= 6; ++i)
                s.push_back({i, QString(45, QChar('W')) + QString::number(i)});
        return s;
    };
    const QString name = FDir.File("tall.pdf");
    ASSERT_TRUE(pwtest::PrintToPdf(name, RPrintInputs::FromJob(job), Only(false, true, false, false, false)));
    const pwtest::RPdfWords words = pwtest::ReadPdfWords(name);
    const pwtest::RPdfContent pdf = pwtest::ReadPdf(name);
    EXPECT_GE(pdf.Pages, 3);
    // The bottom limit mirrors the left margin, since the page is taken as symmetric.
    const double bottom = words.PageHeight - Margin(words);
    QSet<QString> seen;
    for (const pwtest::RPdfWord& w : words.Words) {
        // toInt gives 0 for words such as "G-12", so only bare positive numbers and "Page" words
        // are skipped.
        if (w.Text.startsWith("Page") || w.Text.toInt() > 0)
            continue; // the footer stands below the bottom margin
        EXPECT_LE(w.Y1, bottom + 0.5) << w.Text.toStdString() << " on page " << w.Page;
        seen.insert(w.Text);
    }
    // Every stamping must appear whole as one word somewhere in the PDF.
    for (int i = 1; i <= 2000; ++i)
        EXPECT_TRUE(seen.contains(QStringLiteral("G-%1").arg(i))) << i;
    for (int i = 1; i <= 6; ++i)
        EXPECT_TRUE(seen.contains(QString(45, QChar('W')) + QString::number(i))) << i;
    // The item continues on the next page instead of leaving one empty.
    EXPECT_TRUE(pdf.PageTexts().value(0).contains("GMK"));
}

TEST_F(PrintRun, TopMasterKeyIsShownInDisplayOrder)
{
    // The test needs the fixture's system type to be the generic inline type, which holds
    // MasterKey and the reverse setting.
    auto* type = dynamic_cast<TSystemType_GenericInline*>(File()->GetSystemType());
    ASSERT_TRUE(type);
    // The stored key is kept unchanged; the expected text applies the current reverse setting to
    // it.
    const QString stored = type->MasterKey;
    ASSERT_FALSE(stored.isEmpty());
    for (bool reverse : {false, true}) {
        type->SetReverseBitting(reverse);
        const QString page = Print(Only(true, false, false, false, false)).PageTexts().value(0);
        // The key must follow the label after one or more spaces and end at a word boundary.
        EXPECT_TRUE(page.contains(QRegularExpression("Top master key +" + type->ApplyReverseBitting(stored) + "\\b")))
            << reverse << page.toStdString();
    }
}

TEST_F(PrintRun, PdfReplacesTheTargetWholeAndLeavesNoTemporaryFile)
{
    const QString name = FDir.File("kept.pdf");
    {
        QFile old(name);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // The old content is three bytes, which ReadPdf would not take as a PDF.
        old.write("old");
    }
    // Owner read/write plus group read, a mask the replacement must keep.
    ASSERT_TRUE(QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    // Shared through a group (any group as root; else one of the process's own, when it has another).
    struct stat before = {};
    ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &before), 0);
    gid_t group = before.st_gid;
    // As root, the owner and group are set to other fixed ids. Otherwise each supplementary group
    // other than the current one is tried, and the last one chown accepts is kept.
    if (::geteuid() == 0) {
        group = 4242;
        ASSERT_EQ(::chown(QFile::encodeName(name).constData(), uid_t(4243), group), 0);
    } else {
        gid_t groups[64];
        const int n = ::getgroups(64, groups);
        for (int i = 0; i < n; ++i)
            if (groups[i] != before.st_gid && ::chown(QFile::encodeName(name).constData(), uid_t(-1), groups[i]) == 0)
                group = groups[i];
    }
    // Stat again so before holds the owner and group as changed above.
    ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &before), 0);
    const QFileDevice::Permissions rights = QFile::permissions(name);
    ASSERT_TRUE(pwtest::PrintToPdf(name, RPrintInputs::FromProject(*File()), Only(true, false, false, false, false)));
    EXPECT_EQ(pwtest::ReadPdf(name).Pages, 1);
    EXPECT_EQ(QFile::permissions(name), rights);
    struct stat after = {};
    ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &after), 0);
    EXPECT_EQ(after.st_gid, group);
    EXPECT_EQ(after.st_uid, before.st_uid);
    // A new inode shows the file was replaced as a whole rather than rewritten in place.
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not written over";
    // QDir::Hidden also lists dot files, so a leftover temporary file would show up here.
    EXPECT_EQ(QDir(FDir.Path()).entryList(QDir::Files | QDir::Hidden), QStringList({"kept.pdf", "order.json"}));

    // Nothing printed: the old file stays as it was.
    EXPECT_FALSE(pwtest::PrintToPdf(name, RPrintInputs(), Only(false, true, true, false, false)));
    EXPECT_EQ(pwtest::ReadPdf(name).Pages, 1);
    EXPECT_EQ(QDir(FDir.Path()).entryList(QDir::Files | QDir::Hidden), QStringList({"kept.pdf", "order.json"}));
}

TEST_F(PrintRun, KeysOfALockNameEveryKeyInDisplayOrder)
{
    QString keys;
    QString links;
    QStringList numbers;
    for (int i = 1; i <= 30; ++i) {
        // A width of 4 with a '0' fill gives "KEY-0001" to "KEY-0030", which also sort in display
        // order.
        numbers << QStringLiteral("KEY-%1").arg(i, 4, 10, QChar('0'));
        keys += QStringLiteral("%1{\"Number\": \"%2\"}").arg(i > 1 ? "," : "", numbers.back());
        links += QStringLiteral("%1{\"KeyNumber\": \"%2\", \"LockNumber\": \"L1\"}").arg(i > 1 ? "," : "", numbers.back());
    }
    // A 90-character number opens L2 alone, so its text is that single number.
    const QString longNumber(90, QChar('N'));
    Load(QStringLiteral(R"({"PresetId": "-1001", "Keys": [%1, {"Number": "%3"}],
                        "Locks": [{"Number": "L1"}, {"Number": "L2"}],
                        "Links": [%2, {"KeyNumber": "%3", "LockNumber": "L2"}]})")
             .arg(keys, links, longNumber)
             .toUtf8()
             .constData());
    // The workshop sheet names every key of a lock, however many: the print wraps them within the page.
    EXPECT_EQ(KeysOfLockText(*File(), File()->FindLockByNumber("L1")->ID), numbers.join(", "));
    EXPECT_EQ(KeysOfLockText(*File(), File()->FindLockByNumber("L2")->ID), longNumber);
    // An ID matching no lock gives an empty string.
    EXPECT_EQ(KeysOfLockText(*File(), 999999), QString());
}

namespace {

// What one long-text case prints and which texts must be whole on paper.
struct RLongTextCase
{
    const char* Name;
    // Runs after the loop has loaded the standard order, and fills the inputs it is given.
    std::function<void(TPwFile&, RPrintInputs&)> Prepare;
    RPrintChoice Choice;
    QStringList Words; // each printed as a word of its own (a trailing comma aside)
    QString Text;      // printed whole, in order, however it is broken into lines
};

// Numbers the words from 1 and joins them with single spaces. Sentence("note", 3) gives "note1
// note2 note3".
QString Sentence(const QString& word, int count)
{
    QStringList words;
    for (int i = 1; i <= count; ++i)
        words << word + QString::number(i);
    return words.join(' ');
}

} // namespace

// Long texts wrap within the page on the print and its PDF: no word crosses the right edge or starts left of the
// left margin, and nothing is lost.
TEST_F(PrintRun, LongTextsWrapWithinThePage)
{
    // An office whose main entrance every key opens.
    QStringList office;
    // 4 floors × 30 rooms = 120 key numbers, "M1.1" to "M4.30".
    for (int floor = 1; floor <= 4; ++floor)
        for (int room = 1; room <= 30; ++room)
            office << QStringLiteral("M%1.%2").arg(floor).arg(room);
    QStringList many;
    for (int i = 1; i <= 2500; ++i)
        many << QStringLiteral("E%1").arg(i);
    // Builds a Prepare that inserts the keys and a lock MAIN linked to each of them, gives MAIN a
    // pinning, and limits the inputs to that lock.
    const auto lockOpenedBy = [](const QStringList& numbers) {
        return [numbers](TPwFile& file, RPrintInputs& inputs) {
            file.InsertKeys(-1, numbers);
            RLock* lock = file.InsertLocks(-1, {QStringLiteral("MAIN")});
            std::vector<std::pair<qint64, qint64>> links;
            for (const QString& n : numbers)
                links.emplace_back(file.FindKeyByNumber(n)->ID, lock->ID);
            file.SetKeyLocks(links);
            lock->Pinning = QStringLiteral("1/2/3/4/5");
            inputs = RPrintInputs::FromProject(file);
            inputs.Locks = {*file.FindLockByNumber(QStringLiteral("MAIN"))};
        };
    };
    // A clinic on MCH Condor, whose lock drawings are wider than the picture column: a door of each nurse and
    // the main entrance that every key opens.
    QString clinic = QStringLiteral(R"({"PresetId": "-1005", "Keys": [{"Number": "GMK"})");
    QString clinicLinks;
    QStringList nurses;
    // Each of the 40 nurse keys opens MAIN and its own door, and GMK opens every door.
    for (int i = 1; i <= 40; ++i) {
        nurses << QStringLiteral("M1.%1").arg(i);
        clinic += QStringLiteral(R"(, {"Number": "%1"})").arg(nurses.back());
        clinicLinks += QStringLiteral(R"(, {"KeyNumber": "%1", "LockNumber": "MAIN"}, {"KeyNumber": "%1", "LockNumber": "D%2"},
                                         {"KeyNumber": "GMK", "LockNumber": "D%2"})")
                           .arg(nurses.back())
                           .arg(i);
    }
    clinic += QStringLiteral(R"(], "Locks": [{"Number": "MAIN", "Description": "Main entrance"})");
    for (int i = 1; i <= 40; ++i)
        clinic += QStringLiteral(R"(, {"Number": "D%1"})").arg(i);
    clinic += QStringLiteral(R"(], "Links": [{"KeyNumber": "GMK", "LockNumber": "MAIN"})") + clinicLinks +
              QStringLiteral("]}");
    // Kept as bytes so the case's Prepare can load it later.
    const QByteArray clinicOrder = clinic.toUtf8();
    // GMK also opens MAIN, so it is among the key numbers that must be printed whole.
    nurses.prepend(QStringLiteral("GMK"));
    const QString longWord = QString(150, QChar('W'));
    const QString words = Sentence(QStringLiteral("entrance"), 60);
    const RLongTextCase cases[] = {
        {"a lock opened by every key of an office", lockOpenedBy(office), Only(false, false, true, false, false), office,
         QString()},
        {"the main entrance of an MCH Condor clinic",
         [&](TPwFile& file, RPrintInputs& inputs) {
             Load(clinicOrder.constData());
             ASSERT_TRUE(file.GetSystemType()->AllKeysCoded());
             inputs = RPrintInputs::FromProject(file);
             inputs.Locks = {*file.FindLockByNumber(QStringLiteral("MAIN"))};
         },
         Only(false, false, true, false, false), nurses, QStringLiteral("Main entrance")},
        {"a lock opened by more keys than a page holds", lockOpenedBy(many), Only(false, false, true, false, false), many,
         QString()},
        {"a key's long description and a word wider than its column",
         [&](TPwFile& file, RPrintInputs& inputs) {
             // K10's description is 60 words followed by a 150-character word, and K3's number
             // becomes 40 threes.
             file.FindKeyByNumber("K10")->Description = words + QStringLiteral(" ") + longWord;
             file.FindKeyByNumber("K3")->Number = QString(40, QChar('3'));
             inputs = RPrintInputs::FromProject(file);
         },
         Only(false, true, false, false, false), {}, words + longWord + QString(40, QChar('3'))},
        {"the title page's values and header",
         [&](TPwFile& file, RPrintInputs& inputs) {
             file.SetInfo("SystemName", Sentence(QStringLiteral("Harbour"), 25));
             file.SetInfo("CustomerName", Sentence(QStringLiteral("Customer"), 25));
             file.SetInfo("BlankDescription", longWord);
             Global->SetInfo("CompanyName", Sentence(QStringLiteral("Company"), 25));
             inputs = RPrintInputs::FromProject(file);
         },
         Only(true, false, false, false, false), {},
         Sentence(QStringLiteral("Customer"), 25)},
        {"a part with a long description in the totals",
         [&](TPwFile& file, RPrintInputs& inputs) {
             RHardware part;
             part.PartNumber = QStringLiteral("LONG-1");
             part.PartDescription = Sentence(QStringLiteral("cylinder"), 40);
             file.SetDefaultHardwareId(file.AddHardware(part)->ID);
             for (const auto& lock : file.Locks)
                 lock->HardwareID = 0;
             inputs = RPrintInputs::FromProject(file);
         },
         Only(false, false, false, true, false), {}, QStringLiteral("LONG-1-") + Sentence(QStringLiteral("cylinder"), 40)},
        {"release notes",
         [&](TPwFile& file, RPrintInputs& inputs) {
             inputs = RPrintInputs::FromProject(file);
             inputs.IsRelease = true;
             inputs.ReleaseNumber = "2";
             inputs.ReleaseNotes = Sentence(QStringLiteral("note"), 80) + QStringLiteral(" ") + longWord;
         },
         Only(true, false, false, false, false), {}, Sentence(QStringLiteral("note"), 80) + longWord},
    };
    for (const RLongTextCase& c : cases) {
        SCOPED_TRACE(c.Name);
        File()->SetInfo("SystemName", QString());
        // Each case starts again from the standard order, so changes made by earlier cases do not
        // carry over.
        Load(pwtest::KOrder);
        RPrintInputs inputs;
        c.Prepare(*File(), inputs);
        const QString name = FDir.File("long.pdf");
        ASSERT_TRUE(pwtest::PrintToPdf(name, inputs, c.Choice));
        const pwtest::RPdfWords words = pwtest::ReadPdfWords(name);
        const double margin = Margin(words);
        ASSERT_GT(margin, 0);
        QSet<QString> seen;
        QString joined;
        for (const pwtest::RPdfWord& w : words.Words) {
            // No word may end right of the mirrored margin or start left of the margin, within
            // 0.5.
            EXPECT_LE(w.X1, words.PageWidth - margin + 0.5) << w.Text.toStdString() << " on page " << w.Page;
            EXPECT_GE(w.X0, margin - 0.5) << w.Text.toStdString() << " on page " << w.Page;
            QString word = w.Text;
            // Key lists separate numbers with ", ", so "E12," counts as "E12".
            if (word.endsWith(QLatin1Char(',')))
                word.chop(1);
            seen.insert(word);
            // Words are concatenated without spaces, and the expected text has its spaces removed.
            // For example, "note1 note2" broken over two lines still matches "note1note2".
            joined += w.Text;
        }
        for (const QString& number : c.Words)
            EXPECT_TRUE(seen.contains(number)) << number.toStdString();
        QString text = c.Text;
        text.remove(QLatin1Char(' '));
        EXPECT_TRUE(joined.contains(text)) << text.left(60).toStdString();
    }
}

// A lock whose keys run over pages names itself again at the top of each page they run on to, so that the keys there
// do not read as another lock's.
TEST_F(PrintRun, AKeyListOverPagesNamesItsLockOnEachPage)
{
    Load(pwtest::KOrder);
    QStringList many;
    for (int i = 1; i <= 2500; ++i)
        many << QStringLiteral("E%1").arg(i);
    // 2500 keys on one lock are more than a single page holds.
    File()->InsertKeys(-1, many);
    RLock* lock = File()->InsertLocks(-1, {QStringLiteral("MAINDOOR")});
    std::vector<std::pair<qint64, qint64>> links;
    for (const QString& n : many)
        links.emplace_back(File()->FindKeyByNumber(n)->ID, lock->ID);
    File()->SetKeyLocks(links);
    lock->Pinning = QStringLiteral("1/2/3/4/5");
    RPrintInputs inputs = RPrintInputs::FromProject(*File());
    inputs.Locks = {*File()->FindLockByNumber(QStringLiteral("MAINDOOR"))};
    const QString name = FDir.File("over-pages.pdf");
    ASSERT_TRUE(pwtest::PrintToPdf(name, inputs, Only(false, false, true, false, false)));
    std::map<int, QStringList> pages;
    for (const pwtest::RPdfWord& w : pwtest::ReadPdfWords(name).Words)
        pages[w.Page] << w.Text;
    int withKeys = 0;
    for (const auto& [page, words] : pages) {
        // A page holds keys when any of its words starts with 'E'.
        const bool keys = std::any_of(words.begin(), words.end(), [](const QString& w) { return w.startsWith('E'); });
        if (!keys)
            continue;
        ++withKeys;
        EXPECT_TRUE(words.contains(QStringLiteral("MAINDOOR"))) << "page " << page;
        // From the second page with keys on, the lock's name must come with "(continued)".
        if (withKeys > 1) {
            EXPECT_TRUE(words.contains(QStringLiteral("(continued)"))) << "page " << page;
        }
    }
    // With a single key page the checks above would prove nothing.
    EXPECT_GE(withKeys, 2) << "the keys fit one page";
}

namespace {

// Per page, the darkness (255 - grey) of the darkest row that runs dark across most of the page's top two
// inches at 600 dpi: the header rule. Empty when pdftoppm fails.
std::vector<int> RuleDarkness(const QString& pdf, int pages)
{
    std::vector<int> result;
    const QString prefix = QFileInfo(pdf).absolutePath() + QStringLiteral("/rule");
    QProcess render;
    // Renders pages 1 to pages at 600 dpi in grey, cut to 1200 pixel rows (two inches). Each page
    // is written as a PGM file named from prefix.
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QStringLiteral("600"), QStringLiteral("-gray"), QStringLiteral("-H"),
                  QStringLiteral("1200"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                  QString::number(pages), pdf, prefix});
    // Waits up to 120 s. A failure returns an empty list, which the caller's size check reports.
    if (!render.waitForFinished(120000) || render.exitCode() != 0)
        return result;
    // The files are taken by name order, which puts pages in order while their numbers have the
    // same digit count.
    const QStringList images =
        QDir(QFileInfo(pdf).absolutePath()).entryList({QStringLiteral("rule*.pgm")}, QDir::Files, QDir::Name);
    for (const QString& name : images) {
        const QImage page(QFileInfo(pdf).absolutePath() + QLatin1Char('/') + name);
        if (page.isNull())
            ADD_FAILURE() << "cannot read " << name.toStdString();
        const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
        int darkest = 0;
        // For each row, takes the lightest pixel between 1/5 and 4/5 of the width, then keeps the
        // largest of these over all rows. A row with one white pixel in that span scores 0.
        for (int y = 0; y < grey.height(); ++y) {
            const uchar* row = grey.constScanLine(y);
            // A rule spans the page between the margins: the middle 60 % must be marked without a gap.
            int minDark = 255;
            for (int x = grey.width() / 5; x < grey.width() * 4 / 5; ++x)
                minDark = std::min(minDark, 255 - int(row[x]));
            darkest = std::max(darkest, minDark);
        }
        result.push_back(darkest);
    }
    return result;
}

} // namespace

TEST_F(PrintRun, EveryPageDrawsItsRulesWithTheSameBlackPen)
{
    // Without pdftoppm the rules cannot be rendered, so the test is skipped rather than failed.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        GTEST_SKIP() << "pdftoppm (poppler-utils) not installed";
    const QString name = FDir.File(QStringLiteral("rules.pdf"));
    ASSERT_TRUE(pwtest::PrintToPdf(name, RPrintInputs::FromProject(*File()), Only(true, true, false, false, false)));
    ASSERT_GE(pwtest::ReadPdf(name).Pages, 2);
    // Page 1 is the title page and page 2 the first keys page.
    const std::vector<int> darkness = RuleDarkness(name, 2);
    ASSERT_EQ(darkness.size(), 2u);
    // A one-pixel black line at 600 dpi renders nearly black; a hairline only grey.
    EXPECT_GE(darkness[0], 200) << "page 1";
    EXPECT_GE(darkness[1], 200) << "page 2";
    // The two pages' rules may differ by at most 30 grey levels.
    EXPECT_NEAR(darkness[0], darkness[1], 30);
}
