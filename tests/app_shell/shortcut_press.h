// Presses a key combination the way the window system delivers it: the
// shortcut map sees it before the focused widget does.
#pragma once

#include <QGuiApplication>
#include <QString>

// Exported by QtGui for its own test library.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject *o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods,
                                               const QString &text = QString(),
                                               bool autorep = false, ushort count = 1);

namespace tmtest {

// True when a shortcut took the key.
inline bool pressShortcut(QObject *target, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    return qt_sendShortcutOverrideEvent(target, 0, key, modifiers);
}

} // namespace tmtest
