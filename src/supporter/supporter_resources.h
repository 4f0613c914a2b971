// The supporter windows' resources: the picture of the buy button and the
// built-in sign-up page.
#pragma once

namespace supporter {

// Makes the resources reachable; safe to call any number of times.
void initResources();

} // namespace supporter
