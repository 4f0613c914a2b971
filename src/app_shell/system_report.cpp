/*
 * Builds the three system lines of a report from a SystemReportSources bundle of callbacks, so
 * each fact can be read from the running system or replaced. live() connects the callbacks to
 * /proc, the uptime command, sysctl, malloc statistics and the app-info helpers. The forms without
 * parameters use sourcesInUse: it takes the sources set by setSystemReportSources if there are
 * any, and otherwise a live set built on first use.
 */
#include "app_shell/system_report.h"

#include "app_shell/app_info.h"
#include "native/graphics_device.h"
#include "native/object.h"
#include "native/sysctl.h"
#include "native/system_log.h"
#include "utilities/app_info.h"
#include "utilities/formatting.h"
#include "utilities/number_format.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <malloc.h>
#include <unistd.h>

namespace TAV2020 {

namespace {

const QString kSeparator = QStringLiteral(", ");

// The process's start from /proc: its start in clock ticks after boot, and
// the boot time.
std::optional<QDateTime> processLaunchDate()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile system(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly) || !system.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The fields after the command name, which is in parentheses and may
    // hold blanks; the start time is field 22 of the line.
    const QByteArray line = stat.readAll();
    // The last ")" is used, because the command name may itself hold one.
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // Skipping ") " makes index 0 field 3, so the start time, field 22, sits at index 19.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 20)
        return std::nullopt;
    bool ok = false;
    const qulonglong startTicks = fields[19].toULongLong(&ok);
    const long hertz = sysconf(_SC_CLK_TCK);
    if (!ok || hertz <= 0)
        return std::nullopt;
    for (const QByteArray &entry : system.readAll().split('\n')) {
        if (!entry.startsWith("btime "))
            continue;
        const qlonglong boot = entry.mid(6).trimmed().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        // Boot seconds and start ticks become milliseconds: boot 1000 with 500 ticks at 100 Hz
        // gives 1,000,000 + 5,000 = 1,005,000 ms.
        return QDateTime::fromMSecsSinceEpoch(boot * 1000 + qlonglong(startTicks) * 1000 / hertz);
    }
    return std::nullopt;
}

QByteArray runUptime()
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The C locale keeps the output in the fixed form that uptimePiece cuts up.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("uptime"), QStringList());
    // A run longer than five seconds is killed and yields empty output, which uptimePiece turns
    // into an empty piece.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    return process.readAllStandardOutput();
}

std::optional<QByteArray> readSysctl(const char *name)
{
    std::size_t size = 0;
    // The first call only asks for the size. The second fills the buffer and may report a smaller
    // size, to which the value is cut.
    if (native::sysctlbyname(name, nullptr, &size) != 0)
        return std::nullopt;
    QByteArray value(qsizetype(size), '\0');
    if (native::sysctlbyname(name, value.data(), &size) != 0)
        return std::nullopt;
    value.truncate(qsizetype(size));
    return value;
}

std::uint64_t unsigned64(const QByteArray &value)
{
    std::uint64_t number = 0;
    // Copies at most eight bytes in the machine's byte order; a shorter value leaves the rest
    // zero, and an empty one gives 0.
    std::memcpy(&number, value.constData(), std::min<std::size_t>(sizeof number, value.size()));
    return number;
}

std::optional<SystemReportSources> &replacedSources()
{
    static std::optional<SystemReportSources> sources;
    return sources;
}

const SystemReportSources &sourcesInUse()
{
    // Built once, on the first call that needs it.
    static const SystemReportSources live = SystemReportSources::live();
    return replacedSources() ? *replacedSources() : live;
}

} // namespace

SystemReportSources SystemReportSources::live(const QString &drmFolder)
{
    SystemReportSources s;
    s.now = [] { return QDateTime::currentDateTime(); };
    s.launchDate = processLaunchDate;
    // uordblks is the number of bytes malloc currently has allocated.
    s.memoryInUse = [] { return std::uint64_t(mallinfo2().uordblks); };
    s.liveObjects = [] { return std::uint64_t(native::liveObjectCount()); };
    s.signingIdentity = [] { return infoSigningIdentity(); };
    s.executablePath = [] { return QCoreApplication::applicationFilePath(); };
    s.osVersion = [] { return infoOSVersion(); };
    s.uptimeOutput = runUptime;
    s.architecture = [] { return infoArchitecture(false); };
    s.language = [] { return infoUserLanguage(QStringLiteral("en")); };
    s.sysctl = readSysctl;
    s.graphicsDevice = [drmFolder] { return native::graphicsDeviceName(drmFolder); };
    return s;
}

QString reportApplicationInfo(const SystemReportSources &s)
{
    const QDateTime now = s.now();
    const std::optional<QDateTime> launched = s.launchDate();
    if (!launched || !launched->isValid()) {
        native::systemLog(QStringLiteral(
            "TAV2020.reportApplicationInfo unable to get the launch date of the application."));
        return {};
    }
    // Milliseconds to seconds: a launch 90,500 ms ago gives 90.5.
    const double running = double(launched->msecsTo(now)) / 1000.0;
    const QString identity = replaceMultiple(
        s.signingIdentity(),
        {{QStringLiteral("Developer ID Application: "), QStringLiteral("Dev.ID: ")},
         {QStringLiteral("Apple Mac OS Application Signing"),
          QString(QChar(0xF8FF)) + QStringLiteral(" Mac App Store")}});
    // Only the first nine characters of the path are compared. Any other path leaves the last
    // field empty, and the line then ends with ", ".
    const QString translocated = s.executablePath().left(9) == QLatin1String("/private/")
                                     ? QStringLiteral("\u26A0\uFE0F Translocated")
                                     : QString();
    return infoVersionString() + kSeparator + formatTimeDuration(running, kDurationCompact) +
           kSeparator + formatMemoryBytes(s.memoryInUse()) + QStringLiteral(" (") +
           formatNumber(double(s.liveObjects()), QStringLiteral("###,###,###,###,###")) +
           QStringLiteral(" obj), ") + identity + kSeparator + translocated;
}

QString uptimePiece(const QByteArray &output)
{
    const QList<QByteArray> fields = output.split(',');
    const QByteArray d = fields.value(0) + ", " + fields.value(1);
    // Worked example for " 10:00:00 up 3 days,  2:04,  1 user". The first two fields join to "
    // 10:00:00 up 3 days,   2:04" (27 bytes). "up" is at index 10, so p is 11 and keep is 14. The
    // tail is "3 days,   2:04", and the cut gives "3 days".
    const qsizetype p = d.indexOf("up") + 1; // 1-based; 0 when there is none
    const qsizetype keep = d.size() - p - 2;
    // Empty output joins to ", ", two bytes, which leaves nothing to keep.
    if (keep <= 0)
        return {};
    const QByteArray after = d.right(keep);
    const qsizetype cut = after.indexOf(", ");
    return QString::fromUtf8(cut >= 0 ? after.left(cut) : after);
}

QString reportOSInformation(const SystemReportSources &s)
{
    return s.osVersion() + kSeparator + uptimePiece(s.uptimeOutput()) + kSeparator +
           s.architecture() + kSeparator + s.language();
}

QString reportHardwareInformation(const SystemReportSources &s)
{
    QString model, frequency, memory;
    if (const auto value = s.sysctl("hw.model"))
        model = QString::fromUtf8(value->constData(), qsizetype(qstrnlen(value->constData(), value->size())));
    if (const auto value = s.sysctl("hw.cpufrequency"))
        frequency = formatNumber(double(unsigned64(*value)) / 1e9, QStringLiteral("0.0")) +
                    QStringLiteral(" Ghz");
    if (const auto value = s.sysctl("hw.memsize"))
        memory = formatMemoryBytes(unsigned64(*value));
    return model + QStringLiteral(" @ ") + frequency + kSeparator + memory + kSeparator +
           s.graphicsDevice();
}

QString reportApplicationInfo()
{
    return reportApplicationInfo(sourcesInUse());
}

QString reportOSInformation()
{
    return reportOSInformation(sourcesInUse());
}

QString reportHardwareInformation()
{
    return reportHardwareInformation(sourcesInUse());
}

void setSystemReportSources(std::optional<SystemReportSources> sources)
{
    // Passing std::nullopt makes sourcesInUse fall back to the live set.
    replacedSources() = std::move(sources);
}

} // namespace TAV2020
