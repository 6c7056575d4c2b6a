/*
 * Builds XML text in two ways: TXmlNode holds a tree of elements with attributes and text, and its
 * Write walks that tree depth-first, calling TXmlWriter's StartElement, Attribute, Text and
 * EndElement. TXmlWriter emits bytes into a TBufferedOutput as the calls come, keeping a stack of
 * open elements. An element's start tag is left unfinished until either a child starts or the
 * element ends, because only then is it known whether to write "/>", inline text or a block.
 * Escaping works on UTF-8 bytes and drops characters XML 1.0 cannot hold.
 */
#include "output/uXml.h"

#include "data/CommonUtils.h"
#include "data/uPwException.h"

QString XmlEscape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Pops children from the back, so they are destroyed last to first, each taking its own subtree
// with it.
TXmlNode::~TXmlNode()
{
    while (!FChildren.empty())
        FChildren.pop_back();
}

// The first character must be an ASCII letter or "_"; later ones may also be digits or ".". So
// "_a.1" passes, while "1a", ".x" and any non-ASCII letter fail.
bool TXmlNode::IsValidName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
        const bool other = (c >= u'0' && c <= u'9') || c == u'.';
        if (!letter && (i == 0 || !other))
            return false;
    }
    return true;
}

void TXmlNode::SetName(const QString& name)
{
    if (!IsValidName(name))
        throw EPwError(QStringLiteral("Invalid Node Name"));
    FName = name;
}

void TXmlNode::SetAttribute(const QString& name, const QString& value)
{
    // The name is trimmed for the check, the lookup and the stored name alike, so " id" and "id"
    // are the same attribute.
    if (!IsValidName(name.trimmed()))
        throw EPwError(QStringLiteral("Invalid Atrribute Name"));
    const int index = IndexOfAttribute(name);
    if (index >= 0) {
        if (value.isEmpty())
            DeleteAttribute(index);
        else
            FAttributes[std::size_t(index)].Value = value;
    } else if (!value.isEmpty()) {
        AddAttribute(name.trimmed(), value);
    }
}

int TXmlNode::IndexOfAttribute(const QString& name) const
{
    const QString n = name.trimmed();
    for (std::size_t i = 0; i < FAttributes.size(); ++i)
        if (FAttributes[i].Name == n)
            return int(i);
    return -1;
}

// Does not look for a duplicate; SetAttribute is the way to keep names unique.
int TXmlNode::AddAttribute(const QString& name, const QString& value)
{
    FAttributes.push_back({name, value});
    return int(FAttributes.size()) - 1;
}

void TXmlNode::DeleteAttribute(int index)
{
    // An index out of range is ignored.
    if (index >= 0 && index < AttributeCount())
        FAttributes.erase(FAttributes.begin() + index);
}

TXmlNode* TXmlNode::AddChild()
{
    auto node = std::make_unique<TXmlNode>();
    TXmlNode* raw = node.get();
    AppendChild(std::move(node));
    // The pointer stays owned by this node and is valid while the child is neither removed nor
    // destroyed.
    return raw;
}

void TXmlNode::AppendChild(std::unique_ptr<TXmlNode> node)
{
    // A null node is ignored.
    if (!node)
        return;
    // The check keeps one node from being owned by two parents.
    if (node->FParent)
        throw EPwError(QStringLiteral("This xml node is already assigned to a parent"));
    node->FParent = this;
    FChildren.push_back(std::move(node));
}

std::unique_ptr<TXmlNode> TXmlNode::RemoveChild(TXmlNode* node)
{
    for (auto it = FChildren.begin(); it != FChildren.end(); ++it) {
        if (it->get() == node) {
            std::unique_ptr<TXmlNode> taken = std::move(*it);
            FChildren.erase(it);
            // Clearing the parent lets the returned node be appended elsewhere.
            taken->FParent = nullptr;
            return taken;
        }
    }
    return nullptr;
}

QString TXmlNode::GetXml()
{
    return AsText(0, true, true, QStringLiteral("\t"));
}

QString TXmlNode::AsText(int level, bool formatted, bool lf, const QString& indent)
{
    TBufferedOutput out;
    TXmlWriter writer(out, level, formatted, lf, indent);
    Write(writer);
    // Nothing reaches a file; the bytes collected in the buffer are decoded as UTF-8.
    return QString::fromUtf8(out.Take());
}

void TXmlNode::Write(TXmlWriter& writer)
{
    writer.StartElement(FName);
    for (const RAttrPair& a : FAttributes)
        writer.Attribute(a.Name, a.Value);
    // The writer only stores the text; it is written when the first child or the end closes this
    // element.
    writer.Text(Text);
    Text = TrimControls(Text);
    // Children come after the attributes, because a child's StartElement closes this start tag.
    for (const auto& child : FChildren)
        child->Write(writer);
    writer.EndElement();
}

TXmlWriter::TXmlWriter(TBufferedOutput& out, int level, bool formatted, bool lf, const QString& indent)
    : FOut(out), FLevel(level), FNewLine(formatted ? (lf ? "\r\n" : "\r") : ""),
      FIndent(formatted ? indent.toUtf8() : QByteArray())
{
}

void TXmlWriter::StartElement(const QString& name)
{
    // A new child means the parent has children: its start tag and text are written out now.
    if (!FOpen.empty())
        CloseStartTag(FOpen.back());
    FOpen.push_back({name, QString(), true});
    // Level is taken after the push: with FLevel 0 the first element is at level 0 and its child
    // at 1.
    Indent(Level());
    FOut.Bytes("<");
    FOut.Text(name);
}

void TXmlWriter::Attribute(const QString& name, const QString& value)
{
    FOut.Bytes(" ");
    FOut.Text(name);
    FOut.Bytes("=\"");
    Escaped(value, true);
    FOut.Bytes("\"");
}

void TXmlWriter::Text(const QString& text)
{
    // Applies to the innermost open element.
    FOpen.back().Text = text;
}

// The element has children: its start tag ends, its text stands on a line of its own.
void TXmlWriter::CloseStartTag(ROpen& element)
{
    if (!element.StartTagOpen)
        return;
    element.StartTagOpen = false;
    FOut.Bytes(">");
    FOut.Bytes(FNewLine);
    // The text goes on its own line without indentation.
    const QString text = TrimControls(element.Text);
    if (!text.isEmpty()) {
        Escaped(text, false);
        FOut.Bytes(FNewLine);
    }
}

void TXmlWriter::EndElement()
{
    ROpen& element = FOpen.back();
    // Taken before the pop, so the end tag lines up with its start tag.
    const int level = Level();
    if (element.StartTagOpen) {
        if (element.Text.isEmpty()) {
            FOut.Bytes("/>");
            FOut.Bytes(FNewLine);
            FOpen.pop_back();
            return;
        }
        // Text alone: one line unless it is long or holds a CR.
        const QString text = TrimControls(element.Text);
        // Example: a text of 81 characters gives ">", a line end, the text, a line end, the
        // indentation, then the end tag.
        const bool lines = text.size() > 80 || text.contains(u'\r');
        FOut.Bytes(">");
        if (lines)
            FOut.Bytes(FNewLine);
        if (!text.isEmpty()) {
            Escaped(text, false);
            if (lines)
                FOut.Bytes(FNewLine);
        }
        if (lines)
            Indent(level);
    } else {
        Indent(level);
    }
    FOut.Bytes("</");
    FOut.Text(element.Name);
    FOut.Bytes(">");
    // Only nested end tags get a line end, so a tree written from level 0 ends right at its
    // closing ">".
    if (level > 0)
        FOut.Bytes(FNewLine);
    FOpen.pop_back();
}

void TXmlWriter::Escaped(const QString& text, bool attribute)
{
    // What is escaped or left out is ASCII or U+FFFE/U+FFFF, so the UTF-8 bytes can be looked at one by one.
    const QByteArray bytes = text.toUtf8();
    const qsizetype size = bytes.size();
    qsizetype done = 0;
    // done marks the first byte not yet copied; for "x<y", "<" copies "x", writes "&lt;" and sets
    // done to 2, and the loop's end copies "y".
    for (qsizetype i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const char* entity = "";
        qsizetype length = 1;
        switch (c) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = "&quot;";
            break;
        // A reader turns these into blanks in an attribute unless they are references.
        case '\t':
            // In element text TAB, LF and CR stay as they are.
            if (!attribute)
                continue;
            entity = "&#9;";
            break;
        case '\n':
            if (!attribute)
                continue;
            entity = "&#10;";
            break;
        case '\r':
            if (!attribute)
                continue;
            entity = "&#13;";
            break;
        case 0xef:
            // EF BF BE and EF BF BF are the UTF-8 forms of U+FFFE and U+FFFF; any other EF
            // sequence is copied.
            if (i + 2 < size && bytes[i + 1] == '\xbf' && (bytes[i + 2] == '\xbe' || bytes[i + 2] == '\xbf')) {
                length = 3; // U+FFFE, U+FFFF: no XML character
                break;
            }
            continue;
        default:
            // The other control characters cannot be written in XML 1.0 at all, not even as references.
            if (c >= 0x20)
                continue;
        }
        // An empty entity means the character is dropped: the run before it is copied, nothing is
        // added.
        FOut.Bytes(QByteArrayView(bytes).sliced(done, i - done));
        FOut.Bytes(entity);
        // Skips the continuation bytes of a dropped three-byte character.
        i += length - 1;
        done = i + 1;
    }
    FOut.Bytes(QByteArrayView(bytes).sliced(done));
}

void TXmlWriter::Indent(int level)
{
    // Unformatted output, or an empty indent string, writes no indentation.
    if (FIndent.isEmpty())
        return;
    for (int i = 0; i < level; ++i)
        FOut.Bytes(FIndent);
}
