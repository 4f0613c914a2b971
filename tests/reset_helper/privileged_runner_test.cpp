// Whole-item commands with one administrator retry for those that lacked rights.
#include "reset_helper/privileged_runner.h"

#include "utilities/shell_path.h"

#include "common/fake_elevation.h"
#include "common/fixture.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace tmtest;

namespace {

// Records what the runner tells its engine.
struct Recorder {
    // Log lines and error lines share one vector in the order they arrive, so a test can check how
    // they interleave.
    std::vector<std::string> lines; // log lines, and error lines prefixed "error:"
    bool failed = false;
    bool cancelled = false;

    // The callbacks capture this Recorder, so it must outlive every use of the context it returns.
    PrivilegedRunContext context(const std::string &item, const std::string &parent = {})
    {
        PrivilegedRunContext c;
        c.mainItem = item;
        c.parentPath = parent;
        c.print = [this](std::string_view text) { lines.emplace_back(text); };
        c.handleError = [this](const std::string &message) {
            // A reported error also counts as a failure, so failed is set whether the runner calls
            // handleError or markFailed.
            failed = true;
            lines.push_back("error:" + message);
        };
        c.markFailed = [this] { failed = true; };
        c.markCancelled = [this] { cancelled = true; };
        return c;
    }
};

// A command that fails with status 1 the first time it runs and succeeds
// after, as one that lacks rights does until it is run as administrator.
std::string failsOnce(const std::string &mark)
{
    // On the first run the mark is missing, so the command creates it, prints "denied" and exits
    // with status 1. On later runs the mark exists and control falls through to whatever the
    // caller appends after the trailing "; ".
    return "test -e " + mark + " || { touch " + mark + "; echo denied; exit 1; }; ";
}

} // namespace

TEST(PrivilegedRunner, TheEmptyListDoesNothing)
{
    Recorder r;
    // An empty command list returns true without printing anything or touching the engine flags.
    EXPECT_TRUE(runPrivilegedCommands({}, r.context("/nonexistent")));
    EXPECT_TRUE(r.lines.empty());
    EXPECT_FALSE(r.failed);
    EXPECT_FALSE(r.cancelled);
}

TEST(PrivilegedRunner, CommandsThatLackRightsAreRetriedTogetherAsAdministrator)
{
    ScratchDir dir;
    FakeElevation fake(dir.path(), FakeElevation::Answer::run);
    const std::string item = dir / "item";
    writeFile(item, "x");
    // The trailing ": " makes the item path that the runner appends an argument to the no-op
    // command, so the retried script succeeds.
    const std::string first = failsOnce(dir / "mark") + ": ";
    Recorder r;
    EXPECT_TRUE(runPrivilegedCommands({{"Unlocking", first}, {"Touching", "touch "}}, r.context(item)));
    const std::string quoted = TAV2020::shellPath(item);
    // Only the first command fails. The retry notice and its status and output come before the
    // failed command line, and the elevation line comes after every command has run. A single
    // elevated call follows.
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           "Unlocking",
                           "!Failed: will try again with privilege escalation.",
                           "1 denied",
                           first + quoted,
                           "Touching",
                           "-- Attempting to perform tasks with elevated execution.",
                       }));
    EXPECT_FALSE(r.failed);
    ASSERT_EQ(fake.calls().size(), 1u);
    EXPECT_EQ(fake.calls()[0], (std::vector<std::string>{"/bin/sh", "-c", first + " " + quoted}));
}

TEST(PrivilegedRunner, OtherFailuresAreReportedOnceAndNotRetried)
{
    ScratchDir dir;
    FakeElevation fake(dir.path(), FakeElevation::Answer::run);
    Recorder r;
    // Status 2 is not a lack of rights, so the command is not retried. The error shows the status
    // and the trimmed output in quotes, and no elevated call is made.
    EXPECT_TRUE(runPrivilegedCommands({{"Broken", "echo '  it broke  '; exit 2; : "}},
                                      r.context(dir / "item")));
    EXPECT_EQ(r.lines, (std::vector<std::string>{"Broken", "error:Error: 2 \"it broke\""}));
    EXPECT_TRUE(r.failed);
    EXPECT_TRUE(fake.calls().empty());
}

TEST(PrivilegedRunner, CancelAndFailureOfTheAdministratorScript)
{
    struct Case {
        FakeElevation::Answer answer;
        bool cancelled;
        // Only the fail case reads the second entry, which expects the last line to be empty. The
        // cancel case checks just the final line.
        std::string lastLines[2];
    } cases[] = {
        {FakeElevation::Answer::cancel, true,
         {"User cancelled elevated privileges action, cancelling the rest of the process.", ""}},
        {FakeElevation::Answer::fail, false, {"error:Failed: 127 Not authorized.", ""}},
    };
    for (const auto &c : cases) {
        ScratchDir dir;
        FakeElevation fake(dir.path(), c.answer);
        Recorder r;
        // Both a cancel and a failed elevation make the run return false, and the fake is still
        // called exactly once.
        EXPECT_FALSE(runPrivilegedCommands({{"Unlocking", failsOnce(dir / "mark") + ": "}}, r.context(dir / "item")));
        EXPECT_EQ(r.cancelled, c.cancelled);
        EXPECT_EQ(r.failed, !c.cancelled);
        ASSERT_GE(r.lines.size(), 2u);
        if (c.cancelled) {
            EXPECT_EQ(r.lines.back(), c.lastLines[0]);
        } else {
            EXPECT_EQ(r.lines[r.lines.size() - 2], c.lastLines[0]);
            EXPECT_EQ(r.lines.back(), c.lastLines[1]);
        }
        EXPECT_EQ(fake.calls().size(), 1u);
    }
}

TEST(PrivilegedRunner, AnyItemNameReachesTheRetryAsOneArgument)
{
    // The names carry quotes, a backslash, a dollar sign, backticks, a newline and non-ASCII text.
    // Each must survive the shell unchanged.
    const std::string names[] = {"it's", "say \"hi\"", "back\\slash", "$HOME", "`id`", "new\nline",
                                 "naïve ✓"};
    int n = 0;
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        FakeElevation fake(dir.path(), FakeElevation::Answer::run);
        const std::string out = dir / ("out" + std::to_string(n++));
        // printf writes its single argument to out, so the file holds exactly the path that
        // reached the retried script.
        const std::string command = failsOnce(dir / "mark") + "printf '%s' > " + out + " ";
        Recorder r;
        EXPECT_TRUE(runPrivilegedCommands({{"Name", command}}, r.context(dir / name)));
        QFile written(QString::fromStdString(out));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll().toStdString(), dir / name);
        ASSERT_EQ(fake.calls().size(), 1u);
        EXPECT_EQ(fake.calls()[0].size(), 3u);
    }
}

TEST(PrivilegedRunner, ExcerptOfTheScriptAroundAnErrorRange)
{
    const std::string source = "0123456789abcdefghijklmnopqrstuvwxyz";
    struct Case {
        std::string range, excerpt;
    } cases[] = {
        {"NSRange: {10, 4}", source.substr(4, 14)},
        {"NSRange: {3, 2}", source.substr(0, 12 - 3)},
        {"NSRange: {0, 0}", source.substr(0, 10 - 6)},
        {"NSRange: {45, 1}", ""},
        {"NSRange: {40, 1}", source.substr(34)},
        {"nonsense", ""},
        {"NSRange: {x, y}", source.substr(0, 4)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(scriptExcerpt(source, c.range), c.excerpt) << c.range;
}
