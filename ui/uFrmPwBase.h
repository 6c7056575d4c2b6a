#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <QDialog>
#include <QPointer>

class QScrollArea;

#include "ui/uGuiLayer.h"

// The common ancestor of every window but the main window. Create forms through Create or
// ExecuteModal, never with new alone: the translate and init hooks are virtual and must run
// after the whole object exists.
class TfrmPwBase : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmPwBase(QWidget* parent = nullptr);
    ~TfrmPwBase() override;

    // Constructs the form, then TranslateForm, then InitForm. A failure frees the form and
    // propagates. Pass a parent and release() to leave the form to its parent.
    template <class T, class... Args> static std::unique_ptr<T> Create(Args&&... args)
    {
        auto form = std::make_unique<T>(std::forward<Args>(args)...);
        static_cast<TfrmPwBase*>(form.get())->CreateHooks();
        return form;
    }

    // Creates the form without an owner, shows it modally and returns its modal result
    // (mrOk, mrCancel...); the form is freed in every case.
    template <class T, class... Args> static int ExecuteModal(Args&&... args)
    {
        auto form = Create<T>(std::forward<Args>(args)...);
        return form->ShowModal();
    }

    // Hands the form's texts to the translator, then LayoutForm. Overrides call it.
    virtual void TranslateForm();
    // Runs once per instance, after the first TranslateForm.
    virtual void InitForm() {}
    // Arranges the controls; runs several times, so it must rebuild its layout from scratch.
    virtual void LayoutForm() {}

    // The modal loop; returns the modal result. Under a test's modal runner nothing blocks.
    int ShowModal();
    // Shows the form as a page filling host's client area (host keeps it as a child).
    void EmbedIn(QWidget* host);
    void SetModalResult(int result) { done(result); }
    // The widget that holds the form's controls: the form itself, or the content of its scroll area once a
    // window did not fit on the screen.
    QWidget* ContentWidget() const;
    // Sizes the form's content (the form itself while it needs no scrolling) to at least size; a dialog that is
    // then larger than the screen scrolls its content.
    void FitContent(const QSize& size, bool growOnly);

    // Test seam: called with the shown form in place of the modal loop; its return value is the
    // modal result (mrNone: the result the form set, e.g. from a clicked button).
    using TModalRunner = std::function<int(TfrmPwBase& form)>;
    static void SetModalRunner(TModalRunner runner);

    void accept() override { done(mrOk); }
    void reject() override { done(mrCancel); }
    // A dialog hides itself when it is done; an embedded page never does, so while the form is
    // no window of its own this does nothing (nor do accept, reject and Esc).
    void done(int result) override;

protected:
    // For windows that do not scroll as a whole (the project window scrolls its page area, a splash box has a
    // fixed size).
    void SetScrollsContent(bool on) { FScrollsContent = on; }
    // The form's OnShow and OnActivate handlers.
    virtual void FormShow() {}
    virtual void FormActivate() {}

    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateHooks();
    void RunLayoutForm();
    // The room a window has on its screen.
    QSize ScreenRoom() const;
    // Wraps the controls into a scroll area when the window does not fit on its screen.
    void ScrollWhenTooLarge();
    void KeepContentWhole(const QSize& wanted);
    QPointer<QWidget> FHost;
    QScrollArea* FScroll = nullptr;
    bool FScrollsContent = true;
    bool FModalWindow = false;
};
