// The main window's way out: while the window fades, its controls fly out
// from the centre of its content area, each (the window's width + its own
// width) away along the line from that centre through its own, the last
// created first; then the window is closed again. A control inside a
// container is first moved onto the content area where it stands, hidden
// when its container hides it, so that nothing new appears on the way out.
#pragma once

#include <QList>

class QWidget;

namespace closeFlight {

constexpr double kSeconds = 0.5;

// controls: in their order of creation; window: what fades and is closed.
void start(QWidget *window, QWidget *content, const QList<QWidget *> &controls);

} // namespace closeFlight
