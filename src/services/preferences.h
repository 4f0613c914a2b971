// Preferences: the program's stored settings, by name, in Qt types.
//
// Underneath is the application's file of the user defaults
// ($XDG_CONFIG_HOME/tallowmere/tallowmere.conf), with the same keys and value
// types as ever; the property-list file of an older build
// ($XDG_CONFIG_HOME/<bundle id>.plist) is read once and moved there.
// A value stored with another type than its accessor expects reads as that
// accessor's default. Writes reach the file at the end of the event-loop pass
// (or at once without a loop, or on synchronize()).
#pragma once

#include "platform_core/byte_path.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <optional>

class QObject;

namespace Preferences {

// Any key, as a Qt value: a dictionary is a QVariantMap, an array a
// QVariantList, a text a QString, a Boolean a bool, an integer a qint64, a
// real a double, a date a QDateTime, data a QByteArray; nothing stored is an
// invalid QVariant. setValue stores the same kinds (int, uint and quint64 as
// integers); an invalid QVariant removes the key, and a value of any other
// type is refused with a log line, leaving the key as it was.
QVariant value(const QString &key);
void setValue(const QString &key, const QVariant &value);
void remove(const QString &key);
// Writes pending changes now; false when the write failed or is barred.
bool synchronize();

// The store's domain (the bundle identifier), its file, and the keys it holds.
QString domain();
QString filePath();
QStringList keys();
// Removes every value of the domain and its file (another domain: its file
// only); false when that failed or the name is refused.
bool removeDomain(const QString &domain);

// Trouble with the preferences file, in words for the user: what went wrong,
// what was kept, and where a damaged file went (tallowmere.conf.corrupt).
struct FileTrouble {
    QString line;   // one short line for the window
    QString detail; // the whole of it, the file's path included, for the log
};
// Hears each trouble of this run, the first of each kind (a file that could
// not be read or was set aside at start-up, a write that failed); those that
// happened before are told at once. One listener at a time, heard while its
// context lives.
void onFileTrouble(QObject *context, std::function<void(const FileTrouble &)> heard);

// The main window's options under "resetWhat", one Boolean per option key.
// nullopt when no dictionary is stored; an option whose value is missing or
// neither a number nor a text with a Boolean meaning is absent from the hash.
std::optional<QHash<QString, bool>> resetWhat();
// Stores the given options in the dictionary; other entries are kept.
void setResetWhat(const QHash<QString, bool> &options);

// The item of the main window, kept under "lastItem" as a file URL text (every
// byte of the path percent-encoded); nothing when none is kept or the text
// names no local file.
std::optional<pcore::BytePath> lastItem();
void setLastItem(const pcore::BytePath &item);
void removeLastItem();

// "drawPinStrips": whether windows draw their pin stripes; false when unset.
bool drawPinStrips();
void setDrawPinStrips(bool on);

// "animationDisabledForThisApplication": the user turned the program's
// animations off; false when unset.
bool animationDisabled();

// "recentDocuments": the Open Recent entries as stored (paths, or file URL
// texts for names that are not UTF-8), most recent first; entries that are
// no text are left out. Storing an empty list stores an empty array.
QStringList recentDocuments();
void setRecentDocuments(const QStringList &entries);
void removeRecentDocuments();

// "supportedZembrolix": the user bought the developer a coffee.
bool supportedDeveloper();
void setSupportedDeveloper(bool value);

// "maillingList.launchCount" and "maillingList.hasInteracted" (spelled so):
// launches counted for the mailing-list window, and whether the user answered it.
qint64 mailingListLaunchCount();
void setMailingListLaunchCount(qint64 count);
bool mailingListInteracted();
void setMailingListInteracted(bool value);

// The update engine's entries, in the dictionary under "QVUpdateEngineV9".
// A write changes only its own entry and keeps the others; an entry of
// another type reads as missing.
namespace UpdateEngine {
// "frequency": a number, as an integer (a text does not count).
std::optional<std::int64_t> frequency();
void setFrequency(std::int64_t value);
// "showPreleases" (spelled so): a number's Boolean meaning.
std::optional<bool> showPrereleases();
void setShowPrereleases(bool value);
// Texts: "lastUpdateCheck", "ignoreUpdateID", "updateAvailable",
// "lastDownloadedFile". An empty QString reads for a missing entry; nullopt
// removes one.
QString lastUpdateCheck();
void setLastUpdateCheck(const std::optional<QString> &text);
QString ignoreUpdateID();
void setIgnoreUpdateID(const std::optional<QString> &text);
QString updateAvailable();
void setUpdateAvailable(const std::optional<QString> &text);
QString lastDownloadedFile();
void setLastDownloadedFile(const std::optional<QString> &fileUrlText);
} // namespace UpdateEngine

} // namespace Preferences
