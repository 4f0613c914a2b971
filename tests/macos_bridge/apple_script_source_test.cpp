// The administrator script text and what reaches the shell through it.
#include "macos_bridge/apple_script_source.h"

#include "native/apple_script.h"
#include "native/autorelease_pool.h"
#include "native/shell_script.h"
#include "utilities/shell_path.h"

#include "common/fake_elevation.h"
#include "common/fixture.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace tmtest;

// A double quote becomes backslash-quote and a backslash becomes two backslashes; a newline is
// left as it is. A prompt that is empty or only spaces is left out, while any other prompt is kept
// with its spaces. The privileges clause appears once, at the very end.
TEST(AdministratorScriptText, QuotesAndBackslashesAreEscapedAndThePromptIsOptional)
{
    const QString tail = " with administrator privileges";
    struct Case {
        QString command, prompt, source;
    } cases[] = {
        {"id", "", R"(do shell script "id")" + tail},
        {R"(say "hi")", "", R"(do shell script "say \"hi\"")" + tail},
        {R"(say \"hi\")", "", R"(do shell script "say \\\"hi\\\"")" + tail},
        {R"(a\b)", "", R"(do shell script "a\\b")" + tail},
        {"id", "   ", R"(do shell script "id")" + tail},
        {"id", " Why? ", R"(do shell script "id" with prompt " Why? ")" + tail},
        {"id", R"(say "x")", R"(do shell script "id" with prompt "say \"x\"")" + tail},
        {"one\ntwo", "", "do shell script \"one\ntwo\"" + tail},
    };
    for (const auto &c : cases) {
        QString source = administratorShellScriptSource(c.command, c.prompt);
        EXPECT_EQ(source.toStdString(), c.source.toStdString());
        EXPECT_EQ(source.count(tail), 1);
        EXPECT_TRUE(source.endsWith(tail));
    }
}

// Every pair of the texts must parse back to the same command and prompt. A blank prompt reads
// back as a null QString, matching its omission from the source.
TEST(AdministratorScriptText, EveryCommandAndPromptReadsBackExactly)
{
    const QString texts[] = {
        R"(\")", R"(\\")", R"(\\\")", "ends in a backslash \\", "\"", "\"\"", "'$(reboot)'",
        "`id`", "a\nb\rc\td", QString::fromUtf8("naïve ✓ — 東京"),
    };
    for (const QString &command : texts) {
        for (const QString &prompt : texts) {
            native::ShellScriptError error;
            auto request = native::parseShellScript(administratorShellScriptSource(command, prompt), error);
            ASSERT_TRUE(request) << command.toStdString() << " / " << prompt.toStdString();
            EXPECT_EQ(request->command, command);
            EXPECT_EQ(request->prompt, prompt.trimmed().isEmpty() ? QString() : prompt);
            EXPECT_TRUE(request->administrator);
        }
    }
}

TEST(AdministratorScriptText, PathsReachTheElevationAsOneExactArgument)
{
    native::AutoreleasePool pool;
    ScratchDir dir;
    // The fake answers the elevation by running the command and records each argument list it
    // receives.
    FakeElevation fake(dir.path(), FakeElevation::Answer::run);
    const std::string names[] = {
        "it's", "say \"hi\"", "back\\slash", "$HOME", "`id`", "new\nline", "naïve ✓", "-leading dash",
    };
    int n = 0;
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const std::string out = dir / ("out" + std::to_string(n++));
        // shellPath quotes the name so the shell passes it to printf as one argument. The out file
        // then holds the path exactly, whatever quotes, backslashes, dollar signs or newlines it
        // contains.
        const std::string command = "printf '%s' > " + out + " " + TAV2020::shellPath(dir / name);
        auto script = native::make<native::NSAppleScript>(
            administratorShellScriptSource(QString::fromStdString(command), "Tallowmere wants to"));
        native::Handle info = 0;
        EXPECT_NE(script->executeAndReturnError(&info), nullptr);
        EXPECT_EQ(info, 0u);
        ASSERT_FALSE(fake.calls().empty());
        // The elevation sees /bin/sh -c with the command unchanged, so the escaping in the script
        // source is fully undone.
        EXPECT_EQ(fake.calls().back(), (std::vector<std::string>{"/bin/sh", "-c", command}));
        QFile written(QString::fromStdString(out));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll().toStdString(), dir / name);
    }
}

TEST(AdministratorScriptText, AnUnquotedCommandIsRefusedNotRun)
{
    native::AutoreleasePool pool;
    ScratchDir dir;
    const std::string mark = dir / "ran";
    // The quote in this unescaped text would end the script string early and start a second do
    // shell script. The run is expected to fail with an error dictionary and never create the mark
    // file.
    auto script = native::make<native::NSAppleScript>(
        shellScriptSource(QString::fromStdString("echo \" & do shell script \"touch " + mark)));
    native::Handle info = 0;
    EXPECT_EQ(script->executeAndReturnError(&info), nullptr);
    ASSERT_NE(native::cast<native::NSDictionary>(info), nullptr);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(mark)));
}
