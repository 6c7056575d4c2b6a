/*
 * Tests the XML node class and the system XML export. The node tests pin which names are accepted
 * and how attributes are replaced, trimmed, escaped and dropped when empty. They also cover how
 * short text is rendered and how a removed child is handed back. The export tests fill small
 * projects, compare SystemXml's string or the file from ExportSystemXML byte for byte, and read
 * the file back with QXmlStreamReader and, when installed, xmllint, so that escapes and control
 * characters are shown to survive a real reader. A new project per test keeps the IDs that the
 * pinned file relies on.
 */
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "output/uExportXML.h"
#include "output/uXml.h"
#include "tests/TestUtil.h"

TEST(XmlNode, NamesAttributesAndLayout)
{
    struct RCase
    {
        const char* Name;
        bool Valid;
    };
    // By this table a name starts with an ASCII letter or underscore and may go on with letters,
    // digits, underscores and dots; an empty name, a leading digit or dot, and any of '#', ':',
    // '-', a blank or a non-ASCII letter make it invalid.
    const RCase names[] = {{"Key", true},       {"Pellwick.System", true}, {"_a1", true},  {"", false},
                           {"1Key", false},     {".x", false},             {"a#b", false}, {"a:b", false},
                           {"a-b", false},      {"a b", false},            {"Tür", false}};
    for (const RCase& c : names)
        EXPECT_EQ(TXmlNode::IsValidName(QString::fromUtf8(c.Name)), c.Valid) << c.Name;

    TXmlNode node;
    // An invalid name throws EPwError from SetName as well as from SetAttribute, whose message is
    // checked just below.
    EXPECT_THROW(node.SetName(QStringLiteral("9x")), EPwError);
    try {
        node.SetAttribute(QStringLiteral("a#"), QStringLiteral("v"));
        FAIL();
    } catch (const EPwError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid Atrribute Name"));
    }
    node.SetName(QStringLiteral("N"));
    node.SetAttribute(QStringLiteral("A"), QStringLiteral("1"));
    node.SetAttribute(QStringLiteral("B"), QStringLiteral("2"));
    // The name is trimmed to A, so this replaces A's value in its first place instead of adding an
    // attribute; the value's angle brackets are escaped.
    node.SetAttribute(QStringLiteral(" A "), QStringLiteral("<3>"));
    // An empty value for an attribute not yet present adds nothing, so C is missing from the
    // output.
    node.SetAttribute(QStringLiteral("C"), QString());
    // A node with attributes but no text or children is self-closing and ends in CR LF, with the
    // attributes in the order they were first set.
    EXPECT_EQ(node.GetXml(), QStringLiteral("<N A=\"&lt;3&gt;\" B=\"2\"/>\r\n"));
    // An empty value for an existing attribute removes it, leaving only B.
    node.SetAttribute(QStringLiteral("A"), QString());
    EXPECT_EQ(node.AttributeCount(), 1);

    TXmlNode shortText;
    shortText.SetName(QStringLiteral("T"));
    shortText.Text = QStringLiteral("  a & \"b\" ' ");
    // The text is trimmed at both ends, and & and double quotes are escaped while the single quote
    // stays; this rendering ends at the closing tag with no line end.
    EXPECT_EQ(shortText.GetXml(), QStringLiteral("<T>a &amp; &quot;b&quot; '</T>"));
    shortText.Text = QStringLiteral("   ");
    // Text of blanks only trims to nothing, yet the element is still written as an open and close
    // pair, not self-closing.
    EXPECT_EQ(shortText.GetXml(), QStringLiteral("<T></T>"));

    auto child = std::make_unique<TXmlNode>();
    TXmlNode* raw = child.get();
    // AppendChild takes ownership; RemoveChild hands it back with Parent cleared, and a second
    // removal of the same pointer finds nothing and returns null.
    node.AppendChild(std::move(child));
    auto again = node.RemoveChild(raw);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Parent(), nullptr);
    EXPECT_EQ(node.RemoveChild(raw), nullptr);
}

namespace {

class ExportXMLTest : public pwtest::GlobalTest
{
protected:
    void SetUp() override
    {
        // The base setup runs first, then a new project per test so IDs and info rows start fresh.
        GlobalTest::SetUp();
        File()->NewFile(QStringLiteral(":memory:"));
    }
    TPwFile* File() const { return Global->File(); }
    // The info rows of a new project, as the export writes them (byte order of the names).
    QString InfoLines() const
    {
        QString s;
        // The expected Info lines are built with the same node class at depth 2 with tab indent,
        // so this helper mirrors the export's rendering; only the byte-pinned test below fixes
        // those bytes independently.
        for (const RNameValue& row : File()->GetInfoList()) {
            TXmlNode n;
            n.SetName(row.Name);
            n.Text = row.Value;
            s += n.AsText(2, true, true, QStringLiteral("\t"));
        }
        return s;
    }
};

} // namespace

TEST_F(ExportXMLTest, EmptyProject)
{
    // In an empty project the Hardware element carries only DefaultHardwareId 0 and self-closes,
    // as do Keys, Locks and Links; the root's closing tag has no line end after it.
    const QString xml = SystemXml(*File());
    EXPECT_EQ(xml, QStringLiteral("<Pellwick.System>\r\n\t<Info>\r\n") + InfoLines() +
                       QStringLiteral("\t</Info>\r\n\t<Hardware DefaultHardwareId=\"0\"/>\r\n\t<Keys/>\r\n\t<Locks/>\r\n"
                                      "\t<Links/>\r\n</Pellwick.System>"));
}

TEST_F(ExportXMLTest, SmallProjectByteForByte)
{
    // SystemName needs escaping, SystemNotes holds a line break, and BlankPartCode also turns up
    // as an attribute of Hardware.
    File()->SetInfo(QStringLiteral("SystemName"), QStringLiteral("A & B"));
    const QString longNotes = QStringLiteral("line one\r\nline \"two\"");
    File()->SetInfo(QStringLiteral("SystemNotes"), longNotes);
    File()->SetInfo(QStringLiteral("BlankPartCode"), QStringLiteral("BL-1"));
    File()->InsertKeys(-1, {QStringLiteral("K1"), QStringLiteral("K2")});
    File()->InsertLocks(-1, {QStringLiteral("L1"), QStringLiteral("L2")});
    RKey* k1 = File()->FindKeyByNumber(QStringLiteral("K1"));
    k1->Cuts = QStringLiteral("123");
    k1->Description = QStringLiteral("<main>");
    File()->UpdateKey(*k1);
    // P2 is added before P1 and P1 becomes the default, yet the expected Hardware list shows P1
    // first; P1's empty description is left out.
    RHardware b{0, QStringLiteral("P2"), QStringLiteral("Second")};
    RHardware a{0, QStringLiteral("P1"), QString()};
    File()->AddHardware(b);
    const qint64 p1 = File()->AddHardware(a)->ID;
    File()->SetDefaultHardwareId(p1);
    // L2 gets P1 as its own part, while L1 keeps HardwareId 0: unlike the CSV key sets, the XML
    // does not put the default part in for it.
    RLock* l2 = File()->FindLockByNumber(QStringLiteral("L2"));
    l2->HardwareID = p1;
    File()->UpdateLock(*l2);
    File()->SetKeyLock(k1->ID, File()->FindLockByNumber(QStringLiteral("L1"))->ID, true);

    const QString xml = SystemXml(*File());
    const QString hardware =
        QStringLiteral("\t<Hardware BlankPartCode=\"BL-1\" DefaultHardwareId=\"%1\">\r\n"
                       "\t\t<LockHardware ID=\"%1\" PartNumber=\"P1\"/>\r\n"
                       "\t\t<LockHardware ID=\"%2\" PartNumber=\"P2\" Description=\"Second\"/>\r\n"
                       "\t</Hardware>\r\n")
            .arg(p1)
            .arg(File()->FindHardwareByPartNumber(QStringLiteral("P2"))->ID);
    // K2 has neither description nor cuts, so only ID and Number are written; K1's description has
    // its angle brackets escaped.
    const QString keys = QStringLiteral("\t<Keys>\r\n\t\t<Key ID=\"%1\" Number=\"K1\" Description=\"&lt;main&gt;\" "
                                        "Cuts=\"123\"/>\r\n\t\t<Key ID=\"%2\" Number=\"K2\"/>\r\n\t</Keys>\r\n")
                             .arg(k1->ID)
                             .arg(File()->FindKeyByNumber(QStringLiteral("K2"))->ID);
    const QString locks = QStringLiteral("\t<Locks>\r\n\t\t<Lock ID=\"%1\" Number=\"L1\" HardwareId=\"0\"/>\r\n"
                                         "\t\t<Lock ID=\"%2\" Number=\"L2\" HardwareId=\"%3\"/>\r\n\t</Locks>\r\n")
                              .arg(File()->FindLockByNumber(QStringLiteral("L1"))->ID)
                              .arg(l2->ID)
                              .arg(p1);
    const QString links = QStringLiteral("\t<Links>\r\n\t\t<Link KeyID=\"%1\" LockID=\"%2\"/>\r\n\t</Links>\r\n")
                              .arg(k1->ID)
                              .arg(File()->FindLockByNumber(QStringLiteral("L1"))->ID);
    EXPECT_EQ(xml, QStringLiteral("<Pellwick.System>\r\n\t<Info>\r\n") + InfoLines() + QStringLiteral("\t</Info>\r\n") +
                       hardware + keys + locks + links + QStringLiteral("</Pellwick.System>"));
    // The notes hold a line break: their own lines between the tags, the text from column 0.
    EXPECT_TRUE(xml.contains(QStringLiteral("\t\t<SystemNotes>\r\nline one\r\nline &quot;two&quot;\r\n\t\t</SystemNotes>\r\n")));
    EXPECT_TRUE(xml.contains(QStringLiteral("\t\t<SystemName>A &amp; B</SystemName>\r\n")));

    // A real XML reader takes the file.
    pwtest::TempDir dir;
    const QString path = dir.File(QStringLiteral("system.xml"));
    // The same project is written to a real file to check the bytes around the document and to let
    // a reader parse it.
    ExportSystemXML(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The file has no XML declaration and no line end after the root's closing tag.
    EXPECT_FALSE(bytes.startsWith("<?xml"));
    EXPECT_FALSE(bytes.endsWith("\n"));
    // The whole file is parsed, counting Key start elements; any parse error fails the check below
    // with the reader's message.
    QXmlStreamReader reader(bytes);
    int keysSeen = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("Key"))
            ++keysSeen;
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(keysSeen, 2);
}

TEST_F(ExportXMLTest, InfoNameThatIsNoXmlNameWritesNothing)
{
    // 3D:view starts with a digit and holds a colon, so it cannot be an element name in the Info
    // section.
    File()->SetInfo(QStringLiteral("3D:view"), QStringLiteral("x"));
    pwtest::TempDir dir;
    const QString path = dir.File(QStringLiteral("system.xml"));
    try {
        ExportSystemXML(path);
        FAIL();
    } catch (const EPwError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid Node Name"));
    }
    // The export throws before a file exists at the target path.
    EXPECT_FALSE(QFile::exists(path));
}

namespace {

// Info rows, keys, locks, parts and links whose texts reach every layout rule of the file: escapes in
// text and attributes, values trimmed, left out when empty, on their own lines when long or broken.
void FillPinnedProject(TPwFile& file)
{
    // Every info value except SystemType is emptied, so the pinned Info section holds only the
    // rows set here plus DefaultHardwareId; the emptied rows do not show up in it.
    for (const RNameValue& row : file.GetInfoList())
        if (row.Name != QLatin1String("SystemType"))
            file.SetInfo(row.Name, QString());
    file.SetInfo(QStringLiteral("SystemName"), QStringLiteral("A & B <c> \"d\" 'e'"));
    file.SetInfo(QStringLiteral("SystemNumber"), QStringLiteral("  T\u00fcr-7\t"));
    // Blanks only: trimmed to nothing but still written as an empty open and close pair.
    file.SetInfo(QStringLiteral("Blanks"), QStringLiteral("   "));
    // An LF without CR stays inline between the tags rather than moving the text to its own lines.
    file.SetInfo(QStringLiteral("LineFeedOnly"), QStringLiteral("one\ntwo"));
    // Exactly 80 characters stay on the tag's line; 81 put the text on its own line from column 0,
    // with the closing tag indented on the next line.
    file.SetInfo(QStringLiteral("Exactly80"), QString(80, u'x'));
    file.SetInfo(QStringLiteral("Long81"), QString(81, u'y'));
    // Wide is expected on its own lines like Long81.
    file.SetInfo(QStringLiteral("Wide"), QString::fromUtf8("\xf0\x9f\x94\x91").repeated(41));
    // The notes' leading blank and trailing CR LF are trimmed; the inner CR LF puts the text on
    // its own lines.
    file.SetInfo(QStringLiteral("SystemNotes"), QStringLiteral(" first line\r\nsecond <line> & more\r\n"));
    // Both blank values appear twice in the file: as Info rows and as attributes of Hardware.
    file.SetInfo(QStringLiteral("BlankPartCode"), QStringLiteral("KB-\"1\""));
    file.SetInfo(QStringLiteral("BlankDescription"), QStringLiteral("Blank & co"));

    // GM, M1 and 101 get IDs 1 to 3; Z<0>, inserted at position 0, gets ID 4 and is expected as
    // the second Key element.
    file.InsertKeys(-1, {QStringLiteral("GM"), QStringLiteral("M1"), QStringLiteral("101")});
    file.InsertKeys(0, {QStringLiteral("Z<0>")});
    RKey* gm = file.FindKeyByNumber(QStringLiteral("GM"));
    gm->Description = QStringLiteral("Grand \"master\"");
    gm->Cuts = QStringLiteral("123456");
    file.UpdateKey(*gm);
    RKey* k101 = file.FindKeyByNumber(QStringLiteral("101"));
    k101->Description = QStringLiteral("Caf\u00e9 & bar");
    file.UpdateKey(*k101);

    RHardware second{0, QStringLiteral("P2"), QStringLiteral("Second <part>")};
    RHardware first{0, QStringLiteral("P1"), QString()};
    // P2 gets ID 1 and P1 ID 2, which becomes the default; L2 points at P2 and gets a quoted
    // description, while L1 keeps no part of its own.
    const qint64 p2 = file.AddHardware(second)->ID;
    file.SetDefaultHardwareId(file.AddHardware(first)->ID);
    file.InsertLocks(-1, {QStringLiteral("L1"), QStringLiteral("L2")});
    RLock* l2 = file.FindLockByNumber(QStringLiteral("L2"));
    l2->HardwareID = p2;
    l2->Description = QStringLiteral("Door \"2\"");
    file.UpdateLock(*l2);
    const qint64 l1 = file.FindLockByNumber(QStringLiteral("L1"))->ID;
    // Three links: GM and 101 open L1, and GM also opens L2; the pinned Links section lists them
    // as (1,1), (3,1), (1,2).
    for (const RKey* key : {gm, k101})
        file.SetKeyLock(key->ID, l1, true);
    file.SetKeyLock(gm->ID, l2->ID, true);
}

} // namespace

// The file as the export has always written it, byte for byte.
TEST_F(ExportXMLTest, FileBytesArePinned)
{
    FillPinnedProject(*File());
    pwtest::TempDir dir;
    const QString path = dir.File(QStringLiteral("system.xml"));
    ExportSystemXML(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const QByteArray key("\xf0\x9f\x94\x91");
    const QByteArray expected =
        QByteArray("<Pellwick.System>\r\n"
                   "\t<Info>\r\n"
                   "\t\t<BlankDescription>Blank &amp; co</BlankDescription>\r\n"
                   "\t\t<BlankPartCode>KB-&quot;1&quot;</BlankPartCode>\r\n"
                   "\t\t<Blanks></Blanks>\r\n"
                   "\t\t<DefaultHardwareId>2</DefaultHardwareId>\r\n"
                   "\t\t<Exactly80>xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx</"
                   "Exactly80>\r\n"
                   "\t\t<LineFeedOnly>one\ntwo</LineFeedOnly>\r\n"
                   "\t\t<Long81>\r\n"
                   "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy\r\n"
                   "\t\t</Long81>\r\n"
                   "\t\t<SystemName>A &amp; B &lt;c&gt; &quot;d&quot; 'e'</SystemName>\r\n"
                   "\t\t<SystemNotes>\r\n"
                   "first line\r\n"
                   "second &lt;line&gt; &amp; more\r\n"
                   "\t\t</SystemNotes>\r\n"
                   "\t\t<SystemNumber>T\xc3\xbcr-7</SystemNumber>\r\n"
                   "\t\t<SystemType>Inline_Generic</SystemType>\r\n"
                   "\t\t<Wide>\r\n") +
        key.repeated(41) +
        QByteArray("\r\n"
                   "\t\t</Wide>\r\n"
                   "\t</Info>\r\n"
                   "\t<Hardware BlankPartCode=\"KB-&quot;1&quot;\" BlankDescription=\"Blank &amp; co\" "
                   "DefaultHardwareId=\"2\">\r\n"
                   "\t\t<LockHardware ID=\"2\" PartNumber=\"P1\"/>\r\n"
                   "\t\t<LockHardware ID=\"1\" PartNumber=\"P2\" Description=\"Second &lt;part&gt;\"/>\r\n"
                   "\t</Hardware>\r\n"
                   "\t<Keys>\r\n"
                   "\t\t<Key ID=\"1\" Number=\"GM\" Description=\"Grand &quot;master&quot;\" Cuts=\"123456\"/>\r\n"
                   "\t\t<Key ID=\"4\" Number=\"Z&lt;0&gt;\"/>\r\n"
                   "\t\t<Key ID=\"2\" Number=\"M1\"/>\r\n"
                   "\t\t<Key ID=\"3\" Number=\"101\" Description=\"Caf\xc3\xa9 &amp; bar\"/>\r\n"
                   "\t</Keys>\r\n"
                   "\t<Locks>\r\n"
                   "\t\t<Lock ID=\"1\" Number=\"L1\" HardwareId=\"0\"/>\r\n"
                   "\t\t<Lock ID=\"2\" Number=\"L2\" Description=\"Door &quot;2&quot;\" HardwareId=\"1\"/>\r\n"
                   "\t</Locks>\r\n"
                   "\t<Links>\r\n"
                   "\t\t<Link KeyID=\"1\" LockID=\"1\"/>\r\n"
                   "\t\t<Link KeyID=\"3\" LockID=\"1\"/>\r\n"
                   "\t\t<Link KeyID=\"1\" LockID=\"2\"/>\r\n"
                   "\t</Links>\r\n"
                   "</Pellwick.System>");
    // Any change in order, escaping, trimming, indentation or line ends of the export shows up
    // here.
    EXPECT_EQ(bytes, expected);
}

namespace {

// The file of the open project through the export, and a reader's view of it: each key's Description attribute
// and the SystemNotes text, or the reader's error.
struct RReadBack
{
    // The raw file bytes, each Key's Description attribute as the reader returns it (empty when
    // the attribute is missing), the SystemNotes element text, and the reader's error message,
    // empty when parsing succeeded.
    QByteArray Bytes;
    QStringList Descriptions;
    QString Notes;
    QString Error;
};

RReadBack ExportAndRead()
{
    pwtest::TempDir dir;
    const QString path = dir.File(QStringLiteral("system.xml"));
    // A fresh temporary folder per call, so no file from an earlier case is read.
    ExportSystemXML(path);
    QFile f(path);
    RReadBack r;
    // If the file cannot be opened all fields stay empty, which makes the callers' checks on bytes
    // and descriptions fail.
    if (!f.open(QIODevice::ReadOnly))
        return r;
    r.Bytes = f.readAll();
    QXmlStreamReader reader(r.Bytes);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("Key"))
            r.Descriptions << reader.attributes().value(QLatin1String("Description")).toString();
        if (reader.isStartElement() && reader.name() == QLatin1String("SystemNotes"))
            r.Notes = reader.readElementText();
    }
    if (reader.hasError())
        r.Error = reader.errorString();
    return r;
}

} // namespace

// Texts with control characters give a file that XML readers take: in an attribute TAB, LF and CR are written as
// character references, so that a reader gives them back (it would read them as blanks otherwise); in element text
// they stay as they are; what XML cannot hold at all (the other controls, U+FFFE, U+FFFF) is left out.
TEST_F(ExportXMLTest, ControlCharactersGiveReadableXml)
{
    struct Case
    {
        QString Text;
        // The expected bytes of the Description attribute, found right after Number="K1" in the
        // file.
        const char* Attribute;   // the Description attribute's bytes
        const char* ElementText; // the SystemNotes bytes between the tags
        QString ReadBack;        // what a reader gives back for the attribute
    };
    // Each case sets both the key's description and the notes; the last case shows the difference:
    // its trailing tab stays in the attribute as &#9; and reads back, but is trimmed from the
    // element text.
    const Case cases[] = {
        {QStringLiteral("a\tb"), "a&#9;b", "<SystemNotes>a\tb</SystemNotes>", QStringLiteral("a\tb")},
        {QStringLiteral("one\r\ntwo"), "one&#13;&#10;two", "<SystemNotes>\r\none\r\ntwo\r\n\t\t</SystemNotes>",
         QStringLiteral("one\r\ntwo")},
        {QStringLiteral("one\ntwo"), "one&#10;two", "<SystemNotes>one\ntwo</SystemNotes>", QStringLiteral("one\ntwo")},
        {QStringLiteral("a\u0001b\u000bc\u000c\u001fd"), "abcd", "<SystemNotes>abcd</SystemNotes>",
         QStringLiteral("abcd")},
        {QStringLiteral("x") + QChar(0) + QStringLiteral("y"), "xy", "<SystemNotes>xy</SystemNotes>",
         QStringLiteral("xy")},
        {QString::fromUtf8("n\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd\xc2\x85\x7f\xf0\x9f\x94\x91"),
         "n\xef\xbf\xbd\xc2\x85\x7f\xf0\x9f\x94\x91",
         "<SystemNotes>n\xef\xbf\xbd\xc2\x85\x7f\xf0\x9f\x94\x91</SystemNotes>",
         QString::fromUtf8("n\xef\xbf\xbd\xc2\x85\x7f\xf0\x9f\x94\x91")},
        {QStringLiteral("\"<&>\"\t"), "&quot;&lt;&amp;&gt;&quot;&#9;",
         "<SystemNotes>&quot;&lt;&amp;&gt;&quot;</SystemNotes>", QStringLiteral("\"<&>\"\t")},
    };
    File()->InsertKeys(-1, {QStringLiteral("K1")});
    RKey* key = File()->FindKeyByNumber(QStringLiteral("K1"));
    // The same key is updated each time, so the export always holds exactly one Key and exactly
    // one description.
    for (const Case& c : cases) {
        key->Description = c.Text;
        File()->UpdateKey(*key);
        File()->SetInfo(QStringLiteral("SystemNotes"), c.Text);
        const RReadBack r = ExportAndRead();
        const std::string shown = c.Text.toStdString();
        // Searching for the whole attribute text, from Number to the self-closing end, also pins
        // that Description comes right after Number.
        EXPECT_TRUE(r.Bytes.contains(QByteArray("Number=\"K1\" Description=\"") + c.Attribute + "\"/>")) << shown;
        EXPECT_TRUE(r.Bytes.contains(c.ElementText)) << shown;
        EXPECT_EQ(r.Error, QString()) << shown;
        EXPECT_EQ(r.Descriptions, QStringList{c.ReadBack}) << shown;
    }
}

// The same file through xmllint, a reader of its own, which also reads the line break back from the attribute.
TEST_F(ExportXMLTest, XmllintTakesTheFileWithControlCharacters)
{
    // xmllint is looked up on the PATH; without it the test is skipped rather than failed.
    if (QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty())
        GTEST_SKIP() << "xmllint is not installed";
    File()->InsertKeys(-1, {QStringLiteral("K1")});
    RKey* key = File()->FindKeyByNumber(QStringLiteral("K1"));
    // The description mixes controls that must be dropped with a CR LF that must be read back, so
    // the expected value is Door one, then CR LF, then back.
    key->Description = QStringLiteral("Door\u0001 one\u000b\r\nback");
    File()->UpdateKey(*key);
    // The notes hold a control character and a line break too, so xmllint's exit code 0 means the
    // whole file, not just the attribute, was accepted.
    File()->SetInfo(QStringLiteral("SystemNotes"), QStringLiteral("first\u0002\r\nsecond"));
    pwtest::TempDir dir;
    const QString path = dir.File(QStringLiteral("system.xml"));
    ExportSystemXML(path);
    QProcess lint;
    // The XPath string() of the Description attribute prints its value with the character
    // references resolved.
    lint.start(QStringLiteral("xmllint"),
               {QStringLiteral("--xpath"), QStringLiteral("string(//Key/@Description)"), path});
    // Waits up to 30 seconds for xmllint to finish; a hang fails the test instead of blocking it.
    ASSERT_TRUE(lint.waitForFinished(30000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().constData();
    QString value = QString::fromUtf8(lint.readAllStandardOutput());
    if (value.endsWith(u'\n'))
        value.chop(1); // xmllint's own line end
    EXPECT_EQ(value, QStringLiteral("Door one\r\nback"));
}
