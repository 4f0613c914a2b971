// Facts about the running program and system that the update engine matches
// descriptions against: the distribution's version (for "m" and "x"), the
// build time of the program (for "b" and the pending notice), the machine's
// architecture and the bundle identifier.
#pragma once

#include "update_engine/update_matching.h"

#include <QString>

struct UpdateHostFacts {
    double buildDateTotalSeconds = 0; // seconds since 1970 at GMT
    OSVersion systemOperatingVersion;
    QString systemCPUArchitecture;
    QString appBundleIdentifier;
};

// The facts of this program on this machine. Tests may change them; every
// update window copies them when it is made.
UpdateHostFacts &updateHostFacts();

// The build time compiled into the program (SOURCE_DATE_EPOCH when set at
// configuration), in seconds since 1970.
double programBuildSeconds();

// The distribution's version: VERSION_ID of the os-release text, refined by
// the debian_version text when that starts with the same major number
// ("12" and "12.8" give 12.8.0); 0.0.0 when unknown.
OSVersion distributionVersion(const QByteArray &osRelease, const QByteArray &debianVersion);
OSVersion distributionVersion();
