/*
 * Converts property-list values (strings, numbers, dates, data, arrays and dictionaries) to and
 * from a typed one-line text, and stores that text as QSettings-style INI lines. To write, each
 * value goes through text() and then iniValue(), its key goes through iniKey(), every line goes
 * under [General], and the whole buffer is saved in one atomic call. To read, each line is split
 * at its first "=", the key goes through unescapedKey() and the value through unescapedValue() and
 * then valueFromText(), whose Parser gives a plain string when the text is no typed form. Both
 * directions share scalarFromToken(), so the writer can test whether a bare word would read back
 * as itself.
 */
#include "native/user_defaults_file.h"

#include "native/item_replacement.h"
#include "native/native_path.h"
#include "native/path_files.h"
#include "native/values.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <limits>

namespace native::UserDefaultsFile {

namespace {

// Characters that end a bare token in Parser::next(): blanks plus the separators, brackets, quote
// and backslash of the typed form, so a bare "a=b" stops at "=".
const QString kSyntax = QStringLiteral(" \t\r\n,;=(){}<>\"\\");

bool isWordCharacter(QChar c)
{
    // None of these characters is in kSyntax, so a word made only of them reads back as a single
    // bare token.
    return c.isLetterOrNumber() || QStringView(u"/._-+~:@%").contains(c);
}

// A scalar token: Boolean, integer, real or date; a string otherwise.
Ref<NSObject> scalarFromToken(const QString &token)
{
    // The patterns are anchored, so the whole token must match; "1.5x" matches none of them and
    // stays a string.
    static const QRegularExpression integer(QStringLiteral("^[-+]?[0-9]+$"));
    // A real needs a digit on at least one side of a point, or is an integer, with an optional
    // exponent: "3.", ".5" and "1e+20" match, while "." and "e5" do not. Plain integers never get
    // here because they are tested first.
    static const QRegularExpression real(QStringLiteral("^[-+]?([0-9]+\\.[0-9]*|\\.[0-9]+|[0-9]+)([eE][-+]?[0-9]+)?$"));
    // Only UTC times with a Z suffix and at most three fraction digits count as dates; "+02:00"
    // leaves the token a string.
    static const QRegularExpression date(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]{1,3})?Z$"));
    // Only these exact lower-case words become Booleans; "True" and "YES" stay strings.
    if (token == QLatin1String("true") || token == QLatin1String("false"))
        return NSNumber::numberWithBool(token == QLatin1String("true"));
    if (integer.match(token).hasMatch()) {
        bool ok = false;
        const qint64 s = token.toLongLong(&ok);
        if (ok)
            return NSNumber::numberWithLongLong(s);
        // Past the signed range, a non-negative token may still fit the unsigned range:
        // 18446744073709551615 becomes unsigned, while 18446744073709551616 or
        // -9223372036854775809 fail both (ok stays false from the signed attempt) and stay
        // strings.
        const quint64 u = token.startsWith(u'-') ? 0 : token.toULongLong(&ok);
        if (ok)
            return NSNumber::numberWithUnsignedLongLong(u);
        return make<NSString>(token); // out of range: a string
    }
    if (real.match(token).hasMatch())
        return NSNumber::numberWithDouble(token.toDouble());
    // The words nan and inf are checked here because the real pattern does not match them.
    if (token == QLatin1String("nan"))
        return NSNumber::numberWithDouble(std::numeric_limits<double>::quiet_NaN());
    if (token == QLatin1String("inf") || token == QLatin1String("+inf") || token == QLatin1String("-inf"))
        return NSNumber::numberWithDouble(token.startsWith(u'-') ? -std::numeric_limits<double>::infinity()
                                                                 : std::numeric_limits<double>::infinity());
    if (date.match(token).hasMatch()) {
        // The pattern only checks the shape; fromString still rejects impossible fields such as
        // month 13, and such a token falls through to a string.
        const QDateTime when = QDateTime::fromString(token, Qt::ISODateWithMs);
        // The milliseconds stay as a fraction of a second: "...00:00:10.250Z" gives a whole number
        // of seconds plus .25.
        if (when.isValid())
            return NSDate::dateWithTimeIntervalSince1970(double(when.toMSecsSinceEpoch()) / 1000.0);
    }
    return make<NSString>(token);
}

// Reads one value of the typed text from `at`; nullptr on a syntax error.
class Parser {
public:
    // m_text is only a view, so the text must outlive the Parser; valueFromText() keeps it alive
    // for the whole parse.
    explicit Parser(QStringView text) : m_text(text) {}

    // Succeeds only when one value fills the whole text apart from blanks. "1 2" reads 1, finds
    // "2" left over and gives nullptr, so valueFromText() keeps the text as a string.
    Ref<NSObject> whole()
    {
        Ref<NSObject> value = next();
        skipBlanks();
        return value && m_at == m_text.size() ? value : Ref<NSObject>();
    }

private:
    void skipBlanks()
    {
        while (m_at < m_text.size() && m_text[m_at].isSpace())
            ++m_at;
    }
    bool take(QChar c)
    {
        // Blanks are skipped before the comparison, so separators may have any spacing around
        // them; the position moves past c only on a match.
        skipBlanks();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    Ref<NSObject> next()
    {
        skipBlanks();
        // Empty or all-blank text is no value; valueFromText() then makes a string of it.
        if (m_at >= m_text.size())
            return {};
        const QChar c = m_text[m_at];
        if (c == u'(')
            return array();
        if (c == u'{')
            return dictionary();
        if (c == u'<')
            return data();
        if (c == u'"')
            return quoted();
        const qsizetype start = m_at;
        while (m_at < m_text.size() && !kSyntax.contains(m_text[m_at]))
            ++m_at;
        // An unexpected ")" or ";" or "=" at this point gives an empty token, which is a syntax
        // error.
        if (m_at == start)
            return {};
        return scalarFromToken(m_text.sliced(start, m_at - start).toString());
    }
    Ref<NSObject> quoted()
    {
        QString out;
        for (++m_at; m_at < m_text.size(); ++m_at) {
            QChar c = m_text[m_at];
            if (c == u'"') {
                ++m_at;
                return make<NSString>(out);
            }
            if (c == u'\\') {
                if (++m_at >= m_text.size())
                    return {};
                c = m_text[m_at];
            }
            out += c;
        }
        return {};
    }
    Ref<NSObject> array()
    {
        ++m_at;
        auto array = NSMutableArray::arrayWithCapacity(4);
        // "()" is an empty array. A trailing comma, as in "(a, )", makes next() fail on ")", and
        // the whole array fails with it.
        if (take(u')'))
            return array;
        do {
            Ref<NSObject> element = next();
            if (!element)
                return {};
            array->addObject(element.get());
        } while (take(u','));
        return take(u')') ? array : Ref<NSMutableArray>();
    }
    Ref<NSObject> dictionary()
    {
        ++m_at;
        auto dictionary = NSMutableDictionary::dictionaryWithCapacity(4);
        // Every entry must end in ";", so "{a = 1;}" reads while "{a = 1}" fails. Keys must read
        // as strings, so "{1 = x;}" fails because 1 reads as a number, and text that ends before
        // "}" fails in next().
        while (!take(u'}')) {
            Ref<NSObject> key = next();
            auto *name = cast<NSString>(key.get());
            if (!name || !take(u'='))
                return {};
            Ref<NSObject> value = next();
            if (!value || !take(u';'))
                return {};
            dictionary->setObject(value.get(), name->string());
        }
        return dictionary;
    }
    Ref<NSObject> data()
    {
        // The hex runs to the first ">" and may contain spaces, which are dropped; an odd digit
        // count or a non-hex character fails, so "<0a1>" is an error.
        const qsizetype end = m_text.indexOf(u'>', m_at);
        if (end < 0)
            return {};
        QByteArray hex = m_text.sliced(m_at + 1, end - m_at - 1).toLatin1();
        hex.replace(' ', QByteArray());
        m_at = end + 1;
        static const QRegularExpression hexDigits(QStringLiteral("^([0-9a-fA-F]{2})*$"));
        if (!hexDigits.match(QString::fromLatin1(hex)).hasMatch())
            return {};
        const QByteArray bytes = QByteArray::fromHex(hex);
        return NSData::dataWithBytes(bytes.constData(), bytes.size());
    }

    QStringView m_text;
    // Every reader advances this position and leaves it just past what it consumed.
    qsizetype m_at = 0;
};

QString quotedText(const QString &text)
{
    // Only the quote and the backslash are escaped, the two characters quoted() treats specially;
    // newlines stay literal here and iniValue() escapes them later.
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}

// A string inside an array or a dictionary: bare when it is a word that
// reads back as itself.
QString innerStringText(const QString &text)
{
    const bool word = !text.isEmpty() && std::all_of(text.begin(), text.end(), isWordCharacter);
    if (word) {
        // A word can still read as another form: "true", "42" or "nan" would come back as a
        // Boolean or a number, so they are quoted instead.
        const Ref<NSObject> read = scalarFromToken(text);
        const auto *back = cast<NSString>(read.get());
        if (back && back->string() == text)
            return text;
    }
    return quotedText(text);
}

QString numberText(const NSNumber &number)
{
    // A Boolean number is written as true or false whatever its storage.
    if (number.isBoolean() || number.objCType() == "B")
        return number.boolValue() ? QStringLiteral("true") : QStringLiteral("false");
    // Integers are written in their own signedness, so an unsigned 18446744073709551615 is written
    // in full and not as -1.
    if (number.storage() == NSNumber::Storage::Signed)
        return QString::number(number.longLongValue());
    if (number.storage() == NSNumber::Storage::Unsigned)
        return QString::number(number.unsignedLongLongValue());
    const double d = number.doubleValue();
    if (std::isnan(d))
        return QStringLiteral("nan");
    if (std::isinf(d))
        return d < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // This is the shortest text that reads back to the same double. A whole value such as 3 gets
    // ".0", so it reads back as a real (3.0) and not as an integer; 1e+20 already has an exponent
    // and is left alone.
    QString text = QString::number(d, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

QString dateText(const NSDate &date)
{
    const double seconds = date.timeIntervalSince1970();
    // Rounds to whole milliseconds, the precision the reader keeps: 10.0 s past a minute writes
    // ":10Z", 10.25 writes ":10.250Z".
    const auto msecs = qint64(std::llround(seconds * 1000.0));
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    return when.toString(msecs % 1000 == 0 ? Qt::ISODate : Qt::ISODateWithMs);
}

// inner picks the rule for strings. An empty result means an object that is no property list, and
// any array or dictionary holding such an object fails too.
QString text(const NSObject *value, bool inner)
{
    if (const auto *s = dynamic_cast<const NSString *>(value)) {
        if (inner)
            return innerStringText(s->string());
        // At the top a string stands as it is when it reads back as itself.
        const Ref<NSObject> read = valueFromText(s->string());
        const auto *back = cast<NSString>(read.get());
        return back && back->string() == s->string() ? s->string() : quotedText(s->string());
    }
    if (const auto *n = dynamic_cast<const NSNumber *>(value))
        return numberText(*n);
    if (const auto *d = dynamic_cast<const NSDate *>(value))
        return dateText(*d);
    if (const auto *d = dynamic_cast<const NSData *>(value))
        return u'<' + QString::fromLatin1(d->bytes().toHex()) + u'>';
    if (const auto *a = dynamic_cast<const NSArray *>(value)) {
        QStringList parts;
        for (std::uint64_t i = 0; i < a->count(); ++i) {
            const QString part = text(a->objectAtIndex(i), true);
            // One element with no text makes the whole array fail.
            if (part.isEmpty())
                return {};
            parts << part;
        }
        return u'(' + parts.join(QStringLiteral(", ")) + u')';
    }
    if (const auto *dict = dynamic_cast<const NSDictionary *>(value)) {
        QString out = QStringLiteral("{");
        for (const auto &e : dict->entries()) {
            const auto *key = cast<NSString>(e.key.get());
            // A key that is not a string gives an empty part, so the dictionary fails before key
            // is used.
            const QString part = key ? text(e.value.get(), true) : QString();
            if (part.isEmpty())
                return {};
            // Keys follow the inner string rule, so "a b" is quoted while "name" stays bare.
            out += innerStringText(key->string()) + QStringLiteral(" = ") + part + QStringLiteral("; ");
        }
        // Drops the space after the last ";": one entry gives "{a = 1;}", and no entries give
        // "{}".
        if (out.endsWith(u' '))
            out.chop(1);
        return out + u'}';
    }
    return {};
}

// A key as QSettings writes it: ASCII letters, digits and "._-/+~:@" stand,
// anything else as %XX (or %UXXXX beyond ASCII).
QByteArray iniKey(const QString &key)
{
    QByteArray out;
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        // Examples: "a b" becomes a%20b, "%" becomes %25, U+00E9 becomes %E9 and U+4E2D becomes
        // %U4E2D; unescapedKey() turns each of these back.
        if (u < 0x80 && (std::isalnum(u) || QByteArrayView("._-/+~:@").contains(char(u))))
            out += char(u);
        else if (u < 0x100)
            out += '%' + QByteArray::number(u, 16).rightJustified(2, '0').toUpper();
        else
            out += "%U" + QByteArray::number(u, 16).rightJustified(4, '0').toUpper();
    }
    return out;
}

QString unescapedKey(const QString &key)
{
    QString out;
    for (qsizetype i = 0; i < key.size(); ++i) {
        bool ok = false;
        // %U is tried before the two-digit form, so %U4E2D gives one character; a "%" that is not
        // followed by valid hex is kept as it stands.
        if (key[i] == u'%' && key.mid(i + 1, 1) == u"U") {
            const char16_t u = char16_t(key.mid(i + 2, 4).toUShort(&ok, 16));
            if (ok) {
                out += QChar(u);
                i += 5;
                continue;
            }
        } else if (key[i] == u'%') {
            // Two hex digits after "%" give one character: "%41" gives "A".
            const char16_t u = char16_t(key.mid(i + 1, 2).toUShort(&ok, 16));
            if (ok) {
                out += QChar(u);
                i += 2;
                continue;
            }
        }
        out += key[i];
    }
    return out;
}

// A value as QSettings writes it: backslash escapes for "\", the double
// quote, control characters and half a surrogate pair, and the whole
// between double quotes when it has blanks at its ends or a "," or ";" (a
// list or a comment there).
QByteArray iniValue(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        const char16_t u = c.unicode();
        // A complete surrogate pair is copied through unchanged and becomes a valid four-byte
        // sequence in toUtf8().
        if (c.isHighSurrogate() && i + 1 < value.size() && value[i + 1].isLowSurrogate()) {
            out += c;
            out += value[++i];
        } else if (c.isSurrogate()) // half a pair has no UTF-8 form
            out += QStringLiteral("\\x%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else if (u == u'\\' || u == u'"')
            out += u'\\' + QString(c);
        else if (u == u'\n')
            out += QStringLiteral("\\n");
        else if (u == u'\r')
            out += QStringLiteral("\\r");
        else if (u == u'\t')
            out += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7f)
            out += QStringLiteral("\\x%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    // Quoting is decided on the raw value, so "a;b" is written in quotes and unescapedValue() does
    // not cut it at the ";".
    const bool quoted = value.contains(u',') || value.contains(u';')
                        || (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
    return (quoted ? u'"' + out + u'"' : out).toUtf8();
}

// The text of a value written as above (or by hand): quoted parts keep
// their blanks, "\" escapes the next character, an unquoted ";" starts a
// comment.
QString unescapedValue(QStringView text)
{
    QString out;
    bool quoted = false;
    qsizetype kept = 0; // the length of out up to the last quoted or escaped character
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Quotes toggle the mode and are dropped, so one value may mix quoted and bare parts.
        if (c == u'"') {
            quoted = !quoted;
            kept = out.size();
            continue;
        }
        // An unquoted ";" ends the value: "1 ; note" reads as 1.
        if (!quoted && c == u';')
            break;
        // A backslash that is the last character fails this test and is kept literally below.
        if (c == u'\\' && i + 1 < text.size()) {
            const QChar n = text[++i];
            if (n == u'n')
                out += u'\n';
            else if (n == u'r')
                out += u'\r';
            else if (n == u't')
                out += u'\t';
            else if (n == u'x') {
                // "\x" takes up to four hex digits, as iniValue() writes them: \x0007 gives
                // U+0007, and "\x" with no digits gives U+0000.
                qsizetype end = i + 1;
                while (end < text.size() && end < i + 5 && isxdigit(text[end].unicode()))
                    ++end;
                out += QChar(char16_t(text.mid(i + 1, end - i - 1).toUShort(nullptr, 16)));
                i = end - 1;
            } else
                out += n;
            kept = out.size();
            continue;
        }
        // Unquoted blanks before the first character are skipped, as in "key= value".
        if (out.isEmpty() && !quoted && c.isSpace())
            continue;
        out += c;
        if (quoted)
            kept = out.size();
    }
    // Unquoted blanks at the end are the line's, not the value's.
    qsizetype end = out.size();
    // Only blanks after kept are trimmed, so the blanks of a quoted " a " stay while a bare "a  "
    // becomes "a".
    while (end > kept && out[end - 1].isSpace())
        --end;
    return out.left(end);
}

} // namespace

QString valueText(const NSObject *value)
{
    return text(value, false);
}

Ref<NSObject> valueFromText(const QString &text)
{
    // Any text that is not one complete typed value, including empty text, becomes a string of
    // itself, so decoding a value never fails.
    if (Ref<NSObject> value = Parser(text).whole())
        return value;
    return make<NSString>(text);
}

bool write(const QString &path, const NSDictionary *values, QString &reason)
{
    // Every key goes under [General]; a key read from another section as "section/key" keeps its
    // "/" through iniKey() and reads back with the same name.
    QByteArray out = "[General]\n";
    for (const auto &e : values->entries()) {
        const auto *key = dynamic_cast<const NSString *>(e.key.get());
        // A line without a key is no "key=value" to the reader, which would
        // then set the whole file aside: such a value is not kept.
        if (key && key->string().isEmpty())
            continue;
        const QString value = valueText(e.value.get());
        // Empty text counts as a failure except for a string, whose empty text is the empty
        // string.
        if (!key || (value.isEmpty() && !dynamic_cast<const NSString *>(e.value.get()))) {
            reason = QStringLiteral("a value that is no property list");
            return false;
        }
        out += iniKey(key->string()) + '=' + iniValue(value) + '\n';
    }
    std::string error;
    // The whole file is built in memory before this single call, so a value that fails leaves the
    // old file as it was.
    if (!writeFileAtomically(pathBytes(path).toStdString(), std::string_view(out.constData(), size_t(out.size())),
                             error)) {
        reason = QString::fromLocal8Bit(error.c_str());
        return false;
    }
    return true;
}

ReadResult read(const QString &path, Ref<NSMutableDictionary> *values, QString &reason)
{
    QFile file;
    if (!openFile(file, path, QIODevice::ReadOnly)) {
        // The reason is the system message for errno as it stands right after openFile() fails.
        reason = QString::fromLocal8Bit(std::strerror(errno));
        return ReadResult::unreadable;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    // Invalid UTF-8 or any NUL byte makes the whole file malformed, rather than reading part of
    // it.
    if (utf8.hasError() || bytes.contains('\0')) {
        reason = QStringLiteral("it is no text");
        return ReadResult::malformed;
    }
    auto read = NSMutableDictionary::dictionaryWithCapacity(16);
    QString section;
    int number = 0;
    // Splitting on "\n" and then trimming each line also removes the "\r" of CRLF line ends.
    // number counts every line, blank and comment lines included, so the reason names the line as
    // it appears in the file.
    for (const QString &raw : text.split(u'\n')) {
        ++number;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        // Section names are decoded like keys; [General], in any letter case, means keys without a
        // prefix.
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = unescapedKey(line.mid(1, line.size() - 2));
            if (section.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
                section.clear();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // A line with no "=", or with "=" first (an empty key), stops the whole read.
        if (equals <= 0) {
            reason = QStringLiteral("line %1 is no \"key=value\"").arg(number);
            return ReadResult::malformed;
        }
        QString key = unescapedKey(line.left(equals).trimmed());
        if (!section.isEmpty())
            key = section + u'/' + key;
        // Only the text after the first "=" is the value, so "a=b=c" stores "b=c" under a; a later
        // line with the same key is set again over the earlier one.
        read->setObject(valueFromText(unescapedValue(QStringView(line).sliced(equals + 1))).get(), key);
    }
    *values = read;
    // *values is set just above only after every line has been read; a malformed file returns
    // earlier and leaves *values untouched.
    return ReadResult::read;
}

} // namespace native::UserDefaultsFile
