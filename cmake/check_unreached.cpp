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
// The map is the table under "## Code no program reaches" of <map>: a row's
// cell "functions" names each function it holds in backticks (`f`, `A::f`,
// or `A::f(int)` for one overload), "files" the source patterns they are in
// (from the source folder, * stays inside a folder), "tests" the tests (files
// or folders of tests/) that exercise them. The check fails on an unreached function no
// row names, on a name that matches no unreached function of its row's files
// (a program calls it now, or it is gone), and on a test that is not there.
#include <algorithm>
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

const char kSection[] = "## Code no program reaches";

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

struct Row {
    int line = 0;
    std::vector<std::string> functions;
    std::vector<std::string> files;
    std::vector<std::string> tests;
};

std::vector<std::string> cells(const std::string &line)
{
    std::vector<std::string> out;
    std::string cell;
    bool inCode = false;
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '`')
            inCode = !inCode;
        if (line[i] == '|' && !inCode) {
            out.push_back(cell);
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    return out;
}

std::vector<std::string> quotedWords(const std::string &cell)
{
    static const std::regex word("`([^`]+)`");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(cell.begin(), cell.end(), word); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The rows of the map's table, whose header names the columns "functions",
// "files" and "tests".
std::vector<Row> mapRows(const std::string &doc, std::vector<std::string> &faults)
{
    std::istringstream in(doc);
    std::string line;
    int number = 0;
    while (std::getline(in, line) && (++number, line != kSection)) {
    }
    if (!in) {
        faults.push_back(std::string("the map has no section \"") + (kSection + 3) + "\"");
        return {};
    }
    std::vector<std::string> header;
    int functionsAt = -1, filesAt = -1, testsAt = -1;
    std::vector<Row> rows;
    while (std::getline(in, line)) {
        ++number;
        if (line.rfind("## ", 0) == 0 || (!header.empty() && line.rfind('|', 0) != 0))
            break;
        if (line.rfind('|', 0) != 0)
            continue;
        const std::vector<std::string> row = cells(line);
        if (header.empty()) {
            header = row;
            for (int i = 0; i < int(row.size()); ++i) {
                const std::string title = trimmed(row[i]);
                functionsAt = title == "functions" ? i : functionsAt;
                filesAt = title == "files" ? i : filesAt;
                testsAt = title == "tests" ? i : testsAt;
            }
            if (functionsAt < 0 || filesAt < 0 || testsAt < 0) {
                faults.push_back("line " + std::to_string(number)
                                 + ": the table's header names no \"functions\", \"files\" or \"tests\" column");
                return {};
            }
            continue;
        }
        if (line.find_first_not_of("|- :") == std::string::npos)
            continue;
        if (row.size() != header.size()) {
            faults.push_back("line " + std::to_string(number) + ": a row with " + std::to_string(row.size())
                             + " cells, not " + std::to_string(header.size()));
            continue;
        }
        Row r;
        r.line = number;
        r.functions = quotedWords(row[functionsAt]);
        r.files = quotedWords(row[filesAt]);
        for (const auto &word : quotedWords(row[testsAt]))
            if (word.rfind("tests/", 0) == 0)
                r.tests.push_back(word);
        if (r.functions.empty() || r.files.empty())
            faults.push_back("line " + std::to_string(number) + ": a row that names no function or no file");
        rows.push_back(r);
    }
    return rows;
}

bool inFiles(const Row &row, const std::string &source)
{
    return std::any_of(row.files.begin(), row.files.end(), [&](const std::string &pattern) {
        return fnmatch(pattern.c_str(), source.c_str(), FNM_PATHNAME) == 0;
    });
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
    const std::vector<Row> rows = mapRows(readFile(mapPath), faults);
    const std::string mapName = fs::path(mapPath).filename().string();
    for (const auto &f : unreached) {
        const bool mapped = std::any_of(rows.begin(), rows.end(), [&](const Row &row) {
            return inFiles(row, f.source) && std::any_of(row.functions.begin(), row.functions.end(),
                                                         [&](const std::string &n) { return names(n, f.name); });
        });
        if (!mapped)
            faults.push_back(f.source + ": " + f.name + " is kept by no program and is not in the map");
    }
    for (const auto &row : rows) {
        const std::string where = mapName + ":" + std::to_string(row.line) + ": ";
        for (const auto &n : row.functions) {
            auto match = [&](const Function &f) { return inFiles(row, f.source) && names(n, f.name); };
            const auto caller = std::find_if(reached.begin(), reached.end(), match);
            if (caller != reached.end())
                faults.push_back(where + "`" + n + "` is in the map, but a program keeps " + caller->name + " ("
                                 + caller->source + "): it has a caller now (or name the other form with its parameters)");
            else if (std::none_of(unreached.begin(), unreached.end(), match))
                faults.push_back(where + "`" + n + "` names no function of the row's files");
        }
        for (const auto &test : row.tests)
            if (!fs::exists(root / test))
                faults.push_back(where + "the test `" + test + "` does not exist");
    }
    if (faults.empty())
        return 0;
    std::cerr << "Unreached code: " << faults.size() << " fault(s) in the map of code no program reaches ("
              << mapPath.string() << "):\n";
    for (const auto &f : faults)
        std::cerr << "  " << f << "\n";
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
