// Who and where the program is: its name, version, build, publisher
// addresses, the architecture it was built for and facts about the machine.
#pragma once

#include <QString>

#include <cstdint>

namespace TAV2020 {

// Version data of the application object.
struct AppVersion {
    int major = 2;
    int minor = 0;
    int patch = 0;
    int nonRelease = 16;
    int stageCode = 3;
    QString shortVersion;
};

// The application's display name with its first ".debug" removed.
QString infoLocalizedAppName();
QString removeDebugMarker(const QString &name);

// "2.0 (16)" for this build.
QString infoVersionString(const AppVersion &version = {});
// The build number, or the major version when there is none.
float infoBuildVersion(const AppVersion &version = {});
// "2.0.16": the version of the package this build makes (the version, then
// the build number).
QString infoPackageVersion(const AppVersion &version = {});

QString infoComputerName();
// This build is not signed.
QString infoSigningIdentity();
// The name of the user's language written in the language of the given
// locale (empty: the user's own), without a region.
QString infoUserLanguage(const QString &localeIdentifier);
QString infoUserLanguage(const QString &localeIdentifier, const QString &userLocale);

// Values of the main bundle's information list; empty when missing.
QString infoPublisherSupportEmail();
QString infoPublisherURL();
QString infoProductURL();

// Processor type of this build, in the Mach numbering that the system
// module turns into names.
std::int64_t buildProcessorType();

// The build's architecture: "x86-64" (display) or "x86_64", with "*t"
// appended when the process runs translated.
QString infoArchitecture(bool display);

// Metal does not exist here; the answer is cached like a failed load.
bool metal_IsAvailable();

} // namespace TAV2020
