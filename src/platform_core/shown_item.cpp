#include "platform_core/shown_item.h"

#include <pwd.h>
#include <vector>

namespace pcore {

namespace {

bool plainName(std::string_view name)
{
    if (name.empty())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-' || (c == '$' && i + 1 == name.size());
        if (!plain)
            return false;
    }
    return true;
}

bool userNumber(std::string_view text)
{
    if (text.empty() || (text.size() > 1 && text[0] == '0'))
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

bool isOwnerSpelling(std::string_view text)
{
    return plainName(text) && (userNumber(text) || text.find_first_not_of("0123456789") != std::string_view::npos);
}

std::string ownerLabel(uid_t uid)
{
    passwd entry{};
    passwd *found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
        plainName(found->pw_name))
        return found->pw_name;
    return std::to_string(uid);
}

} // namespace pcore
