#include "ui/uEditColors.h"

#include <QPalette>
#include <QStyle>
#include <QWidget>

#include "data/PwTranslate.h"
#include "data/uPwException.h"

void SetEditRefused(QWidget* edit, bool refused)
{
    if (!edit)
        return;
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base,
                     refused ? QColor(255, 0, 0) : edit->style()->standardPalette().color(QPalette::Base));
    edit->setPalette(palette);
    edit->setProperty("pwRefused", refused);
}

QString TrFormat(const QString& code, const QVariantList& args)
{
    const QString text = Translator ? Translator->Translate(code) : code;
    return args.isEmpty() ? text : PascalFormat(text, args);
}
