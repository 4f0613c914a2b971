// The window's side of a held item: names that are not UTF-8 from a drop,
// runs that cannot start, Refresh during a run, and a close during the
// administrator step.
#include "reset_workflow/main_window.h"

#include "app_shell/app.h"
#include "app_shell/document_forwarder.h"
#include "app_shell/managed_menu.h"
#include "app_shell/menu_bar.h"
#include "app_shell/recent_documents.h"
#include "common/fixture.h"
#include "common/hostile_names.h"
#include "common/wait.h"
#include "app_shell/private_bus.h"
#include "app_shell/scratch_config.h"
#include "native/native_path.h"
#include "platform_core/escaped_text.h"
#include "services/preferences.h"
#include "reset_workflow/reset_run.h"
#include "reset_workflow/window_controls.h"
#include "run_harness.h"
#include "ui_components/animation_settings.h"
#include "ui_components/drop_ring.h"
#include "utilities/message_box_gui.h"

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDropEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QTextEdit>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const bool kScratchConfig = tmtest::useScratchConfig();

struct HeldFixture {
    tmtest::ScratchDir dir;
    tmtest::ScratchDir helpers;
    std::unique_ptr<mainWindow> window;
    HeldFixture()
    {
        ui_components::setOptionKeyQuery([] { return false; });
        ui_components::setAnimationInUseQuery([] { return false; });
        window = std::make_unique<mainWindow>();
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        for (const char *tool : {"chflags", "xattr", "clearacl", "chownwalk", "kthelper"})
            ::symlink(tmtest::builtProgram(tool).c_str(), (helpers / tool).c_str());
        window->run().setHelperFolder(QString::fromStdString(helpers.path()));
    }
    ~HeldFixture()
    {
        window.reset();
        ui_components::setOptionKeyQuery({});
        ui_components::setAnimationInUseQuery({});
    }
    void helper(const char *name, const std::string &body)
    {
        ::unlink((helpers / name).c_str());
        tmtest::writeFile(helpers / name, "#!/bin/sh\n" + body + "\n", 0755);
    }
    bool finished() const
    {
        const windowState s = window->state();
        return s == windowState::resetComplete || s == windowState::hitSnag || s == windowState::resetCancelled;
    }
    QString log() const { return window->windowLog().join('\n'); }
};

void drop(mainWindow &w, const QByteArray &encodedUrl)
{
    QMimeData mime;
    mime.setData("text/uri-list", encodedUrl + "\r\n");
    const QPoint at(300, 200);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    QDropEvent dropEvent(at, Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &dropEvent);
}

std::string bytesOf(const std::string &file)
{
    std::string bytes;
    if (FILE *f = std::fopen(file.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

} // namespace

TEST(MainWindowBytes, ADroppedNameThatIsNotUtf8IsKeptShownAndReset)
{
    HeldFixture f;
    const std::string chosen = f.dir / "pick\xff";
    const std::string lookalike = f.dir / "pick\xef\xbf\xbd";
    for (const std::string &folder : {chosen, lookalike}) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        tmtest::writeFile(folder + "/f", "x", 0600);
    }
    drop(*f.window, "file://" + QByteArray::fromStdString(f.dir.path()).toPercentEncoding("/") + "/pick%FF");

    ASSERT_EQ(f.window->file(), pcore::BytePath(chosen));
    EXPECT_EQ(f.window->state(), windowState::itemReady);
    // Shown with the byte escaped, never as the look-alike; the summary reads the real item.
    const QString shown = ctl::summary(*f.window)->toPlainText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("pick\\xFF\n"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains("None")) << shown.toStdString();

    ctl::resetButton(*f.window)->click();
    ASSERT_TRUE(tmtest::waitFor([&] { return f.finished(); }, 60000)) << f.log().toStdString();
    EXPECT_EQ(f.window->state(), windowState::resetComplete) << f.log().toStdString();
    EXPECT_TRUE(f.window->windowLog().first().contains(QStringLiteral("pick\\xFF")));
    EXPECT_FALSE(f.window->windowLog().first().contains(QChar(QChar::ReplacementCharacter)));
    EXPECT_FALSE(f.log().contains("Unable to get the file permissions")) << f.log().toStdString();
    EXPECT_EQ(tmtest::modeOf(chosen + "/f"), 0644u);
    EXPECT_EQ(tmtest::modeOf(lookalike + "/f"), 0600u);
}

// The bytes of a name taken by a drop, on the command line, from a second
// start or from Open Recent are the bytes kthelper gets: a name that is not UTF-8, and one that
// holds the UTF-8-like form of U+DC80 (which the window's text form must not
// confuse with the byte 0x80 beside it).
TEST(MainWindowBytes, ANameReachesKthelperByteForByteFromEachEntry)
{
    struct Entry {
        const char *name;
        std::function<void(HeldFixture &, App &, const std::string &item)> take;
    };
    const std::vector<Entry> entries = {
        {"drop", [](HeldFixture &f, App &, const std::string &item) {
             drop(*f.window, "file://" + QByteArray::fromStdString(item).toPercentEncoding("/"));
         }},
        {"command line", [](HeldFixture &, App &app, const std::string &item) {
             // As the program reads its own arguments.
             app.Event_OpenDocuments(
                 App::documentsFromArguments({"tallowmere", "--", QByteArray::fromStdString(item)}));
         }},
        {"second start", [](HeldFixture &f, App &app, const std::string &item) {
             // As the running program takes what a second start hands over.
             const QString socket = QString::fromStdString(f.dir / "forward.socket");
             DocumentForwarder running(socket);
             ASSERT_TRUE(running.listen());
             QList<pcore::BytePath> handed;
             QObject::connect(&running, &DocumentForwarder::documentReceived,
                              [&](const pcore::BytePath &path) { handed << path; });
             QObject::connect(&running, &DocumentForwarder::activationRequested,
                              [&] { app.Event_OpenDocuments(std::exchange(handed, {})); });
             ASSERT_TRUE(DocumentForwarder(socket).forward({pcore::BytePath(item)}));
             ASSERT_TRUE(tmtest::waitFor([&] { return !f.window->file().empty(); }));
         }},
        {"Open Recent", [](HeldFixture &, App &, const std::string &item) {
             TAV2020::RecentDocuments::clear();
             TAV2020::RecentDocuments::note(pcore::BytePath(item));
             const QList<pcore::BytePath> stored = TAV2020::RecentDocuments::paths();
             ASSERT_EQ(stored.size(), 1);
             MenuItem entry(QStringLiteral("recentItem"), QStringLiteral("entry"), QString(), true);
             entry.setItemPath(stored.first());
             TAV2020::managedMenuitemAction(&entry);
             TAV2020::RecentDocuments::clear();
         }},
    };
    const std::vector<std::pair<const char *, std::string>> names = {
        {"not UTF-8", "pick\xff\xfe"},
        {"U+DC80 as UTF-8 would spell it", "pick\xed\xb2\x80"},
    };
    for (const Entry &e : entries) {
        for (const auto &[why, name] : names) {
            SCOPED_TRACE(std::string(e.name) + ", " + why);
            HeldFixture f;
            App app;
            app.setMainWindowProvider([&] { return f.window.get(); });
            const std::string record = f.dir / "record";
            f.helper("kthelper", "for a; do last=$a; done\n{ pwd -P; printf '%s' \"$last\"; } > '" + record + "'");
            const std::string item = f.dir / name;
            ASSERT_EQ(::mkdir(item.c_str(), 0755), 0);
            // The byte the look-alike's text form ends with, as a name of its own.
            ASSERT_EQ(::mkdir((f.dir / "pick\x80").c_str(), 0755), 0);

            // A refusal shows in a box of its own, not over the test.
            QStringList boxes;
            TAV2020::setMessageBoxPresenter([&](const QString &text) { boxes << text; });
            e.take(f, app, item);
            TAV2020::setMessageBoxPresenter(nullptr);
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
            ASSERT_EQ(f.window->file(), pcore::BytePath(item)) << f.log().toStdString();
            ctl::resetButton(*f.window)->click();
            ASSERT_TRUE(tmtest::waitFor([&] { return f.finished(); }, 60000)) << f.log().toStdString();
            char *real = ::realpath(f.dir.path().c_str(), nullptr);
            ASSERT_TRUE(real);
            const std::string folder = real;
            std::free(real);
            EXPECT_EQ(bytesOf(record), folder + "\n./" + name);
        }
    }
}

// A path holding a NUL byte would be opened only up to it ("victim%00x" is
// the folder "victim"): refused at each entry as it is handed over, with a
// line or box that shows the NUL, and the window takes nothing to reset.
TEST(MainWindowBytes, APathHoldingANulByteIsRefusedAtEveryEntry)
{
    struct Entry {
        const char *name;
        std::function<void(HeldFixture &, App &, const QByteArray &url)> take;
    };
    const std::vector<Entry> entries = {
        {"drop", [](HeldFixture &f, App &, const QByteArray &url) { drop(*f.window, url); }},
        {"second start over the bus", [](HeldFixture &, App &app, const QByteArray &url) {
             tmtest::PrivateBus bus;
             ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
             {
                 DocumentForwarder running(QDBusConnection::connectToBus(bus.address(), "nul-running"));
                 ASSERT_TRUE(running.listen());
                 QList<pcore::BytePath> handed;
                 bool activated = false;
                 QObject::connect(&running, &DocumentForwarder::documentReceived,
                                  [&](const pcore::BytePath &path) { handed << path; });
                 QObject::connect(&running, &DocumentForwarder::activationRequested, [&] {
                     app.Event_OpenDocuments(std::exchange(handed, {}));
                     activated = true;
                 });
                 QDBusConnection caller = QDBusConnection::connectToBus(bus.address(), "nul-caller");
                 QDBusMessage open = QDBusMessage::createMethodCall(
                     DocumentForwarder::serviceName(), DocumentForwarder::objectPath(), "org.freedesktop.Application",
                     "Open");
                 open << QStringList{QString::fromLatin1(url)} << QVariantMap();
                 EXPECT_EQ(caller.call(open, QDBus::BlockWithGui).type(), QDBusMessage::ReplyMessage);
                 ASSERT_TRUE(tmtest::waitFor([&] { return activated; }));
             }
             for (const char *name : {"nul-running", "nul-caller"})
                 QDBusConnection::disconnectFromBus(name);
         }},
        {"Open Recent", [](HeldFixture &, App &, const QByteArray &url) {
             // A stored entry is skipped; one in a menu is refused when chosen.
             Preferences::setRecentDocuments({QString::fromLatin1(url)});
             EXPECT_TRUE(TAV2020::RecentDocuments::paths().isEmpty());
             MenuItem entry(QStringLiteral("recentItem"), QStringLiteral("entry"), QString(), true);
             entry.setItemPath(native::bytePathFromFileURL(QUrl(QString::fromLatin1(url))));
             TAV2020::managedMenuitemAction(&entry);
             TAV2020::RecentDocuments::clear();
         }},
    };
    for (const Entry &e : entries) {
        for (const std::string &name : {std::string("/usr%00x"), std::string("victim%00x")}) {
            SCOPED_TRACE(std::string(e.name) + ", " + name);
            HeldFixture f;
            App app;
            app.setMainWindowProvider([&] { return f.window.get(); });
            const std::string victim = f.dir / "victim";
            ASSERT_EQ(::mkdir(victim.c_str(), 0700), 0);
            const QByteArray url = "file://" + (name.front() == '/' ? QByteArray()
                                                                    : QByteArray::fromStdString(f.dir.path() + "/")) +
                                   QByteArray::fromStdString(name);
            QStringList boxes;
            TAV2020::setMessageBoxPresenter([&](const QString &text) { boxes << text; });
            e.take(f, app, url);
            TAV2020::setMessageBoxPresenter(nullptr);
            EXPECT_TRUE(f.window->file().empty()) << f.log().toStdString();
            EXPECT_EQ(f.window->state(), windowState::noItem);
            EXPECT_TRUE((f.log() + boxes.join('\n')).contains(QStringLiteral("x00x\" is no item's path: a name cannot "
                                                                             "hold a NUL byte.")))
                << f.log().toStdString() << boxes.join('\n').toStdString();
            EXPECT_EQ(tmtest::modeOf(victim), 0700u);
        }
    }
}

TEST(MainWindowRun, ARunThatCannotStartSaysWhy)
{
    struct Case {
        const char *name;
        std::function<QString(HeldFixture &)> item;  // made current, then Reset
        const char *logged;
        bool gone;  // the window then shows the drop indicator in place of the item
    };
    const std::vector<Case> cases = {
        {"item gone", [](HeldFixture &f) {
             const std::string item = f.dir / "gone";
             ::mkdir(item.c_str(), 0755);
             f.window->setFile(pcore::BytePath(item));
             ::rmdir(item.c_str());
             return QString();
         }, "\"gone\" cannot be reset: it can no longer be found.", true},
        {"an operating-system item", [](HeldFixture &f) {
             f.window->setFile(pcore::BytePath("/usr/share"));
             return QString();
         }, "is part of the operating system", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HeldFixture f;
        c.item(f);
        ctl::resetButton(*f.window)->click();
        EXPECT_EQ(f.window->state(), windowState::hitSnag);
        EXPECT_TRUE(f.window->windowLog().last().contains(c.logged)) << f.log().toStdString();
        EXPECT_FALSE(f.window->run().inProgress());
        // The summary shows the item only while it is there; a gone item
        // gives way to the drop indicator, and the log keeps why.
        QWidget *w = f.window.get();
        EXPECT_EQ(f.window->file().empty(), c.gone);
        EXPECT_EQ(ctl::summary(*f.window)->isVisibleTo(w), !c.gone);
        EXPECT_EQ(ctl::optionsPanel(*f.window)->isVisibleTo(w), !c.gone);
        EXPECT_EQ(ctl::dropLabel(*f.window)->isVisibleTo(w), c.gone);
        EXPECT_EQ(ctl::infoButton(*f.window)->isEnabled(), !c.gone);
        EXPECT_EQ(ctl::viewLogButton(*f.window)->isVisibleTo(w), !c.gone) << "the snag shows beside the item only";
        // Nothing silent: the caption in the window says why too.
        EXPECT_EQ(ctl::dropLabel(*f.window)->text().contains(c.logged), c.gone) << ctl::dropLabel(*f.window)->text().toStdString();
    }
}

TEST(MainWindowRun, RefreshShowsAnItemThatHasGoneAsGone)
{
    HeldFixture f;
    const std::string item = f.dir / "photos";
    ASSERT_EQ(::mkdir(item.c_str(), 0755), 0);
    f.window->setFile(pcore::BytePath(item));
    ASSERT_EQ(::rmdir(item.c_str()), 0);

    defaultMenuBar &bar = defaultMenuBar::instance();
    QWidget *w = f.window.get();
    f.window->show();
    f.window->activateWindow();
    bar.updateMenus();
    ASSERT_TRUE(bar.isEnabled(w, "ViewRefrresh"));
    bar.dispatch(w, "ViewRefrresh");
    EXPECT_FALSE(ctl::summary(*f.window)->isVisibleTo(w));
    EXPECT_FALSE(ctl::optionsPanel(*f.window)->isVisibleTo(w)) << "no Reset to press on a gone item";
    EXPECT_FALSE(ctl::infoButton(*f.window)->isEnabled());
    EXPECT_TRUE(ctl::dropLabel(*f.window)->isVisibleTo(w));
    EXPECT_EQ(ctl::dropLabel(*f.window)->text(), "\"photos\" can no longer be found.")
        << ctl::dropLabel(*f.window)->text().toStdString();
    EXPECT_TRUE(f.window->windowLog().last().contains("\"photos\" can no longer be found.")) << f.log().toStdString();
    f.window->hide();
}

// Items handed over while a run goes on (a second start or Open Recent through
// the application, a drop directly) join the queue, first come, first reset.
TEST(MainWindowRun, ItemsHandedOverDuringARunAreTakenInTheirOrder)
{
    HeldFixture f;
    f.helper("kthelper", "sleep 1");
    const std::string first = f.dir / "first", second = f.dir / "second", third = f.dir / "third\xff";
    for (const std::string &folder : {first, second, third})
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    f.window->setFile(pcore::BytePath(first));
    ctl::resetButton(*f.window)->click();
    ASSERT_TRUE(f.window->isBusy()) << f.log().toStdString();

    f.window->waitForTurn({pcore::BytePath(second)});
    QMimeData mime;
    mime.setData("text/uri-list", "file://" + QByteArray::fromStdString(third).toPercentEncoding("/") + "\r\n");
    QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted()) << "a drop during a run is taken for later";
    EXPECT_FALSE(ctl::dropRing(*f.window)->shouldDraw()) << "nothing moves while the run shows its progress";
    QDropEvent dropped(QPoint(300, 200), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.window.get(), &dropped);
    EXPECT_TRUE(dropped.isAccepted());
    EXPECT_EQ(dropped.dropAction(), Qt::CopyAction) << "the drag's source keeps its item";

    const pcore::BytePath last(third);
    EXPECT_EQ(f.window->file(), pcore::BytePath(first)) << "the run's item stays while it runs";
    EXPECT_EQ(f.window->waitingItems(), (QList<pcore::BytePath>{pcore::BytePath(second), last}));

    ASSERT_TRUE(tmtest::waitFor([&] { return f.window->file() == pcore::BytePath(second); }, 60000))
        << f.log().toStdString();
    EXPECT_EQ(f.window->state(), windowState::itemReady);
    EXPECT_EQ(f.window->waitingItems(), QList<pcore::BytePath>{last});
    ASSERT_GE(f.window->windowLog().size(), 2);
    EXPECT_TRUE(f.window->windowLog()[0].contains("\"second\" waited its turn after \"first\" ("))
        << f.log().toStdString();
    // The ended run's own log is kept, also when it hit a snag.
    EXPECT_TRUE(f.window->windowLog()[1].contains("The log of that run:")) << f.log().toStdString();
    EXPECT_TRUE(f.window->windowLog()[1].contains(QString::fromUtf8("Waiting their turn, each opened when the reset "
                                                                    "of the item before it has ended: \"third\\xFF\".")))
        << f.log().toStdString();
}

// The window shows a name as the lines do: nothing in it ends a quote,
// hides or reads as another name, in the summary and in the log.
TEST(MainWindowBytes, ANameIsShownEscapedInTheSummaryAndTheLog)
{
    for (const tmtest::HostileName &h : tmtest::hostileNames()) {
        SCOPED_TRACE(h.why);
        HeldFixture f;
        const std::string item = f.dir / h.name;
        ASSERT_EQ(::mkdir(item.c_str(), 0700), 0);
        drop(*f.window, "file://" + QByteArray::fromStdString(item).toPercentEncoding("/"));
        ASSERT_EQ(f.window->file(), pcore::BytePath(item));
        // The summary's first line is the name, cut in the middle where it is long.
        const QString summary = ctl::summary(*f.window)->toPlainText();
        const QString shown = QString::fromStdString(h.shown), first = summary.section(QLatin1Char('\n'), 0, 0);
        const qsizetype cut = first.indexOf(QChar(0x2026));
        EXPECT_TRUE(first == shown || (cut > 0 && shown.startsWith(first.left(cut)) &&
                                       shown.endsWith(first.mid(cut + 1))))
            << summary.toStdString();
        ctl::resetButton(*f.window)->click();
        ASSERT_TRUE(tmtest::waitFor([&] { return f.finished(); }, 60000)) << f.log().toStdString();
        EXPECT_TRUE(f.log().contains(QString::fromStdString(h.shown))) << f.log().toStdString();
        for (const QString &text : {summary, f.log()})
            for (QString line : text.split(QLatin1Char('\n')))
                EXPECT_TRUE(pcore::isPlainText(line.replace(QLatin1Char('\t'), QLatin1Char(' ')).toStdString()))
                    << line.toStdString();
    }
}

// Items handed over together never shrink to one: after the current item,
// each waits its turn (named in the log and the summary) and is opened when
// the run on the one before it ends; one that cannot be taken leaves the
// queue and the note, and the next one gets its turn. How the item before
// ended stays in the summary until the user acts.
TEST(MainWindowRun, ItemsHandedOverTogetherAreOpenedInTurn)
{
    HeldFixture f;
    const std::string one = f.dir / "one", two = f.dir / "two", gone = f.dir / "gone", three = f.dir / "three";
    for (const std::string &folder : {one, two, gone, three})
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    f.window->setFile(pcore::BytePath(one));
    const int resetTop = ctl::resetButton(*f.window)->mapTo(f.window.get(), QPoint()).y();
    f.window->waitForTurn({pcore::BytePath(two), pcore::BytePath(gone), pcore::BytePath(three)});
    EXPECT_EQ(f.window->file(), pcore::BytePath(one));
    EXPECT_TRUE(f.log().contains("Waiting their turn, each opened when the reset of the item before it has ended: "
                                 "\"two\", \"gone\", \"three\"."))
        << f.log().toStdString();
    EXPECT_TRUE(ctl::summary(*f.window)->toPlainText().endsWith("Waiting their turn: 3 (\"two\", \"gone\", \"three\")"))
        << ctl::summary(*f.window)->toPlainText().toStdString();
    EXPECT_EQ(ctl::resetButton(*f.window)->mapTo(f.window.get(), QPoint()).y(), resetTop)
        << "the note does not move Reset from under the pointer";

    ctl::resetButton(*f.window)->click();
    ASSERT_TRUE(tmtest::waitFor([&] { return f.window->file() == pcore::BytePath(two); }, 60000))
        << f.log().toStdString();
    EXPECT_EQ(f.window->state(), windowState::itemReady);
    EXPECT_TRUE(f.window->windowLog()[0].contains("\"two\" waited its turn after \"one\" (")) << f.log().toStdString();
    EXPECT_TRUE(f.log().contains("Still waiting their turn: \"gone\", \"three\".")) << f.log().toStdString();
    const QString summary = ctl::summary(*f.window)->toPlainText();
    EXPECT_TRUE(summary.contains("Previous: \"one\", Reset Complete") ||
                summary.contains("Previous: \"one\", Hit a snag"))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains("Waiting their turn: 2 (\"gone\", \"three\")")) << summary.toStdString();

    // "gone" vanishes before its turn: its box says so, the note no longer
    // names it while the box shows, the log names it, "three" follows.
    ASSERT_EQ(::rmdir(gone.c_str()), 0);
    QStringList boxes, noteDuringBox;
    TAV2020::setMessageBoxPresenter([&](const QString &text) {
        boxes << text;
        noteDuringBox << ctl::summary(*f.window)->toPlainText();
    });
    ctl::resetButton(*f.window)->click();
    const bool third = tmtest::waitFor([&] { return f.window->file() == pcore::BytePath(three); }, 60000);
    TAV2020::setMessageBoxPresenter(nullptr);
    ASSERT_TRUE(third) << f.log().toStdString();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("gone cannot be modified")) << boxes[0].toStdString();
    EXPECT_FALSE(noteDuringBox[0].contains("\"gone\"")) << noteDuringBox[0].toStdString();
    EXPECT_TRUE(f.log().contains("\"gone\", waiting its turn, could not be taken.")) << f.log().toStdString();
    EXPECT_TRUE(f.window->waitingItems().isEmpty());
    const QString last = ctl::summary(*f.window)->toPlainText();
    EXPECT_FALSE(last.contains("Waiting their turn")) << last.toStdString();
    EXPECT_TRUE(last.contains("Previous: \"two\", ")) << last.toStdString();
    EXPECT_TRUE(last.contains("Could not be taken: \"gone\"")) << last.toStdString();

    // The user acts: the note of the items before goes.
    ctl::resetButton(*f.window)->click();
    ASSERT_TRUE(tmtest::waitFor([&] { return f.finished(); }, 60000)) << f.log().toStdString();
    EXPECT_FALSE(ctl::summary(*f.window)->toPlainText().contains("Previous: "))
        << ctl::summary(*f.window)->toPlainText().toStdString();
}

TEST(MainWindowRun, TheCancelQuestionClosesWhenTheRunEnds)
{
    HeldFixture f;
    f.helper("kthelper", "sleep 1");
    f.window->setFile(pcore::BytePath(f.dir.path()));
    ctl::resetButton(*f.window)->click();
    ASSERT_TRUE(tmtest::waitFor([&] { return f.log().contains("* Digging"); }, 10000)) << f.log().toStdString();

    // Answers the question itself only if the run's end did not close it.
    bool outlived = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (auto *question = f.window->findChild<QMessageBox *>("cancelQuestion")) {
            outlived = true;
            question->reject();
        }
    });
    watchdog.start(30000);
    ctl::resetButton(*f.window)->click();  // the question: returns once it has closed
    EXPECT_FALSE(outlived) << "the question stayed open after the run ended";
    EXPECT_FALSE(f.window->run().inProgress());
    EXPECT_TRUE(f.finished());
    EXPECT_NE(f.window->state(), windowState::resetCancelled) << "nothing was cancelled";
}

TEST(MainWindowRun, RefreshDuringARunLeavesTheItemAndOptionsAlone)
{
    HeldFixture f;
    f.helper("kthelper", "sleep 30");
    f.window->setFile(pcore::BytePath(f.dir.path()));
    ctl::resetButton(*f.window)->click();
    ASSERT_TRUE(tmtest::waitFor([&] { return f.log().contains("* Digging"); }, 10000));
    const QString summary = ctl::summary(*f.window)->toHtml();

    defaultMenuBar &bar = defaultMenuBar::instance();
    f.window->show();
    f.window->activateWindow();
    bar.updateMenus();
    EXPECT_FALSE(bar.isEnabled(f.window.get(), "ViewRefrresh"));
    bar.dispatch(f.window.get(), "ViewRefrresh");
    for (QCheckBox *box : ctl::optionBoxes(*f.window))
        EXPECT_FALSE(box->isEnabled());
    EXPECT_EQ(ctl::summary(*f.window)->toHtml(), summary);
    f.window->setCancelPrompt([](const QString &) { return false; });
    ctl::resetButton(*f.window)->click();
    ASSERT_TRUE(tmtest::waitFor([&] { return f.finished(); }, 5000));
    bar.updateMenus();
    EXPECT_TRUE(bar.isEnabled(f.window.get(), "ViewRefrresh"));
    f.window->hide();
}

TEST(MainWindowRun, ClosingDuringTheAdministratorStepCancelsItAndLogsTheSteps)
{
    HeldFixture f;
    f.helper("chflags", "exit 1");  // lacks the rights: the administrator step follows
    runtest::fakeAdmin admin;
    f.window->run().manager().setAdminRunner(&admin);
    f.window->run().setRunsAsAdministrator(false);
    f.window->setCancelPrompt([](const QString &) { return false; });
    f.window->setFile(pcore::BytePath(f.dir.path()));
    ctl::resetButton(*f.window)->click();
    ASSERT_TRUE(tmtest::waitFor([&] { return admin.pending != nullptr; }, 10000)) << f.log().toStdString();

    f.window->close();
    EXPECT_EQ(admin.cancels, 1);
    EXPECT_EQ(f.window->state(), windowState::resetCancelled);
    EXPECT_FALSE(f.window->run().inProgress());
    // Closed while the system asked for the password: nothing ran as administrator.
    const QStringList log = f.window->windowLog();
    ASSERT_GE(log.size(), 2);
    EXPECT_TRUE(log[log.size() - 2].endsWith(
        resetRun::cancelledLine({"Resetting Owners", "Clearing Access Control Lists", "Removing file locks"}, {})))
        << f.log().toStdString();
    EXPECT_TRUE(log.last().endsWith(resetRun::kCancelledBeforeRightsMessage)) << f.log().toStdString();
}

// File > Quit with items waiting or a reset running asks first, and the
// answer holds: kept, the window, its run and its queue stay; confirmed, a
// run ends as Cancel ends it, the log says why, and the program quits.
TEST(MainWindowQuit, QuitAsksBeforeItLosesARunOrTheItemsWaiting)
{
    struct Case {
        const char *name;
        int waiting;
        bool running;
        bool confirm;
        QString question;
        bool runEndsWhileAsked = false; // the run's end closes the question
    } cases[] = {
        {"items waiting, kept", 2, false, false,
         "Are you sure you wish to quit?\n2 items waiting their turn will not be reset."},
        {"an item waiting, quit", 1, false, true,
         "Are you sure you wish to quit?\n1 item waiting its turn will not be reset."},
        {"a reset running, kept", 0, true, false, "Are you sure you wish to cancel scanning?"},
        {"a reset running with an item waiting, quit", 1, true, true,
         "Are you sure you wish to cancel scanning?\n1 item waiting its turn will not be reset."},
        {"the run ends while the question is open: the quit goes on", 0, true, true,
         "Are you sure you wish to cancel scanning?", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HeldFixture f;
        f.helper("kthelper", c.runEndsWhileAsked ? "sleep 1" : "sleep 30");
        App app;
        app.setMainWindowProvider([&] { return f.window.get(); });
        QStringList asked;
        f.window->setCancelPrompt([&](const QString &question) {
            asked << question;
            if (c.runEndsWhileAsked) {
                // As the box does when the run ends: closed with no answer.
                EXPECT_TRUE(tmtest::waitFor([&] { return f.finished(); }, 30000));
                return true;
            }
            return !c.confirm;
        });
        const std::string item = f.dir / "item";
        ASSERT_EQ(::mkdir(item.c_str(), 0755), 0);
        f.window->setFile(pcore::BytePath(item));
        if (c.running) {
            ctl::resetButton(*f.window)->click();
            ASSERT_TRUE(tmtest::waitFor([&] { return f.log().contains("* Digging"); }, 10000))
                << f.log().toStdString();
        }
        QList<pcore::BytePath> waiting;
        for (int i = 0; i < c.waiting; ++i) {
            const std::string next = f.dir / ("next" + std::to_string(i));
            ASSERT_EQ(::mkdir(next.c_str(), 0755), 0);
            waiting << pcore::BytePath(next);
        }
        if (!waiting.isEmpty())
            f.window->waitForTurn(waiting);
        f.window->show();

        EXPECT_TRUE(ctl::chooseCommand(*f.window, "FileQuit"));
        EXPECT_EQ(asked, QStringList{c.question});
        EXPECT_EQ(f.window->isVisible(), !c.confirm);
        EXPECT_EQ(f.window->run().inProgress(), c.running && !c.confirm);
        EXPECT_EQ(app.isQuitting(), c.confirm);
        if (!c.confirm) {
            EXPECT_EQ(f.window->waitingItems(), waiting);
        }
        if (c.running && c.confirm && !c.runEndsWhileAsked) {
            EXPECT_EQ(f.window->state(), windowState::resetCancelled);
            const QString log = f.log();
            const qsizetype why = log.indexOf("Tallowmere quits: the reset is cancelled.");
            EXPECT_GE(why, 0) << log.toStdString();
            EXPECT_GT(log.indexOf("Reset cancelled."), why) << log.toStdString();
        }
        if (f.window->run().inProgress()) {
            f.window->run().cancel();
            EXPECT_TRUE(tmtest::waitFor([&] { return f.finished(); }, 10000));
        }
        f.window->hide();
    }
}

TEST(MainWindowBytes, TheStoredLastItemKeepsEveryByte)
{
    Preferences::removeLastItem();
    tmtest::ScratchDir dir;
    const std::string bytes = dir / "pick\xff";
    ASSERT_EQ(::mkdir(bytes.c_str(), 0755), 0);
    const pcore::BytePath path(bytes);
    {
        HeldFixture f;
        f.window->setFile(path);
        f.window->writePreferences();
    }
    EXPECT_TRUE(Preferences::value("lastItem").toString().endsWith("/pick%FF"));
    {
        HeldFixture f;
        f.window->readPreferences();
        EXPECT_EQ(f.window->file(), path);
    }
    Preferences::removeLastItem();
}
