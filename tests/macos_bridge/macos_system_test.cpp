// Processor architecture names and sysctl values.
#include "macos_bridge/macos_system_gui.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstring>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

namespace {

// Collects the dialog texts shown while it lives.
struct DialogRecorder {
    QStringList shown;
    // The recorder sends every message dialog into shown while it exists. The destructor removes
    // the handler, so later tests never call a lambda that holds a pointer to a destroyed
    // recorder.
    DialogRecorder()
    {
        macOSSystem::setMessageDialog([this](const QString &text) { shown << text; });
    }
    ~DialogRecorder() { macOSSystem::setMessageDialog({}); }
};

} // namespace

// From the cases, the families are tested in order x86 (mask 7), ARM (mask 12), then PowerPC (18).
// For example 15 matches 7 first and is x86, and 14 fails 7 but matches 12 and is ARM. Unknown
// types print the whole value in hex, flag included.
TEST(MacOSSystemNames, FamiliesAreMaskTestsInOrder)
{
    const std::uint64_t flag = macOSSystem::kCPUArch64Bit;
    struct Case {
        std::uint64_t type;
        const char *display, *shortName;
    } cases[] = {
        {7 | flag, "x86-64", "x86_64"},
        {7, "x86", "i386"},
        {12 | flag, "ARM 64-bit", "arm64"},
        {12, "ARM 32-bit", "arm"},
        {18, "PowerPC 32-bit", "PPC"},
        {18 | flag, "PowerPC 64-bit", "PPC64"},
        {14, "ARM 32-bit", "arm"},
        {15, "x86", "i386"},
        {10, "Unknown a 32-bit", "unkown a_32"},
        {10 | flag, "Unknown 100000a 64-bit", "unkown 100000a_64"},
        {0, "Unknown 0 32-bit", "unkown 0_32"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(macOSSystem::architectureDisplayName(c.type).toStdString(), c.display) << c.type;
        EXPECT_EQ(macOSSystem::architectureShortName(c.type).toStdString(), c.shortName) << c.type;
    }
}

TEST(MacOSSystem, MachineArchitectureAndTranslation)
{
    DialogRecorder dialogs;
    struct utsname u {};
    uname(&u);
    const std::string machine = u.machine;
    // Only x86_64 and aarch64 hosts have a known expected short name. Other machines skip the test
    // rather than fail it.
    if (machine != "x86_64" && machine != "aarch64")
        GTEST_SKIP() << "no expectation for " << machine;
    EXPECT_EQ(macOSSystem::architectureShortName(macOSSystem::systemCPUArchitecture()).toStdString(),
              machine == "x86_64" ? "x86_64" : "arm64");
    EXPECT_EQ(macOSSystem::processIsTranslated(), 0) << "no such notion here counts as native";
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

// sysctl returns the raw bytes. hw.memsize is 8 bytes, compared with sysinfo's total RAM, and
// string values keep their trailing NUL. An unknown name returns nothing, leaves error untouched
// and shows one dialog instead.
TEST(MacOSSystem, SysctlGivesRawValuesOrTellsTheUser)
{
    DialogRecorder dialogs;
    QString error = "untouched";
    auto memory = macOSSystem::sysctl("hw.memsize", error);
    ASSERT_TRUE(memory);
    ASSERT_EQ(memory->size(), 8);
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, memory->constData(), 8);
    struct sysinfo info {};
    sysinfo(&info);
    EXPECT_EQ(bytes, std::uint64_t(info.totalram) * info.mem_unit);

    auto model = macOSSystem::sysctl("hw.model", error);
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->endsWith('\0'));

    EXPECT_FALSE(macOSSystem::sysctl("kern.no_such_name", error));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(dialogs.shown,
              QStringList{"There's a problem collecting \"kern.no_such_name\" in macOSSystem.sysctl"});
}
