// Texts that name the other system, or its processor names, are not in any
// built program, as UTF-8 or as the UTF-16 of a Qt string literal.
#include "common/fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string utf16(const std::string &ascii)
{
    std::string wide;
    for (const char c : ascii) {
        wide += c;
        wide += '\0';
    }
    return wide;
}

} // namespace

TEST(LinuxWords, NoProgramHoldsATextOfTheOtherSystem)
{
    const char *phrases[] = {
        "Drop an Application",     // nothing here is an application bundle
        "Not supported on macOS",  // the cache folder's error
        "Intel 64",                // the processor family in About
        "-Bit",                    // its size, as the other system writes it
    };
    for (const char *program : {"tallowmere", "kthelper", "xattr", "chflags", "clearacl", "chownwalk", "adminretry"}) {
        SCOPED_TRACE(program);
        std::ifstream in(tmtest::builtProgram(program), std::ios::binary);
        ASSERT_TRUE(in) << tmtest::builtProgram(program);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_GT(bytes.size(), 1000u);
        for (const char *phrase : phrases) {
            EXPECT_EQ(bytes.find(phrase), std::string::npos) << phrase;
            EXPECT_EQ(bytes.find(utf16(phrase)), std::string::npos) << phrase << " (UTF-16)";
        }
    }
}
