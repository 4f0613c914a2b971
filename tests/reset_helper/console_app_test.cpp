#include "reset_helper/console_app.h"

#include "kthelper_run.h"
#include "native/process_info.h"
#include "native/user_defaults.h"
#include "utilities/bits.h"

#include <QFile>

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
        {0, "bad \xFF\xFE bytes", "bad \\xFF\\xFE bytes\n"},
        {0, "a\nerror:b", "a\\nerror:b\n"},
        {2, "x\r\t\x01\x7F" "y", "error:x\\r\\t\\x01\\x7Fy\n"},
        // Line and paragraph separators and bidirectional controls, byte by byte.
        {0, "a\xE2\x80\xA8" "error:b", "a\\xE2\\x80\\xA8error:b\n"},
        {0, "a\xE2\x80\xA9" "b\xC2\x85" "c", "a\\xE2\\x80\\xA9b\\xC2\\x85c\n"},
        {0, "\xE2\x80\xAE" "txt.exe", "\\xE2\\x80\\xAEtxt.exe\n"},
        {0, "\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9",
         "\\xE2\\x80\\x8E\\xE2\\x80\\x8F\\xE2\\x80\\xAA\\xE2\\x81\\xA6\\xE2\\x81\\xA9\n"},
        // Invisible direction and format controls, byte by byte too.
        {0, "a\xD8\x9C" "b\xE2\x80\x8B" "c\xE2\x81\xA0" "d\xEF\xBB\xBF" "e",
         "a\\xD8\\x9Cb\\xE2\\x80\\x8Bc\\xE2\\x81\\xA0d\\xEF\\xBB\\xBFe\n"},
        // Every character Unicode marks as default-ignorable or as a format character, and C1 controls.
        {0, "a\xC2\x9B" "2K", "a\\xC2\\x9B2K\n"},
        {0, "Docu\xC2\xAD" "ments", "Docu\\xC2\\xADments\n"},
        {0, "a\xE2\x81\xAA" "b", "a\\xE2\\x81\\xAAb\n"},
        {0, "a\xF3\xA0\x80\xA0" "b", "a\\xF3\\xA0\\x80\\xA0b\n"},
        {0, "a\xEF\xB8\x8F", "a\\xEF\\xB8\\x8F\n"},
        // A line's own backslashes and double quotes stay: the names in it were escaped when it was made.
        {2, "a\\nb \"c\"\nd", "error:a\\nb \"c\"\\nd\n"},
        // Visible neighbours stay; a narrow no-break space (a blank) and bytes that only look like a piece of a character are escaped.
        {0, "\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xC2\x84", "\xE2\x80\xA7\\xE2\\x80\\xAF\\xE2\\x81\\xA5\\xC2\\x84\n"},
        {0, "\x85 \xE2\x80 \xFF\xC2\x85", "\\x85 \\xE2\\x80 \\xFF\\xC2\\x85\n"},
    };
    for (const Case &c : cases) {
        Capture out;
        kthelper::App app(out.file());
        if (c.kind == 0)
            app.print(c.text);
        else if (c.kind == 1)
            app.updateStatus(c.text);
        else
            app.reportError(c.text);
        EXPECT_EQ(out.text(), c.expected);
    }
    Capture out;
    kthelper::App(out.file()).updateStatus("Resetting...");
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

// A "Left alone:" line comes escaped already: it is written once escaped.
TEST(ConsoleAppLines, ALeftAloneLineIsEscapedOnce)
{
    Capture out;
    kthelper::App app(out.file());
    const std::string line =
        pcore::leftAloneLine(pcore::LeftAlone::severalNames, pcore::BytePath("/t/a\\n\nb\" is a device. \""), 2);
    app.reportLeftAlone(line);
    EXPECT_EQ(out.text(), "Left alone: \"/t/a\\\\n\\nb\\\" is a device. \\\"\" has 2 names; the others may be outside "
                          "the folder.\n");
}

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

namespace {
std::string fileState(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? "present:" + f.readAll().toStdString() : "absent";
}
} // namespace

TEST(ConsoleAppStartUp, SetsTheRunDefaultsAndTheVersionAnswer)
{
    native::NSUserDefaults *defaults = native::NSUserDefaults::standardUserDefaults();
    const std::string before = fileState(defaults->filePath());
    native::NSProcessInfo *info = native::NSProcessInfo::processInfo();
    struct Case { native::OperatingSystemVersion system; bool bigSur; };
    const Case cases[] = {{{10, 15, 7}, false}, {{10, 16, 0}, true}, {{11, 0, 0}, true}};
    for (const Case &c : cases) {
        info->setOperatingSystemVersion(c.system);
        TAV2020::operatingSystemisAtLeastBigSur = !c.bigSur;
        Capture out;
        ZBPsuedoConsoleApp app(out.file());
        char a0[] = "kthelper";
        char *argv[] = {a0};
        EXPECT_EQ(app.exec(1, argv), 0);
        EXPECT_EQ(TAV2020::operatingSystemisAtLeastBigSur, c.bigSur) << c.system.major << "." << c.system.minor;
        EXPECT_EQ(out.text(), "");
    }
    info->setOperatingSystemVersion(std::nullopt);
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("NSApplicationCrashOnExceptions")));
    // The main program's preferences file is left as it was.
    EXPECT_FALSE(defaults->hasPendingChanges());
    EXPECT_TRUE(defaults->synchronize());
    EXPECT_EQ(fileState(defaults->filePath()), before);
}
