// The application's help: a page shipped inside the program, copied to the
// user's caches folder and opened in the desktop's browser.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace TAV2020 {

// Copies the help page to <caches>/Help/index.html when that copy is missing
// or differs, and returns its file URL. An empty URL, with error set, when
// it cannot be written.
QUrl helpPageURL(QString &error);

// Opens the help page through the opener; a page that cannot be written
// shows the error box.
void showHelpPage(const std::function<void(const QUrl &)> &opener);

} // namespace TAV2020
