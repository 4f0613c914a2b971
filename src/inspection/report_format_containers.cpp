/*
 * Renders a dictionary or an array as compact report text. displayDictionaryCompact writes one
 * line per entry: the indent, the key, a tab, then the value. displayArrayCompact joins its values
 * with ", " on a single line. Both hand each value to nestedText, which calls back into them for
 * nested dictionaries and arrays and quotes strings; valueText handles every other value.
 */
#include "inspection/report_format.h"

#include <QDateTime>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace {

// The text of a nested dictionary, an array or a string; none for any other
// value. closingIndent goes before the "}" of a nested dictionary.
std::optional<QString> nestedText(const QVariant &value, const QString &inner, const QString &closingIndent)
{
    // A nested dictionary opens "{" on its key's line, puts its entries two spaces deeper, and
    // closes "}" at the parent's indent. For example, key "a" holding {b: 1} at indent "" gives
    // "a\t{", then "  b\t1", then "}".
    if (value.metaType() == QMetaType::fromType<reportFormat::Dictionary>())
        return QStringLiteral("{\n")
               + reportFormat::displayDictionaryCompact(value.value<reportFormat::Dictionary>(), inner) + u'\n'
               + closingIndent + u'}';
    // Arrays stay on one line between "[ " and " ]". Their contents get an empty indent, so they
    // do not inherit the surrounding depth.
    if (value.metaType() == QMetaType::fromType<QVariantList>())
        return QStringLiteral("[ ") + reportFormat::displayArrayCompact(value.toList(), QString())
               + QStringLiteral(" ]");
    // Only values whose exact type is QString are quoted. Other types that convert to text fall
    // through to valueText and appear unquoted.
    if (value.metaType() == QMetaType::fromType<QString>())
        return u'"' + value.toString() + u'"';
    return std::nullopt;
}

// URLs in their encoded form; numbers, Booleans and dates as their value text.
QString valueText(const QVariant &value)
{
    // Types are matched exactly, so a URL or a date held under another type goes through
    // QVariant::toString instead.
    if (value.metaType() == QMetaType::fromType<QUrl>())
        return value.toUrl().toString(QUrl::FullyEncoded);
    if (value.metaType() == QMetaType::fromType<QDateTime>())
        return value.toDateTime().toString(Qt::ISODateWithMs);
    return value.toString();
}

} // namespace

QString reportFormat::displayDictionaryCompact(const Dictionary &dictionary, const QString &indent)
{
    // inner is the indent for the entries of a nested dictionary. indent itself goes before each
    // key and before that dictionary's closing brace.
    const QString inner = indent + QStringLiteral("  ");
    QStringList lines;
    for (const auto &[key, value] : dictionary) {
        const std::optional<QString> nested = nestedText(value, inner, indent);
        // A value that is neither nested nor of a special type appears as QVariant's text, which
        // is empty when the variant cannot convert to a string.
        lines << indent + key + u'\t' + (nested ? *nested : valueText(value));
    }
    return lines.join(u'\n');
}

QString reportFormat::displayArrayCompact(const QVariantList &array, const QString &indent)
{
    const QString inner = indent + QStringLiteral("  ");
    QStringList texts;
    for (const QVariant &value : array) {
        // The closing indent is empty, so a dictionary inside an array puts its "}" at column
        // zero.
        std::optional<QString> nested = nestedText(value, inner, QString());
        texts << (nested ? *nested : valueText(value));
    }
    return texts.join(QStringLiteral(", "));
}
