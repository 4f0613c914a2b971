/*
 * Converts between kernel path bytes and QStrings that keep every byte. pathFromBytes decodes
 * valid UTF-8 and maps each byte of an invalid sequence to U+DC00 plus the byte. pathBytes encodes
 * the text back to UTF-8, turning each such kept character back into its byte. The other functions
 * build on these two for absolute paths, display and log text, and file URLs.
 */
#include "native/native_path.h"

#include "platform_core/escaped_text.h"


#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace native {

namespace {

constexpr char16_t kKeptBase = 0xDC00;

bool isKept(const QString &s, qsizetype i)
{
    const char16_t c = s[i].unicode();
    if (c < 0xDC80 || c > 0xDCFF)
        return false;
    // The low half of a valid pair is text, not a kept byte.
    return i == 0 || !QChar::isHighSurrogate(s[i - 1].unicode());
}

} // namespace

QString pathFromBytes(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        char32_t code = 0;
        const int n = pcore::utf8Sequence(p + i, static_cast<std::size_t>(size - i), code);
        if (n == 0) {
            // A lone byte 0xE9 becomes U+DCE9, and the scan moves on by one byte.
            out += QChar(char16_t(kKeptBase + p[i]));
            ++i;
            continue;
        }
        // Code points above U+FFFF need a surrogate pair in a QString.
        if (code >= 0x10000) {
            out += QChar(QChar::highSurrogate(code));
            out += QChar(QChar::lowSurrogate(code));
        } else {
            out += QChar(char16_t(code));
        }
        i += n;
    }
    return out;
}

QByteArray pathBytes(const QString &path)
{
    QByteArray out;
    out.reserve(path.size());
    qsizetype runStart = 0;
    // Text between kept characters goes to UTF-8 as one run, so a surrogate pair is encoded whole.
    // For example "a", U+DCE9, "b" gives the bytes 'a', 0xE9, 'b'.
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (!isKept(path, i))
            continue;
        out += QStringView(path).mid(runStart, i - runStart).toUtf8();
        out += char(path[i].unicode() - kKeptBase);
        runStart = i + 1;
    }
    out += QStringView(path).mid(runStart).toUtf8();
    return out;
}

pcore::BytePath absolutePath(const pcore::BytePath &path)
{
    std::string joined = path.bytes();
    if (!joined.empty() && joined.front() != '/') {
        // getcwd with a null buffer allocates one of the needed size, freed below. When getcwd
        // fails the path stays relative.
        if (char *folder = ::getcwd(nullptr, 0)) {
            joined = std::string(folder) + '/' + joined;
            std::free(folder);
        }
    }
    // As QDir::cleanPath: no "." or "..", no doubled or trailing slash.
    std::string clean = std::filesystem::path(joined).lexically_normal().native();
    // lexically_normal keeps a trailing slash ("a/b/" stays "a/b/"), so it is stripped here, while
    // "/" keeps its one slash.
    while (clean.size() > 1 && clean.back() == '/')
        clean.pop_back();
    return pcore::BytePath(std::move(clean));
}

bool isUtf8(const pcore::BytePath &path)
{
    const auto *p = reinterpret_cast<const unsigned char *>(path.bytes().data());
    const std::size_t size = path.size();
    for (std::size_t i = 0; i < size;) {
        char32_t code = 0;
        const int n = pcore::utf8Sequence(p + i, size - i, code);
        if (n == 0)
            return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

bool hasKeptBytes(const QString &path)
{
    for (qsizetype i = 0; i < path.size(); ++i)
        if (isKept(path, i))
            return true;
    return false;
}

QString displayPath(const QString &path)
{
    return displayPath(bytePath(path));
}

QString displayPath(const pcore::BytePath &path)
{
    // The escaped text is UTF-8 throughout: no byte is kept.
    return QString::fromStdString(pcore::escapedText(path.bytes()));
}

QString windowTitleText(const QString &text)
{
    return QString(text).replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
}

QString logText(const QString &text)
{
    return QString::fromStdString(pcore::escapedText(pathBytes(text).toStdString(), pcore::Kept::lines));
}

QUrl fileURL(const QString &path)
{
    return fileURL(bytePath(path));
}

QUrl fileURL(const pcore::BytePath &path)
{
    // Everything but the unreserved characters and "/" is percent-encoded.
    return QUrl::fromEncoded("file://" + QByteArray::fromStdString(path.bytes()).toPercentEncoding("/"),
                             QUrl::StrictMode);
}

QString pathFromFileURL(const QUrl &url)
{
    return pathFromBytes(bytePathFromFileURL(url));
}

pcore::BytePath bytePathFromFileURL(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    // The path is taken percent-encoded and decoded here, so bytes that are not UTF-8 come back
    // unchanged.
    return pcore::BytePath(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
}

} // namespace native
