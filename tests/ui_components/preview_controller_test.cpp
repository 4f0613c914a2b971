// The bridge between the preview panel and the windows that drive it.
#include "ui_components/preview_controller.h"

#include "native/appkit_preview_panel.h"
#include "native/exceptions.h"
#include "native/system_log.h"
#include "native/values.h"

#include "common/fixture.h"
#include "common/wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextEdit>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

namespace QL = ZBQLPreviewController;

namespace {

// Collects the system log lines written while it lives.
struct LogLines {
    // Lines gathered through the native log observer.
    QStringList lines;
    LogLines()
    {
        // The observer is set here and cleared in the destructor, so only lines written while this
        // object lives are kept, and only one LogLines should exist at a time.
        native::setLogObserver([this](const QString &line) { lines << line; });
    }
    ~LogLines() { native::setLogObserver(nullptr); }
};

// A window that drives the panel: it previews one path.
class PreviewingWindow : public QWidget, public QL::ZBQLPreviewControllerDelegate {
public:
    // Both are parented to the window, so Qt deletes them together with it.
    QTextEdit *text = new QTextEdit(this);
    QL::ZBQLPreviewPanelDataSource *source = new QL::ZBQLPreviewPanelDataSource(this);
    native::Ref<native::NSURL> item;
    QStringList calls;

    PreviewingWindow()
    {
        // Reports one item when a URL is set and zero otherwise; itemAtIndex ignores the index and
        // always returns that URL.
        source->numberOfItems = [this](native::Handle) -> std::int64_t { return item ? 1 : 0; };
        source->itemAtIndex = [this](std::int64_t, native::Handle) { return item.handle(); };
    }
    bool Quicklook_acceptsPanelControl(std::int64_t) override
    {
        calls << "accepts";
        return true;
    }
    // Taking control installs this window's data source on the panel, and ending control clears
    // it, which is how the panel gets this window's item.
    void Quicklook_beginPanelControl(std::int64_t) override
    {
        calls << "begin";
        QL::setDataSource(source);
    }
    void Quicklook_endPanelControl(std::int64_t) override
    {
        calls << "end";
        QL::setDataSource(nullptr);
    }
    // Returns only once the text area actually holds application focus, as the panel tests below
    // begin from a focused window.
    void activate()
    {
        show();
        activateWindow();
        text->setFocus();
        tmtest::waitFor([this] { return QApplication::focusWidget() == text; });
    }
};

// Casts the shared panel handle to the native panel type, so tests can read its data source,
// controller and shown content.
native::QLPreviewPanel &panel()
{
    return *native::cast<native::QLPreviewPanel>(QL::sharedPreviewPanel());
}

// Asks to hide only when the panel is visible.
void hidePanel()
{
    if (QL::visible())
        QL::setVisible(false);
}

} // namespace

// Runs first: the bridge is installed once per process.
TEST(PreviewController, RegistrationBeforeHackRaisesAndADataSourceOnlyLogs)
{
    // Order matters here: every later test calls hack, so this test only works while the bridge is
    // not yet installed.
    ASSERT_FALSE(QL::isHacked()) << "this test must run before any other installs the bridge";
    QWidget window;
    QTextEdit text(&window);
    // Before hack, every registration call throws NilObjectException and the data source class is
    // 0.
    EXPECT_THROW(QL::registerWindow(nullptr, &window), native::NilObjectException);
    EXPECT_THROW(QL::unregisterWindow(&window), native::NilObjectException);
    EXPECT_THROW(QL::registerControl(nullptr, &text), native::NilObjectException);
    EXPECT_THROW(QL::unregisterControl(&text), native::NilObjectException);
    EXPECT_EQ(QL::dataSourceClass(), 0u);

    LogLines log;
    // A data source made before hack gets no native handle and writes this log line instead.
    auto early = std::make_unique<QL::ZBQLPreviewPanelDataSource>();
    EXPECT_EQ(early->dataSourceHandle(), 0u);
    EXPECT_TRUE(log.lines.contains("ZBQLPreviewController.ZBQLPreviewPanelDataSource.create We've not "
                                   "hacked into the Vorn Window or TextView yet"));

    QL::hack();
    EXPECT_TRUE(QL::isHacked());
    EXPECT_NE(QL::dataSourceClass(), 0u);
    // A control made before the bridge gets its native object when its window opens.
    early->Event_Open();
    EXPECT_NE(early->dataSourceHandle(), 0u);

    log.lines.clear();
    // A second hack changes nothing and only writes a log line.
    QL::hack();
    EXPECT_EQ(log.lines, QStringList{"ZBQLPreviewController.hack we're already hacked in"});
}

TEST(PreviewController, ADataSourceIsReleasedAndUnregisteredExactlyOnce)
{
    QL::hack();
    // Counts are compared with this starting value, since earlier tests may have left entries in
    // the map.
    const qsizetype before = QL::forwardingMap()->count();
    LogLines log;
    auto source = std::make_unique<QL::ZBQLPreviewPanelDataSource>();
    const native::Handle handle = source->dataSourceHandle();
    ASSERT_NE(native::objectOf(handle), nullptr);
    EXPECT_EQ(native::objectOf(handle)->className(), "ZBQLPreviewPanelDataSource");
    EXPECT_EQ(QL::forwardingMap()->count(), before + 1);
    // Event_Close releases the native object, clears the handle and removes the map entry;
    // destroying the source afterwards leaves the count unchanged and logs nothing.
    source->Event_Close();
    EXPECT_EQ(native::objectOf(handle), nullptr) << "released at the window's close";
    EXPECT_EQ(source->dataSourceHandle(), 0u);
    EXPECT_EQ(QL::forwardingMap()->count(), before);
    source.reset();
    EXPECT_EQ(QL::forwardingMap()->count(), before);
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('\n').toStdString();
}

TEST(PreviewController, DataSourceAssignmentsAndTheInvalidOne)
{
    QL::hack();
    QL::ZBQLPreviewPanelDataSource source;
    QL::setDataSource(&source);
    EXPECT_EQ(panel().dataSource(), source.dataSourceHandle());
    QL::setDataSource(nullptr);
    EXPECT_EQ(panel().dataSource(), 0u);

    // After close the source is invalid; each later setDataSource with it logs this line and
    // leaves the panel with no data source.
    source.Event_Close();
    QL::setDataSource(&source);
    LogLines log;
    QL::setDataSource(&source);
    EXPECT_EQ(log.lines, QStringList{"ZBQLPreviewController.dataSource datasource is invalid"});
    EXPECT_EQ(panel().dataSource(), 0u);
}

TEST(PreviewController, TheRegisteredWindowTakesControlThroughItsTextAreaAndTogglingShowsAndHides)
{
    QL::hack();
    tmtest::ScratchDir dir;
    tmtest::writeFile(dir / "notes.txt", "some notes");
    PreviewingWindow w;
    w.item = native::NSURL::fileURLWithPath(tmtest::q(dir / "notes.txt"));
    // The window and its text area are both registered with w as the delegate.
    QL::registerWindow(&w, &w);
    QL::registerControl(&w, w.text);
    w.activate();

    QL::togglePanel();
    EXPECT_TRUE(QL::visible());
    // The delegate is asked first whether it accepts and then told to begin, and the controller is
    // the text area's registration.
    EXPECT_EQ(w.calls, (QStringList{"accepts", "begin"})) << "the text area's registration answers first";
    EXPECT_EQ(panel().currentController(), QL::registrationHandle(w.text));
    EXPECT_EQ(panel().shownPath(), tmtest::q(dir / "notes.txt"));
    EXPECT_EQ(panel().contentKind(), "text");

    // The second toggle hides the panel, ends control and clears the data source through the
    // delegate.
    QL::togglePanel();
    EXPECT_FALSE(QL::visible());
    EXPECT_EQ(w.calls.last(), "end");
    EXPECT_EQ(panel().dataSource(), 0u);

    // Both registrations are removed before w and its text area are destroyed.
    QL::unregisterControl(w.text);
    QL::unregisterWindow(&w);
}

TEST(PreviewController, UnregisteredOrVanishedDelegatesDeclineControl)
{
    QL::hack();
    PreviewingWindow w;
    w.activate();
    QL::setVisible(true);
    // With nothing registered, showing the panel gives it no controller and no delegate call is
    // made.
    EXPECT_EQ(panel().currentController(), 0) << "nobody registered";
    EXPECT_TRUE(w.calls.isEmpty());
    hidePanel();

    auto gone = std::make_unique<PreviewingWindow>();
    // The delegate registered for w is destroyed before the panel is shown, so no controller is
    // taken.
    QL::registerWindow(gone.get(), &w);
    gone.reset();
    QL::setVisible(true);
    EXPECT_EQ(panel().currentController(), 0) << "the delegate is gone";
    hidePanel();
    QL::unregisterWindow(&w);
}

TEST(PreviewController, AFifoAsTheItemDoesNotBlock)
{
    QL::hack();
    tmtest::ScratchDir dir;
    // The item is a named pipe; the panel is expected to fall back to an icon within 2 seconds
    // instead of waiting on the pipe.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    PreviewingWindow w;
    w.item = native::NSURL::fileURLWithPath(tmtest::q(dir / "pipe"));
    QL::registerWindow(&w, &w);
    w.activate();
    QElapsedTimer clock;
    clock.start();
    QL::togglePanel();
    EXPECT_EQ(panel().contentKind(), "icon");
    EXPECT_LT(clock.elapsed(), 2000);
    hidePanel();
    QL::unregisterWindow(&w);
}

TEST(PreviewController, ClosingTheControllersWindowEndsControlAndHidesThePanel)
{
    QL::hack();
    tmtest::ScratchDir dir;
    tmtest::writeFile(dir / "a.txt", "a");
    PreviewingWindow w;
    w.item = native::NSURL::fileURLWithPath(tmtest::q(dir / "a.txt"));
    QL::registerWindow(&w, &w);
    w.activate();
    QL::setVisible(true);
    ASSERT_NE(panel().currentController(), 0);
    // Hiding the controlling window ends its control: the panel hides, the controller is cleared
    // and the delegate gets "end".
    w.hide();
    EXPECT_FALSE(QL::visible());
    EXPECT_EQ(panel().currentController(), 0);
    EXPECT_EQ(w.calls.last(), "end");
    QL::unregisterWindow(&w);
}
