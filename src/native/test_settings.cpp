/*
 * Outside a test build, the name is ignored and the answer is empty whatever the environment
 * holds.
 */
#include "native/test_settings.h"

#include <QtGlobal>

namespace native {

QByteArray testSetting(const char *name)
{
#if defined(TALLOWMERE_TEST_SETTINGS) && TALLOWMERE_TEST_SETTINGS
    return qgetenv(name);
#else
    Q_UNUSED(name);
    return {};
#endif
}

} // namespace native
