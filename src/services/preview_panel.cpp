/*
 * Lets Qt windows feed the system preview panel. install() adds panel-control methods to the panel
 * class, and attach() records a window, its controls and a data source that asks a Source for the
 * path to show. When the panel asks a responder whether it takes control, the responder's handle
 * is matched against the attached widgets. The matching attachment's data source is then handed to
 * the panel, and it is cleared when control ends or the window is detached. All state lives in one
 * process-wide State, and install() must run before attach() records anything.
 */
#include "services/preview_panel.h"

#include "native/preview_window.h"
#include "native/class_lookup.h"
#include "native/class_registry.h"
#include "native/system_log.h"
#include "native/values.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

namespace PreviewPanel {

namespace {

// The panel's data source for one window: asks the window's source for the
// item and keeps the URL it hands the panel alive until the next question.
class DataSource : public native::NSObject, public native::QLPreviewPanelDataSource {
public:
    // Registers the data-source class once, under its name and with the two data-source selectors,
    // and reuses the same ClassInfo on every later call.
    static const native::ClassInfo &staticClass()
    {
        static const native::ClassInfo &c = native::registerClass(
            QStringLiteral("ZBQLPreviewPanelDataSource"), &native::NSObject::staticClass(),
            {"numberOfPreviewItemsInPreviewPanel:", "previewPanel:previewItemAtIndex:"});
        return c;
    }
    const native::ClassInfo &objcClass() const override { return staticClass(); }

    explicit DataSource(Source *source) : m_source(source) {}

    std::int64_t numberOfPreviewItemsInPreviewPanel(native::Handle) override
    {
        // The panel is offered at most one item, and none while the source has no path.
        return m_source->previewPath().isEmpty() ? 0 : 1;
    }
    native::Handle previewPanelPreviewItemAtIndex(native::Handle, std::int64_t) override
    {
        const QString path = m_source->previewPath();
        // The URL is kept in m_item because the panel receives only a handle, which has to stay
        // valid until the next question replaces it.
        m_item = path.isEmpty() ? native::Ref<native::NSURL>() : native::NSURL::fileURLWithPath(path);
        return m_item.handle();
    }

private:
    // The data source does not own its Source; it only calls it.
    Source *m_source;
    native::Ref<native::NSURL> m_item;
};

struct Attachment {
    QWidget *window = nullptr;
    // Held as QPointers so that widgets already destroyed are skipped when a responder is looked
    // up.
    QList<QPointer<QWidget>> responders; // the window and its controls
    native::Ref<DataSource> dataSource;
    // The connection to the window's destroyed signal, disconnected when the attachment is
    // removed.
    QMetaObject::Connection gone;
};

struct State {
    bool installed = false;
    std::vector<std::unique_ptr<Attachment>> attachments;
};

State &state()
{
    // The State is never deleted, so no static destructor runs for it at exit.
    static auto *s = new State; // lives to the end of the process
    return *s;
}

// The attached window or control behind a responder, with its attachment;
// nulls for a responder that is not attached.
std::pair<Attachment *, QWidget *> findResponder(std::int64_t responder)
{
    // Attachments are searched in the order they were added, and within each one the controls come
    // before the window.
    for (const auto &attachment : state().attachments)
        for (const QPointer<QWidget> &widget : attachment->responders)
            if (widget && native::QLPreviewPanel::responderHandle(widget) == responder)
                return {attachment.get(), widget};
    return {nullptr, nullptr};
}

Attachment *attachmentOf(std::int64_t responder)
{
    return findResponder(responder).first;
}

native::QLPreviewPanel *panel()
{
    // Callers check the result for null before each use.
    return native::cast<native::QLPreviewPanel>(
        native::sharedInstance(native::classFromString(QStringLiteral("QLPreviewPanel")), "sharedPreviewPanel"));
}

// Only attached windows and controls accept control of the panel.
bool accepts(std::int64_t responder, native::Handle)
{
    return attachmentOf(responder) != nullptr;
}

// Gives the panel the data source of the attachment that owns the responder; nothing happens if
// the responder is not attached or there is no panel.
void beginControl(std::int64_t responder, native::Handle)
{
    native::QLPreviewPanel *p = panel();
    if (Attachment *attachment = attachmentOf(responder); attachment && p)
        p->setDataSource(native::handleOf(attachment->dataSource.get()));
}

// Clears the panel's data source whichever responder gives up control.
void endControl(std::int64_t, native::Handle)
{
    if (native::QLPreviewPanel *p = panel())
        p->setDataSource(0);
}

} // namespace

void install()
{
    State &s = state();
    // A second install() only logs, so the panel methods are added only once.
    if (s.installed) {
        native::systemLog(QStringLiteral("ZBQLPreviewController.hack we're already hacked in"));
        return;
    }
    // The panel class is resolved before its methods are added, and the data-source class is
    // registered before any attach() creates one.
    native::QLPreviewPanel::staticClass();
    native::QLPreviewPanel::addPanelControlMethods({accepts, beginControl, endControl});
    DataSource::staticClass();
    s.installed = true;
}

bool isInstalled()
{
    return state().installed;
}

void attach(QWidget *window, Source *source, const QList<QWidget *> &controls)
{
    // Attaching before install() only logs and records nothing.
    if (!state().installed) {
        native::systemLog(QStringLiteral("ZBQLPreviewController.ZBQLPreviewPanelDataSource.create "
                                         "We've not hacked into the Vorn Window or TextView yet"));
        return;
    }
    // Detaching first leaves at most one attachment per window, so the new source replaces the old
    // one.
    detach(window);
    auto attachment = std::make_unique<Attachment>();
    attachment->window = window;
    // The controls answer before the window, as the focus finds them first.
    for (QWidget *control : controls)
        attachment->responders << QPointer<QWidget>(control);
    attachment->responders << QPointer<QWidget>(window);
    attachment->dataSource = native::Ref<DataSource>::adopt(new DataSource(source));
    // The window pointer is captured only for comparison in detach(), which never dereferences it.
    attachment->gone = QObject::connect(window, &QObject::destroyed, [window] { detach(window); });
    state().attachments.push_back(std::move(attachment));
}

void detach(QWidget *window)
{
    auto &attachments = state().attachments;
    for (auto it = attachments.begin(); it != attachments.end(); ++it) {
        if ((*it)->window != window)
            continue;
        QObject::disconnect((*it)->gone);
        native::QLPreviewPanel *p = panel();
        // The panel's data source is cleared only when it is this attachment's, so another
        // window's source stays in place.
        if (p && p->dataSource() == native::handleOf((*it)->dataSource.get()))
            p->setDataSource(0);
        // The function returns right after erase, because erase invalidates the iterator.
        attachments.erase(it);
        return;
    }
}

bool isShown()
{
    native::QLPreviewPanel *p = panel();
    return p && p->isVisible();
}

void show()
{
    if (native::QLPreviewPanel *p = panel())
        p->orderFront(native::handleOf(p));
}

void hide()
{
    if (native::QLPreviewPanel *p = panel())
        p->orderOut(native::handleOf(p));
}

void toggle()
{
    // Whether the panel is shown is read from the panel itself, so toggling also works after the
    // user closed the panel.
    if (isShown())
        hide();
    else
        show();
}

void reload()
{
    if (native::QLPreviewPanel *p = panel())
        p->reloadData();
}

QString shownKind()
{
    native::QLPreviewPanel *p = panel();
    return p ? p->contentKind() : QString();
}

QString shownPath()
{
    native::QLPreviewPanel *p = panel();
    return p ? p->shownPath() : QString();
}

QWidget *controller()
{
    native::QLPreviewPanel *p = panel();
    // A controller handle of zero means no responder has control. A handle that matches no
    // attached widget also gives nullptr.
    if (!p || p->currentController() == 0)
        return nullptr;
    return findResponder(p->currentController()).second;
}

} // namespace PreviewPanel
