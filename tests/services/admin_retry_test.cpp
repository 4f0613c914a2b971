// Commands run as the administrator, through a stand-in elevation program.
#include "services/admin_retry.h"

#include "native/shell_script.h"

#include "common/fake_elevation.h"
#include "common/fixture.h"
#include "common/wait.h"

#include <gtest/gtest.h>


namespace {

// The elevation program for the test's length.
struct Elevation {
    tmtest::ScratchDir dir;
    std::optional<tmtest::ElevationChoice> choice;
    explicit Elevation(const std::string &exitCode)
    {
        // Writes an executable shell script that prints "not allowed" to standard error and exits
        // with the given code, so each case picks the exit status the command run sees.
        tmtest::writeFile(dir / "elevate", "#!/bin/sh\necho 'not allowed' >&2\nexit " + exitCode + "\n", 0755);
        // The choice is made only after the script file exists, so it always names a complete,
        // executable program; `dir` keeps that file for as long as this object lives.
        choice.emplace(dir / "elevate");
    }
};

// Runs `true` with the prompt text "prompt" under a fresh elevation script, waits up to 10000 ms
// for `finished`, then reads the outcome. The outcome is read even if the wait timed out, in which
// case the failed expectation explains the result.
AdminOutcome outcomeOf(const std::string &exitCode)
{
    Elevation elevation(exitCode);
    AdminCommandRun run(QStringLiteral("true"), QStringLiteral("prompt"));
    bool done = false;
    QObject::connect(&run, &AdminCommandRun::finished, [&done] { done = true; });
    EXPECT_TRUE(tmtest::waitFor([&done] { return done; }, 10000));
    return run.outcome();
}

} // namespace

TEST(AdminCommandRun, TheOutcomeAsNumberAndMessage)
{
    struct Case {
        const char *name;
        const char *exitCode;
        bool failed;
        std::optional<qint64> number;
        const char *message;
    };
    // Exit 0 counts as success with no number; exit 126 fails with number -128 and no message
    // checked; any other code, such as 5, fails with that code as the number and the script's
    // stderr text as the message.
    const Case cases[] = {
        {"authenticated", "0", false, std::nullopt, ""},
        {"dismissed", "126", true, -128, ""},
        {"refused", "5", true, 5, "not allowed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AdminOutcome outcome = outcomeOf(c.exitCode);
        EXPECT_EQ(outcome.failed, c.failed);
        EXPECT_EQ(outcome.errorNumber, c.number);
        // An empty message in a case means the message is not checked at all.
        if (*c.message) {
            EXPECT_EQ(outcome.errorMessage, c.message);
        }
    }
}
