// The table of code that no product path reaches (docs/ARCHITECTURE.md,
// "Code no product path reaches") stays true: each name in a row's first
// column is still defined in the row's files, no code of src/ or tools/
// outside those files names it (comments and string literals aside), and the
// row's tests exist. A name that gains a caller leaves the table, or the
// caller goes.
#include "common/fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fnmatch.h>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kSection[] = "## Code no product path reaches";

std::string readText(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool isWordByte(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The text with comments and string and character literals (raw ones too)
// blanked, line breaks kept.
std::string codeOnly(const std::string &text)
{
    std::string out = text;
    const auto blank = [&out](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to && i < out.size(); ++i)
            out[i] = out[i] == '\n' ? '\n' : ' ';
    };
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        std::size_t end = i + 1;
        if (text.compare(i, 2, "//") == 0) {
            end = std::min(text.find('\n', i), size);
        } else if (text.compare(i, 2, "/*") == 0) {
            const std::size_t close = text.find("*/", i + 2);
            end = close == std::string::npos ? size : close + 2;
        } else if (text.compare(i, 2, "R\"") == 0 && (i == 0 || !isWordByte(text[i - 1]) ||
                                                       std::string_view("8uUL").find(text[i - 1]) != std::string_view::npos)) {
            const std::size_t open = text.find('(', i + 2);
            const std::string closing = open == std::string::npos ? "" : ")" + text.substr(i + 2, open - i - 2) + "\"";
            const std::size_t close = closing.empty() ? std::string::npos : text.find(closing, open);
            end = close == std::string::npos ? size : close + closing.size();
        } else if (text[i] == '\'' && i > 0 && i + 1 < size && std::isxdigit(static_cast<unsigned char>(text[i - 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
            ++i;   // a digit separator (1'000)
            continue;
        } else if (text[i] == '"' || text[i] == '\'') {
            std::size_t j = i + 1;
            while (j < size && text[j] != text[i] && text[j] != '\n')
                j += text[j] == '\\' ? 2 : 1;
            end = std::min(j + 1, size);
        } else {
            ++i;
            continue;
        }
        blank(i, end);
        i = end;
    }
    return out;
}

struct Row {
    std::string code;                 // the first cell, for the messages
    std::vector<std::string> names;   // the names it watches (last part of A::b)
    std::vector<std::string> files;   // patterns from the root; * stays inside a folder
    std::vector<std::string> tests;   // files under tests/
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

// The rows of the table, whose header names the columns "code", "files" and
// "tests"; a fault when the section or a column is missing.
std::vector<Row> tableRows(const std::string &doc, std::vector<std::string> &faults)
{
    std::istringstream in(doc);
    std::string line;
    while (std::getline(in, line) && line != kSection) {
    }
    if (!in) {
        faults.push_back(std::string("docs/ARCHITECTURE.md has no section \"") + (kSection + 3) + "\"");
        return {};
    }
    std::vector<std::string> header;
    std::vector<Row> rows;
    static const std::regex name("[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*(\\(\\))?");
    int codeAt = -1, filesAt = -1, testsAt = -1;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0 || (!header.empty() && line.rfind('|', 0) != 0))
            break;
        if (line.rfind('|', 0) != 0)
            continue;
        const std::vector<std::string> row = cells(line);
        if (header.empty()) {
            header = row;
            for (int i = 0; i < int(row.size()); ++i) {
                const std::string title = std::regex_replace(row[i], std::regex("^ +| +$"), "");
                codeAt = title == "code" ? i : codeAt;
                filesAt = title == "files" ? i : filesAt;
                testsAt = title == "tests" ? i : testsAt;
            }
            if (codeAt < 0 || filesAt < 0 || testsAt < 0) {
                faults.push_back("the table's header names no \"code\", \"files\" or \"tests\" column: " + line);
                return {};
            }
            continue;
        }
        if (line.find("---") != std::string::npos && line.find_first_not_of("|- :") == std::string::npos)
            continue;
        if (int(row.size()) != int(header.size())) {
            faults.push_back("a row with " + std::to_string(row.size()) + " cells, not " +
                             std::to_string(header.size()) + ": " + line);
            continue;
        }
        Row r;
        r.code = row[codeAt];
        for (std::string word : quotedWords(row[codeAt])) {
            if (!std::regex_match(word, name))
                continue;
            if (word.size() > 2 && word.compare(word.size() - 2, 2, "()") == 0)
                word.resize(word.size() - 2);
            r.names.push_back(word.substr(word.rfind(':') == std::string::npos ? 0 : word.rfind(':') + 1));
        }
        for (const std::string &word : quotedWords(row[filesAt]))
            r.files.push_back(word);
        for (const std::string &word : quotedWords(row[testsAt])) {
            if (word.rfind("tests/", 0) == 0)
                r.tests.push_back(word);
        }
        if (r.files.empty())
            faults.push_back("a row names no files: " + r.code);
        rows.push_back(r);
    }
    if (rows.empty())
        faults.push_back("the table of code no product path reaches has no rows");
    return rows;
}

struct Source {
    std::string path;   // from the root
    std::string code;   // comments and literals blanked
};

std::vector<Source> productSources(const fs::path &root)
{
    std::vector<Source> out;
    for (const char *top : {"src", "tools"}) {
        if (!fs::is_directory(root / top))
            continue;
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root / top)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".hpp" && ext != ".cpp" && ext != ".cc"))
                continue;
            out.push_back({fs::relative(entry.path(), root).string(), codeOnly(readText(entry.path()))});
        }
    }
    return out;
}

// The first line of `code` that names `name` as a whole word; 0 when none does.
int lineNaming(const std::string &code, const std::string &name)
{
    for (std::size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        if ((at == 0 || !isWordByte(code[at - 1])) && (end == code.size() || !isWordByte(code[end])))
            return 1 + int(std::count(code.begin(), code.begin() + long(at), '\n'));
    }
    return 0;
}

bool isOwnFile(const Row &row, const std::string &path)
{
    for (const std::string &pattern : row.files) {
        if (fnmatch(pattern.c_str(), path.c_str(), FNM_PATHNAME) == 0)
            return true;
    }
    return false;
}

// What is no longer true of the table in the tree at `root`.
std::vector<std::string> tableFaults(const fs::path &root)
{
    std::vector<std::string> faults;
    const std::vector<Row> rows = tableRows(readText(root / "docs/ARCHITECTURE.md"), faults);
    const std::vector<Source> sources = productSources(root);
    for (const Row &row : rows) {
        for (const std::string &pattern : row.files) {
            const bool matches = std::any_of(sources.begin(), sources.end(), [&](const Source &s) {
                return fnmatch(pattern.c_str(), s.path.c_str(), FNM_PATHNAME) == 0;
            });
            if (!matches)
                faults.push_back("`" + pattern + "` is no file of src/ or tools/");
        }
        for (const std::string &name : row.names) {
            bool defined = false;
            for (const Source &source : sources) {
                const int line = lineNaming(source.code, name);
                if (line == 0)
                    continue;
                if (isOwnFile(row, source.path))
                    defined = true;
                else
                    faults.push_back("`" + name + "` is named at " + source.path + ":" + std::to_string(line) +
                                     ", outside its own files: it is reached now, or that code is new");
            }
            if (!defined)
                faults.push_back("`" + name + "` is not in its own files any more");
        }
        for (const std::string &test : row.tests) {
            if (!fs::is_regular_file(root / test))
                faults.push_back("the test `" + test + "` does not exist");
        }
    }
    return faults;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string out;
    for (const std::string &line : lines)
        out += "  " + line + "\n";
    return out;
}

void write(const fs::path &path, const std::string &text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

const char kFixtureTable[] = R"(# Map

## Code no product path reaches

| code | files | why | tests |
|---|---|---|---|
| `lonely()` and `Shelf::spare` | `src/kept/lonely.*` | nothing calls them | `tests/kept/lonely_test.cpp` |

## Glossary
)";

} // namespace

TEST(UnreachedCode, TheTableHoldsForTheTree)
{
    const std::vector<std::string> faults = tableFaults(TM_SOURCE_DIR);
    EXPECT_TRUE(faults.empty()) << "docs/ARCHITECTURE.md, \"Code no product path reaches\":\n" << joined(faults);
}

// A small tree of its own: each way the table can stop being true is found,
// and names in comments and strings are not callers.
TEST(UnreachedCode, FindsCallersStaleRowsAndMissingTests)
{
    struct Case {
        const char *name;
        const char *file;       // written besides the kept code, or "" for none
        const char *text;
        bool withTest;
        const char *fault;      // "" when the table must hold
    };
    const Case cases[] = {
        {"only its own files and tests", "", "", true, ""},
        {"named in a comment or a string", "src/user/user.cpp",
         "// lonely() is not called here\n/* Shelf::spare */ const char *t = \"lonely()\";\n", true, ""},
        {"named in a raw string", "src/user/user.cpp", "const char *r = R\"x(lonely() \" spare)x\";\n", true, ""},
        {"a caller in src", "src/user/user.cpp", "void f();\nint g() { return lonely(); }\n", true,
         "`lonely` is named at src/user/user.cpp:2, outside its own files"},
        {"a caller after a digit separator", "src/user/user.cpp", "int n = 1'000 + lonely();\n", true,
         "`lonely` is named at src/user/user.cpp:1"},
        {"a member read by a tool", "tools/t/main.cpp", "int h(Shelf &s) { return s.spare; }\n", true,
         "`spare` is named at tools/t/main.cpp:1"},
        {"a longer name is not the name", "src/user/user.cpp", "int lonelyHearts() { return spares; }\n", true, ""},
        {"the test is gone", "", "", false, "the test `tests/kept/lonely_test.cpp` does not exist"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tmtest::ScratchDir dir;
        const fs::path root(dir.path());
        write(root / "docs/ARCHITECTURE.md", kFixtureTable);
        write(root / "src/kept/lonely.h", "int lonely();\nstruct Shelf { int spare = 0; };\n");
        write(root / "src/kept/lonely.cpp", "#include \"kept/lonely.h\"\nint lonely() { return 1; }\n");
        if (c.withTest)
            write(root / "tests/kept/lonely_test.cpp", "// lonely() under test\n");
        if (*c.file)
            write(root / c.file, c.text);
        const std::string faults = joined(tableFaults(root));
        if (*c.fault)
            EXPECT_NE(faults.find(c.fault), std::string::npos) << faults;
        else
            EXPECT_EQ(faults, "");
    }
}

TEST(UnreachedCode, AStaleRowIsFound)
{
    tmtest::ScratchDir dir;
    const fs::path root(dir.path());
    write(root / "docs/ARCHITECTURE.md", kFixtureTable);
    write(root / "src/kept/lonely.h", "int lonely();\n");
    write(root / "tests/kept/lonely_test.cpp", "\n");
    const std::string faults = joined(tableFaults(root));
    EXPECT_NE(faults.find("`spare` is not in its own files any more"), std::string::npos) << faults;

    write(root / "docs/ARCHITECTURE.md", "# Map\n");
    EXPECT_NE(joined(tableFaults(root)).find("has no section"), std::string::npos);
}
