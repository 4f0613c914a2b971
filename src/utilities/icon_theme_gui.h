// The icon theme the program's pictures come from.
#pragma once

#include <QString>

namespace TAV2020 {

// Without a desktop session Qt names only the bare fallback theme, which has
// almost no pictures, so item icons would be small pictures blown up. Then
// the first installed full theme (Adwaita, breeze, ...) is used instead. The
// theme name in use afterwards; a theme the desktop chose is kept.
QString useInstalledIconTheme();

} // namespace TAV2020
