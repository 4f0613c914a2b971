#include "inspection/report_format.h"

#include "native/containers.h"

#include <QStringList>

namespace {

QString quotedText(const native::NSString *text) { return u'"' + text->string() + u'"'; }

// The text of a value that is neither a container, a string nor a URL.
QString valueText(const native::NSObject *value)
{
    if (const auto *number = native::cast<native::NSNumber>(const_cast<native::NSObject *>(value))) {
        if (number->isBoolean())
            return number->boolValue() ? QStringLiteral("true") : QStringLiteral("false");
        return number->description();
    }
    if (const auto *date = native::cast<native::NSDate>(const_cast<native::NSObject *>(value)))
        return QVariant(date->toDateTime()).toString();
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
        if (native::cast<native::NSDictionary>(value)) {
            text = QStringLiteral("{\n") + displayDictionaryCompact(native::handleOf(value), inner) + u'\n' + indent
                   + u'}';
        } else if (native::cast<native::NSArray>(value)) {
            text = QStringLiteral("[ ") + displayArrayCompact(native::handleOf(value), QString()) + QStringLiteral(" ]");
        } else if (const auto *string = native::cast<native::NSString>(value)) {
            text = quotedText(string);
        } else if (const auto *url = native::cast<native::NSURL>(value)) {
            text = url->absoluteString();
        } else {
            text = valueText(value);
        }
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
        if (native::cast<native::NSDictionary>(value))
            texts << QStringLiteral("{\n") + displayDictionaryCompact(native::handleOf(value), inner) + QStringLiteral("\n}");
        else if (native::cast<native::NSArray>(value))
            texts << QStringLiteral("[ ") + displayArrayCompact(native::handleOf(value), QString()) + QStringLiteral(" ]");
        else if (const auto *string = native::cast<native::NSString>(value))
            texts << quotedText(string);
        else
            texts << valueText(value);
    }
    return texts.join(QStringLiteral(", "));
}
