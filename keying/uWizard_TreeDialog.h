#pragma once

#include <memory>

#include "keying/uWizardDialog.h"
#include "keying/uWizard_Tree.h"

class QAction;
class QMenu;
class QTreeWidgetItem;

namespace Ui {
class frmWizard_Tree;
}

// The tree wizard's editor: the user draws the key hierarchy and sees every key's number as the
// build will give it. OK stays disabled while the tree is only its root or while a number repeats
// (those nodes are shown in red).
class TfrmWizard_Tree : public TfrmWizardBase
{
    Q_OBJECT

public:
    explicit TfrmWizard_Tree(QWidget* parent = nullptr);
    ~TfrmWizard_Tree() override;

    void InitForm() override;
    void LayoutForm() override;

    TWizardTree& Tree() { return *FTree; }
    // The drawn tree, for the build after the dialog has closed.
    std::unique_ptr<TWizardTree> TakeTree();
    Ui::frmWizard_Tree* Controls() const { return ui.get(); }
    QMenu* PopupMenu() const { return mnu; }
    // The node an item shows.
    static TWizardTreeNode* NodeOf(const QTreeWidgetItem* item);

    void actAddChildExecute();
    void actDeleteChildExecute();
    void edtChildCountChange();
    void cmbNumberSystemChange();
    void tvSelectionChanged();
    void Renumber();

    // Asks before anything but OK throws a drawn tree away.
    void done(int result) override;

protected:
    void FirstActivation() override;
    void btnOkClick() override;

private:
    QTreeWidgetItem* SelectedItem() const;
    TWizardTreeNode* SelectedNode() const;
    void ShowChildCount();
    void AddChildItem(QTreeWidgetItem* parent, TWizardTreeNode* node);
    // Gives the items of item's children the nodes of node's children (after a change of the count).
    void SyncChildren(QTreeWidgetItem* item, TWizardTreeNode* node);
    void UpdateTexts(QTreeWidgetItem* item);

    std::unique_ptr<Ui::frmWizard_Tree> ui;
    std::unique_ptr<TWizardTree> FTree;
    std::unique_ptr<TNumberingSystem> FScheme;
    QMenu* mnu = nullptr;
    QAction* mnuAddChild = nullptr;
    QAction* mnuDelete = nullptr;
    qint64 FRepeats = 0;
    bool FShowingCount = false;
};
