/*
 * Checks the update description and picks the update to offer. checkDescription refuses bad JSON,
 * keys given twice, another application's identifier, a format other than 9, and a missing or
 * empty item list. matchItems then runs every item through acceptedItem, which logs each reason an
 * item fails and shares one map of seen fingerprints across items. The first accepted item becomes
 * the result, with its change notes replaced by the notes of all accepted items.
 */
#include "update_engine/update_matching.h"

#include "update_engine/update_preferences.h"
#include "utilities/formatting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QList>
#include <QLocale>
#include <QSet>
#include <QStringList>

#include <map>
#include <tuple>

namespace {

const QString kEOL = QStringLiteral("\n");

// Reads an optional sign and the digits right after it, ignoring the field's surrounding
// whitespace. " 12abc" gives 12 and "-3" gives -3, while "abc", a lone "+" or a number too large
// for 64 bits give 0 because toLongLong fails.
std::int64_t leadingNumber(const QString &field)
{
    qsizetype end = 0;
    const QString t = field.trimmed();
    if (end < t.size() && (t[end] == u'-' || t[end] == u'+'))
        ++end;
    while (end < t.size() && t[end].isDigit())
        ++end;
    bool ok = false;
    const std::int64_t value = t.left(end).toLongLong(&ok);
    return ok ? value : 0;
}

QString versionText(const OSVersion &v)
{
    return QStringLiteral("%1.%2.%3").arg(v.major).arg(v.minor).arg(v.patch);
}

// Returns nothing unless the value is a string that parses as a GMT SQL date-time.
std::optional<QDateTime> gmtDateTime(const QJsonValue &value)
{
    QDateTime when = QDateTime::currentDateTimeUtc();
    if (!value.isString() || !TAV2020::setSQLDateTimeAtGMT(when, value.toString()))
        return std::nullopt;
    return when;
}

// Numbers use their shortest text, so 9 gives "9" and 1.5 gives "1.5". Arrays and objects become
// compact JSON, and null or undefined gives empty text.
QString valueText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    return QString();
}

// Decodes a JSON string token (with its quotes) into its text.
QString jsonString(const QByteArray &token)
{
    // Without a backslash, the bytes between the quotes are the text. With one, Qt's parser
    // decodes the escapes by reading the token as a one-element array.
    if (!token.contains('\\'))
        return QString::fromUtf8(token.mid(1, token.size() - 2));
    return QJsonDocument::fromJson("[" + token + "]").array().at(0).toString();
}

} // namespace

std::optional<QString> duplicateKey(const QByteArray &json)
{
    // There is one frame per open bracket. expectKey is true where the next string is a key, after
    // '{' or after ',' in an object, and keys holds that object's keys so far.
    struct Frame {
        bool object = false;
        bool expectKey = false;
        QSet<QString> keys;
    };
    QList<Frame> stack;
    const qsizetype size = json.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = json.at(i);
        if (c == '"') {
            qsizetype end = i + 1;
            // A backslash skips the following byte, so an escaped quote does not end the string.
            while (end < size && json.at(end) != '"')
                end += json.at(end) == '\\' ? 2 : 1;
            // Only a string in key position counts, and after it expectKey is false, so the value
            // string is skipped. Example: {"a":1,"a":2} returns a, but {"a":{"a":1}} returns
            // nothing, since each object has its own frame.
            if (!stack.isEmpty() && stack.last().object && stack.last().expectKey) {
                const QString key = jsonString(json.mid(i, end - i + 1));
                if (stack.last().keys.contains(key))
                    return key;
                stack.last().keys.insert(key);
                stack.last().expectKey = false;
            }
            i = end;
        } else if (c == '{' || c == '[') {
            stack.append(Frame{c == '{', c == '{', {}});
        } else if ((c == '}' || c == ']') && !stack.isEmpty()) {
            stack.removeLast();
        } else if (c == ',' && !stack.isEmpty() && stack.last().object) {
            stack.last().expectKey = true;
        }
    }
    return std::nullopt;
}

QDateTime descriptionDate(const QJsonObject &root)
{
    // The result is the latest "d" among all items, or invalid when none parses.
    QDateTime newest;
    for (const QJsonValue &entry : root.value(QStringLiteral("items")).toArray()) {
        QDateTime date;
        if (TAV2020::setSQLDateTimeAtGMT(date, entry.toObject().value(QStringLiteral("d")).toString())
            && (!newest.isValid() || date > newest))
            newest = date;
    }
    return newest;
}

bool isAtLeastVersion(const OSVersion &version, const OSVersion &minimum)
{
    // Compared field by field from major: 10.15.7 is at least 10.9.0 because 15 > 9.
    return std::tie(version.major, version.minor, version.patch)
           >= std::tie(minimum.major, minimum.minor, minimum.patch);
}

OSVersion versionFromString(const QString &text)
{
    // Fields past the third are ignored and missing ones are 0: "11" gives 11.0.0, and
    // "10.15.7-beta" gives 10.15.7.
    const QStringList fields = text.split(u'.');
    OSVersion v;
    v.major = fields.size() > 0 ? leadingNumber(fields[0]) : 0;
    v.minor = fields.size() > 1 ? leadingNumber(fields[1]) : 0;
    v.patch = fields.size() > 2 ? leadingNumber(fields[2]) : 0;
    return v;
}

DescriptionCheck checkDescription(const QByteArray &payload, const QString &appBundleIdentifier)
{
    DescriptionCheck check;
    const QString invalid = QStringLiteral("Invalid update data found");
    // Each failure returns a copy of check with ok still false, keeping any logLine already set.
    auto fail = [&check](const QString &title, const QString &message) {
        check.errorTitle = title;
        check.errorMessage = message;
        return check;
    };

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("Failed to process update Data"),
                    QString::number(int(parseError.error)) + u' ' + parseError.errorString());
    // A key given twice would let one of its values win unseen.
    if (const std::optional<QString> twice = duplicateKey(payload))
        return fail(QStringLiteral("Failed to process update Data"),
                    QStringLiteral("The update information is malformed: the key \"%1\" appears more than once in one "
                                   "object.")
                        .arg(*twice));
    // A top-level array parses but gives an empty object here, which then fails on the missing
    // bundleIdentifier.
    const QJsonObject root = doc.object();

    if (!root.contains(QStringLiteral("bundleIdentifier")))
        return fail(invalid, QStringLiteral("Missing \"bundleIdentifier\" key"));
    const QString described = valueText(root.value(QStringLiteral("bundleIdentifier")));
    if (described != appBundleIdentifier) {
        check.logLine = QStringLiteral("QVUpdateEngineV9.findMatchingRecord bID:\"%1\" dfbID:\"%2\".")
                            .arg(appBundleIdentifier, described);
        return fail(invalid, QStringLiteral("Not for this application"));
    }
    if (!root.contains(QStringLiteral("f")))
        return fail(invalid, QStringLiteral("Missing the \"format\" key"));
    const QJsonValue format = root.value(QStringLiteral("f"));
    // The format must be the JSON number 9; the string "9" or 9.5 is refused.
    if (!format.isDouble() || format.toDouble() != 9)
        return fail(invalid,
                    QStringLiteral("Data format is different than what we're expecting. f:\"%1\".")
                        .arg(valueText(format)));
    if (!root.contains(QStringLiteral("items")))
        return fail(invalid, QStringLiteral("Missing the \"Items\" key"));
    // An "items" value that is not an array reads as empty and gets the same refusal.
    if (root.value(QStringLiteral("items")).toArray().isEmpty())
        return fail(invalid, QStringLiteral("No Item records"));

    check.ok = true;
    check.root = root;
    return check;
}

QString changeNotesBlock(const QJsonObject &item, const QDateTime &now)
{
    // Example: v "2.1" with t 2 gives "# Version 2.1 (Prerelease)", followed by the release date
    // relative to now when d parses.
    QString header = QStringLiteral("# Version ") + valueText(item.value(QStringLiteral("v")));
    if (item.value(QStringLiteral("t")).toInteger(-1) == 2)
        header += QStringLiteral(" (Prerelease)");
    const std::optional<QDateTime> released = gmtDateTime(item.value(QStringLiteral("d")));
    if (released)
        header += QStringLiteral(", released ") + TAV2020::relativeDate(*released, now);

    QString block = header + kEOL + kEOL + valueText(item.value(QStringLiteral("i")));
    // The download line appears only when "u" exists, and the size is added only for a "c" above
    // zero.
    if (item.contains(QStringLiteral("u"))) {
        block += kEOL + kEOL + QStringLiteral("^ ") + valueText(item.value(QStringLiteral("u")));
        const qint64 size = item.value(QStringLiteral("c")).toInteger(0);
        if (size > 0)
            block += QStringLiteral(" (") + TAV2020::formatBytes(std::uint64_t(size))
                     + QStringLiteral(")");
    }
    return block;
}

namespace {

// Why the item's type keeps it from this user, if it does.
std::optional<QString> typeRejection(const QJsonObject &item, const MatchInputs &inputs)
{
    // A missing t, 0 or 1 is always refused, and 2 is refused unless prereleases are shown. Any
    // other value passes here.
    if (!item.contains(QStringLiteral("t")))
        return QStringLiteral(" reject: missing type info");
    const qint64 type = item.value(QStringLiteral("t")).toInteger(-1);
    if (type == 0)
        return QStringLiteral(" reject: Unpublished");
    if (type == 1)
        return QStringLiteral(" reject: Private Testing");
    if (type == 2 && !inputs.showPrereleases)
        return QStringLiteral(" reject: Not enrolled in public testing.");
    return std::nullopt;
}

// Why the item's architecture tag keeps it from this machine, if it does.
std::optional<QString> architectureRejection(const QJsonObject &item, const MatchInputs &inputs)
{
    if (!item.contains(QStringLiteral("a")))
        return QStringLiteral(" is missing it's architecture tag");
    const QJsonValue a = item.value(QStringLiteral("a"));
    if (!a.isArray() && !a.isObject())
        return QStringLiteral(" architecture tag is in the wrong format");
    // An object's values serve as the list, so {"x":"arm64"} matches like ["arm64"]. Only string
    // entries equal to the architecture count.
    const QJsonArray entries =
        a.isArray() ? a.toArray() : QJsonArray::fromVariantList(a.toObject().toVariantMap().values());
    for (const QJsonValue &entry : entries)
        if (entry.isString() && entry.toString() == inputs.architecture)
            return std::nullopt;
    return QStringLiteral(" reject: no matching architecture \"%1\" in %2").arg(inputs.architecture, valueText(a));
}

// Why the item's operating system range leaves this system out, if it does.
std::optional<QString> systemRejection(const QJsonObject &item, const MatchInputs &inputs)
{
    if (!item.contains(QStringLiteral("m")))
        return QStringLiteral(" reject: missing Minimum OS Version");
    // m is read as text, so a number 11 becomes "11", meaning 11.0.0.
    const QString m = valueText(item.value(QStringLiteral("m")));
    if (!isAtLeastVersion(inputs.osVersion, versionFromString(m)))
        return QStringLiteral(" reject: minimum OS Version ") + m + QStringLiteral(" < ") + versionText(inputs.osVersion);
    return std::nullopt;
}

// No "x" means no upper limit, and the limit is exclusive: x "14" refuses 14.0.0 and anything
// newer, while 13.9.9 passes.
std::optional<QString> systemMaximumRejection(const QJsonObject &item, const MatchInputs &inputs)
{
    if (!item.contains(QStringLiteral("x")))
        return std::nullopt;
    const QString x = valueText(item.value(QStringLiteral("x")));
    if (isAtLeastVersion(inputs.osVersion, versionFromString(x)))
        return QStringLiteral(" reject: maximum OS Version ") + x + QStringLiteral(" < ") + versionText(inputs.osVersion);
    return std::nullopt;
}

// The item as it is offered, or nothing when a check rejects it. Every
// check runs and logs its line, prefixed with the item's name, so that the
// log tells all that is wrong with an item at once.
std::optional<QJsonObject> acceptedItem(const QJsonObject &item, qsizetype number, const MatchInputs &inputs,
                                        std::map<QString, qsizetype> &fingerprints,
                                        const std::function<void(const QString &)> &log)
{
    const QString n = QStringLiteral("Item ") + QString::number(number);
    bool reject = false;
    auto fail = [&](const std::optional<QString> &text) {
        if (!text)
            return;
        log(n + *text);
        reject = true;
    };

    // The hash enters the map even when a later check rejects this item, so any later item with
    // the same hash is still refused.
    if (!item.contains(QStringLiteral("h"))) {
        fail(QStringLiteral(" reject: no hash / UUID"));
    } else {
        const QString h = valueText(item.value(QStringLiteral("h")));
        if (auto it = fingerprints.find(h); it != fingerprints.end())
            fail(QStringLiteral(" has the same hash as item ") + QString::number(it->second));
        else
            fingerprints.emplace(h, number);
    }
    // A number is taken as its text; a version that shows as nothing is none.
    const QJsonValue v = item.value(QStringLiteral("v"));
    // Example: v 2 gives "2", while v "  " or a boolean counts as missing.
    const QString version = v.isString() || v.isDouble() ? valueText(v) : QString();
    if (version.trimmed().isEmpty())
        fail(QStringLiteral(" reject: no version number"));
    if (!item.contains(QStringLiteral("i")))
        fail(QStringLiteral(" reject: no change information"));
    fail(typeRejection(item, inputs));
    fail(architectureRejection(item, inputs));
    if (!item.contains(QStringLiteral("d")))
        fail(QStringLiteral(" reject: no release date."));
    if (!item.contains(QStringLiteral("b"))) {
        fail(QStringLiteral(" reject: missing Build Date."));
    } else {
        const std::optional<QDateTime> build = gmtDateTime(item.value(QStringLiteral("b")));
        // The build must be strictly newer than buildDateTotalSeconds. An equal time is refused,
        // as is a "b" that does not parse.
        if (!build || inputs.buildDateTotalSeconds >= double(build->toSecsSinceEpoch()))
            fail(QStringLiteral(" reject: build date is older."));
        else
            log(n + u' ' + UpdatePreferences::SQLDateTimeLocal(*build) + QStringLiteral(" > ") +
                UpdatePreferences::SQLDateTimeLocal(
                    QDateTime::fromMSecsSinceEpoch(qint64(inputs.buildDateTotalSeconds * 1000), Qt::UTC)));
    }
    fail(systemRejection(item, inputs));
    fail(systemMaximumRejection(item, inputs));
    if (reject)
        return std::nullopt;
    QJsonObject kept = item;
    // The normalised text replaces v, so a numeric v reaches the result as a string.
    kept.insert(QStringLiteral("v"), version);
    return kept;
}

} // namespace

std::optional<QJsonObject> matchItems(const QJsonObject &root, const MatchInputs &inputs,
                                      const std::function<void(const QString &)> &log)
{
    const QJsonArray items = root.value(QStringLiteral("items")).toArray();
    // inputs.now lets the relative dates be computed against a fixed time.
    const QDateTime now = inputs.now.isValid() ? inputs.now : QDateTime::currentDateTime();
    std::map<QString, qsizetype> fingerprints;
    QList<QJsonObject> accepted;

    for (qsizetype index = 0; index < items.size(); ++index) {
        // Item numbers count from 1 and include skipped records, so log lines match positions in
        // the description.
        if (!items[index].isObject()) {
            log(QStringLiteral("Item ") + QString::number(index + 1) + QStringLiteral(" reject: not an item record"));
            continue;
        }
        if (std::optional<QJsonObject> kept = acceptedItem(items[index].toObject(), index + 1, inputs, fingerprints, log))
            accepted.append(*kept);
    }

    if (accepted.isEmpty())
        return std::nullopt;

    QStringList blocks;
    for (const QJsonObject &item : accepted)
        blocks.append(changeNotesBlock(item, now));
    // The first accepted item in description order is the offer. Its i becomes every accepted
    // block, joined by a line of three dashes.
    QJsonObject result = accepted.first();
    result.insert(QStringLiteral("i"), blocks.join(kEOL + QStringLiteral("---") + kEOL));

    // Only silent mode skips the ignored update, compared with the offer's h as text; a check in
    // any other mode still offers it.
    if (inputs.mode == silent
        && inputs.ignoreUpdateID == valueText(result.value(QStringLiteral("h")))) {
        log(QStringLiteral("The current item is set to be ignored and we're operating siltently, "
                           "so we're ignoring it."));
        return std::nullopt;
    }
    return result;
}
