#include "reset_helper/console_app.h"

#include "kthelper_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using Capture = kthelpertest::MemoryOutput;

TEST(ConsoleAppLines, WritesOneLinePerMessage)
{
    struct Case { int kind; std::string text, expected; };   // 0 print, 1 status, 2 error
    const Case cases[] = {
        {0, "", "\n"},
        {1, "Resetting...", "status:Resetting...\n"},
        {2, "", "error:\n"},
        {0, "100% done %s %n", "100% done %s %n\n"},
        {0, "caf\xC3\xA9 \xE2\x9C\x93", "caf\xC3\xA9 \xE2\x9C\x93\n"},
        {0, "bad \xFF\xFE bytes", "bad \xFF\xFE bytes\n"},
        {0, "a\nerror:b", "a\\nerror:b\n"},
        {2, "x\r\t\x01\x7F" "y", "error:x\\r\\t\\x01\\x7Fy\n"},
    };
    for (const Case &c : cases) {
        Capture out;
        App app(out.file());
        if (c.kind == 0)
            app.print(c.text);
        else if (c.kind == 1)
            app.updateStatus(c.text);
        else
            app.reportError(c.text);
        EXPECT_EQ(out.text(), c.expected);
    }
    Capture out;
    App(out.file()).updateStatus("Resetting...");
    EXPECT_EQ(out.text().size(), 20u);
}

namespace {
class Throwing : public ZBPsuedoConsoleApp {
public:
    using ZBPsuedoConsoleApp::ZBPsuedoConsoleApp;
    std::vector<std::string> seen;

protected:
    void Event_Run(const std::vector<std::string> &args) override
    {
        seen = args;
        print("before");
        throw std::runtime_error("Database Error: disk I/O");
    }
};
} // namespace

TEST(ConsoleAppLines, AFailureThatEscapesIsReportedWithANonZeroStatus)
{
    Capture out;
    Throwing app(out.file());
    char a0[] = "kthelper", a1[] = "20", a2[] = "/x";
    char *argv[] = {a0, a1, a2};
    EXPECT_EQ(app.exec(3, argv), 1);
    EXPECT_EQ(app.seen, (std::vector<std::string>{"kthelper", "20", "/x"}));
    EXPECT_EQ(out.text(), "before\nerror:Database Error: disk I/O\n");
}
