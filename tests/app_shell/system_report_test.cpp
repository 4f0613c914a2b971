// The application, operating-system and hardware lines, built from injected
// facts, and the live sources of this machine.
#include "app_shell/system_report.h"

#include "utilities/formatting.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <cstring>

using namespace TAV2020;

namespace {

// The raw bytes of a 64-bit number in host order, as a sysctl read of a numeric value returns
// them.
QByteArray bytesOf(std::uint64_t value)
{
    return QByteArray(reinterpret_cast<const char *>(&value), sizeof value);
}

// Fixed facts, so every line is predictable: launched 3 h 25 min before a fixed now, 1536 MiB in
// use, 1234567 live objects, and no graphics device.
SystemReportSources fixedSources()
{
    SystemReportSources s;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    s.now = [now] { return now; };
    // 3 * 3600 + 25 * 60 = 12300 seconds, which is the duration the application line is expected
    // to show.
    s.launchDate = [now] { return std::optional<QDateTime>(now.addSecs(-(3 * 3600 + 25 * 60))); };
    s.memoryInUse = [] { return std::uint64_t(1536) * 1024 * 1024; };
    s.liveObjects = [] { return std::uint64_t(1234567); };
    s.signingIdentity = [] { return QStringLiteral("Not code signed"); };
    s.executablePath = [] { return QStringLiteral("/usr/bin/tallowmere"); };
    s.osVersion = [] { return QStringLiteral("Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64"); };
    s.uptimeOutput = [] {
        return QByteArray(" 10:15:01 up 3 days,  2:04,  2 users,  load average: 0.10, 0.20, 0.30\n");
    };
    s.architecture = [] { return QStringLiteral("x86_64"); };
    s.language = [] { return QStringLiteral("English"); };
    s.sysctl = [](const char *name) -> std::optional<QByteArray> {
        if (std::strcmp(name, "hw.model") == 0)
            return QByteArray("ThinkPad X1\0junk", 16);
        if (std::strcmp(name, "hw.cpufrequency") == 0)
            return bytesOf(2'300'000'000ULL);
        if (std::strcmp(name, "hw.memsize") == 0)
            return bytesOf(16ULL << 30);
        return std::nullopt;
    };
    // An empty device leaves the last piece empty, which is why the expected hardware line ends in
    // ", ".
    s.graphicsDevice = [] { return QString(); };
    return s;
}

QString decimal(const char *text)
{
    // Swaps the dot for the system locale's decimal point, so the expectations hold in any locale.
    return QString::fromLatin1(text).replace('.', QLocale::system().decimalPoint());
}

} // namespace

TEST(SystemReport, ApplicationLineFromItsFacts)
{
    SystemReportSources s = fixedSources();
    // 1536 MiB shows as 1.5 GB, and 1234567 objects are grouped with the locale's group separator.
    EXPECT_EQ(reportApplicationInfo(s),
              "2.0 (16), " + formatTimeDuration(3 * 3600 + 25 * 60, kDurationCompact) + ", " +
                  decimal("1.5 GB") + " (1" + QLocale::system().groupSeparator() + "234" +
                  QLocale::system().groupSeparator() + "567 obj), Not code signed, ");

    s.signingIdentity = [] { return QStringLiteral("Developer ID Application: Zembrolix (AB12CD)"); };
    s.executablePath = [] { return QStringLiteral("/private/var/folders/x/tallowmere"); };
    const QString line = reportApplicationInfo(s);
    // A signing identity with the application-signing prefix shortens to "Dev.ID:", and an
    // executable under /private/var/folders gets the translocation mark.
    EXPECT_TRUE(line.endsWith(", Dev.ID: Zembrolix (AB12CD), \u26A0\uFE0F Translocated")) << line.toStdString();

    s.signingIdentity = [] { return QStringLiteral("Apple Mac OS Application Signing"); };
    // The store signing identity shows as the store's name behind its symbol character.
    EXPECT_TRUE(reportApplicationInfo(s).contains(QString(QChar(0xF8FF)) + " Mac App Store, "));

    // Without a launch date the whole line is empty.
    s.launchDate = [] { return std::optional<QDateTime>(); };
    EXPECT_EQ(reportApplicationInfo(s), "");
}

TEST(SystemReport, OperatingSystemLineCutsTheUptime)
{
    EXPECT_EQ(reportOSInformation(fixedSources()),
              "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64, 3 days, x86_64, English");

    const struct {
        const char *output;
        const char *piece;
    } cases[] = {
        {" 10:15:01 up 3 days,  2:04,  2 users,  load average: 0.10", "3 days"},
        {" 00:46:23 up 6 min,  0 users,  load average: 12.82", "6 min"},
        {" 09:00:00 up  2:04,  1 user,  load average: 0.00", " 2:04"},
        {" 09:00:00 up 1 day, 59 min,  1 user", "1 day"},
        {"10:15  up 3 days,  2:04, 1 user", "3 days"},
        {"no such word, here", " such word"},
        {"", ""},
    };
    // Each output is cut to the piece after "up" and before the next comma. A padded clock time
    // keeps its leading space, as " 2:04" shows. The last two cases pin what an output without
    // "up", and an empty one, give.
    for (const auto &c : cases)
        EXPECT_EQ(uptimePiece(c.output), QString::fromLatin1(c.piece)) << c.output;
}

TEST(SystemReport, HardwareLineKeepsEveryPieceInItsPlace)
{
    SystemReportSources s = fixedSources();
    EXPECT_EQ(reportHardwareInformation(s), "ThinkPad X1 @ " + decimal("2.3") + " Ghz, 16 GB, ");

    // A value that cannot be read leaves its piece empty.
    s.sysctl = [](const char *name) -> std::optional<QByteArray> {
        if (std::strcmp(name, "hw.model") == 0)
            return QByteArray("VM\0", 3);
        return std::nullopt;
    };
    s.graphicsDevice = [] { return QStringLiteral("GPU"); };
    // Unreadable frequency and memory leave empty pieces between their separators, and the device
    // fills the last place.
    EXPECT_EQ(reportHardwareInformation(s), "VM @ , , GPU");
}

TEST(SystemReport, LiveSourcesDescribeThisMachine)
{
    // Live values differ from machine to machine, so only the shape of each line is checked.
    const SystemReportSources live = SystemReportSources::live();
    const QString app = reportApplicationInfo(live);
    EXPECT_TRUE(app.startsWith("2.0 (16), ")) << app.toStdString();
    EXPECT_TRUE(app.endsWith(" obj), Not code signed, ")) << app.toStdString();
    const QString os = reportOSInformation(live);
    // The live OS line must split into as many pieces as the fixed one does.
    EXPECT_EQ(os.count(", "), reportOSInformation(fixedSources()).count(", ")) << os.toStdString();
    EXPECT_FALSE(uptimePiece(live.uptimeOutput()).isEmpty());
    const QString hardware = reportHardwareInformation(live);
    EXPECT_TRUE(hardware.contains(" @ ")) << hardware.toStdString();
    EXPECT_TRUE(hardware.endsWith(", " + live.graphicsDevice())) << hardware.toStdString();
}
