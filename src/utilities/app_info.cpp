/*
 * Thin wrappers that answer the main bundle's identifier and the system's version text from the
 * native bundle and process-information objects.
 */
#include "utilities/app_info.h"

#include "native/bundle.h"
#include "native/process_info.h"

namespace TAV2020 {

QString infoBundleIdentifier()
{
    return native::NSBundle::mainBundle()->bundleIdentifier();
}

QString infoOSVersion()
{
    return native::NSProcessInfo::processInfo()->operatingSystemVersionString();
}

} // namespace TAV2020
