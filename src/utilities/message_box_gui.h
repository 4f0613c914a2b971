// The program's error box: a log line and a modal message box that names the
// failure, where it happened and the versions of the program and the system.
#pragma once

#include <QString>

#include <functional>

namespace TAV2020 {

// Logs "<location>: <title>. <message>" and shows, modally,
// "<title>\n\n<message> in function <location>\n\nVersion: <app version>\n<OS version>".
// The application's version is QCoreApplication::applicationVersion().
// Returns when the box is dismissed.
void msgBoxError(const QString &title, const QString &message, const QString &location);

// The text msgBoxError shows, for the arguments given.
QString msgBoxErrorText(const QString &title, const QString &message, const QString &location);

// Replaces the modal box with a function given the box's text (tests);
// nullptr restores the box.
void setMessageBoxPresenter(std::function<void(const QString &text)> presenter);

} // namespace TAV2020
