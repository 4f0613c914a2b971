// A program built without the test-only settings: the update key, the extra
// certificate authorities, the archive fingerprint key and the elevation
// program named in the environment are all ignored; the update address is
// still taken.
#include "common/fixture.h"
#include "native/shell_script.h"
#include "update_engine/test_pki.h"
#include "update_engine/update_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Every setting set for the life of the object, removed afterwards.
class TrustSettingsInEnvironment {
public:
    explicit TrustSettingsInEnvironment(const std::string &caFile)
    {
        setenv("TALLOWMERE_UPDATE_KEY", "30820122300d06092a864886f70d01010105000382010f00", 1);
        setenv("TALLOWMERE_UPDATE_CA", caFile.c_str(), 1);
        setenv("TALLOWMERE_UPDATE_FINGERPRINT_KEY", "chosen by the caller", 1);
        setenv("TALLOWMERE_ELEVATION_PROGRAM", "/usr/bin/env", 1);
        setenv("TALLOWMERE_UPDATE_URL", "https://staging.example/tallowmere.qvuf", 1);
    }
    ~TrustSettingsInEnvironment()
    {
        for (const char *name : {"TALLOWMERE_UPDATE_KEY", "TALLOWMERE_UPDATE_CA", "TALLOWMERE_UPDATE_FINGERPRINT_KEY",
                                 "TALLOWMERE_ELEVATION_PROGRAM", "TALLOWMERE_UPDATE_URL"})
            unsetenv(name);
    }
};

} // namespace

TEST(ShippedSettings, TrustAndElevationSettingsAreIgnoredTheAddressIsNot)
{
    tmtest::ScratchDir dir;
    tmtest::writeFile(dir / "ca.pem", updtest::testPki().caPem.toStdString());
    TrustSettingsInEnvironment settings(dir / "ca.pem");

    EXPECT_EQ(UpdateSettings::signingKey(), UpdateSettings::defaultSigningKey());
    EXPECT_FALSE(UpdateSettings::signingKey().isEmpty());
    EXPECT_TRUE(UpdateSettings::additionalCaCertificates().isEmpty());
    EXPECT_EQ(UpdateSettings::fingerprintKey(), UpdateSettings::defaultFingerprintKey());

    native::ShellScriptRequest request;
    request.command = QStringLiteral("id -u");
    request.administrator = true;
    const QStringList argv = native::ShellScriptProcess::argumentVector(request);
    EXPECT_FALSE(argv.contains(QStringLiteral("/usr/bin/env"))) << argv.join(' ').toStdString();
    EXPECT_EQ(argv.first(), ::geteuid() == 0 ? QStringLiteral("/bin/sh") : QStringLiteral("pkexec"));

    EXPECT_EQ(UpdateSettings::descriptionURL(), QStringLiteral("https://staging.example/tallowmere.qvuf"));
}
