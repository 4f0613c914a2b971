// The window's side of a held item: names that are not UTF-8 from a drop,
// runs that cannot start, Refresh during a run, and a close during the
// administrator step.
#include "reset_workflow/main_window.h"

#include "app_shell/menu_bar.h"
#include "common/fixture.h"
#include "common/wait.h"
#include "app_shell/scratch_config.h"
#include "native/native_path.h"
#include "native/user_defaults.h"
#include "reset_workflow/reset_run.h"
#include "run_harness.h"
#include "ui_components/animation_settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <gtest/gtest.h>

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

    const QString expected = native::pathFromBytes(QByteArray::fromStdString(chosen));
    ASSERT_EQ(f.window->file(), expected);
    EXPECT_EQ(f.window->state(), windowState::itemReady);
    // Shown with a replacement character; the summary reads the real item.
    const QString shown = f.window->TextArea1->toPlainText();
    EXPECT_TRUE(shown.startsWith(QString::fromUtf8("pick\xef\xbf\xbd\n"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains("None")) << shown.toStdString();

    f.window->resetButton->click();
    ASSERT_TRUE(tmtest::waitFor([&] { return f.finished(); }, 60000)) << f.log().toStdString();
    EXPECT_EQ(f.window->state(), windowState::resetComplete) << f.log().toStdString();
    EXPECT_TRUE(f.window->windowLog().first().contains(QString::fromUtf8("pick\xef\xbf\xbd")));
    EXPECT_FALSE(f.log().contains("Unable to get the file permissions")) << f.log().toStdString();
    EXPECT_EQ(tmtest::modeOf(chosen + "/f"), 0644u);
    EXPECT_EQ(tmtest::modeOf(lookalike + "/f"), 0600u);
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
             f.window->setFile(QString::fromStdString(item));
             ::rmdir(item.c_str());
             return QString();
         }, "The item can no longer be found.", true},
        {"an operating-system item", [](HeldFixture &f) {
             f.window->setFile("/usr/share");
             return QString();
         }, "is part of the operating system", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HeldFixture f;
        c.item(f);
        f.window->resetButton->click();
        EXPECT_EQ(f.window->state(), windowState::hitSnag);
        EXPECT_TRUE(f.window->windowLog().last().contains(c.logged)) << f.log().toStdString();
        EXPECT_FALSE(f.window->run().inProgress());
        // The summary shows the item only while it is there; a gone item
        // gives way to the drop indicator, and the log keeps why.
        QWidget *w = f.window.get();
        EXPECT_EQ(f.window->file().isEmpty(), c.gone);
        EXPECT_EQ(f.window->TextArea1->isVisibleTo(w), !c.gone);
        EXPECT_EQ(f.window->options->isVisibleTo(w), !c.gone);
        EXPECT_EQ(f.window->dropLabel->isVisibleTo(w), c.gone);
        EXPECT_EQ(f.window->infoButton->isEnabled(), !c.gone);
        EXPECT_EQ(f.window->logButton->isVisibleTo(w), !c.gone) << "the snag shows beside the item only";
    }
}

TEST(MainWindowRun, RefreshDuringARunLeavesTheItemAndOptionsAlone)
{
    HeldFixture f;
    f.helper("kthelper", "sleep 30");
    f.window->setFile(QString::fromStdString(f.dir.path()));
    f.window->resetButton->click();
    ASSERT_TRUE(tmtest::waitFor([&] { return f.log().contains("* Digging"); }, 10000));
    const QString summary = f.window->TextArea1->toHtml();

    defaultMenuBar &bar = defaultMenuBar::instance();
    f.window->show();
    f.window->activateWindow();
    bar.updateMenus();
    EXPECT_FALSE(bar.isEnabled(f.window.get(), "ViewRefrresh"));
    bar.dispatch(f.window.get(), "ViewRefrresh");
    for (QCheckBox *box : f.window->resetWhat)
        EXPECT_FALSE(box->isEnabled());
    EXPECT_EQ(f.window->TextArea1->toHtml(), summary);
    f.window->setCancelPrompt([](const QString &) { return false; });
    f.window->resetButton->click();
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
    f.window->setCancelPrompt([](const QString &) { return false; });
    f.window->setFile(QString::fromStdString(f.dir.path()));
    f.window->resetButton->click();
    ASSERT_TRUE(tmtest::waitFor([&] { return admin.pending != nullptr; }, 10000)) << f.log().toStdString();

    f.window->close();
    EXPECT_EQ(admin.cancels, 1);
    EXPECT_EQ(f.window->state(), windowState::resetCancelled);
    EXPECT_FALSE(f.window->run().inProgress());
    EXPECT_TRUE(f.window->windowLog().last().endsWith(
        resetRun::cancelledLine({"Resetting Owners", "Clearing Access Control Lists", "Removing file locks"},
                                {"Removing file locks"})))
        << f.log().toStdString();
}

TEST(MainWindowBytes, TheStoredLastItemKeepsEveryByte)
{
    native::NSUserDefaults *defaults = native::NSUserDefaults::standardUserDefaults();
    defaults->removeObjectForKey("lastItem");
    tmtest::ScratchDir dir;
    const std::string bytes = dir / "pick\xff";
    ASSERT_EQ(::mkdir(bytes.c_str(), 0755), 0);
    const QString path = native::pathFromBytes(QByteArray::fromStdString(bytes));
    {
        HeldFixture f;
        f.window->setFile(path);
        f.window->writePreferences();
    }
    EXPECT_TRUE(defaults->stringForKey("lastItem").endsWith("/pick%FF"));
    {
        HeldFixture f;
        f.window->readPreferences();
        EXPECT_EQ(f.window->file(), path);
    }
    defaults->removeObjectForKey("lastItem");
}
