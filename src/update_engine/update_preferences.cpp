#include "update_engine/update_preferences.h"

#include "native/containers.h"
#include "native/native_path.h"
#include "native/user_defaults.h"
#include "native/values.h"
#include "update_engine/update_log.h"

#include <QUrl>

namespace UpdatePreferences {

namespace {

const QString kPreferencesKey = QStringLiteral("QVUpdateEngineV9");
const QString kFrequency = QStringLiteral("frequency");
const QString kShowPrereleases = QStringLiteral("showPreleases");
const QString kLastUpdateCheck = QStringLiteral("lastUpdateCheck");
const QString kIgnoreUpdateID = QStringLiteral("ignoreUpdateID");
const QString kUpdateAvailable = QStringLiteral("updateAvailable");
const QString kLastDownloadedFile = QStringLiteral("lastDownloadedFile");
const QString kSQLFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

native::NSUserDefaults *defaults()
{
    return native::NSUserDefaults::standardUserDefaults();
}

const native::NSObject *storedValue(const QString &key)
{
    const native::NSDictionary *stored = defaults()->dictionaryForKey(kPreferencesKey);
    return stored ? stored->valueForKey(key) : nullptr;
}

QString storedText(const QString &key)
{
    const auto *text = dynamic_cast<const native::NSString *>(storedValue(key));
    return text ? text->string() : QString();
}

// Sets (or with nullptr removes) one key on a copy of the dictionary and
// stores the copy.
void writeValue(const QString &key, native::NSObject *value)
{
    native::Ref<native::NSMutableDictionary> copy;
    if (const native::NSDictionary *stored = defaults()->dictionaryForKey(kPreferencesKey))
        copy = native::Ref<native::NSMutableDictionary>::adopt(
            static_cast<native::NSMutableDictionary *>(stored->mutableCopy()));
    else
        copy = native::NSMutableDictionary::dictionaryWithCapacity(1);
    if (value)
        copy->setObject(value, key);
    else
        copy->removeObjectForKey(key);
    defaults()->setObject(copy.get(), kPreferencesKey);
}

void writeText(const QString &key, const QString &text)
{
    writeValue(key, native::NSString::stringWithString(text).get());
}

} // namespace

std::int64_t frequency()
{
    const auto *number = dynamic_cast<const native::NSNumber *>(storedValue(kFrequency));
    return number ? number->longLongValue() : std::int64_t(weekly);
}

void setFrequency(std::int64_t value)
{
    writeValue(kFrequency, native::NSNumber::numberWithLongLong(value).get());
}

bool showPrereleases()
{
    const auto *number = dynamic_cast<const native::NSNumber *>(storedValue(kShowPrereleases));
    return number && number->boolValue();
}

void setShowPrereleases(bool value)
{
    writeValue(kShowPrereleases, native::NSNumber::numberWithBool(value).get());
}

std::optional<QDateTime> lastUpdateCheck()
{
    return fromSQLDateTimeLocal(storedText(kLastUpdateCheck));
}

void setLastUpdateCheck(const QDateTime &when)
{
    writeText(kLastUpdateCheck, SQLDateTimeLocal(when));
}

QString ignoreUpdateID()
{
    return storedText(kIgnoreUpdateID);
}

void setIgnoreUpdateID(const QString &value)
{
    UpdateLog::addToLog(QStringLiteral("QVUpdateEngineV9.ignoreUpdateID.Set ") + value);
    if (value.trimmed().isEmpty())
        writeValue(kIgnoreUpdateID, nullptr);
    else
        writeText(kIgnoreUpdateID, value);
}

QString updateAvailableNotice()
{
    return storedText(kUpdateAvailable);
}

void setUpdateAvailableNotice(const QString &value)
{
    if (value.trimmed().isEmpty())
        writeValue(kUpdateAvailable, nullptr);
    else
        writeText(kUpdateAvailable, value);
}

QString lastDownloadedFileURL()
{
    return storedText(kLastDownloadedFile);
}

QString lastDownloadedFile()
{
    const QString stored = lastDownloadedFileURL();
    if (stored.isEmpty())
        return QString();
    const QUrl url(stored);
    const QString path = native::pathFromFileURL(url);
    return path.isEmpty() ? url.path() : path;
}

void setLastDownloadedFile(const std::optional<QString> &path)
{
    if (path)
        writeText(kLastDownloadedFile, native::fileURL(*path).toString(QUrl::FullyEncoded));
    else
        writeValue(kLastDownloadedFile, nullptr);
}

QString SQLDateTimeLocal(const QDateTime &when)
{
    return when.toLocalTime().toString(kSQLFormat);
}

std::optional<QDateTime> fromSQLDateTimeLocal(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QDateTime when = QDateTime::fromString(text, kSQLFormat);
    if (!when.isValid())
        return std::nullopt;
    when.setTimeSpec(Qt::LocalTime);
    return when;
}

} // namespace UpdatePreferences
