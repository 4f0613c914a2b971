// The check of the map of code no program reaches (cmake/check_unreached.cpp,
// built as tm_check_unreached) on a small program of its own, compiled and
// linked the way the reach build does it (cmake/Unreached.cmake): each way
// the map can stop being true is found, and a true map passes.
#include "common/fixture.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

void write(const fs::path &path, const std::string &text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A library file with a function the program calls, two it never calls (one
// of them a member), and an overload of which only one form is called.
const char kLibrary[] = R"(struct Shelf { int spare(); };
int Shelf::spare() { return 2; }
int lonely() { return 1; }
int used() { return 3; }
int twice(int n) { return n; }
int twice(long n) { return int(n); }
namespace {
int helper() { return 4; }
}
int lonelyWithHelper() { return helper(); }
)";

const char kMain[] = R"(int used();
int twice(long n);
int main() { return used() + twice(1L); }
)";

using Files = std::vector<std::pair<std::string, std::string>>;

// Compiles the library and the program into <root>/build as the reach
// build lays them out, links the program with --gc-sections, and runs the
// check with `groups` as the map's groups; `files` are written to the tree
// too.
tmtest::ProgramResult checkMap(const tmtest::ScratchDir &root, const std::string &groups, const Files &files = {})
{
    const fs::path dir(root.path());
    write(dir / "src/kept/shelf.cpp", kLibrary);
    write(dir / "src/main.cpp", kMain);
    write(dir / "tests/kept/shelf_test.cpp", "TEST(Shelf, Spare) { lonely(); lonelyWithHelper(); twice(1); }\n");
    write(dir / "tests/kept/spare_test.cpp", "TEST(Shelf, Spare) { Shelf().spare(); }\n");
    for (const auto &[file, text] : files)
        write(dir / file, text);
    write(dir / "docs/UNREACHED.md", "# Code no program reaches\n\nWhat the map is.\n\nHow it is checked.\n\n" + groups);
    const std::string compiler = QStandardPaths::findExecutable(QStringLiteral("g++")).toStdString();
    EXPECT_FALSE(compiler.empty());
    const fs::path library = dir / "build/src/CMakeFiles/tm_kept.dir/kept/shelf.cpp.o";
    const fs::path main = dir / "build/src/CMakeFiles/program.dir/main.cpp.o";
    fs::create_directories(library.parent_path());
    fs::create_directories(main.parent_path());
    for (const auto &[source, object] : {std::pair{dir / "src/kept/shelf.cpp", library}, std::pair{dir / "src/main.cpp", main}}) {
        const auto built = tmtest::runProgram({compiler, "-O0", "-ffunction-sections", "-c", source, "-o", object});
        EXPECT_EQ(built.exitCode, 0) << built.err;
    }
    const fs::path program = dir / "build/program";
    const auto linked = tmtest::runProgram({compiler, "-Wl,--gc-sections", main, library, "-o", program});
    EXPECT_EQ(linked.exitCode, 0) << linked.err;
    write(dir / "build/objects.txt", library.string() + "\n" + main.string() + "\n");
    return tmtest::runProgram({tmtest::builtProgram("tm_check_unreached"), (dir / "docs/UNREACHED.md").string(),
                               dir.string(), (dir / "build").string(), (dir / "build/objects.txt").string(),
                               program.string()});
}

// Every unreached function, in two groups, each named by a test of its
// group or said to be named by none; a bullet goes on over the line
// indented under it.
const char kWholeMap[] = "### Not called\n\nNothing calls them. No test\nnames `helper`.\n\n"
                         "Tests: `tests/kept/shelf_test.cpp`\n\n"
                         "- `src/kept/shelf.cpp`: `lonely`, `lonelyWithHelper`,\n"
                         "  `helper`, `twice(int)`\n\n"
                         "### Members\n\nTests: `tests/kept/`\n\n- `src/kept/*`: `Shelf::spare`\n";

const char kGroupHead[] = "### Not called\n\n";
const char kAllButSpare[] = "- `src/kept/shelf.cpp`: `lonely`, `lonelyWithHelper`, `helper`, `twice(int)`\n";

} // namespace

TEST(UnreachedCode, AMapThatNamesEveryUnreachedFunctionPasses)
{
    tmtest::ScratchDir root;
    const auto run = checkMap(root, kWholeMap);
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

TEST(UnreachedCode, EachWayTheMapStopsBeingTrueIsFound)
{
    struct Case {
        const char *name;
        std::string groups;
        const char *fault;
    };
    const std::string group = std::string(kGroupHead) + "No test names `helper`.\n\nTests: `tests/kept/`\n\n";
    const std::string all = group + kAllButSpare + "- `src/kept/shelf.cpp`: `Shelf::spare`\n";
    const Case cases[] = {
        {"an unreached function missing from the map", group + kAllButSpare,
         "src/kept/shelf.cpp: Shelf::spare() is kept by no program and is not in the map"},
        {"a helper of an unreached function missing from the map",
         group + "- `src/kept/shelf.cpp`: `lonely`, `lonelyWithHelper`, `Shelf::spare`, `twice(int)`\n",
         "src/kept/shelf.cpp: helper() is kept by no program and is not in the map"},
        {"a mapped function that a program calls", all + "- `src/kept/shelf.cpp`: `used`\n",
         "UNREACHED.md:15: `used` is in the map, but a program keeps used() (src/kept/shelf.cpp): it has a caller now"},
        {"an overload named without its parameters, one form called",
         group + "- `src/kept/*`: `lonely`, `lonelyWithHelper`, `helper`, `Shelf::spare`, `twice`\n",
         "`twice` is in the map, but a program keeps twice(long) (src/kept/shelf.cpp)"},
        {"a name that is gone", all + "- `src/kept/*`: `gone`\n", "UNREACHED.md:15: `gone` names no function of `src/kept/*`"},
        {"a function mapped to another file",
         group + kAllButSpare + "- `src/other/shelf.cpp`: `Shelf::spare`\n",
         "src/kept/shelf.cpp: Shelf::spare() is kept by no program and is not in the map"},
        {"a group's test that is not there", all + "\nTests: `tests/kept/shelf_test.cpp`,\n  `tests/kept/gone_test.cpp`\n",
         "UNREACHED.md:7: the test `tests/kept/gone_test.cpp` does not exist"},
        {"a group that names no function", all + "\n### The rest\n\nNothing yet.\n",
         "UNREACHED.md:16: a group that names no function"},
        {"a mapped name that no test of its group names",
         std::string(kGroupHead) + "Tests: `tests/kept/shelf_test.cpp`\n\n" + kAllButSpare
             + "- `src/kept/shelf.cpp`: `Shelf::spare`\n",
         "UNREACHED.md:11: no test of the group names `helper`"},
        {"a name said untested in another group's sentence",
         std::string(kGroupHead) + "Tests: `tests/kept/`\n\n" + kAllButSpare + "\n### Other\n\nNo test names `helper`.\n\n"
             + "- `src/kept/shelf.cpp`: `Shelf::spare`\n",
         "UNREACHED.md:11: no test of the group names `helper`"},
        {"a bullet that names no function", all + "- `src/kept/shelf.cpp`: none yet\n",
         "UNREACHED.md:15: `src/kept/shelf.cpp` names no function"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tmtest::ScratchDir root;
        const auto run = checkMap(root, c.groups);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(c.fault), std::string::npos) << run.err;
    }
}

// A virtual member that nothing overrides is kept through its class's table
// of virtual functions, called or not: the check asks for an ordinary one.
// An override in a test counts; destructors and pure members are no fault.
TEST(UnreachedCode, AVirtualMemberNothingOverridesIsFound)
{
    tmtest::ScratchDir root;
    const Files files = {
        {"src/kept/base.h", "struct Base {\n    virtual ~Base();\n    virtual int kept();\n    virtual int faked();\n"
                            "    virtual int pure() = 0;\n    virtual std::function<void(int)> lonelyHook()\n        const;\n"
                            "};\nstruct Derived : Base {\n    int kept() override;\n    int pure() final;\n};\n"},
        {"tests/kept/fake_test.cpp", "struct Fake : Base {\n    int faked() const noexcept override;\n};\n"
                                     "// virtual int inComment();\nconst char *t = \"virtual int inText();\";\n"},
    };
    const auto run = checkMap(root, kWholeMap, files);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("src/kept/base.h:6: `lonelyHook` is virtual and nothing overrides it"), std::string::npos)
        << run.err;
    for (const char *passed : {"`kept`", "`faked`", "`pure`", "`Base`", "inComment", "inText"})
        EXPECT_EQ(run.err.find(passed), std::string::npos) << passed << "\n" << run.err;
    // Made an ordinary member, it passes.
    tmtest::ScratchDir again;
    Files ordinary = files;
    ordinary[0].second.replace(ordinary[0].second.find("virtual std::function"), 8, "");
    EXPECT_EQ(checkMap(again, kWholeMap, ordinary).exitCode, 0);
}
