/*
 * Reads keys of the main bundle's information dictionary and converts them to Qt values through
 * VornValue.
 */
#include "services/bundle_info.h"

#include "native/bundle.h"
#include "utilities/vorn_value.h"

namespace BundleInfo {

QVariant value(const QString &key)
{
    return TAV2020::VornValue(native::NSBundle::mainBundle()->objectForInfoDictionaryKey(key));
}

QString text(const QString &key)
{
    return value(key).toString();
}

} // namespace BundleInfo
