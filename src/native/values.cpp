/*
 * Implements the value classes for strings, numbers, null, data, dates and URLs, each with
 * equality, hashing, description and copying. Each class is declared through NATIVE_DEFINE_CLASS
 * with two lists of selector names. A number keeps its value in three forms at once (signed,
 * unsigned and double) plus a storage tag, and that tag decides which form boolValue(),
 * description(), isEqual() and hash() use. copy() on numbers, null and URLs returns the same
 * object with one more reference, while strings, data and dates build a new object.
 */
#include "native/values.h"

#include "native/class_registry.h"
#include "native/native_path.h"

#include <QDir>
#include <QHashFunctions>

#include <cmath>
#include <cstdlib>
#include <unistd.h>
#include <limits>

namespace native {

// ---- NSString ---------------------------------------------------------------

NATIVE_DEFINE_CLASS(NSString, NSObject,
                    {"length", "isEqualToString:", "UTF8String", "copy", "mutableCopy"},
                    {"stringWithString:", "stringWithUTF8String:"})

Ref<NSString> NSString::stringWithString(const QString &text)
{
    return make<NSString>(text);
}

bool NSString::boolValue() const
{
    // Skips leading blanks, one sign and any leading zeros, then tests a single character: "
    // +007" and "yes" are true, while "0", "-0", "no" and "" are false. The rest of the text is
    // never read, so "1abc" is true.
    qsizetype i = 0;
    while (i < m_text.size() && m_text[i].isSpace())
        ++i;
    if (i < m_text.size() && (m_text[i] == QLatin1Char('+') || m_text[i] == QLatin1Char('-')))
        ++i;
    while (i < m_text.size() && m_text[i] == QLatin1Char('0'))
        ++i;
    return i < m_text.size() && QStringLiteral("YyTt123456789").contains(m_text[i]);
}

bool NSString::isEqual(const NSObject *other) const
{
    auto *s = dynamic_cast<const NSString *>(other);
    // Only another NSString with identical text is equal; hash() uses the same text, so equal
    // strings hash alike.
    return s && s->m_text == m_text;
}

std::size_t NSString::hash() const
{
    return qHash(m_text);
}

NSObject *NSString::copy() const
{
    // Both copy kinds return a new string with the same text, carrying the reference the caller
    // receives.
    return new NSString(m_text);
}

NSObject *NSString::mutableCopy() const
{
    return new NSString(m_text);
}

// ---- NSNumber ---------------------------------------------------------------

NATIVE_DEFINE_CLASS(NSNumber, NSObject,
                    {"objCType", "boolValue", "charValue", "unsignedCharValue", "shortValue",
                     "unsignedShortValue", "intValue", "unsignedIntValue", "longValue",
                     "unsignedLongValue", "longLongValue", "unsignedLongLongValue", "floatValue",
                     "doubleValue", "integerValue", "unsignedIntegerValue"},
                    {"numberWithBool:", "numberWithChar:", "numberWithShort:", "numberWithInt:",
                     "numberWithLong:", "numberWithLongLong:", "numberWithUnsignedChar:",
                     "numberWithUnsignedShort:", "numberWithUnsignedInt:", "numberWithUnsignedLong:",
                     "numberWithUnsignedLongLong:", "numberWithFloat:", "numberWithDouble:"})

NSNumber::NSNumber(QByteArray type, Storage storage, qint64 s, quint64 u, double d, bool boolean)
    : m_type(std::move(type)), m_storage(storage), m_s(s), m_u(u), m_d(d), m_boolean(boolean)
{
}

namespace {

Ref<NSNumber> makeSigned(const char *type, qint64 v)
{
    // The value is widened to 64 bits, and the overload chosen by its type sets the storage:
    // signed here, unsigned in makeUnsigned().
    return NSNumber::numberWithObjCType(QByteArray(type), v);
}

Ref<NSNumber> makeUnsigned(const char *type, quint64 v)
{
    return NSNumber::numberWithObjCType(QByteArray(type), v);
}

// Converts a double the way a C cast would, without the undefined cases.
template <class Int>
Int clampCast(double d)
{
    // NaN gives 0, and values at or beyond either end give that end: 1e30 to qint64 gives its
    // maximum. Inside the range the value truncates, so -3.7 gives -3.
    if (std::isnan(d))
        return 0;
    if (d <= static_cast<double>(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    if (d >= static_cast<double>(std::numeric_limits<Int>::max()))
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(d);
}

} // namespace

Ref<NSNumber> NSNumber::numberWithBool(bool v)
{
    // A Boolean uses type "c" with all three forms set to 0 or 1, plus the boolean flag that
    // className() and the preferences writer go by.
    return Ref<NSNumber>::adopt(new NSNumber("c", Storage::Signed, v ? 1 : 0, v ? 1 : 0, v ? 1 : 0, true));
}
Ref<NSNumber> NSNumber::numberWithChar(signed char v) { return makeSigned("c", v); }
Ref<NSNumber> NSNumber::numberWithUnsignedChar(unsigned char v) { return makeUnsigned("C", v); }
Ref<NSNumber> NSNumber::numberWithShort(short v) { return makeSigned("s", v); }
Ref<NSNumber> NSNumber::numberWithUnsignedShort(unsigned short v) { return makeUnsigned("S", v); }
Ref<NSNumber> NSNumber::numberWithInt(int v) { return makeSigned("i", v); }
Ref<NSNumber> NSNumber::numberWithUnsignedInt(unsigned v) { return makeUnsigned("I", v); }
Ref<NSNumber> NSNumber::numberWithLong(long v) { return makeSigned("l", v); }
Ref<NSNumber> NSNumber::numberWithUnsignedLong(unsigned long v) { return makeUnsigned("L", v); }
Ref<NSNumber> NSNumber::numberWithLongLong(long long v) { return makeSigned("q", v); }
Ref<NSNumber> NSNumber::numberWithUnsignedLongLong(unsigned long long v) { return makeUnsigned("Q", v); }
// A float is widened to a double and tagged "f", which description() prints with 8 significant
// digits instead of 17.
Ref<NSNumber> NSNumber::numberWithFloat(float v) { return numberWithObjCType("f", static_cast<double>(v)); }
Ref<NSNumber> NSNumber::numberWithDouble(double v) { return numberWithObjCType("d", v); }

Ref<NSNumber> NSNumber::numberWithObjCType(const QByteArray &type, qint64 v)
{
    // A negative value fills the unsigned form by conversion modulo 2^64: -1 stores
    // 18446744073709551615 there, and isEqual() checks the sign before comparing that form.
    return Ref<NSNumber>::adopt(new NSNumber(type, Storage::Signed, v, static_cast<quint64>(v),
                                             static_cast<double>(v), false));
}

Ref<NSNumber> NSNumber::numberWithObjCType(const QByteArray &type, quint64 v)
{
    // An unsigned value above the signed range wraps in the signed form, so 2^63 gives the qint64
    // minimum from longLongValue().
    return Ref<NSNumber>::adopt(new NSNumber(type, Storage::Unsigned, static_cast<qint64>(v), v,
                                             static_cast<double>(v), false));
}

Ref<NSNumber> NSNumber::numberWithObjCType(const QByteArray &type, double v)
{
    // For a negative double the unsigned form is the clamped signed value converted, so -1.0
    // stores 18446744073709551615 just like an integer -1. A positive double is clamped to the
    // unsigned range, and NaN gives 0 in both forms.
    return Ref<NSNumber>::adopt(new NSNumber(type, Storage::Floating, clampCast<qint64>(v),
                                             v < 0 ? static_cast<quint64>(clampCast<qint64>(v))
                                                   : clampCast<quint64>(v),
                                             v, false));
}

bool NSNumber::boolValue() const
{
    // Integers test the unsigned form, which is zero only for zero in either signedness. Reals
    // test the double, so 0.5 is true and so is NaN.
    return m_storage == Storage::Floating ? m_d != 0 : m_u != 0;
}

long long NSNumber::longLongValue() const
{
    return m_s;
}

unsigned long long NSNumber::unsignedLongLongValue() const
{
    return m_u;
}

double NSNumber::doubleValue() const
{
    return m_d;
}

QString NSNumber::className() const
{
    return m_boolean ? QStringLiteral("__NSCFBoolean") : QStringLiteral("__NSCFNumber");
}

QString NSNumber::description() const
{
    switch (m_storage) {
    case Storage::Signed:
        return QString::number(m_s);
    case Storage::Unsigned:
        return QString::number(m_u);
    case Storage::Floating:
        break;
    }
    // Reals use 17 significant digits (8 for "f"), enough to read the same value back: 0.1 prints
    // as 0.10000000000000001.
    return QString::number(m_d, 'g', m_type == "f" ? 8 : 17);
}

bool NSNumber::isEqual(const NSObject *other) const
{
    auto *n = dynamic_cast<const NSNumber *>(other);
    if (!n)
        return false;
    // When either side is a real, the doubles are compared, so a NaN equals no number, not even
    // itself.
    if (m_storage == Storage::Floating || n->m_storage == Storage::Floating)
        return m_d == n->m_d;
    if (m_storage == Storage::Signed && n->m_storage == Storage::Signed)
        return m_s == n->m_s;
    // One unsigned: equal when both denote the same non-negative value.
    if ((m_storage == Storage::Signed && m_s < 0) || (n->m_storage == Storage::Signed && n->m_s < 0))
        return false;
    return m_u == n->m_u;
}

std::size_t NSNumber::hash() const
{
    return m_storage == Storage::Floating ? qHash(m_d) : qHash(m_u);
}

NSObject *NSNumber::copy() const
{
    // copy() shares this object and adds one reference for the caller instead of building a new
    // number.
    return const_cast<NSNumber *>(this)->retain();
}

// ---- NSNull -----------------------------------------------------------------

NATIVE_DEFINE_CLASS(NSNull, NSObject, {}, {"null"})

NSNull *NSNull::null()
{
    static NSNull *instance = new NSNull; // its creation reference is never given back
    return instance;
}

NSObject *NSNull::copy() const
{
    // Copying the shared null returns the same instance with one more reference.
    return const_cast<NSNull *>(this)->retain();
}

// ---- NSData -----------------------------------------------------------------

NATIVE_DEFINE_CLASS(NSData, NSObject, {"length", "bytes", "getBytes:length:"},
                    {"dataWithBytes:length:", "dataWithContentsOfURL:"})

Ref<NSData> NSData::dataWithBytes(const char *bytes, qsizetype length)
{
    // The bytes are copied into the object's own array, so the caller's buffer need not outlive
    // it.
    return make<NSData>(QByteArray(bytes, length));
}

QString NSData::description() const
{
    // The hex is lower case with no separators, the same form the preferences writer uses.
    return QStringLiteral("<%1>").arg(QString::fromLatin1(m_bytes.toHex()));
}

bool NSData::isEqual(const NSObject *other) const
{
    auto *d = dynamic_cast<const NSData *>(other);
    return d && d->m_bytes == m_bytes;
}

std::size_t NSData::hash() const
{
    return qHash(m_bytes);
}

NSObject *NSData::copy() const
{
    return new NSData(m_bytes);
}

// ---- NSDate -----------------------------------------------------------------

NATIVE_DEFINE_CLASS(NSDate, NSObject, {"timeIntervalSince1970", "timeIntervalSinceNow"},
                    {"date", "dateWithTimeIntervalSince1970:"})

Ref<NSDate> NSDate::date()
{
    // The current time, at millisecond precision, as seconds since 1970.
    return make<NSDate>(QDateTime::currentMSecsSinceEpoch() / 1000.0);
}

Ref<NSDate> NSDate::dateWithTimeIntervalSince1970(double seconds)
{
    return make<NSDate>(seconds);
}

Ref<NSDate> NSDate::dateWithDateTime(const QDateTime &when)
{
    return make<NSDate>(when.toMSecsSinceEpoch() / 1000.0);
}

QDateTime NSDate::toDateTime() const
{
    // Rounds to the nearest millisecond: 1.0004 s gives 1000 ms, and 1.0006 s gives 1001 ms.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(m_seconds * 1000.0)));
}

QString NSDate::description() const
{
    // Whole seconds only, in UTC, so the description drops fractions that isEqual() still
    // compares.
    return toDateTime().toUTC().toString(Qt::ISODate);
}

bool NSDate::isEqual(const NSObject *other) const
{
    auto *d = dynamic_cast<const NSDate *>(other);
    // Equality is on the exact seconds, which is finer than the millisecond text forms.
    return d && d->m_seconds == m_seconds;
}

std::size_t NSDate::hash() const
{
    return qHash(m_seconds);
}

NSObject *NSDate::copy() const
{
    return new NSDate(m_seconds);
}

// ---- NSURL ------------------------------------------------------------------

NATIVE_DEFINE_CLASS(NSURL, NSObject,
                    {"absoluteString", "path", "isFileURL", "lastPathComponent"},
                    {"fileURLWithPath:", "fileURLWithPath:isDirectory:", "URLWithString:"})

Ref<NSURL> NSURL::fileURLWithPath(const QString &path, bool isDirectory)
{
    // A relative path is resolved against the current folder, and a directory URL always ends in
    // "/".
    QString abs = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
    if (isDirectory && !abs.endsWith(QLatin1Char('/')))
        abs += QLatin1Char('/');
    return make<NSURL>(fileURL(abs));
}

Ref<NSURL> NSURL::fileURLWithPath(const pcore::BytePath &path, bool isDirectory)
{
    std::string abs = path.bytes();
    if (abs.empty() || abs.front() != '/') {
        // When the current folder cannot be found, a relative path stays relative.
        if (char *folder = ::getcwd(nullptr, 0)) {
            abs = std::string(folder) + '/' + abs;
            std::free(folder);
        }
    }
    if (isDirectory && abs.back() != '/')
        abs += '/';
    return make<NSURL>(fileURL(pcore::BytePath(std::move(abs))));
}

Ref<NSURL> NSURL::URLWithString(const QString &text)
{
    QUrl url(text, QUrl::StrictMode);
    // Text that StrictMode rejects gives no URL, and so does empty text.
    if (!url.isValid() || text.isEmpty())
        return {};
    return make<NSURL>(url);
}

QString NSURL::absoluteString() const
{
    return QString::fromUtf8(m_url.toEncoded());
}

QString NSURL::path() const
{
    // Trailing "/" characters are trimmed unless the path is the root alone: "/a/b/" gives "/a/b",
    // and "/" stays "/".
    QString p = m_url.isLocalFile() ? pathFromFileURL(m_url) : m_url.path(QUrl::FullyDecoded);
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

pcore::BytePath NSURL::filePath() const
{
    // A URL that is not a local file gives an empty path; otherwise the bytes are trimmed like
    // path().
    if (!m_url.isLocalFile())
        return {};
    std::string p = bytePathFromFileURL(m_url).bytes();
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return pcore::BytePath(std::move(p));
}

QString NSURL::lastPathComponent() const
{
    const QString p = path();
    // The root is its own last component; any other path gives the text after its last "/", such
    // as "b" for "/a/b/".
    if (p == QLatin1String("/"))
        return p;
    return p.section(QLatin1Char('/'), -1);
}

bool NSURL::isEqual(const NSObject *other) const
{
    auto *u = dynamic_cast<const NSURL *>(other);
    return u && u->m_url == m_url;
}

std::size_t NSURL::hash() const
{
    return qHash(m_url);
}

NSObject *NSURL::copy() const
{
    // A URL is shared on copy, with one more reference for the caller.
    return const_cast<NSURL *>(this)->retain();
}

} // namespace native
