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

std::optional<QDateTime> gmtDateTime(const QJsonValue &value)
{
    QDateTime when = QDateTime::currentDateTimeUtc();
    if (!value.isString() || !TAV2020::setSQLDateTimeAtGMT(when, value.toString()))
        return std::nullopt;
    return when;
}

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
    if (!token.contains('\\'))
        return QString::fromUtf8(token.mid(1, token.size() - 2));
    return QJsonDocument::fromJson("[" + token + "]").array().at(0).toString();
}

} // namespace

std::optional<QString> duplicateKey(const QByteArray &json)
{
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
            while (end < size && json.at(end) != '"')
                end += json.at(end) == '\\' ? 2 : 1;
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
    return std::tie(version.major, version.minor, version.patch)
           >= std::tie(minimum.major, minimum.minor, minimum.patch);
}

OSVersion versionFromString(const QString &text)
{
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
    if (!format.isDouble() || format.toDouble() != 9)
        return fail(invalid,
                    QStringLiteral("Data format is different than what we're expecting. f:\"%1\".")
                        .arg(valueText(format)));
    if (!root.contains(QStringLiteral("items")))
        return fail(invalid, QStringLiteral("Missing the \"Items\" key"));
    if (root.value(QStringLiteral("items")).toArray().isEmpty())
        return fail(invalid, QStringLiteral("No Item records"));

    check.ok = true;
    check.root = root;
    return check;
}

QString changeNotesBlock(const QJsonObject &item, const QDateTime &now)
{
    QString header = QStringLiteral("# Version ") + valueText(item.value(QStringLiteral("v")));
    if (item.value(QStringLiteral("t")).toInteger(-1) == 2)
        header += QStringLiteral(" (Prerelease)");
    const std::optional<QDateTime> released = gmtDateTime(item.value(QStringLiteral("d")));
    if (released)
        header += QStringLiteral(", released ") + TAV2020::relativeDate(*released, now);

    QString block = header + kEOL + kEOL + valueText(item.value(QStringLiteral("i")));
    if (item.contains(QStringLiteral("u"))) {
        block += kEOL + kEOL + QStringLiteral("^ ") + valueText(item.value(QStringLiteral("u")));
        const qint64 size = item.value(QStringLiteral("c")).toInteger(0);
        if (size > 0)
            block += QStringLiteral(" (") + TAV2020::formatBytes(std::uint64_t(size))
                     + QStringLiteral(")");
    }
    return block;
}

std::optional<QJsonObject> matchItems(const QJsonObject &root, const MatchInputs &inputs,
                                      const std::function<void(const QString &)> &log)
{
    const QJsonArray items = root.value(QStringLiteral("items")).toArray();
    const QDateTime now = inputs.now.isValid() ? inputs.now : QDateTime::currentDateTime();
    const QDateTime built =
        QDateTime::fromMSecsSinceEpoch(qint64(inputs.buildDateTotalSeconds * 1000), Qt::UTC);
    std::map<QString, qsizetype> fingerprints;
    QList<QJsonObject> accepted;

    for (qsizetype index = 0; index < items.size(); ++index) {
        const QString n = QStringLiteral("Item ") + QString::number(index + 1);
        bool reject = false;
        auto fail = [&](const QString &text) {
            log(n + text);
            reject = true;
        };
        if (!items[index].isObject()) {
            fail(QStringLiteral(" reject: not an item record"));
            continue;
        }
        const QJsonObject item = items[index].toObject();

        if (!item.contains(QStringLiteral("h"))) {
            fail(QStringLiteral(" reject: no hash / UUID"));
        } else {
            const QString h = valueText(item.value(QStringLiteral("h")));
            if (auto it = fingerprints.find(h); it != fingerprints.end())
                fail(QStringLiteral(" has the same hash as item ") + QString::number(it->second));
            else
                fingerprints.emplace(h, index + 1);
        }
        // A number is taken as its text; a version that shows as nothing is none.
        const QJsonValue v = item.value(QStringLiteral("v"));
        const QString version = v.isString() || v.isDouble() ? valueText(v) : QString();
        if (version.trimmed().isEmpty())
            fail(QStringLiteral(" reject: no version number"));
        if (!item.contains(QStringLiteral("i")))
            fail(QStringLiteral(" reject: no change information"));
        if (!item.contains(QStringLiteral("t"))) {
            fail(QStringLiteral(" reject: missing type info"));
        } else {
            const qint64 type = item.value(QStringLiteral("t")).toInteger(-1);
            if (type == 0)
                fail(QStringLiteral(" reject: Unpublished"));
            else if (type == 1)
                fail(QStringLiteral(" reject: Private Testing"));
            else if (type == 2 && !inputs.showPrereleases)
                fail(QStringLiteral(" reject: Not enrolled in public testing."));
        }
        if (!item.contains(QStringLiteral("a"))) {
            fail(QStringLiteral(" is missing it's architecture tag"));
        } else {
            const QJsonValue a = item.value(QStringLiteral("a"));
            if (!a.isArray() && !a.isObject()) {
                fail(QStringLiteral(" architecture tag is in the wrong format"));
            } else {
                const QJsonArray entries = a.isArray() ? a.toArray()
                                                       : QJsonArray::fromVariantList(
                                                           a.toObject().toVariantMap().values());
                bool found = false;
                for (const QJsonValue &entry : entries)
                    if (entry.isString() && entry.toString() == inputs.architecture) {
                        found = true;
                        break;
                    }
                if (!found)
                    fail(QStringLiteral(" reject: no matching architecture \"%1\" in %2")
                             .arg(inputs.architecture, valueText(a)));
            }
        }
        if (!item.contains(QStringLiteral("d")))
            fail(QStringLiteral(" reject: no release date."));
        if (!item.contains(QStringLiteral("b"))) {
            fail(QStringLiteral(" reject: missing Build Date."));
        } else {
            const std::optional<QDateTime> build = gmtDateTime(item.value(QStringLiteral("b")));
            if (!build || inputs.buildDateTotalSeconds >= double(build->toSecsSinceEpoch()))
                fail(QStringLiteral(" reject: build date is older."));
            else
                log(n + u' ' + UpdatePreferences::SQLDateTimeLocal(*build) + QStringLiteral(" > ")
                    + UpdatePreferences::SQLDateTimeLocal(built));
        }
        if (!item.contains(QStringLiteral("m"))) {
            fail(QStringLiteral(" reject: missing Minimum OS Version"));
        } else {
            const QString m = valueText(item.value(QStringLiteral("m")));
            if (!isAtLeastVersion(inputs.osVersion, versionFromString(m)))
                fail(QStringLiteral(" reject: minimum OS Version ") + m + QStringLiteral(" < ")
                     + versionText(inputs.osVersion));
        }
        if (item.contains(QStringLiteral("x"))) {
            const QString x = valueText(item.value(QStringLiteral("x")));
            if (isAtLeastVersion(inputs.osVersion, versionFromString(x)))
                fail(QStringLiteral(" reject: maximum OS Version ") + x + QStringLiteral(" < ")
                     + versionText(inputs.osVersion));
        }
        if (!reject) {
            QJsonObject kept = item;
            kept.insert(QStringLiteral("v"), version);
            accepted.append(kept);
        }
    }

    if (accepted.isEmpty())
        return std::nullopt;

    QStringList blocks;
    for (const QJsonObject &item : accepted)
        blocks.append(changeNotesBlock(item, now));
    QJsonObject result = accepted.first();
    result.insert(QStringLiteral("i"), blocks.join(kEOL + QStringLiteral("---") + kEOL));

    if (inputs.mode == silent
        && inputs.ignoreUpdateID == valueText(result.value(QStringLiteral("h")))) {
        log(QStringLiteral("The current item is set to be ignored and we're operating siltently, "
                           "so we're ignoring it."));
        return std::nullopt;
    }
    return result;
}
