#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

// Qt's own entry to the shortcut map, which its test library also uses to type keys as a user does.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

namespace pwtest {

// A key typed into the widget: shortcuts first, then the widget.
inline void SendKey(QWidget* to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QString text = key == Qt::Key_Space                                ? QStringLiteral(" ")
                         : key == Qt::Key_Return || key == Qt::Key_Enter     ? QStringLiteral("\r")
                         : key == Qt::Key_Tab && modifiers == Qt::NoModifier ? QStringLiteral("\t")
                                                                             : QString();
    if (qt_sendShortcutOverrideEvent(to, 0, key, modifiers, text, false, 1))
        return;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(to, &release);
}

// The key typed where the focus is (into the active window when nothing has it).
inline void TypeKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    if (to)
        SendKey(to, key, modifiers);
}

} // namespace pwtest
