/*
 * Maps named settings onto the platform's standard user-defaults store and converts property-list
 * objects to Qt values and back. Generic access goes through fromNative and toNative. The typed
 * accessors call the store's typed getters, so unset keys read as those getters' defaults.
 * Dictionary-valued settings (the reset options and the update engine's entries) are changed by
 * copying the stored dictionary, editing entries and writing the whole copy back, which keeps the
 * other entries. File troubles reported by the store are turned into a short line and a detailed
 * text and passed to a single listener that is tied to a context object.
 */
#include "services/preferences.h"

#include "native/containers.h"
#include "native/native_path.h"
#include "native/system_log.h"
#include "native/user_defaults.h"
#include "native/values.h"
#include "utilities/file_names.h"

#include <QObject>
#include <QPointer>

#include <limits>

namespace Preferences {

namespace {

// These are the key names as stored in the defaults file. Existing settings are read back only
// under these exact spellings.
const QString kResetWhat = QStringLiteral("resetWhat");
const QString kLastItem = QStringLiteral("lastItem");
const QString kDrawPinStrips = QStringLiteral("drawPinStrips");
const QString kAnimationDisabled = QStringLiteral("animationDisabledForThisApplication");
const QString kRecentDocuments = QStringLiteral("recentDocuments");
const QString kSupportedDeveloper = QStringLiteral("supportedZembrolix");
const QString kMailingListLaunchCount = QStringLiteral("maillingList.launchCount");
const QString kMailingListInteracted = QStringLiteral("maillingList.hasInteracted");
const QString kUpdateEngine = QStringLiteral("QVUpdateEngineV9");

// Every function here goes through this one shared standard store.
native::NSUserDefaults *store()
{
    return native::NSUserDefaults::standardUserDefaults();
}

// Picks the narrowest Qt type that holds the number without loss: bool, double, quint64 or qint64.
QVariant fromNumber(const native::NSNumber &number)
{
    // Booleans are tested first, because otherwise a Boolean number would read as the integer 1 or
    // 0.
    if (number.isBoolean() || number.objCType() == "B")
        return number.boolValue();
    if (number.storage() == native::NSNumber::Storage::Floating)
        return number.doubleValue();
    // Only an unsigned value above the qint64 maximum stays quint64. For example, an unsigned
    // 9223372036854775808 reads as quint64, while an unsigned 5 reads as qint64 5.
    if (number.storage() == native::NSNumber::Storage::Unsigned
        && number.unsignedLongLongValue() > quint64(std::numeric_limits<qint64>::max()))
        return number.unsignedLongLongValue();
    return qint64(number.longLongValue());
}

// Converts recursively, choosing the branch by dynamic type. A nullptr or an unknown type yields
// an invalid QVariant, and inside an array or dictionary such an element becomes an invalid entry
// instead of failing the whole container.
QVariant fromNative(const native::NSObject *object)
{
    if (const auto *number = dynamic_cast<const native::NSNumber *>(object))
        return fromNumber(*number);
    if (const auto *text = dynamic_cast<const native::NSString *>(object))
        return text->string();
    if (const auto *date = dynamic_cast<const native::NSDate *>(object))
        return date->toDateTime();
    if (const auto *data = dynamic_cast<const native::NSData *>(object))
        return data->bytes();
    if (const auto *array = dynamic_cast<const native::NSArray *>(object)) {
        QVariantList list;
        for (std::uint64_t i = 0; i < array->count(); ++i)
            list.append(fromNative(array->objectAtIndex(i)));
        return list;
    }
    if (const auto *dictionary = dynamic_cast<const native::NSDictionary *>(object)) {
        QVariantMap map;
        const native::Ref<native::NSArray> names = dictionary->allKeys();
        // Keys that are not strings are skipped, since a QVariantMap holds only text keys.
        for (std::uint64_t i = 0; names && i < names->count(); ++i) {
            const auto *name = dynamic_cast<const native::NSString *>(names->objectAtIndex(i));
            if (name)
                map.insert(name->string(), fromNative(dictionary->objectForKey(name)));
        }
        return map;
    }
    return {};
}

// The property-list object of a Qt value; an empty Ref for another type.
native::Ref<native::NSObject> toNative(const QVariant &value)
{
    // Int, UInt and LongLong all become a signed 64-bit number, which holds a UInt without loss.
    // If any element fails to convert, the whole list or map comes back empty, so setValue refuses
    // it rather than storing part of it. For example, the list {1, a QPoint} is refused whole.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return native::NSNumber::numberWithBool(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return native::NSNumber::numberWithLongLong(value.toLongLong());
    case QMetaType::ULongLong:
        return native::NSNumber::numberWithUnsignedLongLong(value.toULongLong());
    case QMetaType::Double:
        return native::NSNumber::numberWithDouble(value.toDouble());
    case QMetaType::QString:
        return native::NSString::stringWithString(value.toString());
    case QMetaType::QDateTime:
        return native::NSDate::dateWithDateTime(value.toDateTime());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return native::NSData::dataWithBytes(bytes.constData(), bytes.size());
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        auto array = native::NSMutableArray::arrayWithCapacity(std::uint64_t(list.size()));
        for (const QVariant &element : list) {
            const native::Ref<native::NSObject> object = toNative(element);
            if (!object)
                return {};
            array->addObject(object.get());
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        auto dictionary = native::NSMutableDictionary::dictionaryWithCapacity(std::uint64_t(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const native::Ref<native::NSObject> object = toNative(it.value());
            if (!object)
                return {};
            dictionary->setObject(object.get(), it.key());
        }
        return dictionary;
    }
    default:
        return {};
    }
}

// The dictionary under key, copied so that one entry can change.
native::Ref<native::NSMutableDictionary> editableDictionary(const QString &key)
{
    // The stored dictionary cannot be changed, so a mutable copy is made and adopted into the Ref.
    // With nothing stored, the edit starts from a fresh empty dictionary.
    if (const native::NSDictionary *stored = store()->dictionaryForKey(key))
        return native::Ref<native::NSMutableDictionary>::adopt(
            static_cast<native::NSMutableDictionary *>(stored->mutableCopy()));
    return native::NSMutableDictionary::dictionaryWithCapacity(1);
}

// Gives nullptr when the dictionary or the entry is missing. Callers type-check the result, so an
// entry of another type reads as missing.
const native::NSObject *updateEntry(const QString &entry)
{
    const native::NSDictionary *stored = store()->dictionaryForKey(kUpdateEngine);
    return stored ? stored->objectForKey(entry) : nullptr;
}

QString updateText(const QString &entry)
{
    const auto *text = dynamic_cast<const native::NSString *>(updateEntry(entry));
    return text ? text->string() : QString();
}

// Sets (or with nullptr removes) one entry of the update engine's dictionary.
void setUpdateEntry(const QString &entry, native::NSObject *value)
{
    // The whole edited copy is written back under the engine key, replacing the stored dictionary.
    native::Ref<native::NSMutableDictionary> copy = editableDictionary(kUpdateEngine);
    if (value)
        copy->setObject(value, entry);
    else
        copy->removeObjectForKey(entry);
    store()->setObject(copy.get(), kUpdateEngine);
}

void setUpdateText(const QString &entry, const std::optional<QString> &text)
{
    // A nullopt text passes nullptr, so the entry is removed rather than stored as an empty
    // string.
    setUpdateEntry(entry, text ? native::NSString::stringWithString(*text).get() : nullptr);
}

} // namespace

// An unset key reaches fromNative as a null object and reads as an invalid QVariant.
QVariant value(const QString &key)
{
    return fromNative(store()->objectForKey(key));
}

void setValue(const QString &key, const QVariant &value)
{
    // An invalid value means deletion, which mirrors what value() returns for an unset key, so
    // value() and setValue() round-trip.
    if (!value.isValid()) {
        remove(key);
        return;
    }
    const native::Ref<native::NSObject> object = toNative(value);
    // A refused value leaves the key as it was and is only logged, with its type name and the key.
    if (!object) {
        native::systemLog(QStringLiteral("Preferences.setValue refused a value of type %1 for %2")
                              .arg(QString::fromLatin1(value.typeName()), key));
        return;
    }
    store()->setObject(object.get(), key);
}

void remove(const QString &key)
{
    store()->removeObjectForKey(key);
}

bool synchronize()
{
    return store()->synchronize();
}

QString domain()
{
    return store()->domain();
}

QString filePath()
{
    return store()->filePath();
}

QStringList keys()
{
    QStringList names;
    // Keys that are not strings are skipped; a missing representation gives an empty list.
    const native::Ref<native::NSDictionary> stored = store()->dictionaryRepresentation();
    const native::Ref<native::NSArray> all = stored ? stored->allKeys() : native::Ref<native::NSArray>();
    for (std::uint64_t i = 0; all && i < all->count(); ++i)
        if (const auto *name = dynamic_cast<const native::NSString *>(all->objectAtIndex(i)))
            names.append(name->string());
    return names;
}

bool removeDomain(const QString &domain)
{
    return store()->removePersistentDomainForName(domain);
}

namespace {

// A path for people: the home folder as "~", on one line, quoted.
QString shownFile(const QString &path)
{
    // shortpath turns the home-folder prefix into "~" before displayPath puts the path on one
    // line.
    return QLatin1Char('"') + native::displayPath(TAV2020::shortpath(path)) + QLatin1Char('"');
}

QString shownName(const QString &path)
{
    // Only the last path section is shown, to keep the window's line short.
    return QLatin1Char('"') + native::displayPath(path.section(QLatin1Char('/'), -1)) + QLatin1Char('"');
}

// Builds the pair {line, detail}. The short line leaves out the path, while the detail adds the
// quoted path and the store's reason in parentheses.
FileTrouble inWords(const native::NSUserDefaults::FileTrouble &trouble)
{
    using Kind = native::NSUserDefaults::FileTrouble::Kind;
    const QString file = shownFile(trouble.path);
    const QString why = QStringLiteral(" (") + native::logText(trouble.reason) + QStringLiteral(")");
    switch (trouble.kind) {
    case Kind::setAside:
        return {QStringLiteral("The preferences file was damaged: it was moved to %1, and the preferences start "
                               "from their defaults.")
                    .arg(shownName(trouble.aside)),
                QStringLiteral("The preferences file %1 could not be read%2: it was moved to %3, and the "
                               "preferences start from their defaults.")
                    .arg(file, why, shownFile(trouble.aside))};
    // A file that was not set aside and a file that cannot be read get the same words.
    case Kind::notSetAside:
    case Kind::unreadable:
        return {QStringLiteral("The preferences file cannot be read: it is left as it is, and changes to the "
                               "preferences are not saved this time."),
                QStringLiteral("The preferences file %1 cannot be read%2: it is left as it is, the preferences "
                               "start from their defaults, and changes to them are not saved until Tallowmere "
                               "starts again.")
                    .arg(file, why)};
    case Kind::earlierUnreadable:
        return {QStringLiteral("The preferences of an earlier version cannot be read: they stay where they are."),
                QStringLiteral("The preferences of an earlier version, %1, cannot be read%2: they stay where "
                               "they are, and the preferences start from their defaults.")
                    .arg(file, why)};
    case Kind::notWritten:
        return {QStringLiteral("The preferences could not be saved: the file keeps what it held before."),
                QStringLiteral("The preferences could not be saved to %1%2: the file keeps what it held before, "
                               "and changes made now may be lost when Tallowmere quits.")
                    .arg(file, why)};
    }
    // A kind not handled by the switch gives empty texts.
    return {};
}

} // namespace

void onFileTrouble(QObject *context, std::function<void(const FileTrouble &)> heard)
{
    // A null context or an empty function clears the listener instead of installing one.
    if (!context || !heard) {
        store()->setTroubleListener(nullptr);
        return;
    }
    // The context is held through a QPointer, so once it is destroyed later troubles are dropped.
    // The listener itself stays installed until it is replaced or cleared.
    store()->setTroubleListener([context = QPointer<QObject>(context), heard = std::move(heard)](
                                    const native::NSUserDefaults::FileTrouble &trouble) {
        if (context)
            heard(inWords(trouble));
    });
}

std::optional<QHash<QString, bool>> resetWhat()
{
    // A missing dictionary reads as nullopt, which tells "never stored" apart from an empty hash.
    const native::NSDictionary *stored = store()->dictionaryForKey(kResetWhat);
    if (!stored)
        return std::nullopt;
    QHash<QString, bool> options;
    const native::Ref<native::NSArray> names = stored->allKeys();
    for (std::uint64_t i = 0; names && i < names->count(); ++i) {
        const auto *name = dynamic_cast<const native::NSString *>(names->objectAtIndex(i));
        if (!name)
            continue;
        // Numbers and texts are read for their Boolean meaning; a value of any other type leaves
        // that option out of the hash.
        const native::NSObject *value = stored->objectForKey(name);
        if (const auto *number = dynamic_cast<const native::NSNumber *>(value))
            options.insert(name->string(), number->boolValue());
        else if (const auto *text = dynamic_cast<const native::NSString *>(value))
            options.insert(name->string(), text->boolValue());
    }
    return options;
}

void setResetWhat(const QHash<QString, bool> &options)
{
    // Options not in the hash keep their stored values, and options in the hash overwrite theirs.
    native::Ref<native::NSMutableDictionary> copy = editableDictionary(kResetWhat);
    QStringList names = options.keys();
    names.sort(); // new entries in a steady order, whatever the hash's
    for (const QString &name : names)
        copy->setObject(native::NSNumber::numberWithBool(options.value(name)).get(), name);
    store()->setObject(copy.get(), kResetWhat);
}

std::optional<pcore::BytePath> lastItem()
{
    // The stored text is parsed as a URL; a text that does not name a local file gives nothing.
    const QUrl url(store()->stringForKey(kLastItem));
    if (!url.isLocalFile())
        return std::nullopt;
    // A URL that converts to no path bytes also gives nothing, rather than an empty path.
    pcore::BytePath item = native::bytePathFromFileURL(url);
    if (item.empty())
        return std::nullopt;
    return item;
}

void setLastItem(const pcore::BytePath &item)
{
    // FullyEncoded keeps every byte percent-encoded, so lastItem() recovers the exact bytes,
    // including names that are not UTF-8.
    store()->setString(native::fileURL(item).toString(QUrl::FullyEncoded), kLastItem);
}

void removeLastItem()
{
    store()->removeObjectForKey(kLastItem);
}

bool drawPinStrips()
{
    // An unset key, or a value with no Boolean meaning, reads as false.
    return store()->boolForKey(kDrawPinStrips);
}

void setDrawPinStrips(bool on)
{
    store()->setBool(on, kDrawPinStrips);
}

bool animationDisabled()
{
    return store()->boolForKey(kAnimationDisabled);
}

QStringList recentDocuments()
{
    QStringList entries;
    // Elements that are not text are skipped, and their neighbours keep their order.
    const native::NSArray *list = store()->arrayForKey(kRecentDocuments);
    for (std::uint64_t i = 0; list && i < list->count(); ++i)
        if (const auto *text = dynamic_cast<const native::NSString *>(list->objectAtIndex(i)))
            entries.append(text->string());
    return entries;
}

void setRecentDocuments(const QStringList &entries)
{
    // The array is rebuilt from scratch, so the stored list always matches entries exactly, in the
    // same order.
    auto list = native::NSMutableArray::arrayWithCapacity(std::uint64_t(entries.size()));
    for (const QString &entry : entries)
        list->addObject(native::NSString::stringWithString(entry).get());
    store()->setObject(list.get(), kRecentDocuments);
}

void removeRecentDocuments()
{
    store()->removeObjectForKey(kRecentDocuments);
}

bool supportedDeveloper()
{
    return store()->boolForKey(kSupportedDeveloper);
}

void setSupportedDeveloper(bool value)
{
    store()->setBool(value, kSupportedDeveloper);
}

qint64 mailingListLaunchCount()
{
    // An unset key reads as the store's integer default.
    return store()->integerForKey(kMailingListLaunchCount);
}

void setMailingListLaunchCount(qint64 count)
{
    store()->setInteger(count, kMailingListLaunchCount);
}

bool mailingListInteracted()
{
    return store()->boolForKey(kMailingListInteracted);
}

void setMailingListInteracted(bool value)
{
    store()->setBool(value, kMailingListInteracted);
}

namespace UpdateEngine {

std::optional<std::int64_t> frequency()
{
    // Only a number counts; the same value stored as text reads as nullopt.
    const auto *number = dynamic_cast<const native::NSNumber *>(updateEntry(QStringLiteral("frequency")));
    return number ? std::optional<std::int64_t>(number->longLongValue()) : std::nullopt;
}

void setFrequency(std::int64_t value)
{
    // The value is stored as a long long number inside the engine dictionary, and the other
    // entries are kept.
    setUpdateEntry(QStringLiteral("frequency"), native::NSNumber::numberWithLongLong(value).get());
}

std::optional<bool> showPrereleases()
{
    // Only a number counts here. A Boolean stored as text reads as nullopt, unlike in resetWhat(),
    // which also accepts texts.
    const auto *number = dynamic_cast<const native::NSNumber *>(updateEntry(QStringLiteral("showPreleases")));
    return number ? std::optional<bool>(number->boolValue()) : std::nullopt;
}

void setShowPrereleases(bool value)
{
    setUpdateEntry(QStringLiteral("showPreleases"), native::NSNumber::numberWithBool(value).get());
}

QString lastUpdateCheck()
{
    // An entry that is missing or not text gives an empty QString, so callers cannot tell those
    // two cases apart.
    return updateText(QStringLiteral("lastUpdateCheck"));
}

void setLastUpdateCheck(const std::optional<QString> &text)
{
    setUpdateText(QStringLiteral("lastUpdateCheck"), text);
}

QString ignoreUpdateID()
{
    return updateText(QStringLiteral("ignoreUpdateID"));
}

void setIgnoreUpdateID(const std::optional<QString> &text)
{
    setUpdateText(QStringLiteral("ignoreUpdateID"), text);
}

QString updateAvailable()
{
    return updateText(QStringLiteral("updateAvailable"));
}

void setUpdateAvailable(const std::optional<QString> &text)
{
    setUpdateText(QStringLiteral("updateAvailable"), text);
}

QString lastDownloadedFile()
{
    return updateText(QStringLiteral("lastDownloadedFile"));
}

void setLastDownloadedFile(const std::optional<QString> &fileUrlText)
{
    // The value is stored as whatever text the caller passes; no URL form is checked here.
    setUpdateText(QStringLiteral("lastDownloadedFile"), fileUrlText);
}

} // namespace UpdateEngine

} // namespace Preferences
