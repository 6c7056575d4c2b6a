/*
 * Shows the tree wizard's dialog and runs the tree wizard. Each QTreeWidget item stores its node's
 * address in Qt::UserRole, and NodeOf reads it back. Every edit changes the node and its items
 * together and then calls Renumber, which renumbers the model, repaints texts and repeat marks,
 * and refreshes enabled states through InitForm. Execute takes the tree out before the form is
 * destroyed.
 */
#include "keying/uWizard_TreeDialog.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "ui/uDialogs.h"
#include "ui_frmWizard_Tree.h"

namespace {

QString Tr(const QString& code)
{
    // Without a translator the code itself is shown.
    return Translator ? Translator->Translate(code) : code;
}

} // namespace

TfrmWizard_Tree::TfrmWizard_Tree(QWidget* parent)
    : TfrmWizardBase(parent), ui(std::make_unique<Ui::frmWizard_Tree>()), FTree(std::make_unique<TWizardTree>())
{
    ui->setupUi(this);
    NameAfterCaption(ui->tv, this);
    SetCommonControls(ui->cmbNumberSystem, ui->btnOk, ui->btnCancel);
    // Enter in the count edit must not end the dialog and build the system.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        b->setDefault(false);
        b->setAutoDefault(false);
    }
    BindAction(ui->btnAddChild, ui->actAddChild);
    BindAction(ui->btnDelete, ui->actDeleteChild);

    // The menu and its items are parented to the form, which owns them; the two items mirror the
    // two actions.
    mnu = new QMenu(this);
    mnu->setObjectName(QStringLiteral("mnu"));
    mnuAddChild = new QAction(QStringLiteral("mnuAddChild"), this);
    mnuAddChild->setObjectName(QStringLiteral("mnuAddChild"));
    mnuDelete = new QAction(QStringLiteral("mnuDelete"), this);
    mnuDelete->setObjectName(QStringLiteral("mnuDelete"));
    mnu->addAction(mnuAddChild);
    mnu->addAction(mnuDelete);
    // The menu items follow their actions' state.
    for (const auto& pair : {std::pair{mnuAddChild, ui->actAddChild}, std::pair{mnuDelete, ui->actDeleteChild}}) {
        // Plain copies: clang 14 cannot capture structured bindings.
        QAction* item = pair.first;
        QAction* action = pair.second;
        // changed fires on any property change of the action; only the enabled state is copied.
        connect(action, &QAction::changed, item, [item, action] { item->setEnabled(action->isEnabled()); });
        // Triggering a menu item triggers its action, so both paths reach the same handler.
        connect(item, &QAction::triggered, action, [action] { action->trigger(); });
    }

    PwConnect(ui->actAddChild, &QAction::triggered, this, [this](bool) { actAddChildExecute(); });
    PwConnect(ui->actDeleteChild, &QAction::triggered, this, [this](bool) { actDeleteChildExecute(); });
    PwConnect(ui->edtChildCount, &QLineEdit::textChanged, this, [this](const QString&) { edtChildCountChange(); });
    PwConnect(ui->cmbNumberSystem, &QComboBox::currentIndexChanged, this, [this](int) { cmbNumberSystemChange(); });
    PwConnect(ui->tv, &QTreeWidget::itemSelectionChanged, this, [this] { tvSelectionChanged(); });
    PwConnect(ui->tv, &QWidget::customContextMenuRequested, this,
              [this](const QPoint& at) { mnu->popup(ui->tv->viewport()->mapToGlobal(at)); });
}

TfrmWizard_Tree::~TfrmWizard_Tree() = default;

// Hands the drawn tree to the caller and leaves a fresh empty one. The items are cleared first
// because they hold the addresses of the nodes that leave.
std::unique_ptr<TWizardTree> TfrmWizard_Tree::TakeTree()
{
    ui->tv->clear();
    auto tree = std::move(FTree);
    FTree = std::make_unique<TWizardTree>();
    return tree;
}

TWizardTreeNode* TfrmWizard_Tree::NodeOf(const QTreeWidgetItem* item)
{
    // Casts the stored integer back to the node pointer; a null item gives null.
    return item ? reinterpret_cast<TWizardTreeNode*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

QTreeWidgetItem* TfrmWizard_Tree::SelectedItem() const
{
    const QList<QTreeWidgetItem*> selected = ui->tv->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

TWizardTreeNode* TfrmWizard_Tree::SelectedNode() const
{
    return NodeOf(SelectedItem());
}

void TfrmWizard_Tree::FirstActivation()
{
    TfrmWizardBase::FirstActivation();
    // The base call comes first so that SelectedScheme sees the filled list; with no class the
    // scheme stays null.
    FScheme = SelectedScheme() ? SelectedScheme()->Create() : nullptr;
    ui->tv->clear();
    // The root item is the only top-level item and stands for FTree's root; Renumber repaints from
    // topLevelItem(0).
    auto* root = new QTreeWidgetItem(ui->tv);
    root->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(&FTree->Root())));
    root->setSelected(true);
    ui->tv->setCurrentItem(root);
    Renumber();
    ShowChildCount();
    InitForm();
}

void TfrmWizard_Tree::LayoutForm()
{
    TfrmWizardBase::LayoutForm();
    // The captions name their controls for screen readers and tests.
    ui->cmbNumberSystem->setAccessibleName(ui->lblNumberingSystem->text());
    ui->edtChildCount->setAccessibleName(ui->lblChildCount->text());
}

void TfrmWizard_Tree::InitForm()
{
    TWizardTreeNode* node = SelectedNode();
    // Only nodes at depth 0 to 2 can take children, so nodes at depth 3 stay leaves.
    const bool canAdd = node && TWizardTree::CanHaveChildren(*node);
    ui->actAddChild->setEnabled(canAdd);
    ui->edtChildCount->setEnabled(canAdd);
    ui->actDeleteChild->setEnabled(node && node->ChildCount() > 0);
    // Requires at least one child under the root and a renumbering without repeats; btnOkClick
    // checks the same.
    ui->btnOk->setEnabled(FTree->Root().ChildCount() > 0 && FRepeats == 0);
    mnuAddChild->setEnabled(ui->actAddChild->isEnabled());
    mnuDelete->setEnabled(ui->actDeleteChild->isEnabled());
}

void TfrmWizard_Tree::tvSelectionChanged()
{
    ShowChildCount();
    InitForm();
}

void TfrmWizard_Tree::ShowChildCount()
{
    // FShowingCount makes edtChildCountChange ignore the textChanged that setText emits here.
    FShowingCount = true;
    TWizardTreeNode* node = SelectedNode();
    if (node && TWizardTree::CanHaveChildren(*node)) {
        ui->edtChildCount->setText(QString::number(node->ChildCount()));
        ui->edtChildCount->setEnabled(true);
    } else {
        ui->edtChildCount->setText(QString());
        ui->edtChildCount->setEnabled(false);
    }
    FShowingCount = false;
}

void TfrmWizard_Tree::AddChildItem(QTreeWidgetItem* parent, TWizardTreeNode* node)
{
    auto* item = new QTreeWidgetItem(parent);
    item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(node)));
    item->setText(0, node->Number);
}

void TfrmWizard_Tree::SyncChildren(QTreeWidgetItem* item, TWizardTreeNode* node)
{
    // Children are removed from the front and added at the end, so the items that stay keep their nodes.
    const int excess = item->childCount() - int(node->ChildCount());
    for (int i = 0; i < excess; ++i)
        delete item->takeChild(0);
    for (qsizetype i = item->childCount(); i < node->ChildCount(); ++i)
        AddChildItem(item, node->Child(i));
    item->setExpanded(true);
}

void TfrmWizard_Tree::actAddChildExecute()
{
    QTreeWidgetItem* item = SelectedItem();
    TWizardTreeNode* node = NodeOf(item);
    // Does nothing without a node, for a node too deep, or once the limit of children is reached.
    if (!node || !TWizardTree::CanHaveChildren(*node) || node->ChildCount() >= TWizardTree::MaxChildCount)
        return;
    AddChildItem(item, node->AddChild());
    item->setExpanded(true);
    ShowChildCount();
    Renumber();
}

void TfrmWizard_Tree::actDeleteChildExecute()
{
    QTreeWidgetItem* item = SelectedItem();
    TWizardTreeNode* node = NodeOf(item);
    if (!node || node->ChildCount() == 0)
        return;
    // The item first: it points at the node that goes.
    delete item->takeChild(item->childCount() - 1);
    node->DeleteLastChild();
    ShowChildCount();
    Renumber();
}

void TfrmWizard_Tree::edtChildCountChange()
{
    if (FShowingCount)
        return;
    QTreeWidgetItem* item = SelectedItem();
    TWizardTreeNode* node = NodeOf(item);
    QLineEdit* edit = ui->edtChildCount;
    const QString typed = edit->text();
    const RChildCountText clean = CleanChildCount(typed);
    // The text is rewritten only when cleaning changed it, under FShowingCount so this handler is
    // not re-entered.
    if (clean.Text != typed) {
        const int caret = edit->cursorPosition();
        // With '12a' typed and the caret at 3, removed is 1 and the caret lands at 2; '5000'
        // becomes '1000' with the caret at the end.
        const int removed = int(typed.size() - clean.Text.size());
        FShowingCount = true;
        edit->setText(clean.Text);
        FShowingCount = false;
        // The caret stays where it was, less the characters taken out before it.
        edit->setCursorPosition(clean.Value == TWizardTree::MaxChildCount && removed <= 0
                                    ? int(clean.Text.size())
                                    : std::clamp(caret - std::max(removed, 0), 0, int(clean.Text.size())));
    }
    // The text is cleaned even for a node that cannot take children; only the model change needs
    // such a node.
    if (!node || !TWizardTree::CanHaveChildren(*node))
        return;
    // A higher count appends children and a lower one drops the first ones; SyncChildren then
    // brings the items in line.
    node->SetChildCount(clean.Value);
    SyncChildren(item, node);
    Renumber();
}

void TfrmWizard_Tree::cmbNumberSystemChange()
{
    if (TNumberingSystemClass cls = SelectedScheme())
        FScheme = cls->Create();
    Renumber();
}

void TfrmWizard_Tree::UpdateTexts(QTreeWidgetItem* item)
{
    const TWizardTreeNode* node = NodeOf(item);
    if (!node)
        return;
    item->setText(0, TreePreviewText(*node));
    // Repeated numbers show in red with a tooltip; a cleared repeat returns to the default brush
    // and no tooltip.
    item->setForeground(0, node->Repeated ? QBrush(Qt::red) : QBrush());
    item->setToolTip(0, node->Repeated ? Tr(QStringLiteral("Wizard_RepeatedNumber")) : QString());
    for (int i = 0; i < item->childCount(); ++i)
        UpdateTexts(item->child(i));
}

void TfrmWizard_Tree::Renumber()
{
    // Without a scheme instance the tree and its items stay as they are.
    if (!FScheme)
        return;
    FRepeats = FTree->Renumber(*FScheme);
    if (ui->tv->topLevelItemCount() > 0)
        UpdateTexts(ui->tv->topLevelItem(0));
    ui->_lblRepeats->setText(FRepeats > 0 ? Tr(QStringLiteral("Wizard_RepeatedNumbers")) : QString());
    ui->_lblRepeats->setVisible(FRepeats > 0);
    InitForm();
}

void TfrmWizard_Tree::done(int result)
{
    // A drawn tree is work: Esc, Cancel or the close box throw it away only when the user says so.
    if (result != mrOk && isWindow() && FTree && FTree->NodeCount() > 1) {
        // NodeCount includes the root, so the question comes once one child exists, and the count
        // shown includes the root too.
        const QString text = PascalFormat(Tr(QStringLiteral("WizardTree_Discard")), {qlonglong(FTree->NodeCount())});
        // Declining keeps the dialog open because the base done is never reached.
        if (!PwConfirmDestructive(this, text))
            return;
    }
    TfrmWizardBase::done(result);
}

void TfrmWizard_Tree::btnOkClick()
{
    // Applies the same rule InitForm uses for the button's enabled state.
    if (FTree->Root().ChildCount() == 0 || FRepeats > 0)
        return;
    SetModalResult(mrOk);
}

bool TWizard_Tree::Execute()
{
    std::unique_ptr<TWizardTree> tree;
    TNumberingSystemClass schemeClass = nullptr;
    {
        auto form = TfrmPwBase::Create<TfrmWizard_Tree>();
        if (form->ShowModal() != mrOk)
            return false;
        // Taken inside the block, while the form and its items still exist.
        tree = form->TakeTree();
        schemeClass = form->SelectedScheme();
    }
    if (!schemeClass)
        return false;
    // The build uses a new scheme instance from the class, not the dialog's preview one; Build
    // renumbers the tree with it.
    const std::unique_ptr<TNumberingSystem> scheme = schemeClass->Create();
    MakeWizardProject();
    Build(*Global->File(), *tree, *scheme);
    return true;
}
