#include "platform_core/byte_path.h"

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

std::string escapeControlCharacters(std::string_view text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c >= 0x20 && c != 0x7F) {
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

} // namespace pcore
