#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QStringList>
#include <QTableView>
#include <QWidget>

#include "data/PwTranslate.h"

namespace jobtest {

// The program's own English phrases in place of the fixture's codes, for what a user reads and hears.
inline void UseProgramPhrases()
{
    delete Translator;
    Translator = new TPwTranslate(QStringLiteral(PW_BINARY_DIR "/pwk.lng"));
    Translator->SetLanguage(QStringLiteral("en-US"));
}

// A key pressed and released on w, as the keyboard sends it.
inline void Press(QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(w, &release);
}

// The texts a grid shows in one column, top row first.
inline QStringList Column(QTableView* grid, int column)
{
    QStringList out;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        out << grid->model()->index(r, column).data().toString();
    return out;
}

} // namespace jobtest
