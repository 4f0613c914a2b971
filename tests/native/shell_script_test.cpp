// The "do shell script" language and its runs.
#include "native/shell_script.h"

#include "common/fake_elevation.h"
#include "common/fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tmtest;
using native::ShellScriptError;

namespace {

// Parses one source and throws the error away; the tests using it check only whether a request
// came back.
std::optional<native::ShellScriptRequest> parse(const QString &source)
{
    ShellScriptError error;
    return native::parseShellScript(source, error);
}

} // namespace

TEST(ShellScriptLanguage, ReadsTheCommandPromptAndPrivileges)
{
    struct Case {
        QString source, command, prompt;
        bool admin;
    } cases[] = {
        {R"(do shell script "ls -l")", "ls -l", "", false},
        {R"(do shell script "id" with administrator privileges)", "id", "", true},
        {R"(do shell script "id" with prompt "Why" with administrator privileges)", "id", "Why", true},
        {R"(do shell script "id" with administrator privileges with prompt "Why")", "id", "Why", true},
        {"do  shell\tscript \"a\\\"b\\\\c\\nd\"  ", "a\"b\\c\nd", "", false},
        {"do shell script \"line 1\nline 2\"", "line 1\nline 2", "", false},
        {QString::fromUtf8(R"(do shell script "touch 'Ünïcødé ✓'")"),
         QString::fromUtf8("touch 'Ünïcødé ✓'"), "", false},
    };
    for (const auto &c : cases) {
        auto r = parse(c.source);
        ASSERT_TRUE(r) << c.source.toStdString();
        EXPECT_EQ(r->command, c.command);
        EXPECT_EQ(r->prompt, c.prompt);
        EXPECT_EQ(r->administrator, c.admin);
    }
}

// Each source must be refused: a different script, an unterminated string, an unknown escape, a
// concatenation, a repeated clause, a misspelled verb, a stray quote, and the empty source.
TEST(ShellScriptLanguage, RefusesEverythingElseWithARange)
{
    const QString cases[] = {
        "Tell Application \"Finder\"\ractivate\rEnd Tell",
        R"(do shell script "unterminated)",
        R"(do shell script "bad \q escape")",
        R"(do shell script "a" & "b")",
        R"(do shell script "a" with administrator privileges with administrator privileges)",
        R"(do shell scripts "a")",
        R"(do shell script "a"" with administrator privileges)",
        "",
    };
    for (const QString &source : cases) {
        ShellScriptError error;
        EXPECT_FALSE(native::parseShellScript(source, error)) << source.toStdString();
        // Every refusal carries the same number, whatever went wrong.
        EXPECT_EQ(error.number, -2740);
        EXPECT_FALSE(error.message.isEmpty());
        EXPECT_GE(error.location, 0);
        // The reported range must lie inside the source; for the empty source that allows only
        // location 0 with length 0.
        EXPECT_LE(error.location + error.length, source.size());
    }
}

// quotedScriptString output, placed after the verb, must parse back to the exact input. Covered
// are empty text, lone quotes and backslashes, a trailing backslash, shell substitution syntax,
// control characters and non-ASCII text.
TEST(ShellScriptLanguage, QuotedStringsReadBackExactly)
{
    const QString texts[] = {
        "", "plain", "\"", "\\", "\\\"", "a\\\\\"b", "ends with \\", "'$(id)`id`'",
        "two\nlines\r\ttab", QString::fromUtf8("naïve ✓"),
    };
    for (const QString &text : texts) {
        auto r = parse("do shell script " + native::quotedScriptString(text));
        ASSERT_TRUE(r) << text.toStdString();
        EXPECT_EQ(r->command, text);
    }
}

TEST(ShellScriptRun, ReturnsTheOutputOrTheStatusAndErrorText)
{
    // The output loses its final newline: "one\ntwo\n" comes back as "one\ntwo".
    auto ok = native::runShellScript({"printf 'one\\ntwo\\n'", "", false});
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.output, "one\ntwo");

    // Exit status 3 becomes the error number and the stderr text becomes the message, both without
    // trailing newlines, while the stdout text is still returned.
    auto failed = native::runShellScript({"echo partial; echo 'went wrong' >&2; exit 3", "", false});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error.number, 3);
    EXPECT_EQ(failed.error.message, "went wrong");
    EXPECT_EQ(failed.output, "partial");

    auto silent = native::runShellScript({"exit 126", "", false});
    EXPECT_EQ(silent.error.number, 126) << "only the elevation program's 126 is a cancel";
    // A message is supplied even though the script wrote nothing to stderr.
    EXPECT_FALSE(silent.error.message.isEmpty());
}

// Every elevated run reaches the elevation program as /bin/sh -c followed by the command as one
// untouched argument. Quotes, backslashes, backticks, $HOME, a newline and non-ASCII text are
// neither expanded nor split. A cancel answer gives -128, and a fail answer gives 127 with "Not
// authorized.".
TEST(ShellScriptRun, AdministratorRunsGoThroughTheElevationProgramAsOneArgument)
{
    ScratchDir dir;
    const QString command = QString::fromUtf8("printf '%s' \"it's\" \\\\ `x` $HOME\nnaïve");
    {
        // Each block ends its FakeElevation before the next one begins, so the three answers never
        // overlap.
        FakeElevation fake(dir.path(), FakeElevation::Answer::run);
        auto r = native::runShellScript({"echo elevated", "ignored prompt", true});
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.output, "elevated");
        native::runShellScript({command, "", true});
        auto calls = fake.calls();
        ASSERT_EQ(calls.size(), 2u);
        // The prompt text from the request does not appear anywhere in the recorded arguments.
        EXPECT_EQ(calls[0], (std::vector<std::string>{"/bin/sh", "-c", "echo elevated"}));
        EXPECT_EQ(calls[1], (std::vector<std::string>{"/bin/sh", "-c", command.toStdString()}));
    }
    {
        FakeElevation fake(dir.path(), FakeElevation::Answer::cancel);
        auto r = native::runShellScript({"true", "", true});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.number, -128);
    }
    {
        FakeElevation fake(dir.path(), FakeElevation::Answer::fail);
        auto r = native::runShellScript({"true", "", true});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.number, 127);
        EXPECT_EQ(r.error.message, "Not authorized.");
    }
}

// argumentVector is checked while various elevation choices are alive: a plain program is put in
// front of /bin/sh -c, and pkexec also gets --disable-internal-agent. A program of the request's
// own takes the place of the shell.
TEST(ShellScriptRun, ElevationProgramChoice)
{
    native::ShellScriptRequest admin{"id -u", "", true};
    auto choice = std::make_optional<ElevationChoice>("/opt/elevate");
    EXPECT_EQ(native::ShellScriptProcess::argumentVector(admin),
              (QStringList{"/opt/elevate", "/bin/sh", "-c", "id -u"}));
    EXPECT_EQ(native::ShellScriptProcess::argumentVector({"id -u", "", false}),
              (QStringList{"/bin/sh", "-c", "id -u"}));
    // pkexec, wherever it is, never prompts on a terminal.
    choice.reset();
    // The earlier choice is reset just before, so only one choice exists at any time.
    choice.emplace("/usr/bin/pkexec");
    EXPECT_EQ(native::ShellScriptProcess::argumentVector(admin),
              (QStringList{"/usr/bin/pkexec", "--disable-internal-agent", "/bin/sh", "-c", "id -u"}));
    // A program of its own runs in place of the shell, elevated the same way.
    native::ShellScriptRequest program = admin;
    // The program and its arguments pass through as given, including the "--" and the apostrophe.
    program.program = QStringList{"/usr/libexec/tallowmere/adminretry", "owner", "--", "it's"};
    EXPECT_EQ(native::ShellScriptProcess::argumentVector(program),
              (QStringList{"/usr/bin/pkexec", "--disable-internal-agent", "/usr/libexec/tallowmere/adminretry", "owner",
                           "--", "it's"}));
    program.administrator = false;
    EXPECT_EQ(native::ShellScriptProcess::argumentVector(program),
              (QStringList{"/usr/libexec/tallowmere/adminretry", "owner", "--", "it's"}));
    choice.reset();
    // A program that does not exist makes the run fail with 127.
    choice.emplace("/nonexistent/elevate");
    auto r = native::runShellScript(admin);
    EXPECT_EQ(r.error.number, 127);
    choice.reset();

    // With no choice alive, root runs the shell directly and any other user goes through pkexec,
    // named without a path.
    QStringList byDefault = native::ShellScriptProcess::argumentVector(admin);
    if (isRoot())
        EXPECT_EQ(byDefault, (QStringList{"/bin/sh", "-c", "id -u"})) << "root runs it directly";
    else
        EXPECT_EQ(byDefault.mid(0, 2), (QStringList{"pkexec", "--disable-internal-agent"}));
}

// The child becomes a session leader that owns a new pseudo-terminal and then asks for an elevated
// run, while the fake answers as if it would prompt on the terminal. The run must fail at once
// with 127 and the text-agent message. The parent waits up to 400 × 50 ms = 20 s.
TEST(ShellScriptRun, AnElevationProgramThatWouldPromptOnTheTerminalFailsAtOnce)
{
    ScratchDir dir;
    FakeElevation fake(dir.path(), FakeElevation::Answer::terminalPrompt);
    // O_NOCTTY keeps the test process itself from taking the terminal as its controlling terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // The path of the terminal's other end, which the child opens as its controlling terminal.
    const std::string terminal = ptsname(master);

    // A program started from a shell on a terminal: it leads the terminal's
    // foreground group, and asks for administrator rights.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // setsid leaves the child without a controlling terminal, which TIOCSCTTY requires before
        // the terminal can be attached.
        setsid();
        const int tty = open(terminal.c_str(), O_RDWR);
        // Exit code 3 marks a setup failure, so it is not mistaken for the wrong-result code 1.
        if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0)
            _exit(3);
        const auto r = native::runShellScript({"true", "", true});
        const bool failedAtOnce =
            r.error.number == 127 && r.error.message.startsWith("Error creating textual authentication agent");
        // _exit ends the forked copy without running exit handlers or test teardown a second time.
        _exit(failedAtOnce ? 0 : 1);
    }
    int status = 0;
    bool ended = false;
    // Polls with WNOHANG, so a child stuck waiting on the terminal cannot block the test forever.
    for (int i = 0; i < 400 && !ended; ++i) {
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended)
            usleep(50000);
    }
    if (!ended) {
        // Stopped on the terminal: end it and the prompt it waits in.
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        // Reads the pid the fake wrote; the negative pid signals its whole process group.
        if (const long pid = pidInFile(fake.pidFile()))
            kill(-pid_t(pid), SIGKILL);
    }
    // Closed only after the child has been reaped, so the terminal stays open for as long as the
    // child could use it.
    close(master);
    ASSERT_TRUE(ended) << "the run waited on the terminal";
    // Checks that the child ended normally, and then that it exited with 0, meaning the run failed
    // at once as required.
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
