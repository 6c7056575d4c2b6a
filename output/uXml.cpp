#include "output/uXml.h"

#include <QIODevice>

#include "data/CommonUtils.h"
#include "data/uPwException.h"
#include "output/uOutputFile.h"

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

TXmlNode::~TXmlNode()
{
    while (!FChildren.empty())
        FChildren.pop_back();
}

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

int TXmlNode::AddAttribute(const QString& name, const QString& value)
{
    FAttributes.push_back({name, value});
    return int(FAttributes.size()) - 1;
}

void TXmlNode::DeleteAttribute(int index)
{
    if (index >= 0 && index < AttributeCount())
        FAttributes.erase(FAttributes.begin() + index);
}

TXmlNode* TXmlNode::AddChild()
{
    auto node = std::make_unique<TXmlNode>();
    TXmlNode* raw = node.get();
    AppendChild(std::move(node));
    return raw;
}

void TXmlNode::AppendChild(std::unique_ptr<TXmlNode> node)
{
    if (!node)
        return;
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
    const QString newLine = formatted ? (lf ? QStringLiteral("\r\n") : QStringLiteral("\r")) : QString();
    auto indentOf = [&](int n) { return formatted && !indent.isEmpty() ? indent.repeated(n) : QString(); };

    QString s = indentOf(level) + u'<' + FName;
    for (const RAttrPair& a : FAttributes)
        s += u' ' + a.Name + QStringLiteral("=\"") + XmlEscape(a.Value) + u'"';
    if (FChildren.empty() && Text.isEmpty())
        return s + QStringLiteral("/>") + newLine;

    Text = TrimControls(Text);
    const bool lines = !FChildren.empty() || Text.size() > 80 || Text.contains(u'\r');
    s += u'>';
    if (lines)
        s += newLine;
    if (!Text.isEmpty()) {
        s += XmlEscape(Text);
        if (lines)
            s += newLine;
    }
    for (const auto& child : FChildren)
        s += child->AsText(level + 1, formatted, lf, indent);
    if (lines)
        s += indentOf(level);
    s += QStringLiteral("</") + FName + u'>';
    if (level > 0)
        s += newLine;
    return s;
}

void TXmlNode::SaveToFile(const QString& fileName)
{
    const QByteArray bytes = GetXml().toUtf8();
    WriteFileReplacing(fileName, [&](QIODevice& file) {
        if (file.write(bytes) != bytes.size())
            throw EPwError(file.errorString());
    });
}
