// Small operations on the application's windows: the first document window,
// full screen, showing a window once it is laid out, the file it represents,
// tabbing support and a resize that keeps the top edge in place.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

class QWidget;

class QScrollArea;

namespace TAV2020 {

// Collection behaviour bit of a window that must never go full screen. Kept
// in the window's "collectionBehavior" property (an unsigned 64-bit value).
constexpr std::uint64_t kCollectionBehaviorFullScreenNone = 0x200;

// Top-level windows, the most recently activated first; windows never
// activated follow in creation order.
QList<QWidget *> windowsFrontToBack();
// Top-level windows in the order they were created.
QList<QWidget *> windowsInOpeningOrder();
// The windows on screen (minimised ones included, menus and tooltips not),
// front to back.
QList<QWidget *> openWindowsFrontToBack();
// Whether a top-level window is a document window (not a dialog, tool
// window, sheet, popup or splash).
bool isDocumentWindow(const QWidget *window);
// The frontmost visible document window, or nullptr.
QWidget *firstDocumentWindow();

bool isFullScreen(const QWidget *window);
// Whether the window stays out of full screen: its collection behaviour says
// so, or it cannot be resized (its content keeps one size).
bool staysOutOfFullScreen(const QWidget *window);
// Enters or leaves full screen; a window that stays out of full screen never
// enters it.
void toggleFullScreen(QWidget *window);

// Keeps the window, frame included, inside the available area of its screen:
// moves it in, and shrinks one that can be resized where the area is smaller
// (below its minimum size too); its content then scrolls inside.
void fitOnScreen(QWidget *window);

// Puts content of one size (a fixed size) in a scroll area for the window's
// layout: the window is never larger than the content, and on a screen
// smaller than it the window shrinks (fitOnScreen) and the content scrolls,
// so that every control stays in reach. Such a window keeps one size as far
// as full screen goes (staysOutOfFullScreen).
QScrollArea *scrollingContent(QWidget *window, QWidget *content);

// Brings a window back to the front: out of the dock when it was minimized,
// raised and active.
void bringBack(QWidget *window);

// Hides the window and shows it again 1 ms later, unless it has a visible
// child window. The window is fitted on its screen before it shows.
void showWhenReady(QWidget *window);

// The file the window represents (its window file path), or an empty text.
QString representedFolderitem(const QWidget *window);

// Whether the desktop offers automatic window tabbing; asked once per run.
bool supportsTabbing();

// Sets the content width and/or height (values <= 0 keep that dimension);
// the window's top and left edges stay where they are, unless the new size
// would leave the screen's available area (then it is kept inside, as
// fitOnScreen does). Always animated, as the system animates a window's frame.
void smoothResize(QWidget *window, double width, double height, bool display = true);

} // namespace TAV2020
