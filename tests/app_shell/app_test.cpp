/*
 * Exercises App's start-up sequence, appearance and button style, turning arguments into byte
 * paths, the hand-over and queueing of documents, second-start forwarding, menus, quitting,
 * preferences and services. Fixture connects an App to a FakeMainWindow that records each path it
 * checks, takes or queues, and collects every exception the App reports. Message boxes are
 * captured by installing a presenter around the calls under test and removing it afterwards, so no
 * real dialog appears and no lambda outlives its captures. Scratch folders provide real items,
 * including names that are not UTF-8, dangling links and paths holding NUL bytes.
 */
#include "app_shell/app.h"
#include "app_shell/document_forwarder.h"
#include "app_shell/menu_bar.h"
#include "app_shell/program_style.h"
#include "app_shell/qt_print.h"
#include "app_shell/scratch_config.h"
#include "common/fixture.h"
#include "common/text_contrast.h"
#include "common/wait.h"
#include "native/native_path.h"
#include "services/preferences.h"
#include "utilities/message_box_gui.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Initialising a namespace-scope constant makes tmtest::useScratchConfig run once, during static
// initialisation, before any test body.
const bool kScratchConfig = tmtest::useScratchConfig();

// Paths as the application takes them, from their text form in the tests.
pcore::BytePath asBytes(const QString &path)
{
    // native::bytePath gives the byte form the App's document calls take.
    return native::bytePath(path);
}

QList<pcore::BytePath> asBytes(const QStringList &paths)
{
    QList<pcore::BytePath> result;
    for (const QString &path : paths)
        result << asBytes(path);
    return result;
}

// A main window that records what the application asks of it, each path in
// the text form the cases are written in.
class FakeMainWindow : public AppMainWindow {
public:
    // window stands in for the main window's widget. The fields after it configure and record the
    // fake's answers.
    QWidget window;
    QStringList refused;  // paths checkItem refuses
    QString refusal = "Volumes are not supported";
    QStringList checked, taken;
    bool busy = false;

    QWidget *widget() override { return &window; }
    // Records every path it is asked about, as text. Returning true means refused, and refusal is
    // handed back as the reason.
    bool checkItem(const pcore::BytePath &path, QString &reason) override
    {
        checked << native::pathFromBytes(path);
        if (refused.contains(checked.last())) {
            reason = refusal;
            return true;
        }
        return false;
    }
    void setFile(const pcore::BytePath &path) override { taken << native::pathFromBytes(path); }
    bool isBusy() const override { return busy; }
    // Items must queue while a run is busy or while anything is already waiting. This is what
    // makes later items join the end in the queue cases below.
    bool takesInTurn() const override { return busy || !waiting.isEmpty(); }
    // Paths are appended in the order given, after any that already wait.
    void waitForTurn(const QList<pcore::BytePath> &paths) override
    {
        for (const pcore::BytePath &path : paths)
            waiting << native::pathFromBytes(path);
    }
    QStringList waiting;
};

struct Fixture {
    App app;
    FakeMainWindow main;
    QStringList order;
    QStringList reports;
    Fixture()
    {
        // The provider returns the same embedded window on every call.
        app.setMainWindowProvider([this] { return &main; });
        // Each reported exception is kept as its message text.
        app.setExceptionReporter(
            [this](const native::ExceptionRecord &e) { reports << e.message; });
    }
    void hook(App::StartupHook h, const QString &name)
    {
        // Each hook appends its name when the App runs it, so order shows which hooks ran and in
        // what sequence.
        app.setStartupHook(h, [this, name] { order << name; });
    }
};

} // namespace

TEST(AppStartup, StepsRunInTheirOrderAndShowTheMainWindow)
{
    Fixture f;
    f.hook(App::StartupHook::mailingList, "mailingList");
    f.hook(App::StartupHook::updateEngine, "updateEngine");
    f.hook(App::StartupHook::completeMenus, "completeMenus");
    f.hook(App::StartupHook::windowDelegates, "windowDelegates");
    f.hook(App::StartupHook::quickLook, "quickLook");
    f.hook(App::StartupHook::launchDefaults, "launchDefaults");
    f.hook(App::StartupHook::hardReset, "hardReset");
    EXPECT_TRUE(f.app.Event_Open());
    // startupTrace names every step taken, including built-in steps without hooks (appearance,
    // drawPinStrips, windowTabbing, autoQuit, mainWindow). The hooked steps run in the App's fixed
    // order, not in the order they were set.
    EXPECT_EQ(f.app.startupTrace(),
              (QStringList{"appearance", "hardReset", "launchDefaults", "quickLook", "windowDelegates",
                           "drawPinStrips", "completeMenus", "windowTabbing",
                           "autoQuit", "mainWindow", "updateEngine", "mailingList"}));
    // Only the seven hooks installed above add names to order.
    EXPECT_EQ(f.order.size(), 7);
    EXPECT_TRUE(f.main.window.isVisible());
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
    EXPECT_FALSE(f.app.manuallyStyleWindows());
    EXPECT_TRUE(f.reports.isEmpty());
}

// The first box of the start-up, the preferences reset's question, already
// has the program's dark look.
TEST(AppStartup, TheFirstStepAlreadyHasTheProgramsAppearance)
{
    Fixture f;
    // The palette is set to white first, so seeing the dark colour proves appearance ran before
    // the hardReset hook.
    QApplication::setPalette(QPalette(Qt::white));
    QColor seen;
    f.app.setStartupHook(App::StartupHook::hardReset, [&] { seen = QApplication::palette().color(QPalette::Window); });
    f.app.Event_Open();
    EXPECT_EQ(seen, QColor(0x32, 0x32, 0x32));
}

// The captions of default buttons, where the button's gradient is lightest:
// their upper half, at rest and under the pointer, reads at 4.5:1 or more.
TEST(AppStartup, DefaultButtonCaptionsAreReadableOnTheirLightestPart)
{
    // The dark appearance is applied directly, without an App or start-up.
    App::applyDarkAppearance();
    for (const char *caption : {"Reset", "Check Again", "OK"}) {
        for (const bool hovered : {false, true}) {
            QPushButton button(QString::fromUtf8(caption));
            button.setDefault(true);
            button.resize(button.sizeHint().expandedTo(QSize(80, 32)));
            button.setAttribute(Qt::WA_UnderMouse, hovered);
            const QImage picture = button.grab().toImage();
            // Inside the frame, from the top of the caption to the middle.
            const QFontMetrics metrics(button.font());
            // Example: a 32-pixel-high button with a 16-pixel font height gives captionTop 8, so
            // the measured band runs from y 8 to y 16, four pixels in from each side.
            const int captionTop = (button.height() - metrics.height()) / 2;
            const QRect upper(4, captionTop, button.width() - 8, button.height() / 2 - captionTop);
            // 4.5:1 is the usual minimum contrast for normal-size text.
            const tmtest::TextContrast seen = tmtest::measureTextContrast(picture, upper);
            EXPECT_GE(seen.ratio, 4.5) << caption << (hovered ? " under the pointer: " : ": ")
                                       << seen.text.name().toStdString() << " on "
                                       << seen.background.name().toStdString();
        }
    }
}

// One look in every window: the standard buttons of boxes and dialogs (OK,
// Cancel) carry no theme icons, as the program's own (Reset, Quit now) do not.
TEST(AppStartup, DialogButtonsCarryNoIcons)
{
    // A desktop theme that puts icons on dialog buttons.
    class IconButtonsStyle : public QProxyStyle {
    public:
        IconButtonsStyle() : QProxyStyle(QStringLiteral("Fusion")) {}
        int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                      QStyleHintReturn *data) const override
        {
            return hint == SH_DialogButtonBox_ButtonsHaveIcons ? 1
                                                                : QProxyStyle::styleHint(hint, option, widget, data);
        }
    };
    // ProgramStyle wraps a base style. Here the base reports icons on dialog buttons, but the
    // wrapper answers 0.
    const ProgramStyle over(new IconButtonsStyle);
    EXPECT_EQ(over.baseStyle()->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons), 1);
    EXPECT_EQ(over.styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons), 0);

    Fixture f;
    f.app.Event_Open();
    // After start-up the application style is a ProgramStyle, so ordinary button boxes get no
    // icons either.
    ASSERT_NE(qobject_cast<ProgramStyle *>(QApplication::style()), nullptr);
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons), 0);
    const QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_TRUE(box.button(QDialogButtonBox::Ok)->icon().isNull());
    EXPECT_TRUE(box.button(QDialogButtonBox::Cancel)->icon().isNull());
}

// A focused button shows it: its edge changes to the highlight colour,
// also on the default button, whose rest state is outlined already.
TEST(AppStartup, TheProgramStyleShowsTheFocusOnAButton)
{
    const ProgramStyle style;
    // Draws one default "Reset" button onto an image filled with the Window colour. Only the extra
    // state differs between calls.
    const auto drawn = [&style](QStyle::State state) {
        QStyleOptionButton option;
        option.rect = QRect(0, 0, 80, 20);
        option.text = QStringLiteral("Reset");
        option.features = QStyleOptionButton::DefaultButton;
        option.state = QStyle::State_Enabled | QStyle::State_Raised | state;
        option.palette = QApplication::palette();
        QImage image(option.rect.size(), QImage::Format_ARGB32);
        image.fill(option.palette.color(QPalette::Window));
        QPainter painter(&image);
        style.drawControl(QStyle::CE_PushButton, &option, &painter);
        return image;
    };
    const QImage rest = drawn({}), focused = drawn(QStyle::State_HasFocus);
    const QColor highlight = QApplication::palette().color(QPalette::Highlight);
    // Pixel (40, 1) lies on the top edge, midway across the 80 by 20 button.
    const QColor edge = focused.pixelColor(40, 1);
    EXPECT_NE(edge, rest.pixelColor(40, 1));
    // The summed channel differences may be at most 60. For example, a highlight of (48,140,198)
    // and an edge of (60,150,210) differ by 12+10+12 = 34.
    EXPECT_LE(std::abs(edge.red() - highlight.red()) + std::abs(edge.green() - highlight.green()) +
                  std::abs(edge.blue() - highlight.blue()),
              60)
        << edge.name().toStdString() << " " << highlight.name().toStdString();
}

TEST(AppStartup, MissingStepsAreSkipped)
{
    Fixture f;
    f.app.Event_Open();
    // With no hooks installed, only the built-in steps appear.
    EXPECT_EQ(f.app.startupTrace(), (QStringList{"appearance", "drawPinStrips", "windowTabbing",
                                                 "autoQuit", "mainWindow"}));
}

TEST(AppStartup, AThrowingStepEndsTheSequenceAndIsReported)
{
    Fixture f;
    f.app.setStartupHook(App::StartupHook::completeMenus,
                         [] { throw std::runtime_error("no item named FileOpenRecent"); });
    f.hook(App::StartupHook::updateEngine, "updateEngine");
    // With no window on screen nothing of the program can be reached: the
    // caller is told to end it.
    EXPECT_FALSE(f.app.Event_Open());
    // The trace stops at drawPinStrips. The throwing completeMenus step is not listed, and no
    // later step runs, neither mainWindow nor the updateEngine hook.
    EXPECT_EQ(f.app.startupTrace(), (QStringList{"appearance", "drawPinStrips"}));
    EXPECT_FALSE(f.main.window.isVisible());
    EXPECT_TRUE(f.order.isEmpty());
    EXPECT_EQ(f.reports, (QStringList{"no item named FileOpenRecent"}));

    // Another window on screen keeps the program running.
    QWidget other;
    other.show();
    // The step throws again and is reported a second time, but with a visible window the call
    // still returns true.
    EXPECT_TRUE(f.app.Event_Open());
    EXPECT_EQ(f.reports.size(), 2);
    // Hiding the window keeps it from counting as on screen in later tests.
    other.hide();
}

TEST(AppDocuments, CommandLineArgumentsBecomeAbsolutePaths)
{
    // The first argument is the program and is dropped. "." and ".." parts and doubled or trailing
    // slashes are collapsed, and "/.." stays "/". Of "-style", "--" and "-odd", only "-odd"
    // remains, made absolute against the current folder.
    const QString cwd = QDir::currentPath();
    struct Case {
        QList<QByteArray> args;
        QStringList paths;
    } cases[] = {
        {{"tallowmere"}, {}},
        {{"tallowmere", "/srv/site"}, {"/srv/site"}},
        {{"tallowmere", "a/../b", "/x/./y/", "/z//w/.."}, {cwd + "/b", "/x/y", "/z"}},
        {{"tallowmere", "-style", "--", "-odd"}, {cwd + "/-odd"}},
        {{"tallowmere", "/", "/..", "//"}, {"/", "/", "/"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(App::documentsFromArguments(c.args), asBytes(c.paths));
}

// A relative argument is made absolute against the working folder as the
// kernel names it, also when that name is not UTF-8.
TEST(AppDocuments, ARelativeArgumentKeepsTheBytesOfTheWorkingFolder)
{
    tmtest::ScratchDir scratch;
    // The bytes 0xff and 0xfe make the folder name invalid UTF-8.
    const std::string folder = scratch / "here\xff\xfe";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    char *before = ::getcwd(nullptr, 0);
    ASSERT_TRUE(before);
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    const QList<pcore::BytePath> paths = App::documentsFromArguments({"tallowmere", "item", "a/../b"});
    // The test returns to the starting folder and frees the getcwd buffer before any check on the
    // result, so a failure cannot leave later tests in the scratch folder.
    const int back = ::chdir(before);
    std::free(before);
    ASSERT_EQ(back, 0);
    // Both arguments are joined to the folder's exact bytes, and "a/../b" is collapsed to "b".
    EXPECT_EQ(paths, (QList<pcore::BytePath>{pcore::BytePath(folder + "/item"), pcore::BytePath(folder + "/b")}));
}

// One order everywhere, first come, first reset: with nothing waiting and no
// run, the first item that can be taken replaces the open one and the others
// wait; while others wait or a run goes on, everything joins the end.
TEST(AppDocuments, ItemsHandedOverJoinTheQueueInTheirOrder)
{
    // Real folders are made, so every item exists and only the fake's refusals reject one.
    tmtest::ScratchDir scratch;
    QStringList items;
    for (const char *name : {"a", "b", "c", "d", "e"}) {
        items << QString::fromStdString(scratch / name);
        ASSERT_TRUE(QDir().mkpath(items.last()));
    }
    const QString &a = items[0], &b = items[1], &c = items[2], &d = items[3], &e = items[4];
    struct Case {
        const char *name;
        bool busy;
        QStringList waitingBefore, handed, refused, taken, waitingAfter;
    } cases[] = {
        {"idle, nothing waiting, one item replaces the open one", false, {}, {d}, {}, {d}, {}},
        {"idle, nothing waiting, the first opens and the rest wait", false, {}, {a, b, c}, {}, {a}, {b, c}},
        {"idle, a refused first gives the next its place", false, {}, {a, b, c}, {a}, {b}, {c}},
        {"idle with others waiting, one item joins the end", false, {b, c}, {d}, {}, {}, {b, c, d}},
        {"idle with others waiting, the open item stays", false, {b, c}, {d, e}, {}, {}, {b, c, d, e}},
        {"during a run, one item joins the end", true, {}, {d}, {}, {}, {d}},
        {"during a run, all join the end after those waiting", true, {b}, {d, e}, {}, {}, {b, d, e}},
    };
    // Each case gets a fresh Fixture. One item goes through Event_OpenDocument and several through
    // Event_OpenDocuments. Example: in the third case a is refused with one box, b is taken, and c
    // waits.
    for (const Case &k : cases) {
        Fixture f;
        f.main.busy = k.busy;
        f.main.waiting = k.waitingBefore;
        f.main.refused = k.refused;
        QStringList boxes;
        TAV2020::setMessageBoxPresenter([&](const QString &text) { boxes << text; });
        if (k.handed.size() == 1)
            f.app.Event_OpenDocument(asBytes(k.handed[0]));
        else
            f.app.Event_OpenDocuments(asBytes(k.handed));
        // The presenter is removed before boxes goes out of scope.
        TAV2020::setMessageBoxPresenter(nullptr);
        EXPECT_EQ(f.main.taken, k.taken) << k.name;
        EXPECT_EQ(f.main.waiting, k.waitingAfter) << k.name;
        // Each refused item shows exactly one box.
        EXPECT_EQ(boxes.size(), k.refused.size()) << k.name;
    }
}

TEST(AppDocuments, AcceptedItemsGoToTheMainWindowRefusedOnesDoNot)
{
    tmtest::ScratchDir scratch;
    const QString folder = QString::fromStdString(scratch / "folder");
    const QString disk = QString::fromStdString(scratch / "disk");
    const QString other = QString::fromStdString(scratch / "other");
    const QString dangling = QString::fromStdString(scratch / "dangling");
    for (const QString &path : {folder, disk, other})
        ASSERT_TRUE(QDir().mkpath(path));
    // The link points at a relative name that does not exist, so it dangles.
    ASSERT_EQ(::symlink("nowhere", native::pathBytes(dangling).constData()), 0);

    Fixture f;
    f.main.refused << disk;
    f.app.Event_OpenDocument(asBytes(folder));
    EXPECT_EQ(f.main.taken, (QStringList{folder}));
    // A refused or missing item shows the error box and leaves the current item alone.
    QStringList boxes;
    TAV2020::setMessageBoxPresenter([&](const QString &text) { boxes << text; });
    f.app.Event_OpenDocument(asBytes(disk));
    // "gone" does not exist and never reaches checkItem (see the checked list below), so a missing
    // item is refused before the window's own check.
    f.app.Event_OpenDocument(pcore::BytePath(scratch / "gone"));
    TAV2020::setMessageBoxPresenter(nullptr);
    ASSERT_EQ(boxes.size(), 2);
    // A box starts with the item's name and "cannot be modified", then the reason, the function
    // name and the version.
    EXPECT_TRUE(boxes[0].startsWith("disk cannot be modified\n\nVolumes are not supported in "
                                    "function App.OpenDocument\n\nVersion: "));
    EXPECT_TRUE(boxes[1].startsWith("gone cannot be modified\n\nUnable to find the file \"gone\". "
                                    "in function App.OpenDocument\n\nVersion: "));
    EXPECT_EQ(f.main.taken, (QStringList{folder}));
    // A link is an item of its own, also when what it points to is gone.
    f.app.Event_OpenDocument(asBytes(dangling));
    EXPECT_EQ(f.main.taken, (QStringList{folder, dangling}));
    // While a reset runs, no item is taken: it waits its turn in the window,
    // checked as it is handed over (and again when its turn comes).
    f.main.busy = true;
    f.app.Event_OpenDocument(asBytes(other));
    EXPECT_EQ(f.main.taken, (QStringList{folder, dangling}));
    EXPECT_EQ(f.main.waiting, (QStringList{other}));
    // Each item is checked once as it is handed over.
    EXPECT_EQ(f.main.checked, (QStringList{folder, disk, dangling, other}));
}

// A path holding a NUL byte (a second start's "file:///usr%00x") would be
// opened only up to it: refused as it is handed over, with a box that shows
// the NUL, before any other check; the items around it are taken.
TEST(AppDocuments, APathHoldingANulByteIsRefusedAsItIsHandedOver)
{
    tmtest::ScratchDir scratch;
    const QString folder = QString::fromStdString(scratch / "folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(scratch / "victim")));
    Fixture f;
    QStringList boxes;
    TAV2020::setMessageBoxPresenter([&](const QString &text) { boxes << text; });
    // Building each std::string with an explicit length keeps the NUL byte inside the path.
    f.app.Event_OpenDocuments({pcore::BytePath(std::string("/usr\0x", 6)),
                               pcore::BytePath(scratch / std::string("victim\0x", 8)), asBytes(folder)});
    TAV2020::setMessageBoxPresenter(nullptr);
    // Neither NUL path reaches checkItem; only the folder is checked and taken.
    EXPECT_EQ(f.main.taken, (QStringList{folder}));
    EXPECT_EQ(f.main.checked, (QStringList{folder}));
    ASSERT_EQ(boxes.size(), 2);
    // The box shows the NUL as the escape text \x00, both in the name and in the quoted path.
    EXPECT_TRUE(boxes[0].startsWith("usr\\x00x cannot be modified\n\n\"/usr\\x00x\" is no item's path: a name "
                                    "cannot hold a NUL byte."))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[1].startsWith("victim\\x00x cannot be modified\n\n\"" +
                                    QString::fromStdString(scratch / "victim\\x00x") + "\" is no item's path"))
        << boxes[1].toStdString();
    // An argument is taken with its bytes, so the same rule meets it.
    EXPECT_EQ(App::documentsFromArguments({"tallowmere", QByteArray("/usr\0x", 6)}),
              (QList<pcore::BytePath>{pcore::BytePath(std::string("/usr\0x", 6))}));
}

// A document opened while the main window is closed (another window keeps
// the program running) makes the main window again and shows it.
TEST(AppDocuments, OpeningADocumentBringsTheMainWindowBack)
{
    tmtest::ScratchDir scratch;
    const QString folder = QString::fromStdString(scratch / "folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    // A bare App whose provider builds a new FakeMainWindow on every call, counted in made.
    App app;
    std::unique_ptr<FakeMainWindow> main;
    int made = 0;
    app.setMainWindowProvider([&] {
        main = std::make_unique<FakeMainWindow>();
        ++made;
        return main.get();
    });
    app.showMainWindow();
    ASSERT_EQ(made, 1);
    main->window.close();
    // Resetting the pointer plays the part of the window being deleted on close.
    main.reset();  // closing deletes the main window
    QStringList boxes;
    TAV2020::setMessageBoxPresenter([&](const QString &text) { boxes << text; });
    // Both an existing path and a missing one rebuild and show the main window. With the first
    // showMainWindow that makes three windows.
    for (const QString &path : {folder, QString::fromStdString(scratch / "gone")}) {
        app.Event_OpenDocument(asBytes(path));
        ASSERT_TRUE(main);
        EXPECT_TRUE(main->window.isVisible()) << path.toStdString();
        main->window.close();
        main.reset();
    }
    TAV2020::setMessageBoxPresenter(nullptr);
    EXPECT_EQ(made, 3);
    EXPECT_EQ(boxes.size(), 1) << "a missing item still says so, over the window";
}

TEST(AppMenus, HelpLinksOpenTheirAddressesAndOpenDoesNothing)
{
    Fixture f;
    QList<QUrl> opened;
    // The URL opener is replaced, so the links are recorded instead of opened.
    f.app.setUrlOpener([&](const QUrl &u) { opened << u; });
    defaultMenuBar &bar = defaultMenuBar::instance();
    QWidget window;
    // dispatch returns true for every command here. FileOpen is handled but disabled and opens
    // nothing, which is why only the three help links appear in opened.
    EXPECT_TRUE(bar.dispatch(&window, "HelpFollowZembrolixonTwitter"));
    EXPECT_TRUE(bar.dispatch(&window, "HelpLikeZembrolixonFacebook"));
    EXPECT_TRUE(bar.dispatch(&window, "HelpVisitZembrolixsWebsite"));
    EXPECT_TRUE(bar.dispatch(&window, "FileOpen"));
    EXPECT_FALSE(bar.isEnabled(&window, "FileOpen"));
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened[0].toString(), App::twitterURL());
    EXPECT_EQ(opened[1].toString(), App::facebookURL());
    EXPECT_EQ(opened[2].toString(), TAV2020::infoPublisherURL());
    EXPECT_FALSE(opened[2].isEmpty());
}

TEST(AppMenus, HandlersGoWithTheApplicationObject)
{
    {
        Fixture f;
        // The menu handler is registered while an App exists and is gone once the Fixture's App is
        // destroyed.
        EXPECT_TRUE(defaultMenuBar::instance().hasHandler(nullptr, "HelpLikeZembrolixonFacebook"));
    }
    EXPECT_FALSE(defaultMenuBar::instance().hasHandler(nullptr, "HelpLikeZembrolixonFacebook"));
}

TEST(AppDocuments, ASecondStartHandsItsPathsToTheRunningProgram)
{
    // The process id in the channel name keeps parallel test runs apart.
    const QString name = QDir::tempPath() + "/tm-forward-" + QString::number(getpid());
    DocumentForwarder running(name);
    ASSERT_TRUE(running.listen());
    QList<pcore::BytePath> received;
    QObject::connect(&running, &DocumentForwarder::documentReceived,
                     [&](const pcore::BytePath &p) { received << p; });

    DocumentForwarder second(name);
    // The relative path is not delivered, while the path holding a newline arrives whole. waitFor
    // polls until both absolute paths have arrived.
    EXPECT_TRUE(second.forward(asBytes({"/srv/site", "relative/ignored", "/tmp/with\nnewline"})));
    EXPECT_TRUE(tmtest::waitFor([&] { return received.size() == 2; }));
    EXPECT_EQ(received, asBytes({"/srv/site", "/tmp/with\nnewline"}));

    DocumentForwarder nobody(name + "-none");
    // forward returns false when nothing listens on that name.
    EXPECT_FALSE(nobody.forward(asBytes(QStringList{"/srv/site"})));
}

namespace {

// Records whether the App was quitting when asked to close, and refuses the close while refuse is
// true.
class StubbornWindow : public QWidget {
public:
    bool refuse = true;
    bool sawQuitting = false;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        sawQuitting = App::instance()->isQuitting();
        if (refuse)
            event->ignore();
        else
            event->accept();
    }
};

} // namespace

TEST(AppQuit, AWindowThatStaysOpenStopsTheQuit)
{
    Fixture f;
    StubbornWindow w;
    w.show();
    // During the quit the window is asked to close and refuses. The quit is then called off:
    // quitProgram returns false and isQuitting is false again.
    EXPECT_FALSE(f.app.quitProgram());
    EXPECT_TRUE(w.sawQuitting);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(f.app.isQuitting());
    w.hide();
}

TEST(AppStartup, PinStripesAreOnAfterEveryLaunch)
{
    // Whatever value was stored before, start-up leaves drawPinStrips true.
    for (bool stored : {false, true}) {
        Preferences::setDrawPinStrips(stored);
        Fixture f;
        f.app.Event_Open();
        EXPECT_TRUE(Preferences::drawPinStrips());
    }
    Preferences::remove("drawPinStrips");
    Fixture f;
    f.app.Event_Open();
    // With the key removed, start-up writes it back as true.
    EXPECT_EQ(Preferences::value("drawPinStrips"), QVariant(true));
}

TEST(AppDocuments, ANameThatIsNotUtf8IsFoundAndTakenWhole)
{
    tmtest::ScratchDir scratch;
    const std::string bytes = scratch / "pick\xff";
    ASSERT_EQ(::mkdir(bytes.c_str(), 0755), 0);
    // pathFromBytes keeps every byte, so this is the text form the fake records for the
    // invalid-UTF-8 name.
    const QString path = native::pathFromBytes(QByteArray::fromStdString(bytes));
    EXPECT_EQ(App::documentsFromArguments({"tallowmere", QByteArray::fromStdString(bytes)}),
              QList<pcore::BytePath>{pcore::BytePath(bytes)});

    Fixture f;
    QStringList boxes;
    TAV2020::setMessageBoxPresenter([&](const QString &text) { boxes << text; });
    f.app.Event_OpenDocument(pcore::BytePath(bytes));
    // The missing name's 0xfe byte appears in the box as the escape text \xFE.
    f.app.Event_OpenDocument(pcore::BytePath(scratch / "gone\xfe"));
    TAV2020::setMessageBoxPresenter(nullptr);
    EXPECT_EQ(f.main.taken, QStringList{path});
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("gone\\xFE cannot be modified"))) << boxes[0].toStdString();
}

TEST(AppServices, WindowsReachTheApplicationThroughItsServicesWhileItLives)
{
    tmtest::ScratchDir scratch;
    const QString folder = QString::fromStdString(scratch / "folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        Fixture f;
        // While an App lives, AppServices::current points at it, and it returns null once the App
        // is destroyed.
        AppServices *services = AppServices::current();
        ASSERT_EQ(services, static_cast<AppServices *>(&f.app));
        EXPECT_EQ(&services->version(), &f.app.version());
        services->Event_OpenDocument(asBytes(folder));
        EXPECT_EQ(f.main.taken, (QStringList{folder}));
        // setQuittingForUpdate sets only the update flag; isQuitting stays false.
        services->setQuittingForUpdate(true);
        EXPECT_TRUE(f.app.isQuittingForUpdate());
        EXPECT_FALSE(services->isQuitting());
    }
    EXPECT_EQ(AppServices::current(), nullptr);
}
