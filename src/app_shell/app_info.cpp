/*
 * Answers questions about the running program and its machine: its display name, version texts,
 * build number, computer name, user language, publisher addresses from the bundle information and
 * build architecture. The functions work independently, except that infoVersionString uses
 * infoBuildVersion and infoArchitecture uses buildProcessorType. Apart from the flag in
 * metal_IsAvailable, none of the functions here keeps state.
 */
#include "app_shell/app_info.h"

#include "macos_bridge/macos_system_gui.h"
#include "services/bundle_info.h"
#include "native/values.h"
#include "utilities/vorn_value.h"

#include <QFile>
#include <QGuiApplication>
#include <QLocale>

#include <unistd.h>

namespace TAV2020 {

QString removeDebugMarker(const QString &name)
{
    QString result = name;
    // Only the first ".debug" goes, and 6 is its length, so "App.debug" gives "App" and
    // "A.debug.debug" gives "A.debug"; a name without it comes back unchanged.
    const int at = result.indexOf(QLatin1String(".debug"));
    if (at >= 0)
        result.remove(at, 6);
    return result;
}

QString infoLocalizedAppName()
{
    return removeDebugMarker(QGuiApplication::applicationDisplayName());
}

QString infoVersionString(const AppVersion &v)
{
    // With a short version, the build part comes from infoBuildVersion: "2.1" with nonRelease 16
    // gives "2.1 (16)", and with nonRelease 0 it gives "2.1 (2)". Without a short version,
    // nonRelease is always shown, so the defaults give "2.0 (16)".
    if (!v.shortVersion.isEmpty())
        return v.shortVersion + QStringLiteral(" (") + QString::number(infoBuildVersion(v)) +
               QLatin1Char(')');
    QString text = QString::number(v.major) + QLatin1Char('.') + QString::number(v.minor);
    // Patch appears only when above zero: patch 3 gives "2.0.3 (16)".
    if (v.patch > 0)
        text += QLatin1Char('.') + QString::number(v.patch);
    return text + QStringLiteral(" (") + QString::number(v.nonRelease) + QLatin1Char(')');
}

QString infoPackageVersion(const AppVersion &v)
{
    QString text = v.shortVersion;
    if (text.isEmpty()) {
        text = QString::number(v.major) + QLatin1Char('.') + QString::number(v.minor);
        if (v.patch > 0)
            text += QLatin1Char('.') + QString::number(v.patch);
    }
    return text + QLatin1Char('.') + QString::number(v.nonRelease);
}

float infoBuildVersion(const AppVersion &v)
{
    // A nonRelease of zero or below falls back to the major version.
    return float(v.nonRelease > 0 ? v.nonRelease : v.major);
}

QString infoComputerName()
{
    // The name set in the desktop's settings, else the host name.
    QFile info(QStringLiteral("/etc/machine-info"));
    // An unreadable file, or one without a non-empty PRETTY_HOSTNAME, leads on to the host name.
    if (info.open(QIODevice::ReadOnly)) {
        const QStringList lines = QString::fromUtf8(info.readAll()).split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            if (line.startsWith(QLatin1String("PRETTY_HOSTNAME="))) {
                // 16 is the length of "PRETTY_HOSTNAME=". A value wrapped in double quotes loses
                // both quotes; an empty value, quoted or not, lets the search go on to later
                // lines.
                QString value = line.mid(16).trimmed();
                if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) &&
                    value.endsWith(QLatin1Char('"')))
                    value = value.mid(1, value.size() - 2);
                if (!value.isEmpty())
                    return value;
            }
        }
    }
    // The buffer starts zeroed and one byte less is passed, so the name stays NUL-ended even when
    // cut; a failing call gives an empty string.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        return {};
    return QString::fromLocal8Bit(host);
}

QString infoSigningIdentity()
{
    return QStringLiteral("Not code signed");
}

QString infoUserLanguage(const QString &localeIdentifier, const QString &userLocale)
{
    // current is the language that gets named; display only decides whether the answer is English
    // or in that language itself.
    const QLocale current(userLocale);
    const QLocale display = localeIdentifier.isEmpty() ? current : QLocale(localeIdentifier);
    // Qt names a language in English or in itself only, and in itself as
    // the language writes it ("français").
    const QString name = display.language() == QLocale::English
                             ? QLocale::languageToString(current.language())
                             : current.nativeLanguageName();
    // Keeps only the text before the first " (", so a name with a parenthesized qualifier loses
    // it.
    const int cut = name.indexOf(QLatin1String(" ("));
    return cut >= 0 ? name.left(cut) : name;
}

QString infoUserLanguage(const QString &localeIdentifier)
{
    // The system locale's name serves as the user's locale.
    return infoUserLanguage(localeIdentifier, QLocale::system().name());
}

namespace {

QString infoText(const char *key)
{
    // Looks the key up in the bundle information by its Latin-1 name.
    return BundleInfo::text(QString::fromLatin1(key));
}

} // namespace

QString infoPublisherSupportEmail()
{
    return infoText("ZBARPublisherSupportEmail");
}

QString infoPublisherURL()
{
    return infoText("ZBARPublisherURL");
}

QString infoProductURL()
{
    return infoText("ZBARProductURL");
}

std::int64_t buildProcessorType()
{
    // This bit is ORed into the type of 64-bit builds; the i386 build returns its type without it.
    constexpr std::int64_t k64Bit = 0x1000000;
#if defined(__aarch64__)
    return 12 | k64Bit;
#elif defined(__x86_64__)
    return 7 | k64Bit;
#elif defined(__i386__)
    return 7;
#else
    return 0 | k64Bit;
#endif
}

QString infoArchitecture(bool display)
{
    const auto type = std::uint64_t(buildProcessorType());
    QString text = display ? macOSSystem::architectureDisplayName(type)
                           : macOSSystem::architectureShortName(type);
    // Only the value 1 appends "*t"; any other answer leaves the name as it is.
    if (macOSSystem::processIsTranslated() == 1)
        text += QStringLiteral("*t");
    return text;
}

bool metal_IsAvailable()
{
    // 0 means untried, -1 failed and 1 loaded. The first call sets -1, and nothing here sets 1, so
    // the answer is false.
    static int metalBundleLoaded = 0;
    if (metalBundleLoaded == 0)
        metalBundleLoaded = -1;
    return metalBundleLoaded == 1;
}

} // namespace TAV2020
