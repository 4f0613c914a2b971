// The layer check of the build (the table is cmake/Layers.cmake, written out
// at configure time as <build>/layers-table.txt, one row a line:
// "<folder> <folder it may use>...").
//
//   check_layers sources <table> <source folder>
//     Before compiling: reads every #include of src/, tools/, tests/, bench/ and fuzz/
//     ("x/y.h", <x/y.h>, "../x/y.h", any file name; lines continued with a
//     backslash are joined first) and fails on one that
//     reaches a folder its row does not allow; fails on a path conversion
//     (QFile::encodeName/decodeName, toLocal8Bit) outside
//     src/native/native_path.cpp; fails on a native name (native::<name>, a
//     forward declaration in namespace native, using namespace native) in a
//     file of src/ above services that the row "native-names:" does not list;
//     native is also spelled through a namespace alias of it (namespace nt =
//     native; nt::<name>), and through the names that any header of src/
//     (or the file itself) puts in a namespace or at file scope with a
//     using-declaration, an alias declaration or a typedef (namespace
//     TAV2020 { using native::NSUserDefaults; } then TAV2020::NSUserDefaults,
//     or NSUserDefaults after using namespace TAV2020), aliases of aliases
//     included; a block of namespace native is read to its
//     closing brace, nested namespaces and all (each class, struct, enum or
//     namespace it declares is a native name). Comments and string literals
//     are skipped.
//
//   check_layers objects <table> <source folder> <build folder> <ninja> <objects file>
//     After compiling: asks Ninja's dependency log which headers each object
//     of the objects file (one path a line) was compiled with and fails on a
//     header of a folder the object's row does not allow, naming the line
//     that includes it; then reads the objects' symbols (nm) and fails on an
//     object that needs a function or variable defined only in a folder its
//     row does not allow, which is what its link line would pull in; and on
//     an object of a QtCore library (row "qtcore:") compiled with a QtGui or
//     QtWidgets header.
//
//   The sources mode also checks the widget texts of src/: it fails on one
//   given other than through native/plain_text_gui.h (a label made without
//   a plain format, a text format other than plain, a tooltip, a message box
//   made or shown other than as native::PlainMessageBox, or a window title
//   set directly), so that no widget reads a name as HTML. Comments and
//   string literals are skipped here too.
//
// Rows: a file of src/<folder>/ follows <folder>'s row, src/main.cpp the row
// "main", tools/ the row "tools", tests/<folder>/ the row of the folder it
// tests (tests/main and tests/package: "main"); the shared test helpers
// (tests/common, tests/shim) are on the bottom row and every test may use them.
// bench/ follows the row "bench" and, like a test, may use the shared test
// helpers and those of the folders its row allows; fuzz/ follows the row "fuzz".
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <cxxabi.h>

namespace fs = std::filesystem;

namespace {

struct Table {
    std::vector<std::string> folders;                 // the layer folders, bottom first
    std::map<std::string, std::set<std::string>> uses; // row -> what it may use besides itself
    std::set<std::string> qtCoreTargets;              // targets built without QtGui
    std::set<std::string> nativeNames;                // native:: names the folders above services may use

    bool hasRow(const std::string &row) const { return uses.count(row) != 0; }
    bool allows(const std::string &row, const std::string &used) const
    {
        auto it = uses.find(row);
        return used == row || (it != uses.end() && it->second.count(used) != 0);
    }
    bool isFolder(const std::string &name) const
    {
        return std::find(folders.begin(), folders.end(), name) != folders.end();
    }
};

Table readTable(const std::string &path)
{
    Table table;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string row, used;
        if (!(words >> row))
            continue;
        if (row == "folders:") {
            while (words >> used)
                table.folders.push_back(used);
            continue;
        }
        if (row == "native-names:") {
            while (words >> used)
                table.nativeNames.insert(used);
            continue;
        }
        if (row == "qtcore:") {
            while (words >> used)
                table.qtCoreTargets.insert(used);
            continue;
        }
        auto &set = table.uses[row];
        while (words >> used)
            set.insert(used);
    }
    return table;
}

std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> splitPath(const std::string &rel)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(rel);
    while (std::getline(in, part, '/'))
        parts.push_back(part);
    return parts;
}

// The lines as the compiler reads them: a line that ends with a backslash
// goes on in the next one. Each comes with the number of its first line.
std::vector<std::pair<int, std::string>> logicalLines(const std::string &text)
{
    std::vector<std::pair<int, std::string>> lines;
    std::istringstream in(text);
    std::string line, logical;
    int number = 0, first = 0;
    bool continued = false;
    while (std::getline(in, line)) {
        ++number;
        if (!continued)
            first = number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        continued = !line.empty() && line.back() == '\\';
        logical.append(line, 0, line.size() - (continued ? 1 : 0));
        if (continued)
            continue;
        lines.emplace_back(first, logical);
        logical.clear();
    }
    if (continued)
        lines.emplace_back(first, logical);
    return lines;
}

// The text with comments (and, when asked, the insides of string and
// character literals) blanked; line breaks stay, so lines keep their numbers.
std::string blankComments(const std::string &text, bool blankLiterals)
{
    std::string out = text;
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto blank = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to && k < n; ++k)
            if (out[k] != '\n')
                out[k] = ' ';
    };
    while (i < n) {
        const char c = text[i];
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            std::size_t end = text.find('\n', i);
            if (end == std::string::npos)
                end = n;
            blank(i, end);
            i = end;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            std::size_t end = text.find("*/", i + 2);
            end = end == std::string::npos ? n : end + 2;
            blank(i, end);
            i = end;
        } else if (c == 'R' && i + 1 < n && text[i + 1] == '"'
                   && (i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_'))) {
            const std::size_t open = text.find('(', i + 2);
            if (open == std::string::npos) {
                ++i;
                continue;
            }
            const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
            std::size_t end = text.find(close, open);
            end = end == std::string::npos ? n : end + close.size();
            if (blankLiterals)
                blank(open + 1, end - 1);
            i = end;
        } else if (c == '"' || (c == '\'' && (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1]))))) {
            std::size_t k = i + 1;
            while (k < n && text[k] != c && text[k] != '\n')
                k += text[k] == '\\' ? 2 : 1;
            if (blankLiterals)
                blank(i + 1, k);
            i = k + 1;
        } else {
            ++i;
        }
    }
    return out;
}

// What the sources make of native's names besides native::<name>: namespace
// aliases of native or of a namespace inside it (namespace nt = native;
// namespace xa = native::xattr;), and names that a using-declaration, an
// alias declaration or a typedef puts in another namespace, or at file
// scope (namespace TAV2020 { using native::NSUserDefaults; }, using V =
// native::OperatingSystemVersion;). Those of a header count in every file,
// since any file may include it; a file's own count in it.
struct NativeSpellings {
    // alias -> "" for native itself, else the native name it stands in.
    std::map<std::string, std::string> aliases;
    // (namespace, name) -> the native name; namespace "" is file scope.
    std::map<std::pair<std::string, std::string>, std::string> names;
};

// The components of a qualified name as written ("::native :: X" -> native, X).
std::vector<std::string> components(const std::string &qualified)
{
    std::vector<std::string> out;
    static const std::regex word(R"([A-Za-z_]\w*)");
    for (auto it = std::sregex_iterator(qualified.begin(), qualified.end(), word); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[0]);
    return out;
}

// The native name a qualified name leads to: "" for native itself, none when
// it is not native's.
std::optional<std::string> nativeTarget(const std::vector<std::string> &parts, const NativeSpellings &spellings)
{
    if (parts.empty())
        return std::nullopt;
    if (parts[0] == "native")
        return parts.size() > 1 ? parts[1] : std::string();
    if (const auto alias = spellings.aliases.find(parts[0]); alias != spellings.aliases.end())
        return !alias->second.empty() ? alias->second : parts.size() > 1 ? parts[1] : std::string();
    if (parts.size() > 1)
        if (const auto name = spellings.names.find({parts[0], parts[1]}); name != spellings.names.end())
            return name->second;
    return std::nullopt;
}

// The namespace each part of the text is in: a list of (position, namespace)
// from which the namespace at a position is read; "" is file scope, none is
// inside a class or function (what is declared there is not the
// namespace's).
using Spans = std::vector<std::pair<std::size_t, std::optional<std::string>>>;
Spans namespaceSpans(const std::string &text)
{
    static const std::regex opening(R"(\bnamespace\s+((?:[A-Za-z_]\w*\s*::\s*)*)([A-Za-z_]\w*)?\s*\{)");
    std::map<std::size_t, std::string> named; // position of the brace -> its namespace's last name ("" anonymous)
    for (auto it = std::sregex_iterator(text.begin(), text.end(), opening); it != std::sregex_iterator(); ++it)
        named[static_cast<std::size_t>(it->position() + it->length() - 1)] = (*it)[2];
    Spans spans{{0, std::string()}};
    std::vector<std::optional<std::string>> stack; // none for a brace of a class or function
    const auto current = [&]() -> std::optional<std::string> {
        if (!stack.empty() && !stack.back())
            return std::nullopt;
        for (auto at = stack.rbegin(); at != stack.rend(); ++at)
            if (!(*at)->empty())
                return *at;
        return std::string();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{') {
            const auto found = named.find(i);
            stack.push_back(found != named.end() ? std::optional(found->second) : std::nullopt);
        } else if (text[i] == '}' && !stack.empty()) {
            stack.pop_back();
        } else {
            continue;
        }
        spans.emplace_back(i, current());
    }
    return spans;
}

std::optional<std::string> namespaceAt(const Spans &spans, std::size_t at)
{
    auto it = std::upper_bound(spans.begin(), spans.end(), at,
                               [](std::size_t p, const auto &span) { return p < span.first; });
    return std::prev(it)->second;
}

// Adds what the texts (comments and literals blanked) make of native's
// names, until nothing more is learnt (an alias of an alias).
void learnSpellings(const std::vector<std::string> &texts, NativeSpellings &spellings)
{
    static const std::string qualified = R"(((?:::\s*)?[A-Za-z_]\w*(?:\s*::\s*[A-Za-z_]\w*)*))";
    static const std::regex alias(R"(\bnamespace\s+([A-Za-z_]\w*)\s*=\s*)" + qualified + R"(\s*;)");
    static const std::regex usingName(R"(\busing\s+(?:typename\s+)?)" + qualified + R"(\s*;)");
    static const std::regex aliasName(R"(\busing\s+([A-Za-z_]\w*)\s*=\s*(?:typename\s+|const\s+|struct\s+|class\s+)*)"
                                      + qualified);
    static const std::regex typedefName(R"(\btypedef\s+(?:typename\s+|const\s+|struct\s+|class\s+)*)" + qualified
                                        + R"([^;{}()]*?\b([A-Za-z_]\w*)\s*;)");
    struct Declared {
        bool isAlias;
        std::string space, name;
        std::vector<std::string> target;
    };
    std::vector<Declared> declared;
    for (const auto &text : texts) {
        const Spans spans = namespaceSpans(text);
        // A declaration of a namespace (or file scope), with the namespace it is in.
        const auto add = [&](const std::smatch &m, bool isAlias, const std::string &name,
                             const std::vector<std::string> &target) {
            if (const auto space = namespaceAt(spans, static_cast<std::size_t>(m.position())))
                declared.push_back({isAlias, isAlias ? std::string() : *space, name, target});
        };
        for (auto it = std::sregex_iterator(text.begin(), text.end(), alias); it != std::sregex_iterator(); ++it)
            add(*it, true, (*it)[1], components((*it)[2]));
        for (auto it = std::sregex_iterator(text.begin(), text.end(), usingName); it != std::sregex_iterator(); ++it)
            if (const auto parts = components((*it)[1]); parts.size() > 1)
                add(*it, false, parts.back(), parts);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), aliasName); it != std::sregex_iterator(); ++it)
            add(*it, false, (*it)[1], components((*it)[2]));
        for (auto it = std::sregex_iterator(text.begin(), text.end(), typedefName); it != std::sregex_iterator(); ++it)
            add(*it, false, (*it)[2], components((*it)[1]));
    }
    for (bool learnt = true; learnt;) {
        learnt = false;
        for (const Declared &d : declared) {
            const std::optional<std::string> target = nativeTarget(d.target, spellings);
            if (!target || (!d.isAlias && target->empty()))
                continue;
            learnt |= d.isAlias ? spellings.aliases.emplace(d.name, *target).second
                                : spellings.names.emplace(std::make_pair(d.space, d.name), *target).second;
        }
    }
}

struct Fault {
    std::string where; // file:line
    std::string what;
    std::string hint;
    std::string note = {}; // shown, but two faults that differ only here are one
    bool operator<(const Fault &o) const { return std::tie(where, what) < std::tie(o.where, o.what); }
};

class Checker {
public:
    Checker(Table table, fs::path root) : m_table(std::move(table)), m_root(fs::weakly_canonical(root)) {}

    // The row a file of the source folder follows; "" for a file outside
    // src/, tools/, tests/, bench/ and fuzz/.
    std::string rowOf(const std::string &rel) const
    {
        const auto parts = splitPath(rel);
        if (parts.size() < 2)
            return {};
        if (parts[0] == "src")
            return parts.size() == 2 ? "main" : parts[1];
        if (parts[0] == "tools")
            return "tools";
        if (parts[0] == "bench")
            return "bench";
        if (parts[0] == "fuzz")
            return "fuzz";
        if (parts[0] != "tests")
            return {};
        if (parts.size() == 2)
            return "platform_core";
        if (parts[1] == "main" || parts[1] == "package")
            return "main";
        if (parts[1] == "tools" || m_table.isFolder(parts[1]))
            return parts[1];
        return "platform_core"; // tests/common, tests/shim: the shared helpers
    }

    static bool inTests(const std::string &rel) { return rel.rfind("tests/", 0) == 0; }
    // Whether a file may use test helpers: a test, or a benchmark.
    static bool usesTestHelpers(const std::string &rel) { return inTests(rel) || rel.rfind("bench/", 0) == 0; }
    static bool isTestHelper(const std::string &rel)
    {
        return rel.rfind("tests/common/", 0) == 0 || rel.rfind("tests/shim/", 0) == 0;
    }

    // Whether a file of `row` (one that may use test helpers when `test`) may use
    // the project file `used`.
    bool allows(const std::string &row, bool test, const std::string &used) const
    {
        if (inTests(used))
            return test && (isTestHelper(used) || m_table.allows(row, rowOf(used)));
        const std::string usedRow = rowOf(used);
        return usedRow.empty() || m_table.allows(row, usedRow);
    }

    // The project file (relative to the source folder) an #include of `file`
    // names, "" when it names none (a system or Qt header). A name whose
    // first folder is a layer folder counts as that folder's even when no
    // such file exists.
    std::string resolveInclude(const std::string &file, const std::string &name, bool quoted) const
    {
        std::vector<fs::path> bases;
        if (quoted)
            bases.push_back((m_root / file).parent_path());
        const std::string top = splitPath(file)[0];
        if (top == "tests" || top == "tools")
            bases.push_back(m_root / top);
        bases.push_back(m_root / "src");
        for (const auto &base : bases) {
            const fs::path candidate = (base / name).lexically_normal();
            std::error_code ec;
            if (fs::is_regular_file(candidate, ec))
                return relative(candidate);
        }
        const auto parts = splitPath(name);
        if (parts.size() > 1 && m_table.isFolder(parts[0]))
            return "src/" + name;
        return {};
    }

    // The path relative to the source folder, "" outside it.
    std::string relative(const fs::path &path) const
    {
        const fs::path rel = path.lexically_normal().lexically_relative(m_root);
        if (rel.empty() || *rel.begin() == "..")
            return {};
        return rel.generic_string();
    }

    struct Include {
        int line;
        std::string name;   // as written, with its brackets
        std::string target; // resolved, "" for none
    };

    std::vector<Include> includesOf(const std::string &file) const
    {
        static const std::regex directive(R"(^[ \t]*#[ \t]*include[ \t]*([<"])([^>"]+)[>"])");
        std::vector<Include> found;
        for (const auto &[number, line] : logicalLines(blankComments(readFile(m_root / file), false))) {
            std::smatch m;
            if (!std::regex_search(line, m, directive))
                continue;
            const bool quoted = m[1] == "\"";
            const std::string written = quoted ? "\"" + m[2].str() + "\"" : "<" + m[2].str() + ">";
            found.push_back({number, written, resolveInclude(file, m[2], quoted)});
        }
        return found;
    }

    std::string mayUse(const std::string &row, bool test) const
    {
        std::string text;
        for (const auto &folder : m_table.folders)
            if (folder != row && m_table.allows(row, folder))
                text += " " + folder;
        if (test)
            text += " (and the shared test helpers)";
        return text.empty() ? " nothing else" : text;
    }

    void checkIncludes(const std::string &file, std::set<Fault> &faults) const
    {
        const std::string row = rowOf(file);
        if (!m_table.hasRow(row)) {
            faults.insert({file, "folder \"" + row + "\" has no row in cmake/Layers.cmake", ""});
            return;
        }
        const bool helpers = usesTestHelpers(file);
        for (const auto &inc : includesOf(file)) {
            if (inc.target.empty() || allows(row, helpers, inc.target))
                continue;
            faults.insert({file + ":" + std::to_string(inc.line), "#include " + inc.name + " (" + inc.target + ")",
                           row + " may include only:" + mayUse(row, helpers)});
        }
    }

    // Texts of widgets (src/ only, but for native/plain_text_gui.*, the one
    // road): a label, message box, tooltip or window title is given its text
    // only through native/plain_text_gui.h, so that none takes a name as HTML.
    void checkWidgetTexts(const std::string &file, std::set<Fault> &faults) const
    {
        if (file.rfind("src/", 0) != 0 || file.rfind("src/native/plain_text_gui.", 0) == 0)
            return;
        struct Rule {
            std::regex pattern;
            const char *what;
            const char *instead;
        };
        static const std::vector<Rule> rules = {
            {std::regex(R"(\bnew\s+QLabel\b|\bQLabel\s+[A-Za-z_]\w*\s*[({;])"), "a label without a plain text format",
             "native::plainLabel"},
            {std::regex(R"(\bsetTextFormat\s*\(\s*(?!Qt\s*::\s*PlainText\s*\)))"), "a text format other than plain text",
             "setTextFormat(Qt::PlainText), or native::plainLabel"},
            {std::regex(R"(\b(setToolTip|setWhatsThis)\s*\(|\b(ToolTipRole|WhatsThisRole)\b)"),
             "a tooltip that Qt may read as HTML", "native::setPlainToolTip"},
            {std::regex(R"(\bnew\s+QMessageBox\b|\bQMessageBox\s+[A-Za-z_]\w*\s*[({;]|\bQMessageBox\s*::\s*)"
                        R"((information|warning|critical|question|about|aboutQt)\s*\()"),
             "a message box that Qt may read as HTML", "native::PlainMessageBox"},
            {std::regex(R"(\bsetWindowTitle\s*\((?!\s*(native\s*::\s*)?windowTitleText\s*\())"),
             "a window title in which \"[*]\" is Qt's mark",
             "native::setPlainWindowTitle"},
            {std::regex(R"(\b(insertHtml|setMarkdown)\s*\(|\bQErrorMessage\b)"), "a text read as HTML or Markdown",
             "a plain text road of native/plain_text_gui.h"},
        };
        const std::string text = blankComments(readFile(m_root / file), true);
        for (const auto &rule : rules)
            for (auto it = std::sregex_iterator(text.begin(), text.end(), rule.pattern); it != std::sregex_iterator();
                 ++it) {
                const auto at = static_cast<std::size_t>(it->position());
                const int line =
                    1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
                std::string written = it->str();
                while (!written.empty() && std::isspace(static_cast<unsigned char>(written.back())))
                    written.pop_back();
                faults.insert({file + ":" + std::to_string(line), written + ": " + rule.what,
                               std::string("use ") + rule.instead + " (native/plain_text_gui.h)"});
            }
    }

    void checkPathConversions(const std::string &file, std::set<Fault> &faults) const
    {
        if (file == "src/native/native_path.cpp")
            return;
        static const std::regex conversion(R"(\bQFile\s*::\s*(encodeName|decodeName)\b|\btoLocal8Bit\b)");
        const std::string text = blankComments(readFile(m_root / file), true);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), conversion); it != std::sregex_iterator(); ++it) {
            const auto at = static_cast<std::size_t>(it->position());
            const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
            std::string what, instead;
            if ((*it)[1] == "encodeName") {
                what = "QFile::encodeName";
                instead = "native::bytePath(path) (a pcore::BytePath) or native::pathBytes(path)";
            } else if ((*it)[1] == "decodeName") {
                what = "QFile::decodeName";
                instead = "native::pathFromBytes(bytes)";
            } else {
                what = "toLocal8Bit";
                instead = "native::pathBytes(path) for a path (toUtf8() for text)";
            }
            faults.insert({file + ":" + std::to_string(line), what, "use " + instead + " of native/native_path.h"});
        }
    }

    // Above services (a src/ row that may use services), only the native
    // names of the table's list: native::<name>, using-declarations and
    // forward declarations in namespace native, and native's names as the
    // headers (`made`) and the file itself spell them otherwise.
    void checkNativeNames(const std::string &file, const NativeSpellings &made, std::set<Fault> &faults) const
    {
        if (file.rfind("src/", 0) != 0 || !m_table.allows(rowOf(file), "services") || rowOf(file) == "services")
            return;
        const std::string text = blankComments(readFile(m_root / file), true);
        auto lineAt = [&](std::size_t at) {
            return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
        };
        const std::string hint = "above services, native may be named only as listed in TM_NATIVE_NAMES_ABOVE_SERVICES "
                                 "(cmake/Layers.cmake); add a word to services, or the name to the list with a reason";
        auto check = [&](std::size_t at, const std::string &name, const std::string &what) {
            if (!m_table.nativeNames.count(name))
                faults.insert({file + ":" + std::to_string(lineAt(at)), what, hint});
        };
        NativeSpellings spellings = made;
        learnSpellings({text}, spellings);
        // native::<name>, <alias>::<name> for each namespace alias of native
        // (namespace nt = native;), and <namespace>::<name> for a name put in
        // a namespace (namespace TAV2020 { using native::NSUserDefaults; }).
        static const std::regex qualified(R"((?:^|[^\w:])((?:::\s*)?[A-Za-z_]\w*)\s*::\s*([A-Za-z_]\w*))");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), qualified); it != std::sregex_iterator(); ++it) {
            std::string prefix = (*it)[1];
            prefix.erase(0, prefix.find_first_not_of(": \t\n"));
            const std::string name = (*it)[2];
            const std::optional<std::string> target = nativeTarget({prefix, name}, spellings);
            if (!target)
                continue;
            const bool alias = spellings.aliases.count(prefix) != 0;
            check(static_cast<std::size_t>(it->position(1)), *target,
                  prefix + "::" + name
                      + (prefix == "native" ? "" : alias ? " (" + prefix + " is native)" : " (native::" + *target + ")"));
        }
        // A name put at file scope by a header, or in a namespace the file
        // uses whole, is native's by its bare name too.
        std::set<std::string> usedWhole;
        static const std::regex usingAll(R"(\busing\s+namespace\s+(?:::\s*)?([A-Za-z_]\w*)\b)");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), usingAll); it != std::sregex_iterator(); ++it) {
            if ((*it)[1] == "native" || spellings.aliases.count((*it)[1]))
                faults.insert({file + ":" + std::to_string(lineAt(static_cast<std::size_t>(it->position()))),
                               "using namespace " + (*it)[1].str(), hint});
            usedWhole.insert((*it)[1]);
        }
        for (const auto &[key, target] : spellings.names) {
            if (!key.first.empty() && !usedWhole.count(key.first))
                continue;
            if (m_table.nativeNames.count(target))
                continue;
            const std::regex bare("(?:^|[^\\w:.>])(" + key.second + R"()\b)");
            for (auto it = std::sregex_iterator(text.begin(), text.end(), bare); it != std::sregex_iterator(); ++it)
                check(static_cast<std::size_t>(it->position(1)), target, key.second + " (native::" + target + ")");
        }
        // What a block of namespace native (or native::inner) declares, at any
        // depth: classes, structs, enums, and the namespaces inside it.
        static const std::regex opening(R"(\bnamespace\s+native\s*((?:::\s*[A-Za-z_]\w*\s*)*)\{)");
        static const std::regex declared(R"(\b(?:class|struct|union|enum\s+class|enum\s+struct|enum|namespace)\s+([A-Za-z_]\w*))");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), opening); it != std::sregex_iterator(); ++it) {
            const std::size_t begin = static_cast<std::size_t>(it->position() + it->length());
            std::size_t end = begin;
            for (int depth = 1; end < text.size() && depth > 0; ++end)
                depth += text[end] == '{' ? 1 : text[end] == '}' ? -1 : 0;
            const std::string inner = (*it)[1];
            static const std::regex innerName(R"(::\s*([A-Za-z_]\w*))");
            std::smatch first;
            if (std::regex_search(inner, first, innerName)) // namespace native::detail { ... }
                check(static_cast<std::size_t>(it->position()), first[1],
                      "namespace native::" + first[1].str() + " { ... }");
            const std::string body = text.substr(begin, end - begin);
            for (auto d = std::sregex_iterator(body.begin(), body.end(), declared); d != std::sregex_iterator(); ++d)
                check(begin + static_cast<std::size_t>(d->position(1)), (*d)[1],
                      "namespace native { ... " + (*d)[1].str() + " }");
        }
    }

    std::vector<std::string> projectFiles() const
    {
        std::vector<std::string> files;
        static const std::set<std::string> kinds{".h", ".hpp", ".hh", ".hxx", ".inl", ".ipp",
                                                 ".cpp", ".cc", ".cxx", ".c"};
        for (const char *top : {"src", "tools", "tests", "bench", "fuzz"}) {
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(m_root / top, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec))
                if (it->is_regular_file() && kinds.count(it->path().extension().string()))
                    files.push_back(relative(it->path()));
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    // The line of `candidates` that includes `header`: an #include that
    // resolves to it, else one that names its file, else any line that
    // names its file (an include through a macro); "" when none does.
    std::string lineIncluding(const std::vector<std::string> &candidates, const std::string &header) const
    {
        const std::string name = fs::path(header).filename().string();
        for (int pass = 0; pass < 3; ++pass)
            for (const auto &file : candidates) {
                if (pass == 2) {
                    std::istringstream lines(blankComments(readFile(m_root / file), false));
                    std::string line;
                    for (int number = 1; std::getline(lines, line); ++number)
                        if (line.find(name) != std::string::npos)
                            return file + ":" + std::to_string(number);
                    continue;
                }
                for (const auto &inc : includesOf(file)) {
                    const bool hit = pass == 0 ? inc.target == header
                                               : fs::path(inc.name.substr(1, inc.name.size() - 2)).filename() == name;
                    if (hit)
                        return file + ":" + std::to_string(inc.line);
                }
            }
        return {};
    }

    const Table &table() const { return m_table; }
    const fs::path &root() const { return m_root; }

private:
    Table m_table;
    fs::path m_root;
};

std::string report(const std::set<Fault> &faults, const std::string &title)
{
    std::string text = title + "\n";
    for (const auto &f : faults) {
        text += "  " + f.where + ": " + f.what + f.note + "\n";
        if (!f.hint.empty())
            text += "      " + f.hint + "\n";
    }
    return text;
}

int checkSources(const Checker &checker)
{
    std::set<Fault> layers, paths, names;
    const std::vector<std::string> files = checker.projectFiles();
    // What the headers of src/ make of native's names counts in every file.
    NativeSpellings made;
    std::vector<std::string> headers;
    for (const auto &file : files)
        if (file.rfind("src/", 0) == 0 && fs::path(file).extension() != ".cpp")
            headers.push_back(blankComments(readFile(checker.root() / file), true));
    learnSpellings(headers, made);
    for (const auto &file : files) {
        checker.checkIncludes(file, layers);
        checker.checkPathConversions(file, paths);
        checker.checkNativeNames(file, made, names);
    }
    if (!names.empty())
        std::cerr << report(names, "Layers: " + std::to_string(names.size())
                                       + " native name(s) above services outside the list (see cmake/Layers.cmake "
                                         "and docs/ARCHITECTURE.md):");
    if (!layers.empty())
        std::cerr << report(layers, "Layers: " + std::to_string(layers.size())
                                        + " #include line(s) run up or across the layers (see cmake/Layers.cmake "
                                          "and docs/ARCHITECTURE.md):");
    if (!paths.empty())
        std::cerr << report(paths, "Paths: " + std::to_string(paths.size())
                                       + " path conversion(s) outside src/native/native_path.cpp, which lose the "
                                         "bytes of a name that is not UTF-8:");
    return layers.empty() && paths.empty() && names.empty() ? 0 : 1;
}

struct Object {
    std::string target;              // from <target>.dir in its path
    std::vector<std::string> deps;   // as Ninja recorded them
};

// Reads `ninja -t deps` for the objects (paths relative to the build folder).
std::map<std::string, Object> readDeps(const std::string &ninja, const fs::path &build,
                                       const std::vector<std::string> &objects, std::string &error)
{
    std::map<std::string, Object> result;
    const fs::path list = build / "layers-deps.txt";
    std::string command = "'" + ninja + "' -C '" + build.string() + "' -n -t deps";
    for (const auto &o : objects)
        command += " '" + o + "'";
    command += " > '" + list.string() + "'";
    if (std::system(command.c_str()) != 0) {
        error = "could not read the dependency log: " + command;
        return result;
    }
    std::ifstream in(list);
    std::string line;
    Object *current = nullptr;
    static const std::regex head(R"(^(\S.*): #deps \d+, deps mtime \d+ \((VALID|STALE)\)$)");
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, head)) {
            current = &result[m[1]];
            static const std::regex dir(R"(CMakeFiles/([^/]+)\.dir/)");
            std::smatch t;
            const std::string object = m[1];
            if (std::regex_search(object, t, dir))
                current->target = t[1];
        } else if (current && line.size() > 4 && line.rfind("    ", 0) == 0) {
            current->deps.push_back(line.substr(4));
        } else if (!line.empty() && line.find(": deps not found") != std::string::npos) {
            error = "no dependencies recorded for " + line.substr(0, line.find(": deps not found"));
        }
    }
    return result;
}

std::string demangled(const std::string &symbol)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status),
                                                 std::free);
    return status == 0 && name ? std::string(name.get()) : symbol;
}

// The first line of `file` that names the function of `symbol` ("" for none).
std::string lineNaming(const Checker &checker, const std::string &file, const std::string &symbol)
{
    std::string name = demangled(symbol);
    const auto paren = name.find('(');
    if (paren != std::string::npos)
        name.erase(paren);
    const auto colons = name.rfind("::");
    if (colons != std::string::npos)
        name.erase(0, colons + 2);
    std::istringstream lines(blankComments(readFile(checker.root() / file), true));
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number)
        if (!name.empty() && line.find(name) != std::string::npos)
            return file + ":" + std::to_string(number);
    return file;
}

struct ObjectRows {
    std::string source;                         // "" for a file the build makes
    std::set<std::pair<std::string, bool>> rows; // (row, is a test)
};

// The link-time half: a symbol an object needs must not be defined (strongly)
// only in objects of folders its row may not use.
void checkSymbols(const Checker &checker, const fs::path &build, const std::map<std::string, ObjectRows> &objects,
                  std::set<Fault> &faults, std::string &error)
{
    const fs::path list = build / "layers-symbols.txt";
    std::string command = "cd '" + build.string() + "' && nm -P -A";
    for (const auto &[name, object] : objects)
        command += " '" + name + "'";
    command += " > '" + list.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        error = "could not read the objects' symbols with nm";
        return;
    }
    std::map<std::string, std::vector<std::string>> definedIn; // symbol -> objects
    std::vector<std::pair<std::string, std::string>> needs;    // object, symbol
    std::ifstream in(list);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        std::istringstream fields(line.substr(colon + 2));
        std::string symbol, type;
        if (!(fields >> symbol >> type))
            continue;
        const std::string object = line.substr(0, colon);
        if (type == "U")
            needs.emplace_back(object, symbol);
        else if ((type == "T" || type == "D" || type == "B" || type == "R")
                 && objects.at(object).source.rfind("tests/shim/", 0) != 0) // preloaded, never linked
            definedIn[symbol].push_back(object);
    }
    for (const auto &[object, symbol] : needs) {
        auto found = definedIn.find(symbol);
        if (found == definedIn.end())
            continue; // outside the program: Qt, the C library
        const ObjectRows &user = objects.at(object);
        if (user.rows.empty())
            continue;
        bool allowed = false;
        std::string definer;
        for (const auto &other : found->second) {
            const ObjectRows &by = objects.at(other);
            const std::string file = by.source;
            if (file.empty() || checker.rowOf(file).empty()) {
                allowed = true; // made by the build (moc): its own target's
                break;
            }
            definer = file;
            allowed = std::any_of(user.rows.begin(), user.rows.end(), [&](const auto &row) {
                return checker.allows(row.first, row.second, file);
            });
            if (allowed)
                break;
        }
        if (allowed)
            continue;
        const auto &row = *user.rows.begin();
        const std::string where = user.source.empty() ? object : lineNaming(checker, user.source, symbol);
        faults.insert({where, "calls " + demangled(symbol) + " of " + definer,
                       row.first + " may use only:" + checker.mayUse(row.first, row.second),
                       " (object " + object + ")"});
    }
}

// The objects of the objects file (one path a line), relative to the build folder.
std::vector<std::string> objectsIn(const std::string &objectsFile, const fs::path &build)
{
    std::vector<std::string> objects;
    std::ifstream in(objectsFile);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        const fs::path rel = fs::path(line).lexically_normal().lexically_relative(build);
        objects.push_back(rel.empty() ? line : rel.generic_string());
    }
    return objects;
}

// An object of a target built with QtCore alone (row "qtcore:") that the
// compiler built with a QtGui or QtWidgets header.
void checkQtGuiHeaders(const Checker &checker, const std::map<std::string, Object> &deps,
                       const std::function<std::string(const std::string &)> &sourcePath, std::set<Fault> &faults)
{
    for (const auto &[name, object] : deps) {
        if (object.deps.empty() || !checker.table().qtCoreTargets.count(object.target))
            continue;
        for (const auto &dep : object.deps)
            if (dep.find("/QtGui/") != std::string::npos || dep.find("/QtWidgets/") != std::string::npos) {
                const std::string source = sourcePath(object.deps.front());
                faults.insert({source.empty() ? name : source, "compiled with " + dep,
                               object.target + " is built with QtCore alone; a file that needs QtGui goes to the "
                                               "QtGui library of its folder (tm_classify_sources, cmake/Tallowmere.cmake)"});
                break;
            }
    }
}

int checkObjects(const Checker &checker, const fs::path &build, const std::string &ninja,
                 const std::string &objectsFile)
{
    std::string error;
    const auto deps = readDeps(ninja, build, objectsIn(objectsFile, build), error);
    if (!error.empty()) {
        std::cerr << "Layers: " << error << "\n";
        return 1;
    }

    // A dependency as a path of the source folder: the per-library include
    // folders (<build>/include/<lib>/<folder> -> src/<folder>) map back to src/.
    const fs::path includeRoot = build / "include";
    auto sourcePath = [&](const std::string &dep) {
        fs::path p = fs::path(dep).is_absolute() ? fs::path(dep) : build / dep;
        p = p.lexically_normal();
        const fs::path underInclude = p.lexically_relative(includeRoot);
        if (!underInclude.empty() && *underInclude.begin() != "..") {
            fs::path rest;
            auto it = underInclude.begin();
            for (++it; it != underInclude.end(); ++it)
                rest /= *it;
            return "src/" + rest.generic_string();
        }
        return checker.relative(p);
    };

    // The rows of each target's own sources, for the files the build makes (moc, rcc).
    std::map<std::string, std::set<std::pair<std::string, bool>>> targetRows;
    for (const auto &[name, object] : deps) {
        const std::string source = object.deps.empty() ? "" : sourcePath(object.deps.front());
        if (!checker.rowOf(source).empty())
            targetRows[object.target].insert({checker.rowOf(source), Checker::usesTestHelpers(source)});
    }

    std::set<Fault> faults;
    std::map<std::string, ObjectRows> objectRows;
    for (const auto &[name, object] : deps) {
        if (object.deps.empty())
            continue;
        const std::string source = sourcePath(object.deps.front());
        std::set<std::pair<std::string, bool>> rows;
        if (!checker.rowOf(source).empty())
            rows.insert({checker.rowOf(source), Checker::usesTestHelpers(source)});
        else
            rows = targetRows[object.target];
        objectRows[name] = {checker.rowOf(source).empty() ? "" : source, rows};
        // The project files the object was compiled with, split by whether
        // its row may use them; the source comes first.
        std::vector<std::string> allowedFiles, refused;
        auto allowedForRows = [&](const std::string &file) {
            return rows.empty() || std::any_of(rows.begin(), rows.end(), [&](const auto &row) {
                       return checker.allows(row.first, row.second, file);
                   });
        };
        for (const auto &dep : object.deps) {
            const std::string file = sourcePath(dep);
            if (!file.empty() && !checker.rowOf(file).empty())
                (allowedForRows(file) || file == source ? allowedFiles : refused).push_back(file);
        }
        for (const auto &header : refused) {
            // Reported where an allowed file includes it; a header that only
            // a refused one includes comes with that one's fault.
            std::string where = checker.lineIncluding(allowedFiles, header);
            if (where.empty() && !checker.lineIncluding(refused, header).empty())
                continue;
            if (where.empty())
                where = source.empty() ? name : source;
            const auto &row = *rows.begin();
            faults.insert({where, "compiled with " + header,
                           row.first + " may include only:" + checker.mayUse(row.first, row.second),
                           " (object " + name + ")"});
        }
    }
    std::set<Fault> gui;
    checkQtGuiHeaders(checker, deps, sourcePath, gui);
    if (!gui.empty())
        std::cerr << report(gui, "Layers: " + std::to_string(gui.size())
                                     + " object(s) of a QtCore library compiled with a QtGui header:");
    std::set<Fault> calls;
    checkSymbols(checker, build, objectRows, calls, error);
    if (!error.empty()) {
        std::cerr << "Layers: " << error << "\n";
        return 1;
    }
    if (!faults.empty())
        std::cerr << report(faults, "Layers: " + std::to_string(faults.size())
                                        + " header(s) that the compiler read run up or across the layers (from "
                                          "Ninja's dependency log; see cmake/Layers.cmake and docs/ARCHITECTURE.md):");
    if (!calls.empty())
        std::cerr << report(calls, "Layers: " + std::to_string(calls.size())
                                       + " call(s) into a folder above or beside (from the objects' symbols; see "
                                         "cmake/Layers.cmake and docs/ARCHITECTURE.md):");
    return faults.empty() && calls.empty() && gui.empty() ? 0 : 1;
}

} // namespace

// The widget texts of every file of src/ (Checker::checkWidgetTexts).
int checkWidgetTextsOf(const Checker &checker)
{
    std::set<Fault> texts;
    for (const auto &file : checker.projectFiles())
        checker.checkWidgetTexts(file, texts);
    if (!texts.empty())
        std::cerr << report(texts, "Widget texts: " + std::to_string(texts.size())
                                       + " widget text(s) set without a plain format, where a name would be read "
                                         "as HTML:");
    return texts.empty() ? 0 : 1;
}

int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "sources") {
        const Checker checker(readTable(args[1]), args[2]);
        const int layers = checkSources(checker);
        return checkWidgetTextsOf(checker) | layers;
    }
    if (args.size() == 6 && args[0] == "objects")
        return checkObjects(Checker(readTable(args[1]), args[2]), fs::weakly_canonical(args[3]), args[4], args[5]);
    std::cerr << "usage: check_layers sources <table> <source folder>\n"
                 "       check_layers objects <table> <source folder> <build folder> <ninja> <objects file>\n";
    return 2;
}
