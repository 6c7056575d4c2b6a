#pragma once

#include <QPointer>

#include "data/uGlobal.h"
#include "ui/uFrmPwBase.h"

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

// The one progress display behind the global object's progress hooks: a
// borderless panel with the operation's caption, a bar from 0 to 100 and an
// Abort button shown only while an abort handler is set.
class TfrmProgress : public TfrmPwBase
{
    Q_OBJECT

public:
    explicit TfrmProgress(QWidget* parent = nullptr);

    // The button shows, enabled, exactly while a handler is set.
    void SetOnAbort(TAbortHandler handler);
    void SetCaption(const QString& caption);
    void SetPosition(int percent);

    QLabel* CaptionLabel() const { return FLabel; }
    QProgressBar* ProgressBar() const { return FProgress; }
    QPushButton* AbortButton() const { return FAbort; }

    // Points global's progress hooks at one window owned by mainWindow, made on
    // first use and forgotten when it is destroyed. mainWindow may be null (the
    // window is then top-level).
    static void InstallHooks(TGlobal& global, QWidget* mainWindow);

private:
    void btnAbortClick();

    QFrame* FContent;
    QLabel* FLabel;
    QProgressBar* FProgress;
    QPushButton* FAbort;
    TAbortHandler FOnAbort;
};
