/*
 * Asks for one line of text, through a Qt input dialog or, while the dialog seam is active, by
 * taking the oldest answer queued with PwInputSeam.
 */
#include "ui/uInputQuery.h"

#include <QInputDialog>
#include <QQueue>

#include "ui/uDialogs.h"

namespace {

struct RInputSeam
{
    QQueue<QString> Answers;
};

RInputSeam& Seam()
{
    static RInputSeam seam;
    return seam;
}

} // namespace

bool PwInputQuery(QWidget* parent, const QString& title, const QString& prompt, QString& value)
{
    if (TPwDialogSeam::Active()) {
        if (Seam().Answers.isEmpty())
            return false;
        value = Seam().Answers.dequeue();
        return true;
    }
    bool ok = false;
    // The current value is offered as the default text, and on cancel value is left as it was.
    const QString text = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, value, &ok);
    if (ok)
        value = text;
    return ok;
}

namespace PwInputSeam {

void SetNextInput(const QString& text)
{
    Seam().Answers.enqueue(text);
}

void Reset()
{
    Seam().Answers.clear();
}

} // namespace PwInputSeam
