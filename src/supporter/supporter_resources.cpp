#include "supporter/supporter_resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initSupporterResources()
{
    Q_INIT_RESOURCE(supporter);
}

namespace supporter {

void initResources()
{
    static const bool done = (initSupporterResources(), true);
    (void)done;
}

} // namespace supporter
