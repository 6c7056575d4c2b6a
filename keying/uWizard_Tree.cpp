/*
 * Models the tree the tree wizard edits and turns it into keys, locks and links. Nodes own their
 * children, and TWizardTree numbers them depth first with a scheme, counting each number's uses to
 * mark repeats. Build refuses a tree with repeats, then walks the same order adding a key per node
 * and, for each leaf, a lock linked to the leaf and every ancestor key.
 */
#include "keying/uWizard_Tree.h"

#include <algorithm>
#include <functional>
#include <QHash>

#include "data/PwTypes.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uWizardBuild.h"

const TProjectWizardClassInfo TWizard_Tree::ClassInfo = {&TWizard_Tree::ClassName, &TWizard_Tree::GetName,
                                                         &TWizard_Tree::GetDescription, &TWizard_Tree::Execute};

int TWizardTreeNode::Depth() const
{
    int depth = 0;
    // Walks the parent pointers, so the root has depth 0 and its grandchildren depth 2.
    for (const TWizardTreeNode* p = FParent; p; p = p->FParent)
        ++depth;
    return depth;
}

TWizardTreeNode* TWizardTreeNode::AddChild()
{
    auto child = std::make_unique<TWizardTreeNode>();
    child->FParent = this;
    child->Number = QStringLiteral("-");
    FChildren.push_back(std::move(child));
    return FChildren.back().get();
}

void TWizardTreeNode::DeleteLastChild()
{
    if (!FChildren.empty())
        FChildren.pop_back();
}

void TWizardTreeNode::SetChildCount(qsizetype count)
{
    // Negative counts act as zero. With 5 children and a count of 3, children 0 and 1 are erased
    // and the last three stay.
    count = std::max<qsizetype>(count, 0);
    if (ChildCount() > count)
        FChildren.erase(FChildren.begin(), FChildren.begin() + (ChildCount() - count));
    while (ChildCount() < count)
        AddChild();
}

namespace {

void Visit(const TWizardTreeNode& node, const std::function<void(const TWizardTreeNode&)>& f)
{
    f(node);
    for (qsizetype i = 0; i < node.ChildCount(); ++i)
        Visit(*node.Child(i), f);
}

// Returns the depth of the deepest node under node, counting node at depth; a root with only
// children gives 1.
int MaxDepth(const TWizardTreeNode& node, int depth)
{
    int deepest = depth;
    for (qsizetype i = 0; i < node.ChildCount(); ++i)
        deepest = std::max(deepest, MaxDepth(*node.Child(i), depth + 1));
    return deepest;
}

// The path grows one entry per level: the root is numbered at {}, its child i at {i} and that
// child's child j at {i, j}.
void NumberNodes(TWizardTreeNode& node, TNumberingSystem& scheme)
{
    node.Number = scheme.GetKeyNumber();
    node.Repeated = false;
    scheme.Path.push_back(0);
    for (qsizetype i = 0; i < node.ChildCount(); ++i) {
        scheme.Path.back() = qint32(i);
        NumberNodes(*node.Child(i), scheme);
    }
    scheme.Path.pop_back();
}

// uses holds how many nodes carry each number, and marked counts every such node, so two nodes
// sharing one number add 2.
void MarkRepeats(TWizardTreeNode& node, const QHash<QString, int>& uses, qint64& marked, QString& first)
{
    if (uses.value(node.Number) > 1) {
        node.Repeated = true;
        ++marked;
        if (first.isEmpty())
            first = node.Number;
    }
    for (qsizetype i = 0; i < node.ChildCount(); ++i)
        MarkRepeats(*node.Child(i), uses, marked, first);
}

} // namespace

qint32 TWizardTree::LevelCount() const
{
    const int deepest = MaxDepth(FRoot, 0);
    // A lone root still gives 2; a deepest depth of 1 gives 2, 2 gives 3, and anything deeper is
    // capped at 4.
    return deepest == 0 ? 2 : std::min(deepest + 1, 4);
}

qint64 TWizardTree::NodeCount() const
{
    qint64 count = 0;
    Visit(FRoot, [&count](const TWizardTreeNode&) { ++count; });
    return count;
}

qint64 TWizardTree::Renumber(TNumberingSystem& scheme)
{
    scheme.LevelCount = LevelCount();
    scheme.Path.clear();
    scheme.Reset();
    NumberNodes(FRoot, scheme);
    QHash<QString, int> uses;
    Visit(FRoot, [&uses](const TWizardTreeNode& node) { ++uses[node.Number]; });
    qint64 marked = 0;
    FFirstRepeat.clear();
    MarkRepeats(FRoot, uses, marked, FFirstRepeat);
    return marked;
}

QString TreePreviewText(const TWizardTreeNode& node)
{
    if (node.ChildCount() == 0)
        return node.Number;
    return node.Number + QStringLiteral(" (") + QString::number(node.ChildCount()) + QStringLiteral(")");
}

RChildCountText CleanChildCount(const QString& typed)
{
    RChildCountText result;
    for (QChar c : typed)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            result.Text += c;
    // Compared digit by digit, so that no typed length can overflow.
    QString significant = result.Text;
    // Leading zeros are dropped but one digit is kept, so '0000' becomes '0' and '0042' becomes
    // '42'.
    while (significant.size() > 1 && significant.startsWith(QLatin1Char('0')))
        significant.remove(0, 1);
    // More than four significant digits, or four over the limit, clamp to the limit: '12345' and
    // '2000' both give text '1000'.
    if (significant.size() > 4 || (significant.size() == 4 && significant.toInt() > TWizardTree::MaxChildCount)) {
        result.Text = QString::number(TWizardTree::MaxChildCount);
        result.Value = TWizardTree::MaxChildCount;
    } else {
        // Below the limit, Text keeps the typed zeros: '007' gives Text '007' and Value 7, and no
        // digits give Value 0.
        result.Value = significant.isEmpty() ? 0 : significant.toInt();
    }
    return result;
}

void TWizard_Tree::Build(TPwFile& file, TWizardTree& tree, TNumberingSystem& scheme)
{
    // Renumbering here also leaves in each node the Number that its key and lock receive.
    if (tree.Renumber(scheme) > 0)
        throw TPwException(QStringLiteral("Error_KeyNumberInUse"), {tree.FirstRepeat()});
    const qint64 total = tree.NodeCount();
    TWizardBuild build(file);
    // Keys are ordered from 0 in pre-order, and locks from 0 in leaf order.
    qint32 keyCounter = 0;
    qint32 lockCounter = 0;
    std::vector<qint64> ancestors;
    std::function<void(const TWizardTreeNode&)> add = [&](const TWizardTreeNode& node) {
        ++keyCounter;
        RKey key;
        key.Number = node.Number;
        key.Order = keyCounter - 1;
        const qint64 keyId = file.AddKey(key)->ID;
        if (node.ChildCount() == 0) {
            ++lockCounter;
            RLock lock;
            lock.Number = node.Number;
            lock.Order = lockCounter - 1;
            const qint64 lockId = file.AddLock(lock)->ID;
            build.AddLink(keyId, lockId);
            // The links run from the nearest parent up to the root.
            for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
                build.AddLink(*it, lockId);
        }
        build.Progress(keyCounter, total);
        // The key stays on the ancestor stack only while its own subtree is added.
        ancestors.push_back(keyId);
        for (qsizetype i = 0; i < node.ChildCount(); ++i)
            add(*node.Child(i));
        ancestors.pop_back();
    };
    add(tree.Root());
    build.Commit();
    StoreLastNumberingSystem(scheme);
}
