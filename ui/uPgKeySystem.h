#pragma once

#include <memory>
#include <QPointer>

#include "ui/uFrmPwBase.h"

class TSystemType;

namespace Ui {
class pgKeySystem;
}

// Shows the settings panel of the project's system type and, below it, the relaxed-rules option.
// The panel belongs to the system type: the page only gives it a parent, and hands it back (no
// parent) when the page goes first.
class TpgKeySystem : public TfrmPwBase
{
    Q_OBJECT

public:
    explicit TpgKeySystem(QWidget* parent = nullptr);
    ~TpgKeySystem() override;

    void InitForm() override;
    void LayoutForm() override;

    void RefreshPage();
    // Ends an unfinished edit in the panel and writes the type's pending settings.
    void CommitPendingEdits();

    void _cbxRelaxRulesChange();

    // The panel shown now; null when none (or it went with its system type).
    QWidget* Panel() const { return FPanel; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void ArrangeRelax();
    void DetachPanel();

    std::unique_ptr<Ui::pgKeySystem> ui;
    // Not owned; only to follow its size and to hand it back.
    QPointer<QWidget> FPanel;
};
