#include "platform_core/byte_path.h"

#include <cstddef>

namespace pcore {

BytePath BytePath::operator/(std::string_view name) const
{
    BytePath joined = *this;
    joined.m_bytes.reserve(m_bytes.size() + name.size() + 1);
    if (joined.m_bytes.empty() || joined.m_bytes.back() != '/')
        joined.m_bytes += '/';
    joined.m_bytes += name;
    return joined;
}

void BytePath::append(std::string_view name)
{
    if (!m_bytes.empty() && m_bytes.back() != '/')
        m_bytes += '/';
    m_bytes += name;
}

std::string_view BytePath::lastName() const
{
    std::string_view p(m_bytes);
    while (p.size() > 1 && p.back() == '/')
        p.remove_suffix(1);
    const auto slash = p.rfind('/');
    return slash == std::string_view::npos || p.size() == 1 ? p : p.substr(slash + 1);
}

int utf8Sequence(const unsigned char *p, std::size_t left, char32_t &code)
{
    if (left == 0)
        return 0;
    const unsigned char b = p[0];
    std::size_t n;
    char32_t min;
    if (b < 0x80) {
        code = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        n = 2, code = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3, code = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4, code = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (left < n)
        return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return static_cast<int>(n);
}

namespace {

// The length of the UTF-8 form at the start of text of a character that ends
// a line or reorders one: U+0085, U+2028, U+2029 and the bidirectional
// controls U+200E, U+200F, U+202A-U+202E, U+2066-U+2069; 0 for anything else.
// Their lead bytes never continue another sequence, so wherever they stand
// with their continuation bytes they are such a character.
std::size_t lineBreakerLength(std::string_view text)
{
    const auto byte = [text](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    if (byte(0) == 0xC2 && byte(1) == 0x85)
        return 2;
    if (byte(0) != 0xE2)
        return 0;
    const unsigned second = byte(1), third = byte(2);
    if (second == 0x80 && (third == 0x8E || third == 0x8F || (third >= 0xA8 && third <= 0xAE)))
        return 3;
    if (second == 0x81 && third >= 0xA6 && third <= 0xA9)
        return 3;
    return 0;
}

void appendHex(std::string &out, unsigned char c)
{
    static const char hex[] = "0123456789ABCDEF";
    out += "\\x";
    out += hex[c >> 4];
    out += hex[c & 0xF];
}

std::string escaped(std::string_view text, bool keepLines)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = lineBreakerLength(text.substr(i));
            if (length == 0) {
                out += static_cast<char>(c);
                continue;
            }
            for (std::size_t k = 0; k < length; ++k)
                appendHex(out, static_cast<unsigned char>(text[i + k]));
            i += length - 1;
        } else if ((c >= 0x20 && c != 0x7F) || (keepLines && (c == '\n' || c == '\t'))) {
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            appendHex(out, c);
        }
    }
    return out;
}

} // namespace

std::string escapeControlCharacters(std::string_view text)
{
    return escaped(text, false);
}

std::string escapeControlCharactersKeepingLines(std::string_view text)
{
    return escaped(text, true);
}

} // namespace pcore
