#include <QFile>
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
    const RCase names[] = {{"Key", true},       {"Pellwick.System", true}, {"_a1", true},  {"", false},
                           {"1Key", false},     {".x", false},             {"a#b", false}, {"a:b", false},
                           {"a-b", false},      {"a b", false},            {"Tür", false}};
    for (const RCase& c : names)
        EXPECT_EQ(TXmlNode::IsValidName(QString::fromUtf8(c.Name)), c.Valid) << c.Name;

    TXmlNode node;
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
    node.SetAttribute(QStringLiteral(" A "), QStringLiteral("<3>"));
    node.SetAttribute(QStringLiteral("C"), QString());
    EXPECT_EQ(node.GetXml(), QStringLiteral("<N A=\"&lt;3&gt;\" B=\"2\"/>\r\n"));
    node.SetAttribute(QStringLiteral("A"), QString());
    EXPECT_EQ(node.AttributeCount(), 1);

    TXmlNode shortText;
    shortText.SetName(QStringLiteral("T"));
    shortText.Text = QStringLiteral("  a & \"b\" ' ");
    EXPECT_EQ(shortText.GetXml(), QStringLiteral("<T>a &amp; &quot;b&quot; '</T>"));
    shortText.Text = QStringLiteral("   ");
    EXPECT_EQ(shortText.GetXml(), QStringLiteral("<T></T>"));

    auto child = std::make_unique<TXmlNode>();
    TXmlNode* raw = child.get();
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
        GlobalTest::SetUp();
        File()->NewFile(QStringLiteral(":memory:"));
    }
    TPwFile* File() const { return Global->File(); }
    // The info rows of a new project, as the export writes them (byte order of the names).
    QString InfoLines() const
    {
        QString s;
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
    const QString xml = BuildSystemXml(*File())->GetXml();
    EXPECT_EQ(xml, QStringLiteral("<Pellwick.System>\r\n\t<Info>\r\n") + InfoLines() +
                       QStringLiteral("\t</Info>\r\n\t<Hardware DefaultHardwareId=\"0\"/>\r\n\t<Keys/>\r\n\t<Locks/>\r\n"
                                      "\t<Links/>\r\n</Pellwick.System>"));
}

TEST_F(ExportXMLTest, SmallProjectByteForByte)
{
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
    RHardware b{0, QStringLiteral("P2"), QStringLiteral("Second")};
    RHardware a{0, QStringLiteral("P1"), QString()};
    File()->AddHardware(b);
    const qint64 p1 = File()->AddHardware(a)->ID;
    File()->SetDefaultHardwareId(p1);
    RLock* l2 = File()->FindLockByNumber(QStringLiteral("L2"));
    l2->HardwareID = p1;
    File()->UpdateLock(*l2);
    File()->SetKeyLock(k1->ID, File()->FindLockByNumber(QStringLiteral("L1"))->ID, true);

    const QString xml = BuildSystemXml(*File())->GetXml();
    const QString hardware =
        QStringLiteral("\t<Hardware BlankPartCode=\"BL-1\" DefaultHardwareId=\"%1\">\r\n"
                       "\t\t<LockHardware ID=\"%1\" PartNumber=\"P1\"/>\r\n"
                       "\t\t<LockHardware ID=\"%2\" PartNumber=\"P2\" Description=\"Second\"/>\r\n"
                       "\t</Hardware>\r\n")
            .arg(p1)
            .arg(File()->FindHardwareByPartNumber(QStringLiteral("P2"))->ID);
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
    ExportSystemXML(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_FALSE(bytes.startsWith("<?xml"));
    EXPECT_FALSE(bytes.endsWith("\n"));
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
    File()->SetInfo(QStringLiteral("3D:view"), QStringLiteral("x"));
    pwtest::TempDir dir;
    const QString path = dir.File(QStringLiteral("system.xml"));
    try {
        ExportSystemXML(path);
        FAIL();
    } catch (const EPwError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid Node Name"));
    }
    EXPECT_FALSE(QFile::exists(path));
}
