#include "inspection/report_format.h"

#include "native/containers.h"
#include "utilities/vorn_value.h"

#include <QStringList>

#include <optional>

namespace {

// The text of a nested dictionary, an array or a string; none for any other
// value. closingIndent goes before the "}" of a nested dictionary.
std::optional<QString> nestedText(native::NSObject *value, const QString &inner, const QString &closingIndent)
{
    if (native::cast<native::NSDictionary>(value))
        return QStringLiteral("{\n") + reportFormat::displayDictionaryCompact(native::handleOf(value), inner) + u'\n'
               + closingIndent + u'}';
    if (native::cast<native::NSArray>(value))
        return QStringLiteral("[ ") + reportFormat::displayArrayCompact(native::handleOf(value), QString())
               + QStringLiteral(" ]");
    if (const auto *string = native::cast<native::NSString>(value))
        return u'"' + string->string() + u'"';
    return std::nullopt;
}

// Numbers and dates as the framework writes their converted value; any other
// value by its description.
QString valueText(native::NSObject *value)
{
    if (native::cast<native::NSNumber>(value) || native::cast<native::NSDate>(value))
        return TAV2020::VornValue(value).toString();
    return value->description();
}

} // namespace

QString reportFormat::displayDictionaryCompact(native::Handle dictionary, const QString &indent)
{
    const auto *dict = native::cast<native::NSDictionary>(dictionary);
    if (!dict)
        return {};
    const QString inner = indent + QStringLiteral("  ");
    QStringList lines;
    for (const native::NSDictionary::Entry &entry : dict->entries()) {
        native::NSObject *value = entry.value.get();
        QString text;
        if (std::optional<QString> nested = nestedText(value, inner, indent))
            text = *nested;
        else if (const auto *url = native::cast<native::NSURL>(value))
            text = url->absoluteString();
        else
            text = valueText(value);
        lines << indent + entry.key->description() + u'\t' + text;
    }
    return lines.join(u'\n');
}

QString reportFormat::displayArrayCompact(native::Handle array, const QString &indent)
{
    const auto *list = native::cast<native::NSArray>(array);
    if (!list)
        return {};
    const QString inner = indent + QStringLiteral("  ");
    QStringList texts;
    for (const native::Ref<native::NSObject> &element : list->items()) {
        native::NSObject *value = element.get();
        std::optional<QString> nested = nestedText(value, inner, QString());
        texts << (nested ? *nested : valueText(value));
    }
    return texts.join(QStringLiteral(", "));
}
