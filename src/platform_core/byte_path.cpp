#include "platform_core/byte_path.h"

namespace pcore {

BytePath BytePath::operator/(std::string_view name) const
{
    std::string joined = m_bytes;
    if (joined.empty() || joined.back() != '/')
        joined += '/';
    joined += name;
    return BytePath(std::move(joined));
}

std::string_view BytePath::lastName() const
{
    std::string_view p(m_bytes);
    while (p.size() > 1 && p.back() == '/')
        p.remove_suffix(1);
    const auto slash = p.rfind('/');
    return slash == std::string_view::npos || p.size() == 1 ? p : p.substr(slash + 1);
}

} // namespace pcore
