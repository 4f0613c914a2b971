// The check of the map of code no program reaches (cmake/Unreached.cmake):
//
//   check_unreached <map> <source folder> <build folder> <objects file> <program>...
//
// The objects file lists the objects of every library and program (one path
// a line, absolute or from the build folder); an object
// <build>/<dir>/CMakeFiles/<target>.dir/<file>.o is the source
// <source folder>/<dir>/<file>, and objects of files the build makes are
// passed over. The programs are linked with --gc-sections, so each keeps
// only the functions something in it calls. A function defined in an object
// (nm: T or t; inline and template functions are weak and not counted,
// lambdas and thunks go with their function) that no program keeps is
// unreached.
//
// The map is <map> (docs/UNREACHED.md) from its title "# Code no program
// reaches" on. It is made of groups, each under a "### " heading. In a group, a bullet
//
//   - `src/x/file.cpp`: `f`, `A::f`, `A::f(int)`
//
// (continued on the lines indented under it) names a source file (a pattern
// from the source folder; * stays inside a folder) and each function of it
// that the group holds (`A::f(int)` names one overload), and a paragraph
// that starts with "Tests:" names the tests (files or folders of tests/)
// that exercise the group. The check fails on an unreached function no
// bullet names, on a name that matches no unreached function of its
// bullet's file (a program calls it now, or it is gone), on a test that is
// not there, on a group or a bullet that names no function, and on a name
// that no test of its group names unless the group's sentence "No test
// names `f`." lists it. It also fails on a member of src/ or tools/ that
// `virtual` makes virtual and that nothing of src/, tools/ or tests/
// overrides: the link keeps it through its class's table, called or not.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fnmatch.h>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <cxxabi.h>

namespace fs = std::filesystem;

namespace {

const char kSection[] = "# Code no program reaches";

std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string demangled(const std::string &symbol)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status),
                                                 std::free);
    return status == 0 && name ? std::string(name.get()) : symbol;
}

std::string quoted(const std::string &text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// `nm -P --defined-only` of the files: for each file, its (symbol, type) pairs.
bool definedSymbols(const std::vector<std::string> &files, const fs::path &scratch,
                    std::map<std::string, std::vector<std::pair<std::string, char>>> &out)
{
    std::string command = "nm -P -A --defined-only";
    for (const auto &f : files)
        command += " " + quoted(f);
    command += " > " + quoted(scratch.string());
    if (std::system(command.c_str()) != 0)
        return false;
    std::ifstream in(scratch);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        std::istringstream fields(line.substr(colon + 2));
        std::string symbol, type;
        if (fields >> symbol >> type && type.size() == 1)
            out[line.substr(0, colon)].emplace_back(symbol, type[0]);
    }
    return true;
}

// The source file of an object, from the source folder; "" for a file the
// build makes.
std::string sourceOf(const fs::path &object, const fs::path &build, const fs::path &root)
{
    const std::string rel = object.lexically_normal().lexically_relative(build).generic_string();
    static const std::regex shape(R"(^(?:(.*)/)?CMakeFiles/[^/]+\.dir/(.+)\.o$)");
    std::smatch m;
    if (!std::regex_match(rel, m, shape))
        return {};
    const std::string source = m[1].length() ? m[1].str() + "/" + m[2].str() : m[2].str();
    std::error_code ec;
    return fs::is_regular_file(root / source, ec) ? source : std::string();
}

// A function as the map names it: its demangled name without the return type.
struct Function {
    std::string name;   // "ns::A::f(int) const"
    std::string source; // from the source folder
};

// The name as the map writes it: no "(anonymous namespace)::", no ABI tag,
// no return type (which a template's name has): "ns::A::f<T>(int) const".
std::string normalName(std::string name)
{
    const std::pair<std::string, std::string> spellings[] = {
        {"(anonymous namespace)::", ""},
        {"[abi:cxx11]", ""},
        {"std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >", "std::string"},
        {"std::basic_string_view<char, std::char_traits<char> >", "std::string_view"},
        {"std::__cxx11::", "std::"},
    };
    for (const auto &[from, to] : spellings)
        for (auto at = name.find(from); at != std::string::npos; at = name.find(from, at + to.size()))
            name.replace(at, from.size(), to);
    for (auto at = name.find(" >"); at != std::string::npos; at = name.find(" >", at))
        name.erase(at, 1);
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '<')
            ++depth;
        else if (name[i] == '>')
            --depth;
        else if (name[i] == ' ' && depth == 0 && name.compare(i, 10, " operator") != 0)
            start = i + 1;
        else if (name[i] == '(' && depth == 0)
            break;
    }
    return name.substr(start);
}

// The qualified name up to its parameter list, without template arguments
// at its end ("ns::A::f").
std::string withoutParameters(const std::string &name)
{
    int depth = 0;
    std::string out = name;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '<')
            ++depth;
        else if (name[i] == '>')
            --depth;
        else if (name[i] == '(' && depth == 0 && i > 0) {
            out = name.substr(0, i);
            break;
        }
    }
    if (!out.empty() && out.back() == '>' && out.find("operator") == std::string::npos) {
        depth = 0;
        for (std::size_t i = out.size(); i-- > 0;) {
            depth += out[i] == '>' ? 1 : out[i] == '<' ? -1 : 0;
            if (depth == 0) {
                out.resize(i);
                break;
            }
        }
    }
    return out;
}

bool endsWithName(const std::string &full, const std::string &name)
{
    return full == name || (full.size() > name.size() + 2 && full.compare(full.size() - name.size(), name.size(), name) == 0
                            && full.compare(full.size() - name.size() - 2, 2, "::") == 0);
}

// Whether the map's name `name` ("f", "A::f", "A::f(int)") names `function`.
bool names(const std::string &name, const std::string &function)
{
    if (name.find('(') == std::string::npos)
        return endsWithName(withoutParameters(function), name);
    auto bare = [](std::string s) {
        const std::string konst = " const";
        if (s.size() > konst.size() && s.compare(s.size() - konst.size(), konst.size(), konst) == 0)
            s.resize(s.size() - konst.size());
        return s;
    };
    return endsWithName(bare(function), bare(name));
}

// Whether a symbol is a function of its own that the map would name (not a
// lambda, a thunk, a static initializer or a compiler's clone).
bool countsAsFunction(const std::string &symbol, const std::string &name)
{
    if (symbol.rfind("_GLOBAL__", 0) == 0 || symbol.find('.') != std::string::npos)
        return false;
    for (const char *part : {"{lambda", "thunk to ", "__static_initialization", "{unnamed type", "guard variable"})
        if (name.find(part) != std::string::npos)
            return false;
    if (name.rfind("std::", 0) == 0 || name.rfind("__gnu_cxx::", 0) == 0)
        return false; // the standard library's templates, made for a type of a file
    return name.find('(') != std::string::npos;
}

// A bullet of the map: a file and the functions of it the map names.
struct Entry {
    int line = 0;
    std::string file;
    std::vector<std::string> functions;
};

// A group of the map: its bullets, its tests, and the names it says no
// test names ("No test names `a`, `b`.").
struct Group {
    int line = 0;
    std::vector<Entry> entries;
    std::vector<std::string> tests;
    std::set<std::string> untested;
};

std::vector<std::string> quotedWords(const std::string &text)
{
    static const std::regex word("`([^`]+)`");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

// The groups of the map's section. A line that starts with a blank goes on
// the line above it (a bullet or a paragraph wrapped in the source).
std::vector<Group> mapGroups(const std::string &doc, const std::string &mapName, std::vector<std::string> &faults)
{
    auto at = [&](int number) { return mapName + ":" + std::to_string(number) + ": "; };
    std::istringstream in(doc);
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line) && (++lineNumber, line != kSection)) {
    }
    if (!in) {
        faults.push_back(std::string("the map has no title \"") + kSection + "\"");
        return {};
    }
    // The section's lines, each with those that go on it.
    std::vector<std::pair<int, std::string>> lines;
    while (std::getline(in, line) && line.rfind("## ", 0) != 0) {
        ++lineNumber;
        const bool goesOn = !line.empty() && line[0] == ' ' && line.find_first_not_of(' ') != std::string::npos;
        if (goesOn && !lines.empty() && !lines.back().second.empty())
            lines.back().second += " " + line.substr(line.find_first_not_of(' '));
        else
            lines.emplace_back(lineNumber, line);
    }
    std::vector<Group> groups;
    // A paragraph of a group's text: the names of its sentence "No test
    // names `a`, `b`." are those no test of the group names.
    std::string paragraph;
    const auto endParagraph = [&] {
        const auto at = paragraph.find("No test names");
        if (!groups.empty() && at != std::string::npos) {
            bool quoted = false;
            std::size_t end = at;
            while (end < paragraph.size() && (quoted || paragraph[end] != '.'))
                quoted = paragraph[end++] == '`' ? !quoted : quoted;
            for (const auto &word : quotedWords(paragraph.substr(at, end - at)))
                groups.back().untested.insert(word);
        }
        paragraph.clear();
    };
    for (const auto &[number, text] : lines) {
        const bool prose = !text.empty() && text.rfind("### ", 0) != 0 && text.rfind("- `", 0) != 0
                           && text.rfind("Tests:", 0) != 0;
        if (prose) {
            paragraph += " " + text;
            continue;
        }
        endParagraph();
        if (text.rfind("### ", 0) == 0) {
            groups.push_back({number, {}, {}, {}});
        } else if (groups.empty()) {
            continue; // the section's opening text
        } else if (text.rfind("- `", 0) == 0) {
            const std::vector<std::string> words = quotedWords(text);
            if (words.empty()) {
                faults.push_back(at(number) + "a bullet that names no file");
                continue;
            }
            Entry entry{number, words.front(), std::vector<std::string>(words.begin() + 1, words.end())};
            if (entry.functions.empty())
                faults.push_back(at(number) + "`" + entry.file + "` names no function");
            groups.back().entries.push_back(entry);
        } else if (text.rfind("Tests:", 0) == 0) {
            for (const auto &word : quotedWords(text))
                if (word.rfind("tests/", 0) == 0)
                    groups.back().tests.push_back(word);
        }
    }
    endParagraph();
    for (const auto &group : groups)
        if (group.entries.empty())
            faults.push_back(at(group.line) + "a group that names no function");
    return groups;
}

// The text of the tests at `test` (a file, or every file below a folder).
std::string testText(const fs::path &test)
{
    std::error_code ec;
    if (!fs::is_directory(test, ec))
        return readFile(test);
    std::string text;
    for (auto it = fs::recursive_directory_iterator(test, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file())
            text += readFile(it->path()) + "\n";
    return text;
}

// The word by which a test names a mapped function: its last name without
// parameters ("A::f(int)" -> "f", "A::~A" -> "A").
std::string calledAs(const std::string &name)
{
    std::string base = withoutParameters(name);
    const auto colons = base.rfind("::");
    if (colons != std::string::npos)
        base.erase(0, colons + 2);
    if (!base.empty() && base[0] == '~')
        base.erase(0, 1);
    return base;
}

bool namesWord(const std::string &text, const std::string &word)
{
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
        const bool before = at > 0 && isWord(text[at - 1]) && isWord(word.front());
        const bool after = at + word.size() < text.size() && isWord(text[at + word.size()]) && isWord(word.back());
        if (!before && !after)
            return true;
    }
    return false;
}

// The text with comments, string literals and preprocessor lines blanked;
// line breaks stay.
std::string codeOf(const std::string &text)
{
    std::string out = text;
    const std::size_t n = text.size();
    const auto blank = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to && k < n; ++k)
            if (out[k] != '\n')
                out[k] = ' ';
    };
    bool lineStart = true;
    for (std::size_t i = 0; i < n;) {
        const char c = text[i];
        if (lineStart && c == '#') {
            std::size_t end = i;
            while (end < n && (text[end] != '\n' || (end > 0 && text[end - 1] == '\\')))
                ++end;
            blank(i, end);
            i = end;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            const std::size_t end = std::min(n, text.find('\n', i));
            blank(i, end);
            i = end;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            const std::size_t close = text.find("*/", i + 2);
            const std::size_t end = close == std::string::npos ? n : close + 2;
            blank(i, end);
            i = end;
        } else if (c == '"' || (c == '\'' && (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1]))))) {
            std::size_t k = i + 1;
            while (k < n && text[k] != c && text[k] != '\n')
                k += text[k] == '\\' ? 2 : 1;
            blank(i + 1, k);
            i = k + 1;
        } else {
            ++i;
        }
        if (i < n && i > 0)
            lineStart = text[i - 1] == '\n' ? true : (lineStart && (text[i - 1] == ' ' || text[i - 1] == '\t'));
    }
    return out;
}

// The identifier that ends just before `at` (blanks skipped), "" for none.
std::string identifierBefore(const std::string &text, std::size_t at)
{
    while (at > 0 && std::isspace(static_cast<unsigned char>(text[at - 1])))
        --at;
    std::size_t start = at;
    while (start > 0 && (std::isalnum(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '_'))
        --start;
    return text.substr(start, at - start);
}

// The names of the member functions the code declares `override` or
// `final` (what follows their parameters is only const, noexcept or &).
void overriddenNames(const std::string &code, std::set<std::string> &names)
{
    static const std::regex marker(R"(\b(override|final)\b)");
    for (auto it = std::sregex_iterator(code.begin(), code.end(), marker); it != std::sregex_iterator(); ++it) {
        const std::size_t at = static_cast<std::size_t>(it->position());
        const std::size_t close = code.rfind(')', at);
        if (close == std::string::npos || code.find_first_not_of(" \t\nconstexcpvolatiy&", close + 1) < at)
            continue;
        int depth = 0;
        std::size_t open = close + 1;
        while (open-- > 0) {
            depth += code[open] == ')' ? 1 : code[open] == '(' ? -1 : 0;
            if (depth == 0)
                break;
        }
        if (open < close)
            names.insert(identifierBefore(code, open));
    }
}

// A member function that `virtual` makes virtual anew (not an override, not
// pure, not a destructor), with its line.
struct NewVirtual {
    std::string name;
    int line;
};
std::vector<NewVirtual> newVirtuals(const std::string &code)
{
    std::vector<NewVirtual> found;
    static const std::regex word(R"(\bvirtual\b)");
    for (auto it = std::sregex_iterator(code.begin(), code.end(), word); it != std::sregex_iterator(); ++it) {
        const std::size_t from = static_cast<std::size_t>(it->position());
        const std::size_t end = std::min(code.size(), code.find_first_of(";{", from));
        const std::string declaration = code.substr(from, end - from);
        // The parameters open at the first parenthesis outside template arguments.
        int angles = 0;
        std::size_t open = std::string::npos;
        for (std::size_t i = 0; i < declaration.size() && open == std::string::npos; ++i) {
            angles += declaration[i] == '<' ? 1 : declaration[i] == '>' ? -1 : 0;
            if (declaration[i] == '(' && angles == 0)
                open = i;
        }
        if (open == std::string::npos)
            continue;
        const std::string name = identifierBefore(declaration, open);
        const std::size_t nameAt = declaration.rfind(name, open);
        if (name.empty() || (nameAt > 0 && declaration[nameAt - 1] == '~'))
            continue;
        const std::size_t close = declaration.rfind(')');
        const std::string tail = close == std::string::npos ? "" : declaration.substr(close + 1);
        static const std::regex notNew(R"(\boverride\b|\bfinal\b|=\s*0\b)");
        if (std::regex_search(tail, notNew))
            continue;
        found.push_back({name, 1 + static_cast<int>(std::count(code.begin(), code.begin() + static_cast<long>(from), '\n'))});
    }
    return found;
}

// Virtual members of src/ and tools/ that nothing (program or test)
// overrides: the link keeps them through their class's table of virtual
// functions, so it cannot tell whether anything calls them.
void checkVirtuals(const fs::path &root, std::vector<std::string> &faults)
{
    std::set<std::string> overridden;
    std::vector<std::pair<std::string, std::string>> declaring; // file, code
    static const std::set<std::string> kinds{".h", ".hpp", ".cpp", ".cc"};
    for (const char *top : {"src", "tools", "tests"}) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root / top, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (!it->is_regular_file() || !kinds.count(it->path().extension().string()))
                continue;
            const std::string code = codeOf(readFile(it->path()));
            overriddenNames(code, overridden);
            if (std::string(top) != "tests")
                declaring.emplace_back(it->path().lexically_relative(root).generic_string(), code);
        }
    }
    for (const auto &[file, code] : declaring)
        for (const NewVirtual &v : newVirtuals(code))
            if (!overridden.count(v.name))
                faults.push_back(file + ":" + std::to_string(v.line) + ": `" + v.name
                                 + "` is virtual and nothing overrides it, so the link cannot tell whether a "
                                   "program calls it: make it an ordinary member");
}

bool inFile(const Entry &entry, const std::string &source)
{
    return fnmatch(entry.file.c_str(), source.c_str(), FNM_PATHNAME) == 0;
}

int check(const fs::path &mapPath, const fs::path &root, const fs::path &build, const std::string &objectsFile,
          const std::vector<std::string> &programs)
{
    std::vector<std::string> objects;
    std::map<std::string, std::string> sources; // object -> source
    {
        std::ifstream in(objectsFile);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty())
                continue;
            const fs::path object = fs::path(line).is_absolute() ? fs::path(line) : build / line;
            const std::string source = sourceOf(object, build, root);
            if (!source.empty() && sources.emplace(object.string(), source).second)
                objects.push_back(object.string());
        }
    }
    std::map<std::string, std::vector<std::pair<std::string, char>>> defined, kept;
    if (!definedSymbols(objects, build / "unreached-objects.nm", defined)
        || !definedSymbols(programs, build / "unreached-programs.nm", kept)) {
        std::cerr << "Unreached code: could not read the symbols with nm\n";
        return 1;
    }
    std::set<std::string> keptSymbols;
    for (const auto &[program, symbols] : kept)
        for (const auto &[symbol, type] : symbols)
            keptSymbols.insert(symbol);

    std::vector<Function> unreached, reached; // each function once
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto &[object, symbols] : defined)
        for (const auto &[symbol, type] : symbols) {
            if (type != 'T' && type != 't')
                continue;
            const std::string name = normalName(demangled(symbol));
            if (!countsAsFunction(symbol, name))
                continue;
            const std::string source = sources.at(object);
            auto &list = keptSymbols.count(symbol) ? reached : unreached;
            if (seen.insert({name, source}).second)
                list.push_back({name, source});
        }
    // A function with a kept copy (a constructor's other variant) is reached.
    std::set<std::pair<std::string, std::string>> reachedNames;
    for (const auto &f : reached)
        reachedNames.insert({f.name, f.source});
    unreached.erase(std::remove_if(unreached.begin(), unreached.end(),
                                   [&](const Function &f) { return reachedNames.count({f.name, f.source}) != 0; }),
                    unreached.end());

    std::vector<std::string> faults;
    const std::string mapName = fs::path(mapPath).filename().string();
    const std::vector<Group> groups = mapGroups(readFile(mapPath), mapName, faults);
    bool unmapped = false;
    for (const auto &f : unreached) {
        const bool mapped = std::any_of(groups.begin(), groups.end(), [&](const Group &group) {
            return std::any_of(group.entries.begin(), group.entries.end(), [&](const Entry &entry) {
                return inFile(entry, f.source) && std::any_of(entry.functions.begin(), entry.functions.end(),
                                                              [&](const std::string &n) { return names(n, f.name); });
            });
        });
        if (!mapped) {
            faults.push_back(f.source + ": " + f.name + " is kept by no program and is not in the map");
            unmapped = true;
        }
    }
    for (const auto &group : groups) {
        for (const auto &entry : group.entries) {
            const std::string where = mapName + ":" + std::to_string(entry.line) + ": ";
            for (const auto &n : entry.functions) {
                auto match = [&](const Function &f) { return inFile(entry, f.source) && names(n, f.name); };
                const auto caller = std::find_if(reached.begin(), reached.end(), match);
                if (caller != reached.end())
                    faults.push_back(where + "`" + n + "` is in the map, but a program keeps " + caller->name + " ("
                                     + caller->source
                                     + "): it has a caller now (or name the other form with its parameters)");
                else if (std::none_of(unreached.begin(), unreached.end(), match))
                    faults.push_back(where + "`" + n + "` names no function of `" + entry.file + "`");
            }
        }
        std::string tests;
        for (const auto &test : group.tests) {
            if (!fs::exists(root / test))
                faults.push_back(mapName + ":" + std::to_string(group.line) + ": the test `" + test
                                 + "` does not exist");
            else
                tests += testText(root / test);
        }
        // Each name is named by a test of the group, unless the group says none does.
        for (const auto &entry : group.entries)
            for (const auto &n : entry.functions)
                if (!group.untested.count(n) && !group.untested.count(calledAs(n)) && !namesWord(tests, calledAs(n)))
                    faults.push_back(mapName + ":" + std::to_string(entry.line) + ": no test of the group names `" + n
                                     + "`: name it in a test of the group's `Tests:` line, or add it to the group's "
                                       "sentence \"No test names `...`.\"");
    }
    checkVirtuals(root, faults);
    if (faults.empty())
        return 0;
    std::cerr << "Unreached code: " << faults.size() << " fault(s) in the map of code no program reaches ("
              << mapPath.string() << "):\n";
    for (const auto &f : faults)
        std::cerr << "  " << f << "\n";
    if (unmapped)
        std::cerr << "A function kept by no program: give it a caller, delete it, or name it on its file's line\n"
                     "in a group of the map (see cmake/README.md):\n"
                     "  - `src/folder/file.cpp`: `Class::function`, `function(int)`\n";
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 4) {
        std::cerr << "usage: check_unreached <map> <source folder> <build folder> <objects file> <program>...\n";
        return 2;
    }
    return check(args[0], fs::weakly_canonical(args[1]), fs::weakly_canonical(args[2]), args[3],
                 std::vector<std::string>(args.begin() + 4, args.end()));
}
