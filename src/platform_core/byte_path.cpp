/*
 * Builds and splits byte paths as text, without asking the file system. A name is appended after
 * one slash, and the name and parent are read after trailing slashes are dropped. utf8Sequence
 * checks one UTF-8 sequence at a time for callers that walk raw bytes.
 */
#include "platform_core/byte_path.h"

#include <cstddef>

namespace pcore {

BytePath BytePath::operator/(std::string_view name) const
{
    BytePath joined = *this;
    joined.m_bytes.reserve(m_bytes.size() + name.size() + 1);
    // An empty path gets the slash here, so BytePath() / "a" is "/a", while append on an empty
    // path gives "a".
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

namespace {

// The bytes up to the last name's end: the trailing slashes of all but "/" go.
std::string_view withoutTrailingSlashes(std::string_view bytes)
{
    // Stopping at one byte keeps "/" itself, so "//" becomes "/" and "a//" becomes "a".
    while (bytes.size() > 1 && bytes.back() == '/')
        bytes.remove_suffix(1);
    return bytes;
}

} // namespace

std::string BytePath::name() const
{
    const std::string_view clean = withoutTrailingSlashes(m_bytes);
    if (clean == "/")
        return {};
    const std::size_t slash = clean.rfind('/');
    return std::string(slash == std::string_view::npos ? clean : clean.substr(slash + 1));
}

BytePath BytePath::parent() const
{
    const std::string_view clean = withoutTrailingSlashes(m_bytes);
    // "/b" has its slash at 0, so its parent is "/"; "/" also has its slash at 0 and stays "/".
    const std::size_t slash = clean.rfind('/');
    if (slash == std::string_view::npos)
        return BytePath(".");
    // "a//b" is in "a", "//b" in "/".
    return BytePath(std::string(withoutTrailingSlashes(clean.substr(0, slash + 1))));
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
        // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        code = (code << 6) | (p[i] & 0x3F);
    }
    // The overlong C0 80 decodes to 0, below its minimum of 0x80, so it is refused.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return static_cast<int>(n);
}

} // namespace pcore
