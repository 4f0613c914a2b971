// Passwords and tokens in lines of text, and the files a line names as
// holding one.
#include "platform_core/secret_content.h"
#include "platform_core/secret_text.h"

#include <algorithm>

namespace pcore {

using namespace secret_text;

namespace {

bool equalsIgnoringCase(std::string_view text, std::string_view lowerWord)
{
    if (text.size() != lowerWord.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (lower(text[i]) != lowerWord[i])
            return false;
    return true;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view lowerWord)
{
    return text.size() >= lowerWord.size() && equalsIgnoringCase(text.substr(text.size() - lowerWord.size()), lowerWord);
}

bool isNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

// Whether a name of an assignment names a credential.
bool namesCredential(std::string_view name)
{
    // Quotes around it (JSON, YAML), a shell's "export ".
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
        name = name.substr(1, name.size() - 2);
    if (name.starts_with("export "))
        name.remove_prefix(7);
    // A name of words (Samba's "unix password sync"): its last word counts.
    if (const std::size_t blank = name.find_last_of(" \t"); blank != std::string_view::npos)
        name = name.substr(blank + 1);
    if (name.empty())
        return false;
    for (const char c : name)
        if (!isNameByte(c))
            return false;
    if (equalsIgnoringCase(name, "passwd"))
        return false;
    for (const std::string_view word : {"password", "passwd", "passphrase", "secret", "psk", "token"})
        if (endsWithIgnoringCase(name, word))
            return true;
    if (equalsIgnoringCase(name, "pass"))
        return true;
    // "smtp_pass", "auth-pass", dbconfig-common's "dbc_dbpass"; not "bypass".
    if (endsWithIgnoringCase(name, "dbpass"))
        return true;
    if (name.size() < 5 || !endsWithIgnoringCase(name, "pass"))
        return false;
    const char before = name[name.size() - 5];
    return before == '_' || before == '-' || before == '.';
}

// Whether an assigned value is one word or one quoted string, and no
// yes or no, path or variable.
bool isSecretValue(std::string_view value)
{
    value = trimmed(value);
    while (!value.empty() && (value.back() == ',' || value.back() == ';'))
        value.remove_suffix(1);
    value = trimmed(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) {
        const std::size_t close = value.find(value.front(), 1);
        if (close == std::string_view::npos || trimmed(value.substr(close + 1)).size() != 0)
            return false;
        value = value.substr(1, close - 1);
    } else {
        // An inline comment ends the value.
        for (const std::string_view comment : {" #", "\t#", " ;", "\t;"})
            if (const std::size_t at = value.find(comment); at != std::string_view::npos)
                value = trimmed(value.substr(0, at));
        if (value.find_first_of(" \t") != std::string_view::npos)
            return false;
    }
    if (value.empty())
        return false;
    switch (value.front()) {
    case '$': case '%': case '{': case '<': case '/': case '@': case '!': case '~': case '*':
        return false;
    default:
        break;
    }
    for (const std::string_view word : {"yes", "no", "true", "false", "on", "off", "none", "null", "nil", "required",
                                        "optional", "prompt", "ask"})
        if (equalsIgnoringCase(value, word))
            return false;
    return true;
}

// Whether the line holds "scheme://user:password@host" with a password.
bool urlGivesPassword(std::string_view line)
{
    for (std::size_t at = line.find("://"); at != std::string_view::npos; at = line.find("://", at + 3)) {
        const std::string_view rest = line.substr(at + 3);
        const std::string_view authority = rest.substr(0, rest.find_first_of("/ \t\"'<>"));
        const std::size_t atSign = authority.rfind('@');
        if (atSign == std::string_view::npos)
            continue;
        const std::size_t colon = authority.substr(0, atSign).find(':');
        if (colon == std::string_view::npos || colon + 1 == atSign)
            continue;
        const char first = authority[colon + 1];
        if (first != '$' && first != '{' && first != '%' && first != '<' && first != '*')
            return true;
    }
    return false;
}

// The words of a line, split at blanks.
template <typename Each>
void forEachWord(std::string_view line, Each each)
{
    while (!line.empty()) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            return;
        line.remove_prefix(start);
        const std::size_t end = line.find_first_of(" \t");
        if (!each(line.substr(0, end)))
            return;
        line = end == std::string_view::npos ? std::string_view() : line.substr(end);
    }
}

// A netrc line: "machine HOST login USER password WORD", "default ...".
bool netrcGivesPassword(std::string_view line, bool &afterMachine)
{
    bool first = true, machine = false, password = false, found = false;
    forEachWord(line, [&](std::string_view word) {
        if (first) {
            machine = word == "machine" || word == "default";
            if (machine)
                afterMachine = true;
            // "password WORD" alone, below a machine line.
            else if (!afterMachine || word != "password")
                return false;
            first = false;
            password = !machine;
            return true;
        }
        if (password) {
            found = true;
            return false;
        }
        password = word == "password";
        return true;
    });
    return found;
}

// secret "...": at the line's start or after a '{' or ';'.
bool quotedSecret(std::string_view line)
{
    for (std::size_t at = line.find("secret"); at != std::string_view::npos; at = line.find("secret", at + 6)) {
        if (at > 0 && line[at - 1] != ' ' && line[at - 1] != '\t' && line[at - 1] != '{' && line[at - 1] != ';')
            continue;
        const std::string_view rest = trimmed(line.substr(at + 6));
        if (rest.size() > 2 && rest.front() == '"' && rest.find('"', 1) != std::string_view::npos &&
            rest.find('"', 1) > 1)
            return true;
    }
    return false;
}

// The next word of an OpenVPN line, in quotes or not (without them), and
// the rest of the line after it; false when there is none or it is not
// closed, or holds a backslash.
bool nextWord(std::string_view &line, std::string_view &word)
{
    line = trimmed(line);
    if (line.empty())
        return false;
    std::size_t end = 0;
    if (line.front() == '"' || line.front() == '\'') {
        const std::size_t close = line.find(line.front(), 1);
        if (close == std::string_view::npos)
            return false;
        word = line.substr(1, close - 1);
        end = close + 1;
        if (end < line.size() && line[end] != ' ' && line[end] != '\t')
            return false;
    } else {
        end = std::min(line.find_first_of(" \t"), line.size());
        word = line.substr(0, end);
    }
    line.remove_prefix(end);
    return word.find('\\') == std::string_view::npos;
}

bool isPort(std::string_view word)
{
    return !word.empty() && word.size() <= 5 && word.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace

std::string_view fileNamedForPassword(std::string_view line)
{
    // Most lines open with none of the names: passed over at once.
    if (!line.starts_with("auth-user-pass") && !line.starts_with("askpass") && !line.starts_with("http-proxy") &&
        !line.starts_with("management"))
        return {};
    std::string_view directive, word, file;
    if (!nextWord(line, directive))
        return {};
    // The words before the file, and how many may follow it.
    int before = 0, after = 0;
    if (directive == "auth-user-pass" || directive == "askpass") {
    } else if (directive == "http-proxy") {
        before = 2;
        after = 1;
    } else if (directive == "management") {
        before = 2;
    } else {
        return {};
    }
    for (int i = 0; i < before; ++i) {
        if (!nextWord(line, word) || word.empty())
            return {};
        if (i == 1 && !isPort(word) && !(directive == "management" && word == "unix"))
            return {};
    }
    if (!nextWord(line, file) || file.empty() || file == "stdin" || file == "auto" || file == "auto-nct")
        return {};
    for (int i = 0;; ++i) {
        const std::string_view rest = trimmed(line);
        // A comment ends the line.
        if (rest.empty() || rest.front() == '#' || rest.front() == ';')
            return file;
        if (i == after || !nextWord(line, word))
            return {};
    }
}

bool lineGivesCredential(std::string_view line, bool &afterMachine)
{
    line = trimmed(line);
    // A Lua or SQL comment is "--" and a blank ("--password=x" is an option).
    if (line.empty() || line.front() == '#' || line.front() == ';' || line.starts_with("//") || line == "--" ||
        line.starts_with("-- ") || line.starts_with("--\t"))
        return false;
    if (netrcGivesPassword(line, afterMachine) || quotedSecret(line) || urlGivesPassword(line))
        return true;
    const std::size_t separator = line.find_first_of("=:");
    if (separator == std::string_view::npos || separator == 0)
        return false;
    // "name: value" (YAML), "name = value", "name=value"; not "name:=" or "==".
    std::string_view value = line.substr(separator + 1);
    if (!value.empty() && (value.front() == '=' || value.front() == ':'))
        return false;
    return namesCredential(trimmed(line.substr(0, separator))) && isSecretValue(value);
}

} // namespace pcore
