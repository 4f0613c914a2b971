// The update engine's stored settings: one dictionary under the user-default
// key "QVUpdateEngineV9". Reads answer the default for a missing value or one
// of another type; every write is a read-modify-write of the whole
// dictionary, so other keys keep their values.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace UpdatePreferences {

// The check-frequency values stored under "frequency".
enum checkForUpdateFrequency : std::int64_t {
    weekly = 0,
    monthly = 1,
    daily = 2,
    everyLaunch = 3,
    never = 4,
};

// Stored under "frequency"; 0 (weekly) by default. Any integer comes back as stored.
std::int64_t frequency();
void setFrequency(std::int64_t value);

// Stored under "showPreleases" (spelled so); false by default.
bool showPrereleases();
void setShowPrereleases(bool value);

// Local SQL date-time text under "lastUpdateCheck", read as local time;
// nothing when absent or not such a text.
std::optional<QDateTime> lastUpdateCheck();
void setLastUpdateCheck(const QDateTime &when);

// Under "ignoreUpdateID"; a blank value removes the key. The setter logs
// "QVUpdateEngineV9.ignoreUpdateID.Set <value>" in the update log.
QString ignoreUpdateID();
void setIgnoreUpdateID(const QString &value);

// The pending-update notice under "updateAvailable" (GMT SQL date-time of a
// found build); empty when none. Written through UpdateShared::setUpdateAvailable.
QString updateAvailableNotice();
void setUpdateAvailableNotice(const QString &value);

// The last downloaded archive under "lastDownloadedFile" as a file URL
// text; empty when none. nullopt removes the key.
QString lastDownloadedFileURL();
void setLastDownloadedFile(const std::optional<QString> &path);
// The path that URL names, every byte kept (for an address that is not a
// file URL, its path); empty when none is stored.
QString lastDownloadedFile();

// "YYYY-MM-DD HH:MM:SS" of the moment in local time, and back (nothing for
// another text).
QString SQLDateTimeLocal(const QDateTime &when);
std::optional<QDateTime> fromSQLDateTimeLocal(const QString &text);

} // namespace UpdatePreferences
