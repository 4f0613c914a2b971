#include "reset_workflow/main_window.h"

#include "app_shell/app.h"
#include "app_shell/menu_bar.h"
#include "app_shell/qt_print.h"
#include "common/wait.h"
#include "common/fixture.h"
#include "ui_components/progress_wheel.h"
#include "reset_workflow/window_fixture.h"
#include "reset_workflow/window_coords.h"
#include "ui_components/animation_context.h"
#include "ui_components/animation_settings.h"
#include "ui_components/drop_ring.h"
#include "ui_components/scanner_graphic.h"
#include "ui_components/notification_center.h"
#include "utilities/message_box_gui.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using namespace windowCoords;

QString checkedSet(const mainWindow &w)
{
    QString s;
    for (int i = 0; i < 6; ++i)
        s += w.resetWhat[i]->isChecked() ? QChar('1' ) : QChar('0');
    return s;
}

void setCheckedSet(mainWindow &w, const QString &set)
{
    for (int i = 0; i < 6; ++i)
        w.resetWhat[i]->setChecked(set[i] == QLatin1Char('1'));
}

void sendDrag(mainWindow &w, const QString &path, bool drop)
{
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at(300, 200);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    if (drop) {
        QDropEvent dropEvent(at, Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &dropEvent);
    }
}

} // namespace

TEST(MainWindowLayout, ControlsStandAtTheirFramesWithNoItem)
{
    WindowFixture f;
    mainWindow &w = f.w();
    EXPECT_EQ(w.windowTitle(), "Tallowmere");
    EXPECT_EQ(w.contentArea()->size(), QSize(600, 400));
    struct Case {
        QWidget *control;
        QRect frame;
    } cases[] = {
        {w.dragHandler, {0, 0, 600, 400}},        {w.quorlinAd, {121, 377, 359, 20}},
        {w.showInFinderButton, {50, 10, 12, 12}}, {w.infoButton, {74, 10, 12, 12}},
        {w.GroupBox1, {20, 33, 560, 340}},        {w.TextArea1, {308, 72, 256, 143}},
        {w.options, {307, 227, 256, 106}},        {w.resetWhat[3], {441, 277, 110, 20}},
        {w.resetWhat[0], {307, 252, 130, 20}},    {w.resetButton, {395, 309, 80, 20}},
        {w.resetWhat[1], {441, 252, 110, 20}},    {w.resetWhat[4], {307, 227, 130, 20}},
        {w.resetWhat[5], {441, 227, 110, 20}},    {w.resetWhat[2], {307, 277, 130, 20}},
        {w.progressPanel, {40, 343, 256, 30}},    {w.ProgressWheel1, {53, 350, 16, 16}},
        {w.progressMessage, {81, 347, 206, 20}},  {w.iconDisplay, {36, 72, 256, 256}},
        {w.logButton, {0, -72, 80, 18}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(winFrame(c.control), c.frame) << c.control->metaObject()->className();

    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(w.resetWhat[i]->text(), mainWindow::kOptionCaptions[i]);
        EXPECT_TRUE(w.resetWhat[i]->isChecked());
    }
    EXPECT_TRUE(w.options->isHidden());
    EXPECT_TRUE(w.progressPanel->isHidden());
    EXPECT_FALSE(w.showInFinderButton->isEnabled());
    EXPECT_FALSE(w.infoButton->isEnabled());
    EXPECT_EQ(w.quorlinAd->text(), "Powered by Quorlin Technology");
    EXPECT_EQ(w.logButton->text(), "View Log...");
    EXPECT_EQ(w.state(), windowState::noItem);

    // The drop indicator: a 192 x 192 graphic and the default caption,
    // centred across the window.
    EXPECT_FALSE(w.dropGraphic->isHidden());
    EXPECT_FALSE(w.dropLabel->isHidden());
    EXPECT_EQ(w.dropGraphic->size(), QSize(192, 192));
    EXPECT_EQ(winLeft(w.dropGraphic), 204);
    EXPECT_EQ(winLeft(w.dropLabel), 108);
    EXPECT_EQ(winTop(w.dropLabel), winBottom(w.dropGraphic) + 12);
    EXPECT_EQ(w.dropLabel->text(), "Drop an Application, file\nor folder here to begin");
    // The default graphic: the application's icon on a white silhouette.
    const QImage graphic = w.dropGraphic->grab().toImage();
    const QColor insideAppIcon = graphic.pixelColor(32 + 20, 32 + 100);
    EXPECT_EQ(insideAppIcon.alpha(), 255);
    EXPECT_GT(insideAppIcon.blue(), insideAppIcon.red() + 60);

    // The title-bar pictures: fitted to the 12 x 12 Finder button, and a
    // fixed 14 x 14 on the info button.
    EXPECT_EQ(w.showInFinderButton->iconSize(), QSize(12, 12));
    EXPECT_EQ(w.infoButton->iconSize(), QSize(14, 14));
    for (const QToolButton *b : {w.showInFinderButton, w.infoButton})
        EXPECT_FALSE(b->icon().isNull());

    // The keyboard's way through the options panel.
    const QList<QWidget *> keyOrder{w.resetWhat[1], w.resetWhat[2], w.resetWhat[3], w.resetWhat[0],
                                    w.resetButton,  w.resetWhat[4], w.resetWhat[5]};
    for (int i = 1; i < keyOrder.size(); ++i)
        EXPECT_EQ(keyOrder[i - 1]->nextInFocusChain(), keyOrder[i]) << i;
}

TEST(MainWindowOptions, OptionClickSolosOrRestores)
{
    struct Case {
        const char *before;
        int clicked;
        bool option;
        const char *after;
        bool resetEnabled;
    } cases[] = {
        {"111111", 2, true, "001000", true},  // solo from all six
        {"001000", 2, true, "111111", true},  // Option-click on the only checked box
        {"111001", 4, true, "000010", true},  // checking a fifth box solos it
        {"110000", 5, true, "111111", true},  // fewer checked: restore all
        {"100000", 0, false, "000000", false}, // unchecking the last box
        {"000000", 3, false, "000100", true},
        {"111111", 1, false, "101111", true},
    };
    for (const Case &c : cases) {
        WindowFixture f;
        f.option = false;
        setCheckedSet(f.w(), c.before);
        f.option = c.option;
        QCheckBox *box = f.w().resetWhat[c.clicked];
        box->setChecked(!box->isChecked());
        EXPECT_EQ(checkedSet(f.w()), QString(c.after)) << c.before << " click " << c.clicked;
        EXPECT_EQ(f.w().resetButton->isEnabled(), c.resetEnabled) << c.before;
    }
}

TEST(MainWindowOptions, OnlyCheckedEnabledVisibleBoxesCount)
{
    WindowFixture f;
    mainWindow &w = f.w();
    EXPECT_TRUE(w.optionChosen(1)); // panel hidden, the box itself is not
    w.resetWhat[1]->setEnabled(false);
    EXPECT_FALSE(w.optionChosen(1));
    w.resetWhat[2]->hide();
    EXPECT_FALSE(w.optionChosen(2));
    w.resetWhat[0]->setChecked(false);
    EXPECT_FALSE(w.optionChosen(0));
    EXPECT_TRUE(w.optionChosen(4));
}

TEST(MainWindowLog, EntriesCarryTheElapsedTimeAndIndentFurtherLines)
{
    const QString pad14(14, ' ');
    struct Case {
        const char *message;
        double ticks;
        QString entry;
    } cases[] = {
        {"one line", 90, "          90  one line"},
        {"a\nb\r\nc", 1234, "       1,234  a\n" + pad14 + "b\n" + pad14 + "c"},
        {"ends\n", 0, "           0  ends\n" + pad14},
        {"x\ry", 5, "           5  x\n" + pad14 + "y"},
        {"big", 123456789012.0, ",456,789,012  big"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mainWindow::formatLogEntry(c.message, c.ticks), c.entry) << c.message;

    WindowFixture f;
    f.now = 500;
    f.w().addToLog("first");
    ASSERT_EQ(f.w().windowLog().size(), 1);
    // Before the first run the elapsed time is the whole tick count.
    EXPECT_EQ(f.w().windowLog().first(), "         500  first");
}

TEST(MainWindowStates, EachStateSetsItsTextsCaptionsAndVisibility)
{
    struct Case {
        windowState state;
        const char *message; // nullptr: unchanged
        const char *caption;
        bool panel, wheel, logButton, boxesEnabled;
    } cases[] = {
        // Straight after working the wheel keeps its flag, so the boxes stay off.
        {windowState::itemReady, nullptr, "Reset", false, true, false, false},
        {windowState::working, "Scanning...", "Cancel", true, true, false, false},
        {windowState::resetting, "Resetting files...", "Cancel", true, true, false, false},
        {windowState::resetComplete, "\u2713 Reset Complete", "Reset", true, false, false, true},
        {windowState::resetCancelled, "Cancelled", "Reset", true, false, false, true},
        {windowState::hitSnag, "\u26A0\uFE0F Hit a snag, check the log", "Reset", true, false,
         true, true},
    };
    for (const Case &c : cases) {
        WindowFixture f;
        mainWindow &w = f.w();
        w.setState(windowState::working);
        w.setState(c.state);
        EXPECT_EQ(w.state(), c.state);
        if (c.message) {
            EXPECT_EQ(w.progressMessage->text(), QString::fromUtf8(c.message));
        }
        EXPECT_EQ(w.resetButton->text(), c.caption) << int(c.state);
        EXPECT_EQ(!w.progressPanel->isHidden(), c.panel) << int(c.state);
        EXPECT_EQ(!w.ProgressWheel1->isHidden(), c.wheel) << int(c.state);
        EXPECT_EQ(!w.logButton->isHidden(), c.logButton) << int(c.state);
        for (QCheckBox *box : w.resetWhat)
            EXPECT_EQ(box->isEnabled(), c.boxesEnabled) << int(c.state);
    }
}

TEST(MainWindowStates, TheProgressColumnIsCentredInTheGroupBox)
{
    WindowFixture f;
    mainWindow &w = f.w();
    w.setState(windowState::hitSnag);
    // icon 256 + 6 + panel 30 + 6 + button 18 = 316 in a box 340 high at 33.
    EXPECT_EQ(winTop(w.iconDisplay), 33 + (340 - 316) / 2);
    EXPECT_EQ(winTop(w.progressPanel), winBottom(w.iconDisplay) + 6);
    EXPECT_EQ(winTop(w.logButton), winBottom(w.progressPanel) + 6);
    EXPECT_EQ(winLeft(w.logButton), 36 + (256 - 80) / 2);
    // The status text alone is centred in the panel, and the panel under the icon.
    const QRect panel = winFrame(w.progressPanel), text = winFrame(w.progressMessage);
    EXPECT_TRUE(panel.contains(text));
    EXPECT_LE(std::abs(text.center().x() - panel.center().x()), 1);
    EXPECT_LE(std::abs(panel.center().x() - winFrame(w.iconDisplay).center().x()), 4);

    w.setState(windowState::itemReady);
    EXPECT_EQ(winTop(w.iconDisplay), 33 + (340 - 256) / 2);

    // Assigning closing stores it and changes nothing on screen.
    const QString before = w.progressMessage->text();
    w.setState(windowState::closing);
    EXPECT_EQ(w.state(), windowState::closing);
    EXPECT_EQ(w.progressMessage->text(), before);
}

TEST(MainWindowItem, ADroppedFolderBecomesTheCurrentItem)
{
    WindowFixture f;
    tmtest::ScratchDir dir;
    const QString path = QString::fromStdString(dir.path());
    sendDrag(f.w(), path, false);
    // While the drag is over the window: the preview and the invitation.
    EXPECT_EQ(f.w().dropGraphic->size(), QSize(256, 256));
    EXPECT_EQ(f.w().dropLabel->text(),
              "Drop \"" + QFileInfo(path).fileName() + "\" to begin");
    EXPECT_EQ(winLeft(f.w().iconDisplay), -300);
    EXPECT_EQ(winLeft(f.w().TextArea1), 644);
    EXPECT_EQ(winLeft(f.w().logButton), -212);
    EXPECT_TRUE(f.w().dragHandler->shouldDraw());

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    QDropEvent drop(QPoint(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f.w(), &drop);
    EXPECT_EQ(f.w().file(), path);
    EXPECT_EQ(f.w().state(), windowState::itemReady);
    EXPECT_FALSE(f.w().options->isHidden());
    EXPECT_TRUE(f.w().infoButton->isEnabled());
    EXPECT_TRUE(f.w().showInFinderButton->isEnabled());
    EXPECT_EQ(f.w().dropLabel->text(), mainWindow::kDefaultDropLabel());
    EXPECT_EQ(winLeft(f.w().iconDisplay), 36);
    EXPECT_EQ(winLeft(f.w().logButton), 124);
    EXPECT_FALSE(f.w().dragHandler->shouldDraw());
}

TEST(MainWindowItem, RefusedItemsAreShownButNotTaken)
{
    WindowFixture f;
    sendDrag(f.w(), "/", false);
    EXPECT_FALSE(f.w().dropLabel->text().startsWith("Drop \""));
    EXPECT_FALSE(f.w().dropLabel->text().isEmpty());
    sendDrag(f.w(), "/", true);
    EXPECT_TRUE(f.w().file().isEmpty());
    EXPECT_EQ(f.w().state(), windowState::noItem);
    EXPECT_EQ(f.w().dropLabel->text(), mainWindow::kDefaultDropLabel());

    QString reason;
    EXPECT_TRUE(f.w().checkItem("/usr/bin", reason));
    EXPECT_FALSE(reason.isEmpty());
}

TEST(MainWindowItem, AnItemDroppedDuringARunWaitsForItsEnd)
{
    WindowFixture f;
    tmtest::ScratchDir first, second;
    const QString a = QString::fromStdString(first.path());
    f.w().setFile(a);
    f.w().setState(windowState::working);
    EXPECT_TRUE(f.w().isBusy());

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(second.path()))});
    QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f.w(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPoint(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f.w(), &drop);
    EXPECT_EQ(f.w().file(), a);
    EXPECT_EQ(f.w().heldItem(), QString::fromStdString(second.path()));
    EXPECT_EQ(f.w().state(), windowState::working);
    EXPECT_EQ(winLeft(f.w().iconDisplay), 36); // nothing moved
}

TEST(MainWindowItem, ClearReturnsToTheDropLookAndIsOffDuringARun)
{
    WindowFixture f;
    tmtest::ScratchDir dir;
    defaultMenuBar &bar = defaultMenuBar::instance();
    EXPECT_FALSE(bar.isEnabled(&f.w(), "EditClear"));
    f.w().setFile(QString::fromStdString(dir.path()));
    f.w().addToLog("line");
    EXPECT_TRUE(bar.isEnabled(&f.w(), "EditClear"));
    f.w().setState(windowState::working);
    EXPECT_FALSE(bar.isEnabled(&f.w(), "EditClear"));
    f.w().setState(windowState::resetComplete);

    EXPECT_TRUE(bar.dispatch(&f.w(), "EditClear"));
    EXPECT_TRUE(f.w().file().isEmpty());
    EXPECT_TRUE(f.w().windowLog().isEmpty());
    for (QWidget *hidden : {static_cast<QWidget *>(f.w().progressPanel), f.w().options, static_cast<QWidget *>(f.w().logButton),
                            static_cast<QWidget *>(f.w().iconDisplay), static_cast<QWidget *>(f.w().TextArea1)})
        EXPECT_TRUE(hidden->isHidden());
    EXPECT_FALSE(f.w().infoButton->isEnabled());
    EXPECT_FALSE(f.w().showInFinderButton->isEnabled());
    EXPECT_FALSE(f.w().dropGraphic->isHidden());
    EXPECT_EQ(f.w().dropLabel->text(), mainWindow::kDefaultDropLabel());
    EXPECT_EQ(f.w().state(), windowState::resetComplete); // the state is kept
    EXPECT_FALSE(bar.isEnabled(&f.w(), "EditClear"));
}

TEST(MainWindowItem, AnItemOpenedByTheApplicationBecomesCurrentUnlessRefused)
{
    WindowFixture f;
    App app;
    app.setMainWindowProvider([&] { return f.window.get(); });
    tmtest::ScratchDir dir;
    const QString path = QString::fromStdString(dir.path());
    QStringList boxes;
    TAV2020::setMessageBoxPresenter([&](const QString &text) { boxes << text; });
    app.Event_OpenDocument("/");
    TAV2020::setMessageBoxPresenter(nullptr);
    EXPECT_TRUE(f.w().file().isEmpty());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("/ cannot be modified")) << boxes[0].toStdString();
    app.Event_OpenDocument(path + "/");
    EXPECT_EQ(f.w().file(), path);
    EXPECT_EQ(f.w().state(), windowState::itemReady);
    // Taking the item starts a fresh log.
    EXPECT_TRUE(f.w().windowLog().isEmpty());
}

namespace {

struct LogListener : zbNotificationListener {
    QStringList seen;
    void notificationReceived(const QString &name, const QVariant &value, const QVariant &) override
    {
        seen << (name == "AddedLogEntry" ? value.toString() : name);
    }
};

} // namespace

TEST(MainWindowLog, ListenersHearTheClearingBeforeTheNewEntries)
{
    WindowFixture f;
    LogListener listener;
    zbNotificationCenter::listen(listener, {"AddedLogEntry", "resetLog"});
    tmtest::ScratchDir dir;
    f.now = 7;
    f.w().addToLog("before");
    f.w().setFile(QString::fromStdString(dir.path()));
    f.w().addToLog("after");
    ASSERT_TRUE(tmtest::waitFor([&] { return listener.seen.size() == 3; }));
    EXPECT_EQ(listener.seen, (QStringList{"           7  before", "resetLog", "           7  after"}));
    EXPECT_EQ(f.w().windowLog(), (QStringList{"           7  after"}));
    zbNotificationCenter::stopListening(listener);
}

TEST(MainWindowOptions, OptionOnResetOnlySwitchesTheScanner)
{
    WindowFixture f;
    tmtest::ScratchDir dir;
    f.w().setFile(QString::fromStdString(dir.path()));
    f.w().addToLog("kept");
    f.option = true;
    f.w().resetButton_Action();
    EXPECT_TRUE(f.w().iconDisplay->isRunning());
    EXPECT_EQ(f.w().state(), windowState::itemReady);
    EXPECT_EQ(f.w().windowLog().size(), 1);
    f.w().resetButton_Action();
    EXPECT_TRUE(tmtest::waitFor([&] { return !f.w().iconDisplay->isRunning(); }, 5000));
    EXPECT_EQ(f.w().state(), windowState::itemReady);
}

TEST(MainWindowItem, TheCurrentItemFollowsARenameAndGoesWhenDeleted)
{
    WindowFixture f;
    tmtest::ScratchDir dir;
    const std::string before = dir / "before", after = dir / "after";
    mkdir(before.c_str(), 0755);
    f.w().setFile(QString::fromStdString(before));
    ASSERT_EQ(rename(before.c_str(), after.c_str()), 0);
    EXPECT_EQ(f.w().file(), QString::fromStdString(after));
    rmdir(after.c_str());
    EXPECT_TRUE(f.w().file().isEmpty());
}

namespace {

void sendLeave(mainWindow &w)
{
    QDragLeaveEvent leave;
    QApplication::sendEvent(&w, &leave);
}

QColor pixel(QWidget *w, QPoint at)
{
    return w->grab().toImage().pixelColor(at);
}

} // namespace

TEST(MainWindowDrag, ADragThatLeavesPutsTheWindowBack)
{
    WindowFixture f;
    mainWindow &w = f.w();
    tmtest::ScratchDir dir;
    const QString path = QString::fromStdString(dir.path());

    // No item: the default graphic and caption come back.
    sendDrag(w, path, false);
    EXPECT_DOUBLE_EQ(ui_components::alphaValue(w.GroupBox1), 0.5);
    EXPECT_EQ(winLeft(w.dropGraphic), 172);
    sendLeave(w);
    EXPECT_FALSE(w.dragHandler->shouldDraw());
    EXPECT_EQ(w.dropGraphic->size(), QSize(192, 192));
    EXPECT_EQ(winLeft(w.dropGraphic), 204);
    EXPECT_EQ(w.dropLabel->text(), mainWindow::kDefaultDropLabel());
    EXPECT_DOUBLE_EQ(ui_components::alphaValue(w.dropGraphic), 1.0);
    EXPECT_DOUBLE_EQ(ui_components::alphaValue(w.GroupBox1), 1.0);
    EXPECT_EQ(winLeft(w.iconDisplay), 36);

    // With an item: the preview shrinks to a clear 10 x 10 square and the
    // content is back in its place.
    w.setFile(path);
    sendDrag(w, path, false);
    sendLeave(w);
    EXPECT_EQ(w.dropGraphic->size(), QSize(10, 10));
    EXPECT_EQ(winLeft(w.dropGraphic), 295);
    EXPECT_FALSE(w.dropGraphic->isHidden());
    EXPECT_DOUBLE_EQ(ui_components::alphaValue(w.dropGraphic), 0.0);
    EXPECT_DOUBLE_EQ(ui_components::alphaValue(w.dropLabel), 0.0);
    const QList<std::pair<QWidget *, int>> lefts{
        {w.iconDisplay, 36}, {w.TextArea1, 308}, {w.options, 308}, {w.progressPanel, 36},
        {w.logButton, 124}};
    for (const auto &[control, left] : lefts)
        EXPECT_EQ(winLeft(control), left) << control->metaObject()->className();
    EXPECT_EQ(w.file(), path);
}

TEST(MainWindowDrag, ARefusedItemShowsTheMarkOverItsIcon)
{
    WindowFixture f;
    mainWindow &w = f.w();
    tmtest::ScratchDir dir;
    const QPoint centre(128, 128);
    sendDrag(w, QString::fromStdString(dir.path()), false);
    const QColor accepted = pixel(w.dropGraphic, centre);
    sendLeave(w);

    sendDrag(w, "/", false);
    ASSERT_EQ(w.dropGraphic->size(), QSize(256, 256));
    const QColor refused = pixel(w.dropGraphic, centre);
    EXPECT_NE(refused, accepted);
    EXPECT_GT(refused.alpha(), 0);
    EXPECT_GT(refused.red(), refused.green()); // the red cross
}

TEST(MainWindowDrag, ATakenItemIsAnsweredAsACopyNeverAMove)
{
    WindowFixture f;
    mainWindow &w = f.w();
    tmtest::ScratchDir dir;
    const QString path = QString::fromStdString(dir.path());
    struct Case {
        QString item;
        Qt::DropActions offered;
        bool accepted;
        Qt::DropAction action;
        bool taken;
    } cases[] = {
        {path, Qt::MoveAction | Qt::CopyAction, true, Qt::CopyAction, true},
        {path, Qt::MoveAction | Qt::LinkAction, true, Qt::LinkAction, true},
        {path, Qt::MoveAction, false, Qt::MoveAction, true},
        {"/", Qt::MoveAction | Qt::CopyAction, false, Qt::MoveAction, false},
    };
    for (const Case &c : cases) {
        w.EditClear_Action();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(c.item)});
        QDragEnterEvent enter(QPoint(300, 200), c.offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPoint(300, 200), c.offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &drop);
        EXPECT_EQ(drop.isAccepted(), c.accepted) << c.item.toStdString() << int(c.offered);
        if (c.accepted) {
            EXPECT_EQ(drop.dropAction(), c.action);
        }
        EXPECT_EQ(w.file() == c.item, c.taken);
        EXPECT_FALSE(w.dragHandler->shouldDraw());
    }
}

TEST(MainWindowDrag, ADropThatArrivesDuringARunWaitsAndPutsTheWindowBack)
{
    WindowFixture f;
    mainWindow &w = f.w();
    tmtest::ScratchDir first, second;
    const QString a = QString::fromStdString(first.path());
    w.setFile(a);
    sendDrag(w, QString::fromStdString(second.path()), false);
    ASSERT_TRUE(w.dragHandler->shouldDraw());
    w.setState(windowState::working);

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(second.path()))});
    QDropEvent drop(QPoint(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(w.file(), a);
    EXPECT_EQ(w.heldItem(), QString::fromStdString(second.path()));
    EXPECT_EQ(w.state(), windowState::working);
    EXPECT_FALSE(w.dragHandler->shouldDraw());
    EXPECT_EQ(winLeft(w.iconDisplay), 36);
    EXPECT_EQ(winLeft(w.TextArea1), 308);
    EXPECT_EQ(w.dropLabel->text(), mainWindow::kDefaultDropLabel());
}

// Every kind of item shows a picture: special files, which have no icon of
// their own, show the file icon.
TEST(MainWindowItem, EveryKindOfItemShowsAPicture)
{
    WindowFixture f;
    tmtest::ScratchDir dir;
    tmtest::writeFile(dir / "plain.txt", "x", 0644);
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    std::vector<std::string> items{dir / "plain.txt", dir.path(), dir / "pipe"};
    if (tmtest::isRoot()) {
        ASSERT_EQ(::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        items.push_back(dir / "null");
    }
    for (const std::string &item : items) {
        SCOPED_TRACE(item);
        f.w().setFile(tmtest::q(item));
        EXPECT_FALSE(f.w().iconDisplay->icon().isNull());
        EXPECT_FALSE(f.w().iconDisplay->imageBase().isNull());
    }
}
