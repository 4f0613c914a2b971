/*
 * Connects the native preview panel to Qt objects through a map from native handles to QObjects.
 * hack() runs once: it adds the panel-control methods, registers the native data-source class and
 * creates the map. Windows and controls then register a delegate under their responder handle.
 * Each ZBQLPreviewPanelDataSource creates a native DataSourceObject and registers itself under
 * that object's handle. Native callbacks look up the object by handle and forward to it; a missing
 * object, or one of the wrong type, yields false, nothing or 0. Registering before hack() throws
 * NilObjectException.
 */
#include "ui_components/preview_controller.h"

#include "native/appkit_preview_panel.h"
#include "native/class_lookup.h"
#include "native/class_registry.h"
#include "native/exceptions.h"
#include "native/system_log.h"
#include "utilities/controls_gui.h"

#include <QPointer>
#include <QTextEdit>
#include <QWidget>

#include <memory>

namespace ZBQLPreviewController {

namespace {

// hacked and dataSourceClass are set by hack(); forwardingMap is created only there.
struct State {
    std::unique_ptr<NSObjectToVornMap> forwardingMap;
    bool hacked = false;
    native::ClassHandle dataSourceClass = 0;
};

State &state()
{
    // Never destroyed, so it stays usable from code that runs during static destruction.
    static auto *s = new State; // lives to the end of the process
    return *s;
}

QObject *registeredObject(std::int64_t handle)
{
    NSObjectToVornMap *map = state().forwardingMap.get();
    if (!map)
        return nullptr;
    // Null when the map does not exist yet or nothing is registered under the handle.
    const auto reference = map->lookup(handle);
    return reference ? reference->data() : nullptr;
}

ZBQLPreviewControllerDelegate *delegateOf(std::int64_t responder)
{
    // dynamic_cast crosses from QObject to the delegate interface; an object that does not
    // implement it gives null.
    return dynamic_cast<ZBQLPreviewControllerDelegate *>(registeredObject(responder));
}

// The panel-control answers of every window and control.
bool redirectAcceptsPreviewPanelControl(std::int64_t receiver, native::Handle panel)
{
    ZBQLPreviewControllerDelegate *delegate = delegateOf(receiver);
    // Without a delegate, panel control is refused.
    return delegate && delegate->Quicklook_acceptsPanelControl(static_cast<std::int64_t>(panel));
}

void redirectBeginPanelControl(std::int64_t receiver, native::Handle panel)
{
    if (ZBQLPreviewControllerDelegate *delegate = delegateOf(receiver))
        delegate->Quicklook_beginPanelControl(static_cast<std::int64_t>(panel));
}

void redirectEndPanelControl(std::int64_t receiver, native::Handle panel)
{
    if (ZBQLPreviewControllerDelegate *delegate = delegateOf(receiver))
        delegate->Quicklook_endPanelControl(static_cast<std::int64_t>(panel));
}

std::int64_t redirectNumberOfItems(native::Handle receiver, native::Handle panel)
{
    // qobject_cast, so only a ZBQLPreviewPanelDataSource answers; any other registered object
    // gives 0 items.
    auto *control = qobject_cast<ZBQLPreviewPanelDataSource *>(
        registeredObject(static_cast<std::int64_t>(receiver)));
    return control ? control->handleNumberOfItems(panel) : 0;
}

native::Handle redirectItemAtIndex(native::Handle receiver, native::Handle panel, std::int64_t index)
{
    auto *control = qobject_cast<ZBQLPreviewPanelDataSource *>(
        registeredObject(static_cast<std::int64_t>(receiver)));
    return control ? control->handleItemAtIndex(index, panel) : 0;
}

// The native data-source class "ZBQLPreviewPanelDataSource": each instance
// answers the panel through the control registered for it.
class DataSourceObject : public native::NSObject, public native::QLPreviewPanelDataSource {
public:
    static const native::ClassInfo &staticClass()
    {
        // Registered on the first call with the two data-source selectors; later calls return the
        // same class info.
        static const native::ClassInfo &c = native::registerClass(
            QStringLiteral("ZBQLPreviewPanelDataSource"), &native::NSObject::staticClass(),
            {"numberOfPreviewItemsInPreviewPanel:", "previewPanel:previewItemAtIndex:"});
        return c;
    }
    const native::ClassInfo &objcClass() const override { return staticClass(); }

    std::int64_t numberOfPreviewItemsInPreviewPanel(native::Handle panel) override
    {
        // Forwards with its own handle, which create() registered in the map for the owning data
        // source.
        return redirectNumberOfItems(native::handleOf(this), panel);
    }
    native::Handle previewPanelPreviewItemAtIndex(native::Handle panel, std::int64_t index) override
    {
        return redirectItemAtIndex(native::handleOf(this), panel, index);
    }
};

native::QLPreviewPanel *panel()
{
    return native::cast<native::QLPreviewPanel>(sharedPreviewPanel());
}

NSObjectToVornMap &requiredMap()
{
    // Registration before hack() throws instead of creating the map.
    if (!state().forwardingMap)
        throw native::NilObjectException();
    return *state().forwardingMap;
}

} // namespace

void hack()
{
    State &s = state();
    // A second call logs and returns, so the methods are added only once.
    if (s.hacked) {
        native::systemLog(QStringLiteral("ZBQLPreviewController.hack we're already hacked in"));
        return;
    }
    native::QLPreviewPanel::staticClass();
    native::QLPreviewPanel::addPanelControlMethods(
        {redirectAcceptsPreviewPanelControl, redirectBeginPanelControl, redirectEndPanelControl});
    s.dataSourceClass = DataSourceObject::staticClass().handle();
    if (!s.forwardingMap)
        s.forwardingMap = std::make_unique<NSObjectToVornMap>();
    // Set last, so if any step above throws, hacked stays false and a later call runs all the
    // steps again.
    s.hacked = true;
}

bool isHacked()
{
    return state().hacked;
}

NSObjectToVornMap *forwardingMap()
{
    return state().forwardingMap.get();
}

native::ClassHandle dataSourceClass()
{
    return state().dataSourceClass;
}

std::int64_t registrationHandle(QWidget *widgetOrTextArea)
{
    if (!widgetOrTextArea)
        throw native::NilObjectException();
    QWidget *key = widgetOrTextArea;
    // When TAV2020::NSTextView gives a text view for the widget, the key is that view instead.
    // registerControl and unregisterControl both go through here, so they agree on the key.
    if (QTextEdit *view = TAV2020::NSTextView(widgetOrTextArea))
        key = view;
    return native::QLPreviewPanel::responderHandle(key);
}

void registerWindow(ZBQLPreviewControllerDelegate *delegate, QWidget *window)
{
    if (!window)
        throw native::NilObjectException();
    // Stored as a QPointer, so a deleted delegate reads as null instead of dangling; a delegate
    // that is not a QObject is stored as null.
    requiredMap().registerObject(native::QLPreviewPanel::responderHandle(window),
                                 QPointer<QObject>(dynamic_cast<QObject *>(delegate)));
}

void unregisterWindow(QWidget *window)
{
    if (!window)
        throw native::NilObjectException();
    requiredMap().unregisterObject(native::QLPreviewPanel::responderHandle(window));
}

void registerControl(ZBQLPreviewControllerDelegate *delegate, QWidget *control)
{
    const std::int64_t key = registrationHandle(control);
    requiredMap().registerObject(key, QPointer<QObject>(dynamic_cast<QObject *>(delegate)));
}

void unregisterControl(QWidget *control)
{
    const std::int64_t key = registrationHandle(control);
    requiredMap().unregisterObject(key);
}

void setDataSource(ZBQLPreviewPanelDataSource *source)
{
    native::QLPreviewPanel *p = panel();
    // A null source clears the panel's data source.
    if (!source) {
        if (p)
            p->setDataSource(0);
        return;
    }
    // A source whose native object was not created is logged, and its 0 handle is still passed on,
    // which clears the panel's source.
    if (source->dataSourceHandle() == 0)
        native::systemLog(QStringLiteral("ZBQLPreviewController.dataSource datasource is invalid"));
    if (p)
        p->setDataSource(source->dataSourceHandle());
}

native::Handle sharedPreviewPanel()
{
    // Looked up by class name on every call; no handle is cached.
    return native::sharedInstance(native::classFromString(QStringLiteral("QLPreviewPanel")),
                                  "sharedPreviewPanel");
}

bool visible()
{
    native::QLPreviewPanel *p = panel();
    return p && p->isVisible();
}

void setVisible(bool value)
{
    native::QLPreviewPanel *p = panel();
    if (!p)
        return;
    // The panel is passed as its own sender.
    if (value)
        p->orderFront(native::handleOf(p));
    else
        p->orderOut(native::handleOf(p));
}

void togglePanel()
{
    // Without a panel, visible() is false and setVisible returns early, so toggling does nothing.
    setVisible(!visible());
}

void reloadData()
{
    if (native::QLPreviewPanel *p = panel())
        p->reloadData();
}

ZBQLPreviewPanelDataSource::ZBQLPreviewPanelDataSource(QObject *owner) : QObject(owner)
{
    // Creating here needs hack() to have run; otherwise the handle stays 0 and Event_Open can try
    // again.
    if (m_dataSourceHandle == 0)
        create();
}

ZBQLPreviewPanelDataSource::~ZBQLPreviewPanelDataSource()
{
    destroy();
}

void ZBQLPreviewPanelDataSource::Event_Open()
{
    if (m_dataSourceHandle == 0)
        create();
}

void ZBQLPreviewPanelDataSource::Event_Close()
{
    destroy();
}

void ZBQLPreviewPanelDataSource::create()
{
    State &s = state();
    if (!s.hacked) {
        native::systemLog(QStringLiteral("ZBQLPreviewController.ZBQLPreviewPanelDataSource.create "
                                         "We've not hacked into the Vorn Window or TextView yet"));
        return;
    }
    if (!native::classOf(s.dataSourceClass)) {
        native::systemLog(QStringLiteral(
            "ZBQLPreviewController.ZBQLPreviewPanelDataSource.create Failed to create a instance"));
        return;
    }
    // The native object is made only after both checks; its handle is the key under which the
    // native callbacks find this QObject.
    m_dataSourceHandle = native::handleOf(new DataSourceObject);
    // forwardingMap exists here because hack() creates it before setting hacked.
    s.forwardingMap->registerObject(static_cast<std::int64_t>(m_dataSourceHandle), QPointer<QObject>(this));
}

void ZBQLPreviewPanelDataSource::destroy()
{
    // Returns when there is no native object, so Event_Close followed by the destructor releases
    // only once.
    if (m_dataSourceHandle == 0)
        return;
    // Unregistered before the release, so no lookup finds a handle whose object has been released.
    if (NSObjectToVornMap *map = state().forwardingMap.get())
        map->unregisterObject(static_cast<std::int64_t>(m_dataSourceHandle));
    if (native::NSObject *object = native::objectOf(m_dataSourceHandle))
        object->release();
    m_dataSourceHandle = 0;
}

std::int64_t ZBQLPreviewPanelDataSource::handleNumberOfItems(native::Handle panel)
{
    // With no callback set, the panel gets 0 items, and a 0 handle for any index.
    return numberOfItems ? numberOfItems(panel) : 0;
}

native::Handle ZBQLPreviewPanelDataSource::handleItemAtIndex(std::int64_t index, native::Handle panel)
{
    return itemAtIndex ? itemAtIndex(index, panel) : 0;
}

} // namespace ZBQLPreviewController
