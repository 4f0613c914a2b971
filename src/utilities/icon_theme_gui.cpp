/*
 * Picks a full icon theme when Qt names none or only the bare "hicolor" one, and tells Qt where it
 * lies.
 */
#include "utilities/icon_theme_gui.h"

#include <QFileInfo>
#include <QIcon>
#include <QStringList>

namespace TAV2020 {

QString useInstalledIconTheme()
{
    const QString current = QIcon::themeName();
    // A theme the desktop set is kept as it is, and no folders are searched.
    if (!current.isEmpty() && current != QLatin1String("hicolor"))
        return current;
    // Listed in order of preference; the outer loop runs over themes, so an earlier theme wins
    // whichever search path holds it.
    static const QStringList fullThemes = {QStringLiteral("Adwaita"), QStringLiteral("breeze"),
                                           QStringLiteral("gnome"), QStringLiteral("oxygen"),
                                           QStringLiteral("Tango")};
    QStringList paths = QIcon::themeSearchPaths();
    // /usr/share/icons is searched too, but Qt is given the longer list only when a theme is
    // found.
    if (!paths.contains(QStringLiteral("/usr/share/icons")))
        paths << QStringLiteral("/usr/share/icons");
    for (const QString &theme : fullThemes) {
        for (const QString &path : std::as_const(paths)) {
            if (QFileInfo::exists(path + QLatin1Char('/') + theme + QStringLiteral("/index.theme"))) {
                QIcon::setThemeSearchPaths(paths);
                QIcon::setThemeName(theme);
                return theme;
            }
        }
    }
    // When no listed theme is installed, the name Qt had (empty or "hicolor") comes back and
    // nothing is changed.
    return current;
}

} // namespace TAV2020
