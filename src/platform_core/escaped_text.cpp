/*
 * Escapes bytes into visible UTF-8 and back. escapedText walks the input once: an ASCII byte
 * stays, takes a short escape or takes \xHH as Kept allows. A longer sequence is decoded with
 * utf8Sequence, and each of its bytes becomes \xHH when it is invalid, a control or hidden.
 * textFromEscaped undoes the escapes, escapes the result again and keeps it only when that gives
 * back the input.
 */
#include "platform_core/escaped_text.h"

#include "platform_core/byte_path.h"

namespace pcore {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void appendHex(std::string &out, unsigned char c)
{
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

bool isControl(char32_t code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

// Whether an ASCII byte of composed text stays as it is.
bool isKept(unsigned char c, Kept kept)
{
    if (c == '\\' || c == '"')
        return kept != Kept::nothing;
    if (c == '\n' || c == '\t')
        return kept == Kept::lines;
    // Any other ASCII control, such as \r, is never kept, whatever `kept` asks.
    return c >= 0x20 && c != 0x7F;
}

// The short escape of an ASCII byte, or nullptr when it has none.
const char *shortEscape(unsigned char c)
{
    switch (c) {
    case '\\': return "\\\\";
    case '"': return "\\\"";
    case '\n': return "\\n";
    case '\t': return "\\t";
    case '\r': return "\\r";
    default: return nullptr;
    }
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Only upper case is accepted, as kHex writes, so "\x0a" is refused.
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string escapedText(std::string_view bytes, Kept kept)
{
    std::string out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            if (isKept(c, kept))
                out += static_cast<char>(c);
            else if (const char *escape = shortEscape(c))
                out += escape;
            else
                appendHex(out, c);
            ++i;
            continue;
        }
        char32_t code = 0;
        const int n = utf8Sequence(p + i, bytes.size() - i, code);
        // Only the failing byte is escaped and the walk goes on at the next one, so C3 41 shows as
        // \xC3A.
        if (n == 0) {
            appendHex(out, c);
            ++i;
            continue;
        }
        // C1 controls come as two bytes, C2 80 to C2 9F, so U+0085 shows as \xC2\x85.
        const bool escape = isControl(code) || isHiddenCharacter(code);
        for (int k = 0; k < n; ++k, ++i) {
            if (escape)
                appendHex(out, p[i]);
            else
                out += static_cast<char>(p[i]);
        }
    }
    return out;
}

std::optional<std::string> textFromEscaped(std::string_view shown)
{
    std::string bytes;
    bytes.reserve(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] != '\\') {
            bytes += shown[i];
            continue;
        }
        // A lone backslash at the end escapes nothing.
        if (++i == shown.size())
            return std::nullopt;
        switch (shown[i]) {
        case '\\':
        case '"':
            bytes += shown[i];
            break;
        case 'n':
            bytes += '\n';
            break;
        case 't':
            bytes += '\t';
            break;
        case 'r':
            bytes += '\r';
            break;
        case 'x': {
            const int high = i + 1 < shown.size() ? hexDigit(shown[i + 1]) : -1;
            const int low = i + 2 < shown.size() ? hexDigit(shown[i + 2]) : -1;
            if (high < 0 || low < 0)
                return std::nullopt;
            bytes += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    // "\x41" decodes to "A", but "A" escapes to itself, so the input is refused; a raw line feed
    // would escape to \n and is refused too.
    if (escapedText(bytes) != shown)
        return std::nullopt;
    return bytes;
}

bool isPlainText(std::string_view text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const int n = utf8Sequence(p + i, text.size() - i, code);
        // ASCII goes through utf8Sequence here as well, so a backslash or quote counts as plain
        // but a tab or line feed does not.
        if (n == 0 || isControl(code) || isHiddenCharacter(code))
            return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace pcore
