// The administrator step over a stand-in elevation program: what each of its
// answers becomes, and a cancel that ends it.
#include "reset_workflow/apple_script_admin.h"

#include "run_harness.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace runtest;


TEST(AppleScriptAdminRunner, AnswersOfTheElevationProgram)
{
    struct Case {
        const char *name;
        const char *body;
        bool hasError;
        std::optional<qint64> number;
        QString message;
    };
    const std::vector<Case> cases = {
        {"succeeded", "exit 0", false, std::nullopt, ""},
        {"dismissed", "exit 126", true, -128, "User canceled."},
        {"command failed", "exec \"$@\"", true, 3, "it's \"bad\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tmtest::ScratchDir dir;
        tmtest::writeFile(dir / "elevate", std::string("#!/bin/sh\n") + c.body + "\n", 0755);
        elevationProgram elevation(dir / "elevate");
        appleScriptAdminRunner runner;
        std::optional<adminResult> answer;
        runner.start({{}, "echo \"it's \\\"bad\\\"\" >&2; exit 3", "Give me \"rights\" for it's"}, [&](const adminResult &r) {
            answer = r;
        });
        EXPECT_FALSE(answer.has_value());  // never answered from inside start()
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(answer->hasError, c.hasError);
        if (c.hasError) {
            EXPECT_EQ(answer->errorNumber, c.number);
            EXPECT_EQ(answer->errorMessage, c.message);
        }
    }
}

TEST(AppleScriptAdminRunner, CancelEndsTheElevationProgramAndDropsTheAnswer)
{
    tmtest::ScratchDir dir;
    const std::string pidFile = dir / "pid";
    tmtest::writeFile(dir / "elevate", "#!/bin/sh\necho $$ > '" + pidFile + "'\nexec sleep 34\n", 0755);
    elevationProgram elevation(dir / "elevate");
    appleScriptAdminRunner runner;
    bool answered = false;
    runner.start({{}, "true", ""}, [&](const adminResult &) { answered = true; });
    QFile f(QString::fromStdString(pidFile));
    ASSERT_TRUE(waitUntil([&] { return f.size() > 0; }));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const pid_t pid = static_cast<pid_t>(f.readAll().trimmed().toLong());
    ASSERT_GT(pid, 0);

    runner.cancel();
    spin(50);
    EXPECT_FALSE(answered);
    // The process has been ended and reaped.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/%1").arg(pid)));
}
