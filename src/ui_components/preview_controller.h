// ZBQLPreviewController: the bridge between the shared preview panel
// (native/appkit_preview_panel.h) and the windows that drive it.
//
// hack installs the bridge once per process: it gives the panel the
// panel-control answers of every window and control, makes the native
// data-source class and the forwarding map. The map routes each panel call
// from the native object it names (a window, a control, a data-source
// object) to the program object registered for it, held weakly: a window
// or control that nobody registered, or whose delegate is gone, declines
// control and the panel looks further out.
//
// A window that drives the panel implements ZBQLPreviewControllerDelegate,
// registers itself and any control that can hold the keyboard focus, and
// owns a ZBQLPreviewPanelDataSource whose numberOfItems and itemAtIndex it
// answers. Main thread only.
#pragma once

#include "macos_bridge/object_map.h"
#include "native/object.h"

#include <QObject>

#include <cstdint>
#include <functional>

class QWidget;

namespace ZBQLPreviewController {

// Implemented by a QObject (the window, as a rule).
class ZBQLPreviewControllerDelegate {
public:
    virtual ~ZBQLPreviewControllerDelegate() = default;
    // Whether this window takes control of the panel.
    virtual bool Quicklook_acceptsPanelControl(std::int64_t panel) = 0;
    // Control begins: set the panel's data source (dataSource).
    virtual void Quicklook_beginPanelControl(std::int64_t panel) = 0;
    // Control ends: clear the data source.
    virtual void Quicklook_endPanelControl(std::int64_t panel) = 0;
};

// A non-visual control of a window: owns one native data-source object,
// made at construction (or at the window's open, when construction came
// before hack) and released at the window's close or the control's
// destruction, whichever comes first. Its events are raised only when the
// owner handles them.
class ZBQLPreviewPanelDataSource : public QObject {
    Q_OBJECT
public:
    explicit ZBQLPreviewPanelDataSource(QObject *owner = nullptr);
    ~ZBQLPreviewPanelDataSource() override;

    // The window's open and close events.
    void Event_Open();
    void Event_Close();

    // The native data-source object, 0 when there is none.
    native::Handle dataSourceHandle() const { return m_dataSourceHandle; }

    // Raise the events; 0 when nobody handles them.
    std::int64_t handleNumberOfItems(native::Handle panel);
    native::Handle handleItemAtIndex(std::int64_t index, native::Handle panel);

    // The number of items to preview.
    std::function<std::int64_t(native::Handle panel)> numberOfItems;
    // The native object (an NSURL) to preview at index, or 0; the owner
    // keeps it alive.
    std::function<native::Handle(std::int64_t index, native::Handle panel)> itemAtIndex;

private:
    void create();
    void destroy();
    native::Handle m_dataSourceHandle = 0;
};

// Installs the bridge; a second call logs and changes nothing.
void hack();
bool isHacked();
// Nil before hack.
NSObjectToVornMap *forwardingMap();
// The native data-source class, 0 before hack.
native::ClassHandle dataSourceClass();

// The handle under which a window or control is registered: a text area's
// text view, any other widget itself.
std::int64_t registrationHandle(QWidget *widgetOrTextArea);

// A nil window or control, or a call before hack, raises
// native::NilObjectException.
void registerWindow(ZBQLPreviewControllerDelegate *delegate, QWidget *window);
void unregisterWindow(QWidget *window);
void registerControl(ZBQLPreviewControllerDelegate *delegate, QWidget *control);
void unregisterControl(QWidget *control);

// Sets the shared panel's data source: nil for nullptr; nil with the log
// line "ZBQLPreviewController.dataSource datasource is invalid" for a
// control without a native object.
void setDataSource(ZBQLPreviewPanelDataSource *source);

// The shared panel, looked up by class name on every call; 0 while the
// panel class is unknown.
native::Handle sharedPreviewPanel();
bool visible();
// True orders the panel front, false orders it out.
void setVisible(bool value);
void togglePanel();
void reloadData();

} // namespace ZBQLPreviewController
