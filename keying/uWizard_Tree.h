#pragma once

#include <memory>
#include <vector>
#include <QString>

#include "keying/uProjectWizard.h"

class TPwFile;

// One key of the tree drawn in the tree wizard; a node without children is a change key with a lock.
class TWizardTreeNode
{
public:
    TWizardTreeNode* Parent() const { return FParent; }
    qsizetype ChildCount() const { return qsizetype(FChildren.size()); }
    TWizardTreeNode* Child(qsizetype index) const { return FChildren[std::size_t(index)].get(); }
    // Number of ancestors.
    int Depth() const;

    TWizardTreeNode* AddChild();
    // Removes the last child with its subtree.
    void DeleteLastChild();
    // Removes first children while there are more than count, appends children while there are fewer.
    void SetChildCount(qsizetype count);

    // Set by the last renumbering.
    QString Number;
    bool Repeated = false;

private:
    TWizardTreeNode* FParent = nullptr;
    std::vector<std::unique_ptr<TWizardTreeNode>> FChildren;
};

// The tree with the rules of its editor and the numbering it previews.
class TWizardTree
{
public:
    // Children may be added to nodes above this depth, so a tree has at most four levels.
    static constexpr int MaxParentDepth = 2;
    static constexpr qsizetype MaxChildCount = 1000;

    TWizardTreeNode& Root() { return FRoot; }
    const TWizardTreeNode& Root() const { return FRoot; }
    // Largest depth + 1, at most 4; 2 for the root alone.
    qint32 LevelCount() const;
    qint64 NodeCount() const;
    static bool CanHaveChildren(const TWizardTreeNode& node) { return node.Depth() <= MaxParentDepth; }

    // Numbers every node depth first, children in order, exactly as the build will, and marks every
    // node whose number another node has too. Returns the number of marked nodes.
    qint64 Renumber(TNumberingSystem& scheme);
    // The first repeated number of the last renumbering ('' when every number is unique).
    QString FirstRepeat() const { return FFirstRepeat; }

private:
    TWizardTreeNode FRoot;
    QString FFirstRepeat;
};

// The tree view's text of a node: its number, and its child count in brackets when it has children.
QString TreePreviewText(const TWizardTreeNode& node);

// A typed child count: the digits only, and their value, at most 1000 (the text then "1000").
struct RChildCountText
{
    QString Text;
    qsizetype Value = 0;
};
RChildCountText CleanChildCount(const QString& typed);

// A tree of up to four levels drawn by the user; one lock per leaf, opened by the leaf and every key above.
class TWizard_Tree
{
public:
    static QString ClassName() { return QStringLiteral("TWizard_Tree"); }
    static QString GetName() { return QStringLiteral("WizardName-Tree"); }
    static QString GetDescription() { return QStringLiteral("WizardDescription-Tree"); }
    // Shows the tree editor and builds (defined with the dialog).
    static bool Execute();
    static const TProjectWizardClassInfo ClassInfo;

    // Numbers the tree with scheme and adds its keys, locks and links; all or nothing. A tree whose
    // numbers repeat is refused before anything is written.
    static void Build(TPwFile& file, TWizardTree& tree, TNumberingSystem& scheme);
};
