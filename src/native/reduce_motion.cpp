/*
 * Answers the reduce-motion question from two INI files in the user's config folder, read on each
 * call. KDE's factor wins when it parses as exactly 0; otherwise GTK's animation switch must read
 * "false" (any case) or "0".
 */
#include "native/reduce_motion.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace native {

bool accessibilityDisplayShouldReduceMotion()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        return false;

    const QSettings kde(config + QStringLiteral("/kdeglobals"), QSettings::IniFormat);
    bool ok = false;
    const double factor = kde.value(QStringLiteral("KDE/AnimationDurationFactor")).toDouble(&ok);
    // A missing key or a value that is no number leaves ok false, so only a real 0 counts.
    if (ok && factor == 0.0)
        return true;

    const QSettings gtk(config + QStringLiteral("/gtk-3.0/settings.ini"), QSettings::IniFormat);
    const QString enabled = gtk.value(QStringLiteral("Settings/gtk-enable-animations")).toString().trimmed();
    return enabled.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || enabled == QLatin1String("0");
}

} // namespace native
