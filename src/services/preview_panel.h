// The shared preview panel: one window per process that shows a picture, the
// start of a text file, or an item's icon and name.
//
// A window takes part by attaching itself with what it previews and the
// controls inside it that can hold the keyboard focus. When the panel is
// shown, the window that has the focus (through one of its attached controls
// or itself) takes control of it and the panel shows that window's item;
// control ends when the panel hides, or when that window hides or goes away
// (the panel then hides too). A window that is not attached declines.
// Main thread only.
#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace PreviewPanel {

// What a window previews.
class Source {
public:
    virtual ~Source() = default;
    // The path of the item to show now, "" for nothing.
    virtual QString previewPath() const = 0;
};

// Lets windows take control of the panel; called once at start (a second
// call logs and changes nothing).
void install();
bool isInstalled();

// The window previews `source` while it, or one of the controls, has the
// focus; until detach(). Before install() nothing is attached and the system
// log says so.
void attach(QWidget *window, Source *source, const QList<QWidget *> &controls);
void detach(QWidget *window);

bool isShown();
void show();
void hide();
void toggle();
// Asks the window in control for its item again and shows it.
void reload();

// What the panel shows: "" (nothing), "image", "text" or "icon"; and the
// path of the item shown, "" for none.
QString shownKind();
QString shownPath();
// The window or control in control of the panel, nullptr for none.
QWidget *controller();

} // namespace PreviewPanel
