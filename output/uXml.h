#pragma once

#include <memory>
#include <vector>
#include <QByteArray>
#include <QString>

#include "output/uOutputFile.h"

// "&", "<", ">" and the double quote as entities; everything else unchanged.
QString XmlEscape(const QString& text);

// Writes elements as they come, laid out as TXmlNode lays out its tree: one TAB per level, CR LF line ends.
// An element stays open until its first child or its end shows whether it has any, so an element without
// children or text still closes itself. Names are written as given, texts and attribute values escaped.
class TXmlWriter
{
public:
    // level: the first element's nesting level. Without formatting no line ends and no indentation are written.
    explicit TXmlWriter(TBufferedOutput& out, int level = 0, bool formatted = true, bool lf = true,
                        const QString& indent = QStringLiteral("\t"));

    void StartElement(const QString& name);
    // Only between StartElement and the element's text or first child.
    void Attribute(const QString& name, const QString& value);
    // The element's text, trimmed as it is written; before its children.
    void Text(const QString& text);
    void EndElement();

private:
    struct ROpen
    {
        QString Name;
        QString Text;
        bool StartTagOpen = true;
    };

    void CloseStartTag(ROpen& element);
    // "&", "<", ">" and the double quote as entities, in an attribute also TAB, LF and CR as references;
    // characters that XML cannot hold are left out.
    void Escaped(const QString& text, bool attribute);
    void Indent(int level);
    int Level() const { return FLevel + int(FOpen.size()) - 1; }

    TBufferedOutput& FOut;
    int FLevel;
    QByteArray FNewLine;
    QByteArray FIndent;
    std::vector<ROpen> FOpen;
};

struct RAttrPair
{
    QString Name;
    QString Value;
};

// A write-only XML element tree. A node owns its children.
class TXmlNode
{
public:
    TXmlNode() = default;
    virtual ~TXmlNode();
    TXmlNode(const TXmlNode&) = delete;
    TXmlNode& operator=(const TXmlNode&) = delete;

    // Names are letters, digits, "_" and ".", not starting with a digit or "."; anything else
    // raises "Invalid Node Name" / "Invalid Atrribute Name" instead of writing an ill-formed file.
    static bool IsValidName(const QString& name);
    void SetName(const QString& name);
    const QString& Name() const { return FName; }
    QString Text;

    // Sets, replaces (keeping its place) or, with an empty value, removes an attribute.
    void SetAttribute(const QString& name, const QString& value);
    int IndexOfAttribute(const QString& name) const;
    int AddAttribute(const QString& name, const QString& value);
    void DeleteAttribute(int index);
    int AttributeCount() const { return int(FAttributes.size()); }
    const RAttrPair& Attribute(int index) const { return FAttributes[std::size_t(index)]; }

    virtual TXmlNode* AddChild();
    // Takes ownership; raises when the node already has a parent.
    void AppendChild(std::unique_ptr<TXmlNode> node);
    // Hands the child back to the caller (nullptr when it is not a child of this node).
    std::unique_ptr<TXmlNode> RemoveChild(TXmlNode* node);
    int ChildCount() const { return int(FChildren.size()); }
    TXmlNode* Child(int index) const { return FChildren[std::size_t(index)].get(); }
    TXmlNode* Parent() const { return FParent; }

    // The subtree, CR LF line ends and one TAB per level.
    QString GetXml();
    QString AsText(int level, bool formatted, bool lf, const QString& indent);
    // The subtree through a writer; the node keeps its text trimmed, as AsText does.
    void Write(TXmlWriter& writer);

private:
    TXmlNode* FParent = nullptr;
    QString FName;
    std::vector<RAttrPair> FAttributes;
    std::vector<std::unique_ptr<TXmlNode>> FChildren;
};
