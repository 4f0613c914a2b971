/*
 * Typed accessors over Preferences::UpdateEngine that supply defaults on read and turn blank text
 * or nullopt into a removed key on write. Dates are stored as local "yyyy-MM-dd HH:mm:ss" text and
 * the last archive as a file URL, and both are converted only here.
 */
#include "update_engine/update_preferences.h"

#include "native/native_path.h"
#include "services/preferences.h"
#include "update_engine/update_log.h"

#include <QUrl>

namespace UpdatePreferences {

namespace {

// Whole seconds only: milliseconds are dropped on write, so a round trip truncates the moment to
// the second.
const QString kSQLFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// A blank value removes the entry.
std::optional<QString> unlessBlank(const QString &value)
{
    // Trimming only decides blankness; a non-blank value is stored with its surrounding
    // whitespace.
    return value.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(value);
}

} // namespace

std::int64_t frequency()
{
    // A missing value reads as weekly, which is 0.
    return Preferences::UpdateEngine::frequency().value_or(std::int64_t(weekly));
}

void setFrequency(std::int64_t value)
{
    Preferences::UpdateEngine::setFrequency(value);
}

bool showPrereleases()
{
    return Preferences::UpdateEngine::showPrereleases().value_or(false);
}

void setShowPrereleases(bool value)
{
    Preferences::UpdateEngine::setShowPrereleases(value);
}

std::optional<QDateTime> lastUpdateCheck()
{
    return fromSQLDateTimeLocal(Preferences::UpdateEngine::lastUpdateCheck());
}

void setLastUpdateCheck(const QDateTime &when)
{
    Preferences::UpdateEngine::setLastUpdateCheck(SQLDateTimeLocal(when));
}

QString ignoreUpdateID()
{
    return Preferences::UpdateEngine::ignoreUpdateID();
}

void setIgnoreUpdateID(const QString &value)
{
    // The log line is written before storing, also for a blank value that removes the key.
    UpdateLog::addToLog(QStringLiteral("QVUpdateEngineV9.ignoreUpdateID.Set ") + value);
    Preferences::UpdateEngine::setIgnoreUpdateID(unlessBlank(value));
}

QString updateAvailableNotice()
{
    return Preferences::UpdateEngine::updateAvailable();
}

void setUpdateAvailableNotice(const QString &value)
{
    Preferences::UpdateEngine::setUpdateAvailable(unlessBlank(value));
}

QString lastDownloadedFileURL()
{
    return Preferences::UpdateEngine::lastDownloadedFile();
}

QString lastDownloadedFile()
{
    const QString stored = lastDownloadedFileURL();
    if (stored.isEmpty())
        return QString();
    const QUrl url(stored);
    const QString path = native::pathFromFileURL(url);
    // When pathFromFileURL yields nothing, as for a non-file address, the URL's own path is used.
    return path.isEmpty() ? url.path() : path;
}

void setLastDownloadedFile(const std::optional<QString> &path)
{
    Preferences::UpdateEngine::setLastDownloadedFile(
        path ? std::optional<QString>(native::fileURL(*path).toString(QUrl::FullyEncoded)) : std::nullopt);
}

QString SQLDateTimeLocal(const QDateTime &when)
{
    // The moment is converted to local time first, so a UTC time is written as the matching local
    // clock time.
    return when.toLocalTime().toString(kSQLFormat);
}

std::optional<QDateTime> fromSQLDateTimeLocal(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QDateTime when = QDateTime::fromString(text, kSQLFormat);
    if (!when.isValid())
        return std::nullopt;
    // The text carries no zone, so the result is marked local, matching how it was written.
    when.setTimeSpec(Qt::LocalTime);
    return when;
}

} // namespace UpdatePreferences
