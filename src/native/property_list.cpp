/*
 * Converts between object trees and XML property-list bytes. Writer walks strings, numbers, dates,
 * data, arrays and string-keyed dictionaries recursively and reports the first object it cannot
 * write. Reader pulls tokens from a QXmlStreamReader, builds the matching objects, and records
 * only the first failure as a message. The public functions wrap the two classes with format
 * checks and turn their failures into NSError values. readPropertyListFile adds file opening in
 * front of parsePropertyList.
 */
#include "native/property_list.h"

#include "native/native_path.h"
#include "native/path_files.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>
#include <limits>

#include <sys/stat.h>

namespace native {

namespace {

// Both the writer and the reader stop at this nesting depth, so deep or cyclic input cannot
// recurse without bound.
constexpr int kMaxDepth = 512;

Ref<NSError> plistError(qint64 code, const QString &text)
{
    return NSError::errorWithDescription(NSCocoaErrorDomain, code, text);
}

// Names the offending object's type for the serialization error message; NSNull is reported as
// "CFNull".
QString typeName(const NSObject *obj)
{
    if (!obj)
        return QStringLiteral("nil");
    if (dynamic_cast<const NSNull *>(obj))
        return QStringLiteral("CFNull");
    return obj->className();
}

// ---- writing ----------------------------------------------------------------

class Writer {
public:
    explicit Writer(QByteArray *out) : m_xml(out)
    {
        m_xml.setAutoFormatting(true);
        m_xml.setAutoFormattingIndent(-1); // one tab per level
    }

    // Returns the first object that cannot be written, or nullptr.
    const NSObject *write(const NSObject *root)
    {
        m_xml.writeStartDocument(QStringLiteral("1.0"));
        m_xml.writeDTD(QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
        m_xml.writeStartElement(QStringLiteral("plist"));
        m_xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
        // The root is written at depth 0. If it fails, the closing calls still run, but callers
        // throw the bytes away whenever bad is non-null.
        const NSObject *bad = value(root, 0);
        m_xml.writeEndElement();
        m_xml.writeEndDocument();
        return bad;
    }

private:
    const NSObject *value(const NSObject *obj, int depth)
    {
        // A null value, or one nested deeper than kMaxDepth, counts as the object that cannot be
        // written.
        if (!obj || depth > kMaxDepth)
            return obj;
        if (auto *s = dynamic_cast<const NSString *>(obj)) {
            m_xml.writeTextElement(QStringLiteral("string"), s->string());
        } else if (auto *n = dynamic_cast<const NSNumber *>(obj)) {
            number(n);
        } else if (auto *d = dynamic_cast<const NSDate *>(obj)) {
            // Sub-second parts are floored, not rounded: 1.9 s after the epoch is written as
            // 00:00:01Z, and -0.5 s as 23:59:59Z of the previous day.
            const QDateTime utc = QDateTime::fromSecsSinceEpoch(
                static_cast<qint64>(std::floor(d->timeIntervalSince1970())), Qt::UTC);
            m_xml.writeTextElement(QStringLiteral("date"), utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
        } else if (auto *data = dynamic_cast<const NSData *>(obj)) {
            m_xml.writeTextElement(QStringLiteral("data"), QString::fromLatin1(data->bytes().toBase64()));
        } else if (auto *a = dynamic_cast<const NSArray *>(obj)) {
            // Empty containers are written as self-closing elements such as <array/>.
            if (a->count() == 0) {
                m_xml.writeEmptyElement(QStringLiteral("array"));
                return nullptr;
            }
            m_xml.writeStartElement(QStringLiteral("array"));
            for (const auto &item : a->items())
                if (const NSObject *bad = value(item.get(), depth + 1))
                    return bad;
            m_xml.writeEndElement();
        } else if (auto *dict = dynamic_cast<const NSDictionary *>(obj)) {
            if (dict->count() == 0) {
                m_xml.writeEmptyElement(QStringLiteral("dict"));
                return nullptr;
            }
            m_xml.writeStartElement(QStringLiteral("dict"));
            for (const auto &e : dict->entries()) {
                auto *key = dynamic_cast<const NSString *>(e.key.get());
                // Only NSString keys are allowed; any other key object is returned as the failure.
                if (!key)
                    return e.key.get();
                m_xml.writeTextElement(QStringLiteral("key"), key->string());
                if (const NSObject *bad = value(e.value.get(), depth + 1))
                    return bad;
            }
            m_xml.writeEndElement();
        } else {
            return obj;
        }
        return nullptr;
    }

    void number(const NSNumber *n)
    {
        // Booleans must be checked before storage(), because a boolean number still has an integer
        // storage kind.
        if (n->isBoolean() || n->objCType() == "B") {
            m_xml.writeEmptyElement(n->boolValue() ? QStringLiteral("true") : QStringLiteral("false"));
            return;
        }
        switch (n->storage()) {
        case NSNumber::Storage::Signed:
            m_xml.writeTextElement(QStringLiteral("integer"), QString::number(n->longLongValue()));
            return;
        case NSNumber::Storage::Unsigned:
            m_xml.writeTextElement(QStringLiteral("integer"), QString::number(n->unsignedLongLongValue()));
            return;
        case NSNumber::Storage::Floating:
            break;
        }
        const double d = n->doubleValue();
        QString text;
        // Non-finite values get the textual forms that Reader::real accepts. Finite values use the
        // shortest text that round-trips, so 0.1 is written as "0.1".
        if (std::isnan(d))
            text = QStringLiteral("nan");
        else if (std::isinf(d))
            text = d > 0 ? QStringLiteral("+infinity") : QStringLiteral("-infinity");
        else
            text = QString::number(d, 'g', QLocale::FloatingPointShortest);
        m_xml.writeTextElement(QStringLiteral("real"), text);
    }

    QXmlStreamWriter m_xml;
};

// ---- reading ----------------------------------------------------------------

class Reader {
public:
    Reader(const QByteArray &bytes, bool mutableContainers)
        : m_xml(bytes), m_mutable(mutableContainers)
    {
    }

    Ref<NSObject> read(QString *why)
    {
        Ref<NSObject> root;
        // Skips everything before the first start element. The first element must be <plist>, and
        // at most one top-level element is examined.
        while (!m_xml.atEnd() && !m_failed) {
            const auto token = m_xml.readNext();
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (m_xml.name() != QLatin1String("plist")) {
                if (!root && m_xml.name() != QLatin1String("plist"))
                    fail(QStringLiteral("the root element is <%1>, not <plist>").arg(m_xml.name()));
                break;
            }
            // Inside <plist>: exactly one value.
            if (!nextElement()) {
                fail(QStringLiteral("the property list is empty"));
                break;
            }
            root = value(0);
            if (!m_failed && nextElement())
                fail(QStringLiteral("more than one value at the top level"));
            break;
        }
        // Errors raised by the XML parser itself are caught here, including an element nested
        // inside a <string> that text() rejected.
        if (!m_failed && m_xml.hasError())
            fail(m_xml.errorString());
        if (!m_failed && !root)
            fail(QStringLiteral("no <plist> element"));
        if (m_failed) {
            *why = m_why;
            return {};
        }
        return root;
    }

private:
    void fail(const QString &why)
    {
        // Only the first failure is kept, so messages about later fallout do not hide the cause.
        if (m_failed)
            return;
        m_failed = true;
        // A parser error takes precedence over the caller's message, because it describes the
        // underlying problem.
        m_why = m_xml.hasError() ? m_xml.errorString() : why;
        if (m_xml.lineNumber() > 0)
            m_why += QStringLiteral(" (line %1)").arg(m_xml.lineNumber());
    }

    // Moves to the next start element inside the current one; false at its end.
    bool nextElement()
    {
        // Consumes tokens until the next start element or the end tag of the enclosing element.
        // Comments and whitespace are skipped, while any other text fails.
        while (!m_xml.atEnd()) {
            const auto token = m_xml.readNext();
            if (token == QXmlStreamReader::StartElement)
                return true;
            if (token == QXmlStreamReader::EndElement)
                return false;
            if (token == QXmlStreamReader::Characters && !m_xml.isWhitespace()) {
                fail(QStringLiteral("unexpected text \"%1\"").arg(m_xml.text().trimmed().left(40)));
                return false;
            }
        }
        return false;
    }

    QString text()
    {
        // Reads up to the matching end tag. A child element makes the XML reader report an error
        // instead of being silently skipped.
        return m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    }

    // The value whose start element is current.
    Ref<NSObject> value(int depth)
    {
        if (depth > kMaxDepth) {
            fail(QStringLiteral("nesting too deep"));
            return {};
        }
        const QString name = m_xml.name().toString();
        if (name == QLatin1String("dict"))
            return dict(depth);
        if (name == QLatin1String("array"))
            return array(depth);
        if (name == QLatin1String("string"))
            return make<NSString>(text());
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            // Consumes the element's end so that <true/> and <false/> leave the reader positioned
            // after them.
            text();
            return NSNumber::numberWithBool(name == QLatin1String("true"));
        }
        if (name == QLatin1String("integer"))
            return integer(text().trimmed());
        if (name == QLatin1String("real"))
            return real(text().trimmed());
        if (name == QLatin1String("date"))
            return date(text().trimmed());
        if (name == QLatin1String("data")) {
            QByteArray b64 = text().toLatin1();
            // Whitespace is stripped first because the strict Base64 decode would reject
            // line-wrapped data.
            b64.replace(' ', "").replace('\n', "").replace('\t', "").replace('\r', "");
            auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) {
                fail(QStringLiteral("invalid Base64 in <data>"));
                return {};
            }
            return make<NSData>(*decoded);
        }
        fail(QStringLiteral("unknown element <%1>").arg(name));
        return {};
    }

    Ref<NSObject> integer(const QString &t)
    {
        bool ok = false;
        const qint64 s = t.toLongLong(&ok, 10);
        if (ok)
            return NSNumber::numberWithLongLong(s);
        // First tries the signed parse; values above the qint64 maximum, such as
        // 18446744073709551615, then fall through to this unsigned parse. A leading '+' is removed
        // before that parse.
        const quint64 u = t.startsWith(QLatin1Char('+')) ? t.mid(1).toULongLong(&ok, 10) : t.toULongLong(&ok, 10);
        if (ok)
            return NSNumber::numberWithUnsignedLongLong(u);
        fail(QStringLiteral("invalid <integer> \"%1\"").arg(t.left(40)));
        return {};
    }

    Ref<NSObject> real(const QString &t)
    {
        // Special values are matched case-insensitively, so "NaN", "INF" and "-Infinity" are all
        // accepted.
        const QString lower = t.toLower();
        if (lower == QLatin1String("nan"))
            return NSNumber::numberWithDouble(std::numeric_limits<double>::quiet_NaN());
        if (lower == QLatin1String("+infinity") || lower == QLatin1String("infinity") || lower == QLatin1String("inf") || lower == QLatin1String("+inf"))
            return NSNumber::numberWithDouble(std::numeric_limits<double>::infinity());
        if (lower == QLatin1String("-infinity") || lower == QLatin1String("-inf"))
            return NSNumber::numberWithDouble(-std::numeric_limits<double>::infinity());
        bool ok = false;
        const double d = t.toDouble(&ok);
        if (!ok) {
            fail(QStringLiteral("invalid <real> \"%1\"").arg(t.left(40)));
            return {};
        }
        return NSNumber::numberWithDouble(d);
    }

    Ref<NSObject> date(const QString &t)
    {
        QDateTime when = QDateTime::fromString(t, Qt::ISODate);
        if (!when.isValid()) {
            fail(QStringLiteral("invalid <date> \"%1\"").arg(t.left(40)));
            return {};
        }
        // For example, "2020-01-02T03:04:05" without a zone is read as 03:04:05 UTC, not local
        // time.
        if (when.timeSpec() == Qt::LocalTime) // no zone written: the format means UTC
            when.setTimeSpec(Qt::UTC);
        return NSDate::dateWithDateTime(when);
    }

    Ref<NSObject> array(int depth)
    {
        Ref<NSMutableArray> items = make<NSMutableArray>();
        // Stops at the array's end tag. A failed element aborts the whole array, and nothing
        // partial is returned.
        while (!m_failed && nextElement()) {
            Ref<NSObject> v = value(depth + 1);
            if (!v)
                return {};
            items->addObject(v.get());
        }
        if (m_failed)
            return {};
        // With mutable containers requested, the mutable array is returned itself; otherwise an
        // immutable copy is adopted.
        if (m_mutable)
            return items;
        return Ref<NSObject>::adopt(items->copy());
    }

    Ref<NSObject> dict(int depth)
    {
        Ref<NSMutableDictionary> d = make<NSMutableDictionary>();
        while (!m_failed && nextElement()) {
            // Entries must alternate <key> and value. A stray element or a key with nothing after
            // it fails the parse.
            if (m_xml.name() != QLatin1String("key")) {
                fail(QStringLiteral("<%1> where a <key> belongs").arg(m_xml.name()));
                return {};
            }
            const QString key = text();
            if (m_failed || !nextElement()) {
                fail(QStringLiteral("the key \"%1\" has no value").arg(key.left(40)));
                return {};
            }
            Ref<NSObject> v = value(depth + 1);
            if (!v)
                return {};
            d->setObject(v.get(), key);
        }
        if (m_failed)
            return {};
        if (m_mutable)
            return d;
        return Ref<NSObject>::adopt(d->copy());
    }

    QXmlStreamReader m_xml;
    bool m_mutable;
    bool m_failed = false;
    QString m_why;
};

} // namespace

bool isPropertyList(const NSObject *obj)
{
    QByteArray scratch;
    // Tests writability by serialising into a throwaway buffer; a null object is never a property
    // list.
    return obj && Writer(&scratch).write(obj) == nullptr;
}

QByteArray serializePropertyList(const NSObject *root, std::uint64_t format, Ref<NSError> *error)
{
    // Only the XML format is produced; every other format value fails before any writing happens.
    if (format != NSPropertyListXMLFormat_v1_0) {
        if (error)
            *error = plistError(NSPropertyListWriteInvalidError,
                                QStringLiteral("Property list format %1 is unsupported: only XML (100) can be written.")
                                    .arg(format));
        return {};
    }
    QByteArray out;
    if (!root) {
        if (error)
            *error = plistError(NSPropertyListWriteInvalidError, QStringLiteral("Property list invalid: nil root object."));
        return {};
    }
    // Any unwritable object discards the partial output, and its type is named in the error.
    if (const NSObject *bad = Writer(&out).write(root)) {
        if (error)
            *error = plistError(NSPropertyListWriteInvalidError,
                                QStringLiteral("Property list invalid for format: 100 (property lists cannot contain objects of type '%1')")
                                    .arg(typeName(bad)));
        return {};
    }
    return out;
}

Ref<NSObject> parsePropertyList(const QByteArray &bytes, std::uint64_t options,
                                std::uint64_t *formatFound, Ref<NSError> *error)
{
    // Binary input is recognised by its "bplist" prefix. It is rejected, but formatFound still
    // reports the binary format.
    if (bytes.startsWith("bplist")) {
        if (formatFound)
            *formatFound = NSPropertyListBinaryFormat_v1_0;
        if (error)
            *error = plistError(NSPropertyListReadCorruptError,
                                QStringLiteral("The data couldn\u2019t be read: binary property lists are unsupported."));
        return {};
    }
    QString why;
    // Any option other than NSPropertyListImmutable yields mutable arrays and dictionaries.
    Ref<NSObject> root = Reader(bytes, options != NSPropertyListImmutable).read(&why);
    if (!root) {
        if (error)
            *error = plistError(NSPropertyListReadCorruptError,
                                QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format: %1.")
                                    .arg(why));
        return {};
    }
    if (formatFound)
        *formatFound = NSPropertyListXMLFormat_v1_0;
    return root;
}

Ref<NSObject> readPropertyListFile(const QString &path, std::uint64_t options, Ref<NSError> *error)
{
    QFile file;
    // When the open fails, stat tells a missing file apart from any other failure, and each case
    // gets its own error code and message. Only the file's last path component appears in the
    // message.
    if (!openFile(file, path, QIODevice::ReadOnly)) {
        struct stat st {};
        const bool missing = ::stat(pathBytes(path).constData(), &st) != 0;
        const QString name = displayPath(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
        if (error)
            *error = missing
                ? plistError(260, QStringLiteral("The file \u201c%1\u201d couldn\u2019t be opened because there is no such file.").arg(name))
                : plistError(257, QStringLiteral("The file \u201c%1\u201d couldn\u2019t be opened because you don\u2019t have permission to view it.").arg(name));
        return {};
    }
    // The format found is not reported to callers of this function.
    return parsePropertyList(file.readAll(), options, nullptr, error);
}

} // namespace native
