/*
 * Checks the application-information helpers: removal of the debug suffix, version text, build and
 * package strings from AppVersion values, language names, the publisher values from the
 * information list, and a few fixed machine facts.
 */
#include "app_shell/app_info.h"

#include "app_shell/qt_print.h"

#include <gtest/gtest.h>

using namespace TAV2020;

TEST(AppInfo, DebugMarkerIsRemovedOnce)
{
    // Each call removes one trailing ".debug" only, and a name without the suffix is returned
    // unchanged.
    EXPECT_EQ(removeDebugMarker("Tallowmere.debug"), "Tallowmere");
    EXPECT_EQ(removeDebugMarker("A.debug.debug"), "A.debug");
    EXPECT_EQ(removeDebugMarker("Tallowmere"), "Tallowmere");
}

TEST(AppInfo, VersionTextAndBuildNumber)
{
    // Each case pairs an AppVersion with its display text, build number and package string. A zero
    // third field drops out of the text ("2.1", but "2.0.3"), and a default AppVersion reads as
    // "2.0" with build 16. With a zero fourth field, infoBuildVersion gives 2 and the package
    // string ends in ".0". A text field such as "2.0b" replaces the numeric version in both the
    // display and package strings.
    struct Case {
        AppVersion version;
        const char *text;
        float build;
        const char *package;
    } cases[] = {
        {AppVersion{}, "2.0 (16)", 16, "2.0.16"},
        {AppVersion{2, 0, 3, 16, 3, {}}, "2.0.3 (16)", 16, "2.0.3.16"},
        {AppVersion{2, 1, 0, 0, 3, {}}, "2.1 (0)", 2, "2.1.0"},
        {AppVersion{2, 0, 0, 0, 3, "2.0b"}, "2.0b (2)", 2, "2.0b.0"},
        {AppVersion{2, 0, 0, 16, 3, "2.0"}, "2.0 (16)", 16, "2.0.16"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(infoVersionString(c.version), QString(c.text));
        EXPECT_EQ(infoBuildVersion(c.version), c.build);
        EXPECT_EQ(infoPackageVersion(c.version), QString(c.package));
    }
}

TEST(AppInfo, UserLanguageIsNamedWithoutRegion)
{
    // The first argument is the language to name in; an empty one means the user's own language,
    // which writes the name as that language does. The region is dropped, so "en_GB" gives
    // "English".
    EXPECT_EQ(infoUserLanguage("en", "fr_FR"), "French");
    EXPECT_EQ(infoUserLanguage("en", "de_DE"), "German");
    EXPECT_EQ(infoUserLanguage("", "de_DE"), "Deutsch");
    EXPECT_EQ(infoUserLanguage("en", "en_GB"), "English");
    // In the user's own language: as that language writes its name.
    EXPECT_EQ(infoUserLanguage("", "fr_FR"), "français");
    EXPECT_EQ(infoUserLanguage("", "en_US"), "English");
}

TEST(AppInfo, PublisherAddressesComeFromTheInformationList)
{
    // The exact texts are pinned, so a change to the information list makes this test fail.
    EXPECT_EQ(infoPublisherSupportEmail(), "support@zembrolix.com");
    EXPECT_EQ(infoPublisherURL(), "https://www.zembrolix.com/");
    EXPECT_EQ(infoProductURL(), "https://www.zembrolix.com/tallowmere/");
}

TEST(AppInfo, FixedMachineFacts)
{
    // metal_IsAvailable is asked twice and must be false both times. buildProcessorType must have
    // the tested bit set.
    EXPECT_EQ(infoSigningIdentity(), "Not code signed");
    EXPECT_FALSE(metal_IsAvailable());
    EXPECT_FALSE(metal_IsAvailable());
    EXPECT_FALSE(infoComputerName().isEmpty());
    EXPECT_TRUE(buildProcessorType() & 0x1000000);
}

TEST(AppInfo, ArchitectureOfThisBuild)
{
#if defined(__x86_64__)
    // true gives the readable architecture name and false the short machine name. On other
    // architectures only the final check runs.
    EXPECT_EQ(infoArchitecture(true), "x86-64");
    EXPECT_EQ(infoArchitecture(false), "x86_64");
#elif defined(__aarch64__)
    EXPECT_EQ(infoArchitecture(true), "ARM 64-bit");
    EXPECT_EQ(infoArchitecture(false), "arm64");
#endif
    // On every architecture, the readable name must not end in the suffix checked here.
    EXPECT_FALSE(infoArchitecture(true).endsWith("*t"));
}
