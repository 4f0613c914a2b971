#include "platform_core/shown_item.h"

#include "platform_core/byte_path.h"

#include <pwd.h>
#include <vector>

namespace pcore {

namespace {

bool mustEscape(char32_t code)
{
    return code < 0x20 || code == '%' || (code >= 0x7F && code <= 0x9F) || breaksOrHidesText(code);
}

void appendEscape(std::string &out, unsigned char byte)
{
    static const char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[byte >> 4];
    out += hex[byte & 0xF];
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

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

std::string shownPath(std::string_view bytes)
{
    std::string out;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t code = 0;
        const int n = utf8Sequence(p + i, bytes.size() - i, code);
        if (n == 0) {
            appendEscape(out, p[i]);
            ++i;
            continue;
        }
        for (int k = 0; k < n; ++k) {
            if (mustEscape(code))
                appendEscape(out, p[i + k]);
            else
                out += static_cast<char>(p[i + k]);
        }
        i += static_cast<std::size_t>(n);
    }
    return out;
}

std::optional<std::string> pathFromShown(std::string_view shown)
{
    std::string bytes;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] != '%') {
            bytes += shown[i];
            continue;
        }
        if (i + 2 >= shown.size())
            return std::nullopt;
        const int high = hexDigit(shown[i + 1]), low = hexDigit(shown[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (shownPath(bytes) != shown)
        return std::nullopt;
    return bytes;
}

bool isPlainText(std::string_view text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const int n = utf8Sequence(p + i, text.size() - i, code);
        if (n == 0 || (code != '%' && mustEscape(code)))
            return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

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
