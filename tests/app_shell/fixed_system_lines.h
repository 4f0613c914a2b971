// Fixed system lines for the system report, so that report and mail texts
// can be compared whole; the live sources come back afterwards.
#pragma once

#include "app_shell/system_report.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace tmtest {

struct FixedSystemLines {
    FixedSystemLines()
    {
        TAV2020::SystemReportSources s = TAV2020::SystemReportSources::live();
        s.launchDate = [] { return std::optional<QDateTime>(); };
        s.osVersion = [] { return QStringLiteral("Debian GNU/Linux 12"); };
        s.uptimeOutput = [] { return QByteArray(" 10:00:00 up 5 min,  1 user"); };
        s.architecture = [] { return QStringLiteral("x86_64"); };
        s.language = [] { return QStringLiteral("English"); };
        s.sysctl = [](const char *) { return std::optional<QByteArray>(); };
        s.graphicsDevice = [] { return QString(); };
        TAV2020::setSystemReportSources(s);
    }
    ~FixedSystemLines() { TAV2020::setSystemReportSources(std::nullopt); }
    FixedSystemLines(const FixedSystemLines &) = delete;
    FixedSystemLines &operator=(const FixedSystemLines &) = delete;
};

} // namespace tmtest
