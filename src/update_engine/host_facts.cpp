/*
 * Gathers the build time, the distribution's version from the os-release files, the CPU
 * architecture and the bundle identifier into one shared UpdateHostFacts. The file readers feed
 * distributionVersion, which updateHostFacts calls once, the first time it is asked.
 */
#include "update_engine/host_facts.h"

#include "macos_bridge/macos_system_gui.h"
#include "utilities/app_info.h"

#include <QFile>

#ifndef TM_BUILD_EPOCH
// When no build time is given, programBuildSeconds returns 0.
#define TM_BUILD_EPOCH 0
#endif

namespace {

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives empty bytes, and at most 64 KiB is read.
    return file.open(QIODevice::ReadOnly) ? file.read(64 * 1024) : QByteArray();
}

QString osReleaseValue(const QByteArray &text, const QByteArray &key)
{
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (!line.startsWith(key + '='))
            continue;
        QByteArray value = line.mid(key.size() + 1).trimmed();
        // One pair of matching quotes is stripped, so VERSION_ID="12" gives 12. A value with only
        // an opening quote keeps it.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
            && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return QString::fromUtf8(value);
    }
    return QString();
}

} // namespace

double programBuildSeconds()
{
    return double(TM_BUILD_EPOCH);
}

OSVersion distributionVersion(const QByteArray &osRelease, const QByteArray &debianVersion)
{
    const QString id = osReleaseValue(osRelease, "VERSION_ID");
    if (id.isEmpty())
        return {};
    OSVersion version = versionFromString(id);
    const QString debian = QString::fromLatin1(debianVersion).trimmed();
    // Only a debian_version that starts with a digit is used, and only when its major number
    // agrees: "11" with "12.1" stays 11.
    if (!debian.isEmpty() && debian.front().isDigit()) {
        const OSVersion refined = versionFromString(debian);
        if (refined.major == version.major)
            version = refined;
    }
    return version;
}

OSVersion distributionVersion()
{
    QByteArray osRelease = readSmallFile(QStringLiteral("/etc/os-release"));
    if (osRelease.isEmpty())
        osRelease = readSmallFile(QStringLiteral("/usr/lib/os-release"));
    return distributionVersion(osRelease, readSmallFile(QStringLiteral("/etc/debian_version")));
}

UpdateHostFacts &updateHostFacts()
{
    // The facts are filled once, on the first call. The returned reference lets callers change the
    // shared copy.
    static UpdateHostFacts facts = [] {
        UpdateHostFacts f;
        f.buildDateTotalSeconds = programBuildSeconds();
        f.systemOperatingVersion = distributionVersion();
        f.systemCPUArchitecture =
            macOSSystem::architectureShortName(macOSSystem::systemCPUArchitecture());
        f.appBundleIdentifier = TAV2020::infoBundleIdentifier();
        return f;
    }();
    return facts;
}
