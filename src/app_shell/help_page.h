// The application's help: a page shipped inside the program, copied to the
// user's caches folder and opened in the desktop's browser.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace TAV2020 {

// Opens a URL and tells done whether something took it.
using HelpOpener = std::function<void(const QUrl &url, const std::function<void(bool opened)> &done)>;
// Shows the user a title and a sentence.
using HelpTeller = std::function<void(const QString &title, const QString &text)>;

// Opens the help page through the opener; a page that cannot be written
// shows the error box, a page that no browser took is named through tell.
void showHelpPage(const HelpOpener &opener, const HelpTeller &tell);
// What tell says when no browser took the page written at path.
QString helpNotOpenedText(const QString &path);

} // namespace TAV2020
