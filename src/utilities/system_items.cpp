/*
 * Checks a path given as text against the system item rules, after turning it into bytes.
 */
#include "utilities/system_items.h"

#include "native/native_path.h"

namespace TAV2020 {

bool isSystemItem(const QString &path)
{
    return pcore::isSystemItem(native::bytePath(path));
}

} // namespace TAV2020
