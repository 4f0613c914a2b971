// The preview panel: a window of our own that previews the items its data
// source names (pictures, the start of text files, otherwise the item's icon
// and name; see preview_item.h for what it reads). One shared panel per
// process.
//
// Control of the panel goes, when it is ordered front, to the first
// responder that accepts it: the focus widget, then each enclosing widget up
// to and including its window (the active window when nothing has the
// focus). Responders answer through the panel-control methods installed with
// addPanelControlMethods; without them nobody takes control. The
// controller's control ends when the panel is ordered out, or when the
// controller's window hides or goes away (the panel then hides too).
// Main thread only.
#pragma once

#include "native/object.h"

#include <QMetaObject>
#include <QPointer>

#include <cstdint>
#include <functional>

class QWidget;

namespace native {

// The panel's data source (protocol QLPreviewPanelDataSource).
class QLPreviewPanelDataSource {
public:
    virtual ~QLPreviewPanelDataSource() = default;
    virtual std::int64_t numberOfPreviewItemsInPreviewPanel(Handle panel) = 0;
    // An NSURL (a file-reference URL too) to preview, or 0. The data source
    // keeps it alive; the panel neither retains nor releases it.
    virtual Handle previewPanelPreviewItemAtIndex(Handle panel, std::int64_t index) = 0;
};

// What responders answer for panel control, each given the responder's
// handle (the widget's address) and the panel.
struct PreviewPanelControl {
    std::function<bool(std::int64_t responder, Handle panel)> accepts;
    std::function<void(std::int64_t responder, Handle panel)> begin;
    std::function<void(std::int64_t responder, Handle panel)> end;
};

class PreviewWindow;

class QLPreviewPanel : public NSObject {
    NATIVE_DECLARE_CLASS
public:
    static QLPreviewPanel *sharedPreviewPanel();

    // Installs the panel-control methods of the responders; like adding
    // methods to a class, a second call keeps the first ones.
    static void addPanelControlMethods(PreviewPanelControl methods);

    // The handle of a responder: the widget's address.
    static std::int64_t responderHandle(const QWidget *widget);

    bool isVisible() const;
    void orderFront(Handle sender);
    void orderOut(Handle sender);
    // Asks the data source again and shows what it names.
    void reloadData();
    // The data source is not retained; a source that is gone counts as none.
    void setDataSource(Handle source);
    Handle dataSource() const { return m_dataSource; }
    // The responder in control, 0 when none.
    std::int64_t currentController() const { return m_controller; }

    // What the panel shows: "" (nothing), "image", "text" or "icon".
    QString contentKind() const;
    // The path of the item shown, "" when none.
    QString shownPath() const;
    // The panel's window, made on first use.
    QWidget *window();

private:
    QLPreviewPanel() = default;
    void updateController();
    void endControl();
    void watchControllerWindow(QWidget *window);
    void controllerWindowGone();
    friend class PreviewWindow;
    PreviewWindow *previewWindow();

    Handle m_dataSource = 0;
    std::int64_t m_controller = 0;
    QPointer<QWidget> m_controllerWindow;
    QMetaObject::Connection m_controllerGone;
    QPointer<PreviewWindow> m_window;
    bool m_placed = false;
};

} // namespace native
