// Revealing items, and telling the user when there is nothing to reveal.
#include "utilities/reveal_gui.h"

#include "native/reveal_gui.h"
#include "utilities/message_box_gui.h"

#include "common/fixture.h"
#include "common/wait.h"
#include "utilities/scoped_env.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QStringList>

namespace {

// Captures what showInFinder would show or open: the message box presenter and the file viewer
// handler are pointed at these two lists, and the destructor resets both hooks so later tests get
// the default behaviour again.
struct Recorder {
    QStringList boxes, revealed;
    Recorder()
    {
        TAV2020::setMessageBoxPresenter([this](const QString &text) { boxes << text; });
        native::setFileViewerHandler([this](const QString &path) { revealed << path; });
    }
    ~Recorder()
    {
        TAV2020::setMessageBoxPresenter(nullptr);
        native::setFileViewerHandler({});
    }
};

} // namespace

TEST(ShowInFinder, RevealsAnItemThatIsThere)
{
    tmtest::ScratchDir dir;
    tmtest::writeFile(dir / "here", "x");
    Recorder r;
    TAV2020::showInFinder(QString::fromStdString(dir / "here"));
    EXPECT_EQ(r.revealed, QStringList{QString::fromStdString(dir / "here")});
    EXPECT_TRUE(r.boxes.isEmpty());
}

TEST(ShowInFinder, NoItemOrAMissingOneIsToldAndNothingOpens)
{
    tmtest::ScratchDir dir;
    Recorder r;
    // An empty optional stands for a missing reference; it must produce an error box and must not
    // reach the file viewer.
    TAV2020::showInFinder(std::nullopt);
    TAV2020::showInFinder(QString::fromStdString(dir / "gone.txt"));
    EXPECT_TRUE(r.revealed.isEmpty());
    ASSERT_EQ(r.boxes.size(), 2);
    EXPECT_EQ(r.boxes[0], TAV2020::msgBoxErrorText(
                              "Cannot show the file",
                              "The file reference is null and broken, we don't even know what it is "
                              "called at this point :(",
                              "TAV2020.showInFinder"));
    EXPECT_EQ(r.boxes[1], TAV2020::msgBoxErrorText(
                              "Cannot show the file \"gone.txt\".",
                              "Flle wasn't where we were expecting it " + QString::fromStdString(dir / "gone.txt"),
                              "TAV2020.showInFinder"));
}

// With no file manager and no desktop opener, the error box says so at once
// and names the item's folder (callers without a box of their own).
TEST(ShowInFinder, NothingThatCouldShowTheItemIsToldWithItsFolder)
{
    // PATH is set to an empty folder, so no file manager or desktop opener can be found.
    tmtest::ScratchDir dir, emptyBin;
    tmtest::writeFile(dir / "here", "x");
    const ScopedEnv path("PATH", emptyBin.path());
    QStringList boxes;
    // Only the presenter is hooked here, unlike Recorder, so showInFinder takes its real path to
    // open the item.
    TAV2020::setMessageBoxPresenter([&](const QString &text) { boxes << text; });
    TAV2020::showInFinder(QString::fromStdString(dir / "here"));
    // The box may be shown after showInFinder returns, so the list is polled until it fills or the
    // wait runs out.
    const bool told = tmtest::waitFor([&] { return !boxes.isEmpty(); }, 5000);
    // The hook is cleared before the ASSERT, because a failing ASSERT returns at once and would
    // leave the presenter writing to this function's local list after it is gone.
    TAV2020::setMessageBoxPresenter(nullptr);
    ASSERT_TRUE(told);
    EXPECT_EQ(boxes[0], TAV2020::msgBoxErrorText("Cannot show the file \"here\".",
                                                 "No file manager could be opened; the file is in the folder " +
                                                     QString::fromStdString(dir.path()),
                                                 "TAV2020.showInFinder"));
    // The override cursor must be cleared once the attempt has failed.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
