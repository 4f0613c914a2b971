/*
 * Drives mainWindow through a fresh WindowFixture per test, or one fixture reused across cases,
 * and checks what a user would see and get: layout, tab order and focus drawing, the six option
 * boxes, log entry formatting and escaping, the state table, drag and drop with its waiting queue,
 * items opened through App, and clearing. Tests change the window only through its public calls
 * (setFile, setState, waitForTurn, addToLog) and through synthesized Qt events, then read back
 * through the ctl accessors and the windowCoords frame helpers. The fixture's option flag decides
 * whether a box change counts as an option-click, and its now field sets the tick count that log
 * entries carry. The helpers at the top gather the visible controls with their frames in window
 * coordinates, so the layout tests can find controls that stray outside the content area, overlap,
 * or break reading order.
 */
#include "reset_workflow/main_window.h"

#include "app_shell/app.h"
#include "app_shell/program_style_in_force.h"
#include "app_shell/menu_bar.h"
#include "app_shell/qt_print.h"
#include "common/wait.h"
#include "common/fixture.h"
#include "native/native_path.h"
#include "reset_workflow/run_log.h"
#include "reset_workflow/window_controls.h"
#include "reset_workflow/window_fixture.h"
#include "reset_workflow/window_coords.h"
#include "ui_components/animation_context.h"
#include "ui_components/animation_settings.h"
#include "ui_components/drop_ring.h"
#include "ui_components/scanner_graphic.h"
#include "utilities/message_box_gui.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>
#include <vector>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using namespace windowCoords;

// Encodes the six option boxes as a string of '1' and '0' in index order, box 0 first, e.g. only
// boxes 0 and 2 checked gives "101000", so a whole table case can be compared in one expectation.
QString checkedSet(const mainWindow &w)
{
    QString s;
    // Exactly six boxes are read; ctl::optionBox is addressed by index 0 to 5.
    for (int i = 0; i < 6; ++i)
        s += ctl::optionBox(w, i)->isChecked() ? QChar('1' ) : QChar('0');
    return s;
}

// Inverse of checkedSet: set needs at least six characters, and any character other than '1'
// unchecks its box. setChecked emits toggled on each change, so the window reacts to each box as
// it is set.
void setCheckedSet(mainWindow &w, const QString &set)
{
    for (int i = 0; i < 6; ++i)
        ctl::optionBox(w, i)->setChecked(set[i] == QLatin1Char('1'));
}

// Sends a drag enter and, when drop is true, a drop, both carrying the same single local-file URL
// and offering copy or link. sendEvent delivers synchronously, so the mime data on the stack
// outlives both events.
void sendDrag(mainWindow &w, const QString &path, bool drop)
{
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    // A point well inside the 600 by 400 content area the layout test expects, so the window, not
    // a child outside it, gets the events.
    const QPoint at(300, 200);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    if (drop) {
        QDropEvent dropEvent(at, Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &dropEvent);
    }
}

// The middle of a control across the window.
int centreX(const QWidget *control)
{
    // Integer division rounds down: a control at left 10 that is 21 wide has its middle at 20.
    return winLeft(control) + control->width() / 2;
}

// The controls a user can see, each with the frame it draws in, in the
// window: a caption set at the top draws only as far down as its text; the
// item's icon and summary are empty with no item; a control parked wholly
// outside the window until it is placed shows nothing.
std::vector<std::pair<QWidget *, QRect>> visibleControls(const mainWindow &w)
{
    // The fixed set of controls checked for placement; the option boxes are added below, and the
    // summary and icon only when an item is set.
    QList<QWidget *> candidates{ctl::poweredBy(w),   ctl::revealButton(w),  ctl::infoButton(w),
                                ctl::resetButton(w), ctl::statusLine(w),    ctl::dropGraphic(w),
                                ctl::viewLogButton(w), ctl::dropLabel(w)};
    if (!w.file().empty())
        candidates << ctl::summary(w) << ctl::iconDisplay(w);
    for (QCheckBox *box : ctl::optionBoxes(w))
        candidates << box;
    // Frames from winFrame are compared with a rectangle of the content area's size placed at the
    // origin.
    const QRect content(QPoint(0, 0), w.contentArea()->size());
    std::vector<std::pair<QWidget *, QRect>> shown;
    for (QWidget *control : candidates) {
        QRect frame = winFrame(control);
        // isVisibleTo asks whether the control would show once the content area shows, so this
        // works on a window that was never shown. A control hidden, or lying wholly outside the
        // content area, is left out rather than reported.
        if (!control->isVisibleTo(w.contentArea()) || !content.intersects(frame))
            continue;
        // For a top-aligned label only the height its wrapped text needs counts, so an empty lower
        // part cannot register as an overlap. The 100000 height leaves the measurement room for
        // every wrapped line; the frame is then only ever shortened, never lengthened.
        if (auto *label = qobject_cast<QLabel *>(control); label && (label->alignment() & Qt::AlignTop)) {
            const QRect needed = QFontMetrics(label->font())
                                     .boundingRect(QRect(0, 0, label->width(), 100000),
                                                   int(Qt::TextWordWrap) | int(label->alignment()), label->text());
            frame.setHeight(std::min(needed.height(), frame.height()));
        }
        shown.emplace_back(control, frame);
    }
    return shown;
}

// Controls that stand outside the window or over each other, one line each.
std::string misplacedControls(const mainWindow &w)
{
    std::ostringstream out;
    const QRect content(QPoint(0, 0), w.contentArea()->size());
    const auto shown = visibleControls(w);
    // Each pair is compared once, j running past i, so an overlap is reported a single time, named
    // from the earlier control.
    for (size_t i = 0; i < shown.size(); ++i) {
        const auto &[control, frame] = shown[i];
        // A frame must lie wholly inside; since controls wholly outside were already dropped, only
        // those partly over an edge are reported here.
        if (!content.contains(frame))
            out << control->objectName().toStdString() << " leaves the window\n";
        for (size_t j = i + 1; j < shown.size(); ++j)
            if (frame.intersects(shown[j].second))
                out << control->objectName().toStdString() << " overlaps "
                    << shown[j].first->objectName().toStdString() << '\n';
    }
    return out.str();
}

// The captions of the visible check boxes and buttons in reading order:
// rows from the top, each from the left.
// The texts of the frames as they are read: row by row, left to right.
QStringList inReadingOrder(std::vector<std::pair<QRect, QString>> items)
{
    // Rows are matched on exact equality of the centre's y: two controls whose centres differ by
    // one pixel are read as separate rows, the higher first. std::sort is not stable, so two items
    // with the same centre y and the same left x come out in either order.
    std::sort(items.begin(), items.end(), [](const auto &a, const auto &b) {
        return a.first.center().y() != b.first.center().y() ? a.first.center().y() < b.first.center().y()
                                                            : a.first.x() < b.first.x();
    });
    QStringList read;
    for (const auto &item : items)
        read << item.second;
    return read;
}

// Only buttons, check boxes included, with non-empty text count; their wording comes from
// ctl::caption, and labels are left out.
QStringList captionsAsRead(const mainWindow &w)
{
    std::vector<std::pair<QRect, QString>> captions;
    for (const auto &[control, frame] : visibleControls(w))
        if (auto *button = qobject_cast<QAbstractButton *>(control); button && !button->text().isEmpty())
            captions.emplace_back(frame, ctl::caption(button));
    return inReadingOrder(captions);
}

} // namespace

// Each state starts from a new fixture, so no case inherits the layout left by another.
TEST(MainWindowLayout, ControlsStayInsideTheWindowAndApartInEachState)
{
    // The scratch directory serves as the item in every case that needs one.
    tmtest::ScratchDir dir;
    const QString item = QString::fromStdString(dir.path());
    struct Case {
        const char *name;
        std::function<void(mainWindow &)> reach;
    } cases[] = {
        {"no item", [](mainWindow &) {}},
        {"item ready", [&](mainWindow &w) { w.setFile(itemPath(item)); }},
        {"scanning", [&](mainWindow &w) {
             w.setFile(itemPath(item));
             w.setState(windowState::working);
         }},
        {"hit a snag", [&](mainWindow &w) {
             w.setFile(itemPath(item));
             w.setState(windowState::hitSnag);
         }},
        {"dragged over", [&](mainWindow &w) { sendDrag(w, item, false); }},
    };
    for (const Case &c : cases) {
        WindowFixture f;
        mainWindow &w = f.w();
        c.reach(w);
        // The window keeps its design size in every state.
        EXPECT_EQ(w.contentArea()->size(), QSize(600, 400)) << c.name;
        // An empty result means no visible control leaves the content area or covers another.
        EXPECT_EQ(misplacedControls(w), "") << c.name;
    }
}

TEST(MainWindowLayout, TheUserReadsTheCaptionsInRowsAndTabsThroughThePanel)
{
    WindowFixture f;
    mainWindow &w = f.w();
    // The window title is checked exactly.
    EXPECT_EQ(w.windowTitle(), "Tallowmere");
    // With no item only the prompt and the "Powered by" line show.
    EXPECT_EQ(captionsAsRead(w), QStringList()) << captionsAsRead(w).join(", ").toStdString();
    EXPECT_EQ(ctl::poweredBy(w)->text(), "Powered by Quorlin Technology");

    tmtest::ScratchDir dir;
    // Setting the scratch directory brings up the option boxes and the Reset button.
    w.setFile(pcore::BytePath(dir.path()));
    // Six box captions in reading order followed by Reset, so Reset lies below or after every box.
    EXPECT_EQ(captionsAsRead(w), (QStringList{"Owner", "Group", "Permissions", "Access Lists",
                                              "Extra Attributes", "Quarantine", "Reset"}));
    for (QCheckBox *box : ctl::optionBoxes(w))
        EXPECT_TRUE(box->isChecked()) << box->text().toStdString();

    // Tab goes through the window as it is read, in each state that shows
    // other controls: row by row, left to right, whatever the code's order.
    const auto tabOrder = [&w] {
        QStringList order;
        // Qt's focus chain is circular and returns to the window itself, which ends the walk. Only
        // controls that are visible, enabled and take Tab count, matching what Tab can reach.
        for (QWidget *x = w.nextInFocusChain(); x != &w; x = x->nextInFocusChain())
            if (x->isVisibleTo(&w) && x->isEnabled() && (x->focusPolicy() & Qt::TabFocus))
                order << x->objectName();
        return order;
    };
    // Reorders the same names by their frames; equality with the focus chain's order means Tab
    // follows reading order.
    const auto readingOrder = [&w](const QStringList &names) {
        std::vector<std::pair<QRect, QString>> controls;
        for (const QString &name : names)
            controls.emplace_back(winFrame(ctl::named(w, name)), name);
        return inReadingOrder(controls);
    };
    // Only the two states whose visible controls differ are checked.
    for (const windowState state : {windowState::itemReady, windowState::hitSnag}) {
        w.setState(state);
        const QStringList order = tabOrder();
        // At least seven controls must take Tab in each of these states.
        EXPECT_GE(order.size(), 7) << int(state);
        EXPECT_EQ(order, readingOrder(order)) << int(state) << ": " << order.join(", ").toStdString();
    }
}

// Tab goes round every control that takes the focus, the picture buttons of
// the title strip included, and each shows that it has it: its picture with
// the focus differs from its picture without.
TEST(MainWindowLayout, TabReachesEveryControlAndEachShowsItsFocus)
{
    // Draws with the program's own style, so the focus indication compared below is the one users
    // see.
    const tmtest::ProgramStyleInForce style;
    WindowFixture f;
    mainWindow &w = f.w();
    // Focus moves only inside the active window, so the window is shown and activated and the test
    // waits up to 2000 ms for the platform to report it active.
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(tmtest::waitFor([&] { return QApplication::activeWindow() == &w; }, 2000));
    // Sends the key to the focused control, or to the window when nothing has the focus, as a real
    // key press would arrive.
    const auto press = [&w](Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : &w, &event);
    };
    // With no item nothing takes the focus unseen (an empty summary, a
    // button parked outside the window): the space bar stays the preview's.
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), nullptr) << QApplication::focusWidget()->objectName().toStdString();

    tmtest::ScratchDir dir;
    // Setting an item hands the focus to the summary.
    w.setFile(pcore::BytePath(dir.path()));
    // The item's summary takes the keys, not the first picture button.
    EXPECT_EQ(QApplication::focusWidget(), ctl::summary(w));
    for (const windowState state : {windowState::itemReady, windowState::hitSnag}) {
        SCOPED_TRACE(int(state));
        w.setState(state);
        // Each round starts at Reset, so Reset is the first name recorded.
        ctl::resetButton(w)->setFocus(Qt::TabFocusReason);
        QStringList reached;
        // Records names until one repeats, which marks one full turn of the cycle, or until focus
        // is lost; the cap of 30 ends a chain that never closes.
        for (int i = 0; i < 30 && QApplication::focusWidget(); ++i) {
            const QString name = QApplication::focusWidget()->objectName();
            if (reached.contains(name))
                break;
            reached << name;
            press(Qt::Key_Tab);
        }
        // These must be reached in both states; View Log is required only after a snag.
        for (const char *name : {"showInFinderButton", "infoButton", "summary", "option.owner", "resetButton"})
            EXPECT_TRUE(reached.contains(QLatin1String(name))) << name << " in " << reached.join(", ").toStdString();
        if (state == windowState::hitSnag) {
            EXPECT_TRUE(reached.contains(QLatin1String("viewLog"))) << reached.join(", ").toStdString();
        }
        // After the last control (Reset, or View Log under the icon after a
        // snag) comes the top of the window as it is read.
        const qsizetype top = reached.indexOf(QStringLiteral("showInFinderButton"));
        // The file manager button must not be first, since Reset starts the round; the control
        // just before it is the last one in the cycle.
        ASSERT_GE(top, 1);
        EXPECT_EQ(reached[top - 1], state == windowState::hitSnag ? "viewLog" : "resetButton");

        // Each reached control is grabbed with the focus and again after the content area takes
        // the focus away; identical pictures mean the focus draws nothing on it.
        for (const QString &name : reached) {
            QWidget *control = ctl::named(w, name);
            ASSERT_NE(control, nullptr);
            control->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(control->hasFocus()) << name.toStdString();
            const QImage focused = control->grab().toImage();
            w.contentArea()->setFocus(Qt::OtherFocusReason);
            ASSERT_FALSE(control->hasFocus()) << name.toStdString();
            const QImage unfocused = control->grab().toImage();
            EXPECT_NE(focused, unfocused) << name.toStdString() << " shows no focus";
        }
    }
}

TEST(MainWindowLayout, TheEmptyWindowShowsTheDropPromptCentred)
{
    WindowFixture f;
    mainWindow &w = f.w();
    // Without an item the options panel and the status line are hidden and both title buttons are
    // disabled.
    EXPECT_TRUE(ctl::optionsPanel(w)->isHidden());
    EXPECT_TRUE(ctl::statusLine(w)->isHidden());
    EXPECT_FALSE(ctl::revealButton(w)->isEnabled());
    EXPECT_FALSE(ctl::infoButton(w)->isEnabled());
    EXPECT_EQ(ctl::viewLogButton(w)->text(), "View Log...");
    EXPECT_EQ(w.state(), windowState::noItem);

    // The drop prompt: the picture and the default caption below it, both
    // centred across the window.
    QWidget *graphic = ctl::dropGraphic(w);
    QLabel *caption = ctl::dropLabel(w);
    EXPECT_FALSE(graphic->isHidden());
    EXPECT_FALSE(caption->isHidden());
    // The drop prompt's picture is 192 by 192 when idle; a drag enlarges it to 256 by 256, checked
    // in the drag tests.
    EXPECT_EQ(graphic->size(), QSize(192, 192));
    EXPECT_EQ(winFrame(graphic).center().x(), w.contentArea()->rect().center().x());
    // One pixel of slack allows for rounding when the caption's width and the window's differ in
    // parity.
    EXPECT_LE(std::abs(winFrame(caption).center().x() - w.contentArea()->rect().center().x()), 1);
    EXPECT_GT(winTop(caption), winBottom(graphic));
    EXPECT_EQ(caption->text(), "Drop a file or folder\nhere to begin");
    // The default graphic: the application's icon on a white silhouette.
    const QImage picture = graphic->grab().toImage();
    // Samples one point of the grabbed picture that must be fully opaque and clearly blue, blue
    // above red by more than 60.
    const QColor insideAppIcon = picture.pixelColor(32 + 20, 32 + 100);
    EXPECT_EQ(insideAppIcon.alpha(), 255);
    EXPECT_GT(insideAppIcon.blue(), insideAppIcon.red() + 60);

    // The title-bar pictures: 12 x 12 on the file manager button (its
    // focus ring around it), and a fixed 14 x 14 on the info button.
    EXPECT_EQ(ctl::revealButton(w)->iconSize(), QSize(12, 12));
    EXPECT_EQ(ctl::infoButton(w)->iconSize(), QSize(14, 14));
    for (const QToolButton *b : {ctl::revealButton(w), ctl::infoButton(w)})
        EXPECT_FALSE(b->icon().isNull());
}

TEST(MainWindowOptions, OptionClickSolosOrRestores)
{
    // Each case gives the boxes before, the box toggled, whether the toggle is an option-click,
    // the boxes after and whether Reset is then enabled. Traced: "111111" with box 2
    // option-clicked becomes "001000"; option-clicking box 2 again when it alone is checked gives
    // "111111"; "110000" with box 5 option-clicked also gives "111111".
    struct Case {
        const char *name;
        const char *before;
        int clicked;
        bool option;
        const char *after;
        bool resetEnabled;
    } cases[] = {
        {"option-click solos one of all six", "111111", 2, true, "001000", true},
        {"option-click on the only checked box restores all", "001000", 2, true, "111111", true},
        {"option-click checking a fifth box solos it", "111001", 4, true, "000010", true},
        {"option-click with fewer checked restores all", "110000", 5, true, "111111", true},
        {"unchecking the last box turns Reset off", "100000", 0, false, "000000", false},
        {"checking a box with none checked", "000000", 3, false, "000100", true},
        {"unchecking one of all six", "111111", 1, false, "101111", true},
    };
    // A new fixture per case keeps the boxes and Reset's state from carrying over.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f;
        // The option flag is off while the starting set is applied, so those changes are plain
        // clicks and do not trigger soloing or restoring.
        f.option = false;
        setCheckedSet(f.w(), c.before);
        f.option = c.option;
        QCheckBox *box = ctl::optionBox(f.w(), c.clicked);
        // Toggling the box emits toggled as a click would; the fixture's option flag decides which
        // rule the window applies.
        box->setChecked(!box->isChecked());
        EXPECT_EQ(checkedSet(f.w()), QString(c.after)) << c.before << " click " << c.clicked;
        // From the table, Reset is enabled exactly when at least one box ends checked.
        EXPECT_EQ(ctl::resetButton(f.w())->isEnabled(), c.resetEnabled) << c.before;
    }
}

TEST(MainWindowOptions, OnlyCheckedEnabledVisibleBoxesCount)
{
    WindowFixture f;
    mainWindow &w = f.w();
    // optionChosen needs the box checked, enabled and not hidden itself; the hidden panel does not
    // count against it.
    EXPECT_TRUE(w.optionChosen(1)); // panel hidden, the box itself is not
    ctl::optionBox(w, 1)->setEnabled(false);
    EXPECT_FALSE(w.optionChosen(1));
    ctl::optionBox(w, 2)->hide();
    EXPECT_FALSE(w.optionChosen(2));
    ctl::optionBox(w, 0)->setChecked(false);
    EXPECT_FALSE(w.optionChosen(0));
    EXPECT_TRUE(w.optionChosen(4));
}

// The entries shown below are traced as: the tick count right-aligned in twelve characters with
// comma grouping, two spaces, then the message. Each line break, whether \n, \r\n or a lone \r,
// becomes a newline followed by fourteen spaces, so a trailing break leaves a lone indent. A count
// wider than twelve keeps its last twelve characters: 123456789012 grouped is fifteen characters
// and ",456,789,012" is shown.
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
        // Whatever a name brings in stays on its line, in the tools' escapes.
        {"Left alone: \"a\u2028Left alone: b\" has 2 names; the others may be outside the folder.", 7,
         "           7  Left alone: \"a\\xE2\\x80\\xA8Left alone: b\" has 2 names; the others may be outside the folder."},
        {"a\xC2\x85" "b\u2029c", 7, "           7  a\\xC2\\x85b\\xE2\\x80\\xA9c"},
        {"\u202Etxt.exe\u2066\u200F", 7, "           7  \\xE2\\x80\\xAEtxt.exe\\xE2\\x81\\xA6\\xE2\\x80\\x8F"},
        {"esc\x1B[2J\tcell", 7, "           7  esc\\x1B[2J\tcell"},
    };
    // Separators, next-line, direction controls and ESC appear as \x escapes of their UTF-8 bytes,
    // while a tab is kept as it is.
    for (const Case &c : cases)
        EXPECT_EQ(runLog::formatEntry(c.message, c.ticks), c.entry) << c.message;

    WindowFixture f;
    // The fixture's clock stands at 500 ticks when the entry is added.
    f.now = 500;
    f.w().addToLog("first");
    ASSERT_EQ(f.w().windowLog().size(), 1);
    // Before the first run the elapsed time is the whole tick count.
    EXPECT_EQ(f.w().windowLog().first(), "         500  first");
}

// The window's own lines that name the item keep a name's line breaks and
// direction controls escaped, so that the name cannot forge an entry.
TEST(MainWindowLog, AnItemsNameStaysOnItsLine)
{
    // Each name carries one character that could break a log line or reverse its direction, with
    // the escape expected in its place.
    struct Name { const char *what; QString breaker, escaped; };
    const Name names[] = {
        {"line feed", "\n", "\\n"},
        {"line separator U+2028", QString(QChar(0x2028)), "\\xE2\\x80\\xA8"},
        {"next line U+0085", QString(QChar(0x85)), "\\xC2\\x85"},
        {"right-to-left override U+202E", QString(QChar(0x202E)), "\\xE2\\x80\\xAE"},
        {"Arabic letter mark U+061C", QString(QChar(0x061C)), "\\xD8\\x9C"},
    };
    for (const Name &n : names) {
        SCOPED_TRACE(n.what);
        WindowFixture f;
        tmtest::ScratchDir dir;
        // A real directory inside the scratch directory whose name holds the breaker followed by
        // text that reads like the start of another entry.
        const QString item = QString::fromStdString(dir.path()) + "/it" + n.breaker + "Left alone: x";
        ASSERT_EQ(::mkdir(item.toUtf8().constData(), 0755), 0);
        // The scratch directory becomes the current item and the window is put into a run, so the
        // crafted folder can only be queued.
        f.w().setFile(pcore::BytePath(dir.path()));
        f.w().setState(windowState::working);
        QString reason;
        // checkItem answers false for the crafted folder here and fills reason.
        EXPECT_FALSE(f.w().checkItem(itemPath(item), reason));
        // Dropped during a run, it waits with a line of its own.
        f.w().waitForTurn(itemPaths({item}));
        // The name as it must appear: its breaker escaped and its closing quote right after it.
        const QString shown = "it" + n.escaped + "Left alone: x\"";
        // Exactly two entries result, and each must hold the escaped name and no raw breaker.
        ASSERT_EQ(f.w().windowLog().size(), 2) << f.w().windowLog().join("|").toStdString();
        for (const QString &entry : f.w().windowLog()) {
            EXPECT_FALSE(entry.contains(n.breaker)) << entry.toStdString();
            EXPECT_TRUE(entry.contains(shown)) << entry.toStdString();
        }
    }
}

TEST(MainWindowStates, EachStateSetsItsTextsCaptionsAndVisibility)
{
    // Each case names a state, the status text it shows (nullptr skips the check), the Reset
    // caption, and whether the status line, progress wheel and View Log show and the boxes are
    // enabled.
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
        // Every case first enters working, so each row describes leaving a run.
        w.setState(windowState::working);
        w.setState(c.state);
        EXPECT_EQ(w.state(), c.state);
        if (c.message) {
            EXPECT_EQ(ctl::statusText(w)->text(), QString::fromUtf8(c.message));
        }
        EXPECT_EQ(ctl::caption(ctl::resetButton(w)), c.caption) << int(c.state);
        // isHidden reports the control's own flag, so these checks hold on a window that was never
        // shown.
        EXPECT_EQ(!ctl::statusLine(w)->isHidden(), c.panel) << int(c.state);
        EXPECT_EQ(!ctl::progressWheel(w)->isHidden(), c.wheel) << int(c.state);
        EXPECT_EQ(!ctl::viewLogButton(w)->isHidden(), c.logButton) << int(c.state);
        for (QCheckBox *box : ctl::optionBoxes(w))
            EXPECT_EQ(box->isEnabled(), c.boxesEnabled) << int(c.state);
    }
}

TEST(MainWindowStates, TheProgressColumnIsCentredInTheGroupBox)
{
    WindowFixture f;
    mainWindow &w = f.w();
    // A snag shows the most controls in the column, so it is the case that can overflow the group
    // box.
    w.setState(windowState::hitSnag);
    // Icon, status line and View Log one below the other, as much room above
    // the column as below it in the group box.
    QWidget *box = ctl::summaryBox(w);
    EXPECT_GT(winTop(ctl::statusLine(w)), winBottom(ctl::iconDisplay(w)));
    EXPECT_GT(winTop(ctl::viewLogButton(w)), winBottom(ctl::statusLine(w)));
    // The gap above the icon and the gap below View Log inside the group box must agree within one
    // pixel.
    EXPECT_LE(std::abs((winTop(ctl::iconDisplay(w)) - winTop(box)) -
                       (winBottom(box) - winBottom(ctl::viewLogButton(w)))), 1);
    EXPECT_EQ(centreX(ctl::viewLogButton(w)), centreX(ctl::iconDisplay(w)));
    // The status text alone is centred in the panel, and the panel under the icon.
    const QRect panel = winFrame(ctl::statusLine(w)), text = winFrame(ctl::statusText(w));
    EXPECT_TRUE(panel.contains(text));
    EXPECT_LE(std::abs(text.center().x() - panel.center().x()), 1);
    // The status panel's centre may sit up to four pixels off the icon's centre.
    EXPECT_LE(std::abs(panel.center().x() - winFrame(ctl::iconDisplay(w)).center().x()), 4);

    w.setState(windowState::itemReady);
    // Without the status line and View Log the icon alone is centred vertically in the group box.
    EXPECT_LE(std::abs((winTop(ctl::iconDisplay(w)) - winTop(box)) - (winBottom(box) - winBottom(ctl::iconDisplay(w)))),
              1);

    // Assigning closing stores it and changes nothing on screen.
    const QString before = ctl::statusText(w)->text();
    // closing is stored as the state but leaves the status text as it was.
    w.setState(windowState::closing);
    EXPECT_EQ(w.state(), windowState::closing);
    EXPECT_EQ(ctl::statusText(w)->text(), before);
}

TEST(MainWindowItem, ADroppedFolderBecomesTheCurrentItem)
{
    WindowFixture f;
    tmtest::ScratchDir dir;
    const QString path = QString::fromStdString(dir.path());
    // Only the enter event, so the drag-over look can be checked before the drop.
    sendDrag(f.w(), path, false);
    // While the drag is over the window: the preview and the invitation.
    EXPECT_EQ(ctl::dropGraphic(f.w())->size(), QSize(256, 256));
    EXPECT_EQ(ctl::dropLabel(f.w())->text(),
              "Drop \"" + QFileInfo(path).fileName() + "\" to begin");
    // The icon's column and the summary make way, out of the window.
    EXPECT_LE(winRight(ctl::iconDisplay(f.w())), 0);
    EXPECT_LE(winRight(ctl::viewLogButton(f.w())), 0);
    EXPECT_GE(winLeft(ctl::summary(f.w())), f.w().contentArea()->width());
    EXPECT_TRUE(ctl::dropRing(f.w())->shouldDraw());

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    // Only a copy is offered to this drop.
    QDropEvent drop(QPoint(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f.w(), &drop);
    // The dropped folder becomes the current item, ready, with the default caption restored.
    EXPECT_EQ(f.w().file(), itemPath(path));
    EXPECT_EQ(f.w().state(), windowState::itemReady);
    EXPECT_FALSE(ctl::optionsPanel(f.w())->isHidden());
    EXPECT_TRUE(ctl::infoButton(f.w())->isEnabled());
    EXPECT_TRUE(ctl::revealButton(f.w())->isEnabled());
    EXPECT_EQ(ctl::dropLabel(f.w())->text(), mainWindow::kDefaultDropLabel());
    // Back in the window, View Log under the icon's middle.
    EXPECT_EQ(misplacedControls(f.w()), "");
    EXPECT_GE(winLeft(ctl::iconDisplay(f.w())), winLeft(ctl::summaryBox(f.w())));
    EXPECT_EQ(centreX(ctl::viewLogButton(f.w())), centreX(ctl::iconDisplay(f.w())));
    EXPECT_FALSE(ctl::dropRing(f.w())->shouldDraw());
}

TEST(MainWindowItem, RefusedItemsAreShownButNotTaken)
{
    WindowFixture f;
    // "/" is refused, so the drag-over caption says something other than the "Drop ..." invitation
    // but is not empty.
    sendDrag(f.w(), "/", false);
    EXPECT_FALSE(ctl::dropLabel(f.w())->text().startsWith("Drop \""));
    EXPECT_FALSE(ctl::dropLabel(f.w())->text().isEmpty());
    // Dropping the same address takes nothing: no item, still noItem, default caption.
    sendDrag(f.w(), "/", true);
    EXPECT_TRUE(f.w().file().empty());
    EXPECT_EQ(f.w().state(), windowState::noItem);
    EXPECT_EQ(ctl::dropLabel(f.w())->text(), mainWindow::kDefaultDropLabel());

    QString reason;
    // checkItem answers true for /usr/bin and fills a non-empty reason.
    EXPECT_TRUE(f.w().checkItem(pcore::BytePath("/usr/bin"), reason));
    EXPECT_FALSE(reason.isEmpty());
}

TEST(MainWindowItem, AnItemDroppedDuringARunWaitsForItsEnd)
{
    WindowFixture f;
    tmtest::ScratchDir first, second;
    const QString a = QString::fromStdString(first.path());
    f.w().setFile(itemPath(a));
    f.w().setState(windowState::working);
    // Setting working makes isBusy report true.
    EXPECT_TRUE(f.w().isBusy());

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(second.path()))});
    QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f.w(), &enter);
    // The drag enter is accepted even during a run, because a drop then is queued.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPoint(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f.w(), &drop);
    // The current item is unchanged and the dropped folder waits in the queue.
    EXPECT_EQ(f.w().file(), itemPath(a));
    EXPECT_EQ(f.w().waitingItems(), QList<pcore::BytePath>{pcore::BytePath(second.path())});
    EXPECT_EQ(f.w().state(), windowState::working);
    EXPECT_EQ(winLeft(ctl::iconDisplay(f.w())), 36); // nothing moved
}

// Dropped items follow the one rule of items handed over, first come, first
// reset: with nothing waiting and no run the first that can be taken becomes
// the current item and the others wait, in their order; otherwise they all
// wait. An item that will be refused is refused as it is dropped, whatever
// comes with it, and every address that names no item on this computer is
// not taken either: the summary and the log name them. The summary names
// those waiting, also during a run.
TEST(MainWindowDrag, DroppedItemsJoinTheQueueFirstComeFirstReset)
{
    tmtest::ScratchDir dir;
    const auto folder = [&](const char *name) {
        // Each name becomes a real folder inside the scratch directory; the mkdir result is not
        // checked.
        const std::string path = dir / name;
        ::mkdir(path.c_str(), 0755);
        return QString::fromStdString(path);
    };
    const QString a = folder("a"), b = folder("b"), x = folder("x"), y = folder("y"), z = folder("z");
    const auto f = [](const QString &path) { return QUrl::fromLocalFile(path); };
    const QUrl web(QStringLiteral("https://example.com/x"));
    // Prefixing the host to an absolute path gives a file URL whose host part is otherhost.
    const QUrl otherHost(QStringLiteral("file://otherhost") + x);
    const QString notAFile = "\"https://example.com/x\" could not be taken: it is no file or folder on this computer.";
    // Each case sets the current item, the waiting list and whether a run is on, drops the URLs in
    // order, then gives the expected current item, queue and texts. Traced for "a refused address
    // comes first": nothing is current and nothing waits, "/" is refused, x becomes current and y
    // waits, and both the summary and the log name "/".
    struct Case {
        const char *name;
        QString current;
        QStringList waiting;
        bool running;
        QList<QUrl> dropped;
        QString expectedCurrent;
        QStringList expectedWaiting;
        QString summaryNames;
        QString logNames;
    } cases[] = {
        {"a drop while others wait", a, {b}, false, {f(x)}, a, {b, x}, "Waiting their turn: 2 (\"b\", \"x\")", ""},
        {"several addresses in one drop", "", {}, false, {f(x), f(y), f(z)}, x, {y, z},
         "Waiting their turn: 2 (\"y\", \"z\")", ""},
        {"several onto an idle item", a, {}, false, {f(x), f(y)}, x, {y}, "Waiting their turn: 1 (\"y\")", ""},
        {"a drop during a reset", a, {}, true, {f(x), f(y)}, a, {x, y}, "Waiting their turn: 2 (\"x\", \"y\")", ""},
        {"a refused address comes first", "", {}, false, {f("/"), f(x), f(y)}, x, {y}, "Could not be taken: \"/\"",
         "\"/\" could not be taken: "},
        {"a web address among two files", "", {}, false, {web, f(x), f(y)}, x, {y},
         "Could not be taken: \"https://example.com/x\"", notAFile},
        {"a web address onto an item", a, {}, false, {f(x), web}, x, {}, "Could not be taken: \"https://example.com/x\"",
         notAFile},
        {"a web address while others wait", a, {b}, false, {web, f(x)}, a, {b, x},
         "Could not be taken: \"https://example.com/x\"", notAFile},
        {"a file of another computer", a, {}, false, {otherHost, f(y)}, y, {},
         "Could not be taken: \"file://otherhost" + x + "\"",
         "\"file://otherhost" + x + "\" could not be taken: it names an item on another computer (\"otherhost\"), not "
         "on this one."},
        {"a system folder while others wait", a, {b}, false, {f("/usr"), f(x)}, a, {b, x}, "Could not be taken: \"usr\"",
         "\"usr\" could not be taken: \"usr\" is part of the operating system"},
        {"a system folder during a reset", a, {}, true, {f(x), f("/usr")}, a, {x}, "Could not be taken: \"usr\"",
         "\"usr\" could not be taken: "},
        {"a shared folder while others wait", a, {b}, false, {f("/tmp")}, a, {b}, "Could not be taken: \"tmp\"",
         "\"tmp\" could not be taken: "},
        {"a missing item during a reset", a, {}, true, {f(QString::fromStdString(dir / "gone")), f(x)}, a, {x}, "Could not be taken: \"gone\"",
         "\"gone\" could not be taken: Unable to find the file \"gone\"."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture fixture;
        mainWindow &w = fixture.w();
        // Setup order matters: the current item first, then the queue, then the run, because
        // setting an item clears the log and the queue is checked against it.
        if (!c.current.isEmpty())
            w.setFile(itemPath(c.current));
        if (!c.waiting.isEmpty())
            w.waitForTurn(itemPaths(c.waiting));
        if (c.running)
            w.setState(windowState::working);
        // Remembered so a run can be shown to move nothing.
        const int iconLeft = winLeft(ctl::iconDisplay(w));

        QMimeData mime;
        mime.setUrls(c.dropped);
        QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        // Every case's enter is accepted, since each drop holds at least one local item.
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPoint(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &drop);
        // The drop is answered as done only when it took or queued an item.
        EXPECT_EQ(drop.isAccepted(), c.expectedCurrent != c.current || c.expectedWaiting.size() > c.waiting.size());

        EXPECT_EQ(w.file(), itemPath(c.expectedCurrent));
        EXPECT_EQ(w.waitingItems(), itemPaths(c.expectedWaiting));
        const QString summary = ctl::summary(w)->toPlainText();
        // contains is used, so an empty expected log text passes whatever the log holds.
        EXPECT_TRUE(summary.contains(c.summaryNames)) << summary.toStdString();
        const QString log = w.windowLog().join('\n');
        EXPECT_TRUE(log.contains(c.logNames)) << log.toStdString();
        // Whatever the drop did, the drop ring is gone afterwards.
        EXPECT_FALSE(ctl::dropRing(w)->shouldDraw());
        if (c.running) {
            EXPECT_EQ(w.state(), windowState::working);
            EXPECT_EQ(winLeft(ctl::iconDisplay(w)), iconLeft) << "nothing moves while the run shows its progress";
        }
    }
}

// A drag that carries no item of this computer (a web page, a file of
// another computer) is refused as it comes in, and a drop of it takes nothing.
TEST(MainWindowDrag, ADragWithNoItemOfThisComputerIsRefused)
{
    tmtest::ScratchDir dir;
    // A web address, and a file URL naming another host, each on its own.
    for (const QUrl &url : {QUrl(QStringLiteral("https://example.com/x")),
                            QUrl(QStringLiteral("file://otherhost") + QString::fromStdString(dir.path()))}) {
        SCOPED_TRACE(url.toString().toStdString());
        WindowFixture fixture;
        QMimeData mime;
        mime.setUrls({url});
        QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&fixture.w(), &enter);
        // The enter is refused because the drag holds no local item, and the drop that follows
        // changes nothing.
        EXPECT_FALSE(enter.isAccepted());
        QDropEvent drop(QPoint(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&fixture.w(), &drop);
        EXPECT_TRUE(fixture.w().file().empty());
        EXPECT_EQ(fixture.w().state(), windowState::noItem);
    }
}

TEST(MainWindowItem, ClearReturnsToTheDropLookAndIsOffDuringARun)
{
    WindowFixture f;
    tmtest::ScratchDir dir;
    defaultMenuBar &bar = defaultMenuBar::instance();
    // Clear is off with no item, on once there is an item, off during a run, and on again after
    // the run ends.
    EXPECT_FALSE(bar.isEnabled(&f.w(), "EditClear"));
    f.w().setFile(pcore::BytePath(dir.path()));
    f.w().addToLog("line");
    EXPECT_TRUE(bar.isEnabled(&f.w(), "EditClear"));
    f.w().setState(windowState::working);
    EXPECT_FALSE(bar.isEnabled(&f.w(), "EditClear"));
    f.w().setState(windowState::resetComplete);

    // Dispatching Clear empties the item and the log, hides the item's controls and brings back
    // the drop prompt.
    EXPECT_TRUE(bar.dispatch(&f.w(), "EditClear"));
    EXPECT_TRUE(f.w().file().empty());
    EXPECT_TRUE(f.w().windowLog().isEmpty());
    for (QWidget *hidden : {static_cast<QWidget *>(ctl::statusLine(f.w())), ctl::optionsPanel(f.w()), static_cast<QWidget *>(ctl::viewLogButton(f.w())),
                            static_cast<QWidget *>(ctl::iconDisplay(f.w())), static_cast<QWidget *>(ctl::summary(f.w()))})
        EXPECT_TRUE(hidden->isHidden());
    EXPECT_FALSE(ctl::infoButton(f.w())->isEnabled());
    EXPECT_FALSE(ctl::revealButton(f.w())->isEnabled());
    EXPECT_FALSE(ctl::dropGraphic(f.w())->isHidden());
    EXPECT_EQ(ctl::dropLabel(f.w())->text(), mainWindow::kDefaultDropLabel());
    // The state from before Clear remains, and Clear turns itself off since there is no item left.
    EXPECT_EQ(f.w().state(), windowState::resetComplete); // the state is kept
    EXPECT_FALSE(bar.isEnabled(&f.w(), "EditClear"));
}

TEST(MainWindowItem, AnItemOpenedByTheApplicationBecomesCurrentUnlessRefused)
{
    WindowFixture f;
    App app;
    // App sends opened documents to the window this provider returns.
    app.setMainWindowProvider([&] { return f.window.get(); });
    tmtest::ScratchDir dir;
    const QString path = QString::fromStdString(dir.path());
    QStringList boxes;
    // Message boxes are captured as text instead of shown; the presenter is reset to nullptr right
    // after each call.
    TAV2020::setMessageBoxPresenter([&](const QString &text) { boxes << text; });
    app.Event_OpenDocument(pcore::BytePath("/"));
    TAV2020::setMessageBoxPresenter(nullptr);
    EXPECT_TRUE(f.w().file().empty());
    ASSERT_EQ(boxes.size(), 1);
    // Opening "/" takes nothing and raises exactly one box, whose text begins with the refusal.
    EXPECT_TRUE(boxes[0].startsWith("/ cannot be modified")) << boxes[0].toStdString();
    // A trailing slash on the opened path still yields the same item as the plain path.
    app.Event_OpenDocument(pcore::BytePath(dir.path() + "/"));
    EXPECT_EQ(f.w().file(), itemPath(path));
    EXPECT_EQ(f.w().state(), windowState::itemReady);
    // Taking the item starts a fresh log.
    EXPECT_TRUE(f.w().windowLog().isEmpty());
}

// Items opened from the file manager follow the same rule as dropped ones:
// one that will be refused is refused at once, with its box, whatever waits
// or runs; the others are taken or wait their turn.
TEST(MainWindowItem, AnItemHandedOverIsRefusedAtOnceWhateverWaits)
{
    tmtest::ScratchDir dir;
    const auto folder = [&](const char *name) {
        const std::string path = dir / name;
        ::mkdir(path.c_str(), 0755);
        return QString::fromStdString(path);
    };
    const QString a = folder("a"), b = folder("b"), x = folder("x");
    const QString gone = QString::fromStdString(dir / "gone");
    // Each case sets the current item, the queue and the run, hands over the paths in order, then
    // gives the expected current item, queue and the start of the one box shown.
    struct Case {
        const char *name;
        QString current;
        QStringList waiting;
        bool running;
        QStringList opened;
        QString expectedCurrent;
        QStringList expectedWaiting;
        QString box;
    } cases[] = {
        {"nothing waits", "", {}, false, {"/usr", x}, x, {}, "usr cannot be modified"},
        {"others wait", a, {b}, false, {"/usr", x}, a, {b, x}, "usr cannot be modified"},
        {"during a reset", a, {}, true, {x, "/tmp"}, a, {x}, "tmp cannot be modified"},
        {"a missing item while others wait", a, {b}, false, {gone}, a, {b}, "gone cannot be modified"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f;
        App app;
        app.setMainWindowProvider([&] { return f.window.get(); });
        if (!c.current.isEmpty())
            f.w().setFile(itemPath(c.current));
        if (!c.waiting.isEmpty())
            f.w().waitForTurn(itemPaths(c.waiting));
        if (c.running)
            f.w().setState(windowState::working);
        QStringList boxes;
        TAV2020::setMessageBoxPresenter([&](const QString &text) { boxes << text; });
        QList<pcore::BytePath> opened;
        for (const QString &path : c.opened)
            opened << native::bytePath(path);
        // All paths are handed over in one call, as the file manager passes a selection.
        app.Event_OpenDocuments(opened);
        TAV2020::setMessageBoxPresenter(nullptr);
        // Exactly one box appears, for the refused path, and it mentions App.OpenDocument.
        ASSERT_EQ(boxes.size(), 1) << boxes.join('|').toStdString();
        EXPECT_TRUE(boxes[0].startsWith(c.box)) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains("App.OpenDocument")) << boxes[0].toStdString();
        EXPECT_EQ(f.w().file(), itemPath(c.expectedCurrent));
        EXPECT_EQ(f.w().waitingItems(), itemPaths(c.expectedWaiting));
    }
}

TEST(MainWindowLog, ListenersHearTheClearingBeforeTheNewEntries)
{
    WindowFixture f;
    struct {
        QStringList seen;
    } listener;
    QObject context;
    // Queued connections deliver the signals through the event loop; waitFor below pumps it until
    // three have arrived. The context object ends both connections when it goes out of scope.
    QObject::connect(&f.w().runLogFeed(), &logFeed::entryAdded, &context,
                     [&](const QString &entry) { listener.seen << entry; }, Qt::QueuedConnection);
    QObject::connect(&f.w().runLogFeed(), &logFeed::cleared, &context,
                     [&] { listener.seen << "cleared"; }, Qt::QueuedConnection);
    tmtest::ScratchDir dir;
    f.now = 7;
    f.w().addToLog("before");
    // Setting an item clears the log, so listeners see "cleared" between the two entries and the
    // window keeps only the later one.
    f.w().setFile(pcore::BytePath(dir.path()));
    f.w().addToLog("after");
    ASSERT_TRUE(tmtest::waitFor([&] { return listener.seen.size() == 3; }));
    EXPECT_EQ(listener.seen, (QStringList{"           7  before", "cleared", "           7  after"}));
    EXPECT_EQ(f.w().windowLog(), (QStringList{"           7  after"}));
}

TEST(MainWindowOptions, OptionOnResetOnlySwitchesTheScanner)
{
    WindowFixture f;
    tmtest::ScratchDir dir;
    f.w().setFile(pcore::BytePath(dir.path()));
    f.w().addToLog("kept");
    // With the option flag on, Reset only switches the scanner animation: the state and the log
    // stay as they were.
    f.option = true;
    ASSERT_TRUE(ctl::resetButton(f.w())->isEnabled());
    ctl::resetButton(f.w())->click();
    EXPECT_TRUE(ctl::iconDisplay(f.w())->isRunning());
    EXPECT_EQ(f.w().state(), windowState::itemReady);
    EXPECT_EQ(f.w().windowLog().size(), 1);
    ctl::resetButton(f.w())->click();
    // A second option-click stops the scanner; stopping may take up to 5000 ms.
    EXPECT_TRUE(tmtest::waitFor([&] { return !ctl::iconDisplay(f.w())->isRunning(); }, 5000));
    EXPECT_EQ(f.w().state(), windowState::itemReady);
}

TEST(MainWindowItem, TheCurrentItemFollowsARenameAndGoesWhenDeleted)
{
    WindowFixture f;
    tmtest::ScratchDir dir;
    const std::string before = dir / "before", after = dir / "after";
    mkdir(before.c_str(), 0755);
    f.w().setFile(pcore::BytePath(before));
    // The current item follows the rename to the new path and is dropped once the folder is
    // removed.
    ASSERT_EQ(rename(before.c_str(), after.c_str()), 0);
    EXPECT_EQ(f.w().file(), pcore::BytePath(after));
    rmdir(after.c_str());
    EXPECT_TRUE(f.w().file().empty());
}

namespace {

void sendLeave(mainWindow &w)
{
    QDragLeaveEvent leave;
    QApplication::sendEvent(&w, &leave);
}

QColor pixel(QWidget *w, QPoint at)
{
    // Renders the widget offscreen and reads one pixel, so the widget need not be shown.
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
    const QRect iconBefore = winFrame(ctl::iconDisplay(w));
    // During the drag the group box fades to half opacity while the preview stays centred.
    sendDrag(w, path, false);
    EXPECT_DOUBLE_EQ(ui_components::alphaValue(ctl::summaryBox(w)), 0.5);
    EXPECT_EQ(centreX(ctl::dropGraphic(w)), centreX(w.contentArea()));
    // After leaving, the preview is back at 192 by 192, fully opaque, with the default caption,
    // and the icon is exactly where it was.
    sendLeave(w);
    EXPECT_FALSE(ctl::dropRing(w)->shouldDraw());
    EXPECT_EQ(ctl::dropGraphic(w)->size(), QSize(192, 192));
    EXPECT_EQ(centreX(ctl::dropGraphic(w)), centreX(w.contentArea()));
    EXPECT_EQ(ctl::dropLabel(w)->text(), mainWindow::kDefaultDropLabel());
    EXPECT_DOUBLE_EQ(ui_components::alphaValue(ctl::dropGraphic(w)), 1.0);
    EXPECT_DOUBLE_EQ(ui_components::alphaValue(ctl::summaryBox(w)), 1.0);
    EXPECT_EQ(winFrame(ctl::iconDisplay(w)), iconBefore);

    // With an item: the preview shrinks to a clear 10 x 10 square and the
    // content is back in its place.
    w.setFile(itemPath(path));
    // The item's controls, whose frames must be identical before the drag and after it leaves.
    const QList<QWidget *> content{ctl::iconDisplay(w), ctl::summary(w), ctl::optionsPanel(w), ctl::statusLine(w),
                                   ctl::viewLogButton(w)};
    QList<QRect> before;
    for (QWidget *control : content)
        before << winFrame(control);
    sendDrag(w, path, false);
    sendLeave(w);
    // With an item the preview remains shown but shrinks to a clear 10 by 10 square, still
    // centred, and its caption is clear too.
    EXPECT_EQ(ctl::dropGraphic(w)->size(), QSize(10, 10));
    EXPECT_EQ(centreX(ctl::dropGraphic(w)), centreX(w.contentArea()));
    EXPECT_FALSE(ctl::dropGraphic(w)->isHidden());
    EXPECT_DOUBLE_EQ(ui_components::alphaValue(ctl::dropGraphic(w)), 0.0);
    EXPECT_DOUBLE_EQ(ui_components::alphaValue(ctl::dropLabel(w)), 0.0);
    for (int i = 0; i < content.size(); ++i)
        EXPECT_EQ(winFrame(content[i]), before[i]) << content[i]->objectName().toStdString();
    // Leaving keeps the current item.
    EXPECT_EQ(w.file(), itemPath(path));
}

TEST(MainWindowDrag, ARefusedItemShowsTheMarkOverItsIcon)
{
    WindowFixture f;
    mainWindow &w = f.w();
    tmtest::ScratchDir dir;
    // The middle of the 256 by 256 drag preview.
    const QPoint centre(128, 128);
    sendDrag(w, QString::fromStdString(dir.path()), false);
    const QColor accepted = pixel(ctl::dropGraphic(w), centre);
    sendLeave(w);

    sendDrag(w, "/", false);
    ASSERT_EQ(ctl::dropGraphic(w)->size(), QSize(256, 256));
    const QColor refused = pixel(ctl::dropGraphic(w), centre);
    // The refused picture must differ from the accepted one at the centre, be visible, and lean
    // red.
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
        const char *name;
        QString item;
        Qt::DropActions offered;
        bool accepted;
        Qt::DropAction action;
        bool taken;
    } cases[] = {
        {"move or copy offered: a copy", path, Qt::MoveAction | Qt::CopyAction, true, Qt::CopyAction, true},
        {"move or link offered: a link", path, Qt::MoveAction | Qt::LinkAction, true, Qt::LinkAction, true},
        {"only a move offered: taken, the drop refused", path, Qt::MoveAction, false, Qt::MoveAction, true},
        {"a refused item: not taken", "/", Qt::MoveAction | Qt::CopyAction, false, Qt::MoveAction, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The same window serves every case, so Clear empties it first; chooseCommand must
        // succeed.
        ASSERT_TRUE(ctl::chooseCommand(w, "EditClear"));
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(c.item)});
        // The offered actions vary per case; the enter is accepted in all four, "/" included.
        QDragEnterEvent enter(QPoint(300, 200), c.offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPoint(300, 200), c.offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &drop);
        // Traced: move or copy is answered as a copy, move or link as a link; with only a move
        // offered the item is still taken but the drop is not accepted, and "/" is neither
        // accepted nor taken.
        EXPECT_EQ(drop.isAccepted(), c.accepted) << c.item.toStdString() << int(c.offered);
        if (c.accepted) {
            EXPECT_EQ(drop.dropAction(), c.action);
        }
        EXPECT_EQ(w.file() == itemPath(c.item), c.taken);
        EXPECT_FALSE(ctl::dropRing(w)->shouldDraw());
    }
}

TEST(MainWindowDrag, ADropThatArrivesDuringARunWaitsAndPutsTheWindowBack)
{
    WindowFixture f;
    mainWindow &w = f.w();
    tmtest::ScratchDir first, second;
    const QString a = QString::fromStdString(first.path());
    w.setFile(itemPath(a));
    const QRect iconBefore = winFrame(ctl::iconDisplay(w)), summaryBefore = winFrame(ctl::summary(w));
    // The drag enters while idle, so the ring is drawn; the run starts before the drop arrives.
    sendDrag(w, QString::fromStdString(second.path()), false);
    ASSERT_TRUE(ctl::dropRing(w)->shouldDraw());
    w.setState(windowState::working);

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(second.path()))});
    QDropEvent drop(QPoint(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    // The late drop is accepted and queued, the ring goes away and the item's controls return to
    // where they stood before the drag.
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(w.file(), itemPath(a));
    EXPECT_EQ(w.waitingItems(), QList<pcore::BytePath>{pcore::BytePath(second.path())});
    EXPECT_EQ(w.state(), windowState::working);
    EXPECT_FALSE(ctl::dropRing(w)->shouldDraw());
    EXPECT_EQ(winLeft(ctl::iconDisplay(w)), iconBefore.left());
    EXPECT_EQ(winLeft(ctl::summary(w)), summaryBefore.left());
    EXPECT_EQ(ctl::dropLabel(w)->text(), mainWindow::kDefaultDropLabel());
}

// Every kind of item shows a picture: special files, which have no icon of
// their own, show the file icon.
TEST(MainWindowItem, EveryKindOfItemShowsAPicture)
{
    WindowFixture f;
    tmtest::ScratchDir dir;
    // A plain file, the directory itself and a named pipe; a character device is added only when
    // running as root, because creating one needs it.
    tmtest::writeFile(dir / "plain.txt", "x", 0644);
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    std::vector<std::string> items{dir / "plain.txt", dir.path(), dir / "pipe"};
    if (tmtest::isRoot()) {
        ASSERT_EQ(::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        items.push_back(dir / "null");
    }
    for (const std::string &item : items) {
        SCOPED_TRACE(item);
        // The same window takes each kind in turn; each must show a non-null icon and image base.
        f.w().setFile(pcore::BytePath(item));
        EXPECT_FALSE(ctl::iconDisplay(f.w())->icon().isNull());
        EXPECT_FALSE(ctl::iconDisplay(f.w())->imageBase().isNull());
    }
}
