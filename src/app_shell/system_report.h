// The three lines that describe the running program, the operating system
// and the machine, written at the end of every problem report and of every
// mail to the publisher, always in that order.
//
// Application line: "<version>, <time since launch>, <memory in use>
// (<live objects> obj), <signing identity>, <translocation>"; empty when the
// launch date of the process is unknown.
// Operating-system line: "<system version>, <system uptime>, <architecture>,
// <user's language in English>".
// Hardware line: "<model> @ <x.x> Ghz, <installed memory>, <graphics device>".
// A value that cannot be found is left empty and its separators stay.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace TAV2020 {

// Where the lines take their facts from; live() reads the running system.
struct SystemReportSources {
    std::function<QDateTime()> now;
    std::function<std::optional<QDateTime>()> launchDate;
    std::function<std::uint64_t()> memoryInUse;   // bytes held by the program
    std::function<std::uint64_t()> liveObjects;   // native objects alive
    std::function<QString()> signingIdentity;
    std::function<QString()> executablePath;
    std::function<QString()> osVersion;
    std::function<QByteArray()> uptimeOutput;     // what "uptime" prints
    std::function<QString()> architecture;        // short name
    std::function<QString()> language;            // the user's language, in English
    // The raw value of a sysctl name; nothing when it cannot be read.
    std::function<std::optional<QByteArray>(const char *name)> sysctl;
    std::function<QString()> graphicsDevice;      // empty: none known

    // The graphics device is the first card of the kernel's DRM folder.
    static SystemReportSources live(const QString &drmFolder = QStringLiteral("/sys/class/drm"));
};

QString reportApplicationInfo(const SystemReportSources &sources);
QString reportOSInformation(const SystemReportSources &sources);
QString reportHardwareInformation(const SystemReportSources &sources);

// The same from the sources in use (live() unless tests replaced them).
QString reportApplicationInfo();
QString reportOSInformation();
QString reportHardwareInformation();
// Replaces the sources in use (tests); std::nullopt goes back to live().
void setSystemReportSources(std::optional<SystemReportSources> sources);

// The system's uptime as cut from the output of "uptime": the first field,
// split at ", ", of the text two bytes after the first "up" within the
// output's first two comma-separated fields ("3 days", "2:04", "6 min").
QString uptimePiece(const QByteArray &uptimeOutput);

} // namespace TAV2020
