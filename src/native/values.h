// Immutable value objects: NSString, NSNumber, NSNull, NSData, NSDate, NSURL.
//
// Factories answer a Ref that owns the new object; call autoreleased() on it
// to hand out an autoreleased handle. NSNumber keeps the objCType character
// it was made with: c (char; numberWithBool also answers "c" but its class
// name is "__NSCFBoolean"), i, s, l, q, C, I, S, L, Q, f, d and B (C++ bool).
#pragma once

#include "native/object.h"
#include "platform_core/byte_path.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

namespace native {

class NSString : public NSObject {
    NATIVE_DECLARE_CLASS
public:
    explicit NSString(QString text = {}) : m_text(std::move(text)) {}
    static Ref<NSString> stringWithString(const QString &text);

    const QString &string() const { return m_text; }
    qsizetype length() const { return m_text.size(); }
    // After blanks, a sign and leading zeros: true when the text begins with
    // Y, T or a digit 1 to 9 ("YES", "true", "2").
    bool boolValue() const;

    QString description() const override { return m_text; }
    bool isEqual(const NSObject *other) const override;
    std::size_t hash() const override;
    NSObject *copy() const override;
    NSObject *mutableCopy() const override;

private:
    QString m_text;
};

class NSNumber : public NSObject {
    NATIVE_DECLARE_CLASS
public:
    enum class Storage { Signed, Unsigned, Floating };

    static Ref<NSNumber> numberWithBool(bool v);
    static Ref<NSNumber> numberWithChar(signed char v);
    static Ref<NSNumber> numberWithUnsignedChar(unsigned char v);
    static Ref<NSNumber> numberWithShort(short v);
    static Ref<NSNumber> numberWithUnsignedShort(unsigned short v);
    static Ref<NSNumber> numberWithInt(int v);
    static Ref<NSNumber> numberWithUnsignedInt(unsigned v);
    static Ref<NSNumber> numberWithLong(long v);
    static Ref<NSNumber> numberWithUnsignedLong(unsigned long v);
    static Ref<NSNumber> numberWithLongLong(long long v);
    static Ref<NSNumber> numberWithUnsignedLongLong(unsigned long long v);
    static Ref<NSNumber> numberWithFloat(float v);
    static Ref<NSNumber> numberWithDouble(double v);
    // Any type text, for values that arrive with a type of their own ("B", ...).
    static Ref<NSNumber> numberWithObjCType(const QByteArray &type, qint64 v);
    static Ref<NSNumber> numberWithObjCType(const QByteArray &type, quint64 v);
    static Ref<NSNumber> numberWithObjCType(const QByteArray &type, double v);

    const QByteArray &objCType() const { return m_type; }
    bool isBoolean() const { return m_boolean; } // made by numberWithBool
    Storage storage() const { return m_storage; }

    bool boolValue() const;
    signed char charValue() const { return static_cast<signed char>(longLongValue()); }
    unsigned char unsignedCharValue() const { return static_cast<unsigned char>(unsignedLongLongValue()); }
    short shortValue() const { return static_cast<short>(longLongValue()); }
    unsigned short unsignedShortValue() const { return static_cast<unsigned short>(unsignedLongLongValue()); }
    int intValue() const { return static_cast<int>(longLongValue()); }
    unsigned unsignedIntValue() const { return static_cast<unsigned>(unsignedLongLongValue()); }
    long longValue() const { return static_cast<long>(longLongValue()); }
    unsigned long unsignedLongValue() const { return static_cast<unsigned long>(unsignedLongLongValue()); }
    long long longLongValue() const;
    unsigned long long unsignedLongLongValue() const;
    float floatValue() const { return static_cast<float>(doubleValue()); }
    double doubleValue() const;

    QString className() const override;
    QString description() const override;
    bool isEqual(const NSObject *other) const override;
    std::size_t hash() const override;
    NSObject *copy() const override;

private:
    NSNumber(QByteArray type, Storage storage, qint64 s, quint64 u, double d, bool boolean);
    QByteArray m_type;
    Storage m_storage;
    qint64 m_s = 0;
    quint64 m_u = 0;
    double m_d = 0;
    bool m_boolean = false;
};

// The one null object. Its reference count never reaches 0.
class NSNull : public NSObject {
    NATIVE_DECLARE_CLASS
public:
    static NSNull *null();
    QString description() const override { return QStringLiteral("<null>"); }
    NSObject *copy() const override;

private:
    NSNull() = default;
};

class NSData : public NSObject {
    NATIVE_DECLARE_CLASS
public:
    explicit NSData(QByteArray bytes = {}) : m_bytes(std::move(bytes)) {}
    static Ref<NSData> dataWithBytes(const char *bytes, qsizetype length);

    const QByteArray &bytes() const { return m_bytes; }
    qsizetype length() const { return m_bytes.size(); }

    QString description() const override;
    bool isEqual(const NSObject *other) const override;
    std::size_t hash() const override;
    NSObject *copy() const override;

private:
    QByteArray m_bytes;
};

class NSDate : public NSObject {
    NATIVE_DECLARE_CLASS
public:
    explicit NSDate(double secondsSince1970 = 0) : m_seconds(secondsSince1970) {}
    static Ref<NSDate> date(); // now
    static Ref<NSDate> dateWithTimeIntervalSince1970(double seconds);
    static Ref<NSDate> dateWithDateTime(const QDateTime &when);

    double timeIntervalSince1970() const { return m_seconds; }
    // The same instant as a local date and time of the real time zone.
    QDateTime toDateTime() const;

    QString description() const override; // ISO 8601 in UTC
    bool isEqual(const NSObject *other) const override;
    std::size_t hash() const override;
    NSObject *copy() const override;

private:
    double m_seconds;
};

class NSURL : public NSObject {
    NATIVE_DECLARE_CLASS
public:
    explicit NSURL(QUrl url) : m_url(std::move(url)) {}
    // A file URL of an absolute path (a relative one is taken from the current
    // folder); folders end with "/".
    static Ref<NSURL> fileURLWithPath(const QString &path, bool isDirectory = false);
    // The same of a path's bytes, taken as they are (the current folder too).
    static Ref<NSURL> fileURLWithPath(const pcore::BytePath &path, bool isDirectory = false);
    // nullptr when the text is no valid URL.
    static Ref<NSURL> URLWithString(const QString &text);

    const QUrl &url() const { return m_url; }
    bool isFileURL() const { return m_url.isLocalFile(); }
    QString absoluteString() const; // percent-encoded, "file:///tmp/a%20b"
    QString path() const;           // decoded; no trailing "/" except for the root
    pcore::BytePath filePath() const; // path() of a file URL as bytes; "" for another URL
    QString lastPathComponent() const;

    QString description() const override { return absoluteString(); }
    bool isEqual(const NSObject *other) const override;
    std::size_t hash() const override;
    NSObject *copy() const override;

private:
    QUrl m_url;
};

} // namespace native
