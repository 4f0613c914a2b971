// The main window's side of the preview panel and of window restoration.
#include "reset_workflow/main_window.h"

#include "app_shell/scratch_config.h"
#include "common/fixture.h"
#include "common/wait.h"
#include "services/preferences.h"
#include "reset_workflow/item_preview.h"
#include "reset_workflow/reset_run.h"
#include "reset_workflow/window_controls.h"
#include "reset_workflow/window_fixture.h"
#include "services/preview_panel.h"
#include "ui_components/window_restoration.h"

#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Runs during static initialisation, before any test body in this file, so every window and
// preference read below already uses the scratch configuration.
const bool kScratchConfig = tmtest::useScratchConfig();

// Listed first among PreviewFixture's bases so the panel is installed before WindowFixture builds
// the window, since base classes are constructed in declaration order.
struct PanelInstalled {
    PanelInstalled() { PreviewPanel::install(); }
};

// A window on screen, active, made after the bridge was installed.
struct PreviewFixture : PanelInstalled, WindowFixture {
    // Folder that picture() writes into and that tests use for other items, such as a renamed
    // picture, a text file or a FIFO.
    tmtest::ScratchDir dir;
    PreviewFixture()
    {
        w().show();
        w().activateWindow();
        // Activation comes back from the window system later than the call, so the fixture waits
        // until Qt reports this window as active; the key presses in the tests expect it to be the
        // active window.
        tmtest::waitFor([this] { return QApplication::activeWindow() == window.get(); });
    }
    ~PreviewFixture()
    {
        // The panel's state is static and shared by every test, so one left showing is hidden here
        // and the next fixture starts with it hidden.
        if (PreviewPanel::isShown())
            PreviewPanel::hide();
    }
    // Writes a 64x48 picture filled with one colour and returns its path; QImage::save picks the
    // file format from the name's suffix, so "red.png" becomes a PNG.
    QString picture(const std::string &name, Qt::GlobalColor colour)
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        image.save(tmtest::q(dir / name));
        return tmtest::q(dir / name);
    }
};

// Sends a key to a widget as the window system would: unhandled, it goes on
// to the enclosing widgets.
// True when a widget on the way took it.
bool press(QWidget *target, Qt::Key key, const QString &text)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

} // namespace

// The window itself is the controller when it has the key, and the second space both hides the
// panel and drops the controller.
TEST(MainWindowPreview, SpaceInTheWindowShowsTheItemAndHidesItAgain)
{
    PreviewFixture f;
    const QString red = f.picture("red.png", Qt::red);
    f.w().setFile(itemPath(red));

    press(&f.w(), Qt::Key_Space, " ");
    ASSERT_TRUE(PreviewPanel::isShown());
    EXPECT_EQ(PreviewPanel::shownKind(), "image");
    EXPECT_EQ(PreviewPanel::shownPath(), red);
    ASSERT_NE(PreviewPanel::controller(), nullptr);
    EXPECT_EQ(PreviewPanel::controller()->window(), &f.w()) << "the window, or its text area, in control";

    press(&f.w(), Qt::Key_Space, " ");
    EXPECT_FALSE(PreviewPanel::isShown());
    EXPECT_EQ(PreviewPanel::controller(), nullptr) << "control ended with the panel";
}

// With focus in the summary text, that text area becomes the controller; letters sent to it or to
// the window are not taken by anyone on the way, so press() returns false and the panel stays
// hidden.
TEST(MainWindowPreview, SpaceInTheSummaryTextTogglesOtherKeysStayWithTheText)
{
    PreviewFixture f;
    f.w().setFile(itemPath(f.picture("blue.png", Qt::blue)));
    ctl::summary(f.w())->setFocus();
    press(ctl::summary(f.w()), Qt::Key_Space, " ");
    EXPECT_TRUE(PreviewPanel::isShown());
    EXPECT_EQ(PreviewPanel::controller(), ctl::summary(f.w()));
    press(ctl::summary(f.w()), Qt::Key_Space, " ");
    EXPECT_FALSE(PreviewPanel::isShown());
    EXPECT_FALSE(press(ctl::summary(f.w()), Qt::Key_A, "a"));
    EXPECT_FALSE(press(&f.w(), Qt::Key_X, "x"));
    EXPECT_FALSE(PreviewPanel::isShown());
}

// The preview follows the file itself rather than the path given to setFile: it is empty with no
// item, and after a rename both previewPath and the panel report the new name.
TEST(MainWindowPreview, ThePreviewNamesTheCurrentItemWhereverItMoves)
{
    PreviewFixture f;
    EXPECT_EQ(f.w().preview().previewPath(), "") << "no item";
    const QString red = f.picture("red.png", Qt::red);
    f.w().setFile(itemPath(red));
    EXPECT_EQ(f.w().preview().previewPath(), red);

    const QString moved = tmtest::q(f.dir / "moved.png");
    // The rename goes through the C library, outside the window, so the window has no notice of
    // the move before previewPath is asked.
    ASSERT_EQ(::rename(red.toUtf8().constData(), moved.toUtf8().constData()), 0);
    EXPECT_EQ(f.w().preview().previewPath(), moved);
    press(&f.w(), Qt::Key_Space, " ");
    EXPECT_EQ(PreviewPanel::shownPath(), moved);
}

// setFile never shows a hidden panel, but it reloads a visible one, here switching its kind from
// image to text; the Clear command then hides it.
TEST(MainWindowPreview, ANewItemReloadsAVisiblePanelAndClearHidesIt)
{
    PreviewFixture f;
    const QString red = f.picture("red.png", Qt::red);
    const QString notes = tmtest::q(f.dir / "notes.txt");
    tmtest::writeFile(f.dir / "notes.txt", "notes");
    f.w().setFile(itemPath(red));
    EXPECT_FALSE(PreviewPanel::isShown()) << "a new item does not show a hidden panel";
    press(&f.w(), Qt::Key_Space, " ");
    f.w().setFile(itemPath(notes));
    EXPECT_EQ(PreviewPanel::shownPath(), notes);
    EXPECT_EQ(PreviewPanel::shownKind(), "text");
    ASSERT_TRUE(ctl::chooseCommand(f.w(), "EditClear"));
    EXPECT_FALSE(PreviewPanel::isShown());
}

// Opening a FIFO for reading blocks until a writer appears; the panel must show it as an icon, and
// the whole sequence must take under two seconds.
TEST(MainWindowPreview, AFifoAsTheItemDoesNotBlock)
{
    PreviewFixture f;
    ASSERT_EQ(::mkfifo((f.dir / "pipe").c_str(), 0644), 0);
    QElapsedTimer clock;
    clock.start();
    f.w().setFile(pcore::BytePath(f.dir / "pipe"));
    press(&f.w(), Qt::Key_Space, " ");
    EXPECT_TRUE(PreviewPanel::isShown());
    EXPECT_EQ(PreviewPanel::shownKind(), "icon");
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST(MainWindowPreview, ClosingTheWindowTakesItOutOfThePreview)
{
    PreviewFixture f;
    press(&f.w(), Qt::Key_Space, " ");
    ASSERT_TRUE(PreviewPanel::isShown());
    ASSERT_NE(PreviewPanel::controller(), nullptr);
    ASSERT_EQ(PreviewPanel::controller()->window(), &f.w());
    EXPECT_TRUE(f.w().close());
    EXPECT_FALSE(PreviewPanel::isShown()) << "the panel goes with the window that drove it";
    EXPECT_EQ(PreviewPanel::controller(), nullptr);
    // The close stored the window's preferences; the next test starts without them.
    Preferences::remove(QStringLiteral("resetWhat"));
    Preferences::removeLastItem();
}

// The restoration entry at key "0" carries the window's class identifier, null contents and its
// title, and has a fileURL only while the window has an item.
TEST(MainWindowPreview, RestorationRecordsTheWindowAndItsItem)
{
    PreviewFixture f;
    EXPECT_EQ(f.w().classIdentifier(), "defaultDocWindow");
    EXPECT_FALSE(f.w().doNotRestore());
    EXPECT_EQ(f.w().storeData(), std::nullopt);
    QJsonObject entry = ZBWindowRestoration::restorationDocument()["0"].toObject();
    EXPECT_EQ(entry["classIdentifier"].toString(), "defaultDocWindow");
    EXPECT_TRUE(entry["contents"].isNull());
    EXPECT_EQ(entry["title"].toString(), "Tallowmere");
    EXPECT_FALSE(entry.contains("fileURL"));

    f.w().setFile(pcore::BytePath(f.dir.path()));
    entry = ZBWindowRestoration::restorationDocument()["0"].toObject();
    // A folder item is stored as a fully encoded file URL ending in a slash, so the expected value
    // appends "/" to the folder's path.
    EXPECT_EQ(entry["fileURL"].toString(), QUrl::fromLocalFile(tmtest::q(f.dir.path()) + "/").toString(QUrl::FullyEncoded));
    ASSERT_TRUE(ctl::chooseCommand(f.w(), "EditClear"));
    entry = ZBWindowRestoration::restorationDocument()["0"].toObject();
    EXPECT_FALSE(entry.contains("fileURL"));
}

namespace {

// A mouse click as the window system delivers it: the widget takes the
// keyboard focus when its focus policy accepts clicks (as QApplication does
// for a real click, not for a sent event), then gets the press and release.
void click(QWidget *target)
{
    if (target->focusPolicy() & Qt::ClickFocus)
        target->setFocus(Qt::MouseFocusReason);
    // Clicks at the centre, e.g. (50, 15) for a 100x30 widget; mapToGlobal gives the matching
    // screen position, so both positions in the event agree.
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // The release reports no buttons still down, as a real release does, and buttons act on the
    // release.
    QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// The space bar as the window system delivers it: to the widget with the
// keyboard focus, or the window when none has it.
void spaceBar(QWidget *window)
{
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    press(target, Qt::Key_Space, " ");
    // QAbstractButton presses itself on a space press and clicks on the release, so the release is
    // sent too; without it a focused option or Reset button would never act on the space bar.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(target, &release);
}

} // namespace

// A click on an option or on Reset leaves the space bar to the preview: it
// neither toggles the option again nor starts another reset.
TEST(MainWindowPreview, SpaceAfterAClickOnAControlStillTogglesThePreview)
{
    PreviewFixture f;
    // Drops the last character of the path builtProgram gives for an empty name, and the result
    // serves as the helper folder, so the Reset click below runs the built tools.
    f.w().run().setHelperFolder(QString::fromStdString(tmtest::builtProgram("")).chopped(1));
    f.w().setFile(itemPath(f.picture("red.png", Qt::red)));
    spaceBar(&f.w());
    EXPECT_TRUE(PreviewPanel::isShown()) << "at first";
    spaceBar(&f.w());
    ASSERT_FALSE(PreviewPanel::isShown());

    QCheckBox *box = ctl::optionBox(f.w(), 0);
    // The click moves the keyboard focus to the option and unchecks it, so the following spaceBar
    // goes to the box itself and must still reach the preview instead of checking it again.
    click(box);
    ASSERT_FALSE(box->isChecked());
    spaceBar(&f.w());
    EXPECT_FALSE(box->isChecked()) << "the option was toggled again";
    EXPECT_TRUE(PreviewPanel::isShown()) << "after a click on an option";
    spaceBar(&f.w());
    ASSERT_FALSE(PreviewPanel::isShown());

    click(ctl::resetButton(f.w()));
    // Waits up to 30 s for the reset; the log size is taken afterwards, so a second reset started
    // by the space bar would show up as extra entries.
    ASSERT_TRUE(tmtest::waitFor([&] { return f.w().state() == windowState::resetComplete; }, 30000));
    const qsizetype logLines = f.w().windowLog().size();
    spaceBar(&f.w());
    EXPECT_TRUE(PreviewPanel::isShown()) << "after a click on Reset";
    EXPECT_FALSE(f.w().isBusy()) << "the space bar started another reset";
    EXPECT_EQ(f.w().windowLog().size(), logLines);
}
