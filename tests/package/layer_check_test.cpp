// The build's layer checker (cmake/check_layers.cpp, built as
// tm_check_layers) on a small tree of its own: each way of reaching a folder
// above must fail with the file and the line, and what the layers allow must
// pass. The rows are the build's own (layers-table.txt).
#include "common/fixture.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using tmtest::ScratchDir;

namespace {

// Creates the parent folders first, so one call can plant a file deep in a new tree. The stream is
// a temporary that opens for writing and truncates, so it closes at the end of the statement,
// before any checker runs, and a second write to the same path replaces the first.
void write(const std::string &path, const std::string &text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

std::string table()
{
    // Both modes, sources and objects, pass this path as the checker's second argument, so the
    // tests judge against the same rows the build uses.
    return std::string(TM_BUILD_DIR) + "/layers-table.txt";
}

// A tree whose lower folders hold what the plants reach for.
void writeBase(const ScratchDir &root)
{
    // These headers give the plants real targets. The compiled-object tests need them to exist for
    // g++; for example, src/reset_workflow/down.cpp calls shellValue() declared here.
    write(root / "src/reset_workflow/main_window.h", "#pragma once\nint mainWindowCount();\n");
    write(root / "src/reset_workflow/plan.h", "#pragma once\nint planSize();\n");
    write(root / "src/reset_helper/console_app.h", "#pragma once\n");
    write(root / "src/app_shell/shell.h", "#pragma once\nint shellValue();\n");
    // The include-down-the-layers row reaches this header and app_shell/shell.h, both from
    // src/reset_workflow, and must pass.
    write(root / "src/platform_core/byte_path.h", "#pragma once\n");
    // Other spellings of native's names, made below services.
    write(root / "src/utilities/spellings.h",
          "#pragma once\nnamespace nb = native;\n"
          "namespace TAV2020 {\nusing native::NSUserDefaults;\ntypedef native::MTLDevice Device;\nusing native::pathBytes;\n}\n"
          "using LowerImage = native::NSImage;\nnamespace Wide { using native::NSColor; }\n"
          "inline int local() { using Local = native::NSFont; return 0; }\n");
}

// One row: a description that also becomes the test name, a path under the scratch root, the
// planted file's full text, and the message expected on stderr.
struct SourceCase {
    const char *name;
    const char *file;
    const char *text;
    // The fault is matched as a substring, so a row may give only the start of a message; for
    // example, "bench may include only:" leaves out the list that follows.
    const char *fault; // "" when the file must pass
};

const SourceCase sourceCases[] = {
    {"relative include", "src/app_shell/relative.cpp",
     "#include \"../reset_workflow/main_window.h\"\nint f() { return mainWindowCount(); }\n",
     "src/app_shell/relative.cpp:1: #include \"../reset_workflow/main_window.h\""},
    {"angle brackets", "src/app_shell/angle.cpp", "#include <reset_workflow/main_window.h>\n",
     "src/app_shell/angle.cpp:1: #include <reset_workflow/main_window.h>"},
    {"hpp header", "src/app_shell/plant.hpp", "#pragma once\n#include \"reset_workflow/plan.h\"\n",
     "src/app_shell/plant.hpp:2: #include \"reset_workflow/plan.h\""},
    {"tool reaching the reset helper", "tools/xattr/helper.cpp", "#include \"reset_helper/console_app.h\"\n",
     "tools/xattr/helper.cpp:1: #include \"reset_helper/console_app.h\" (src/reset_helper/console_app.h)\n"
     "      tools may include only: platform_core\n"},
    {"encodeName with a space", "src/utilities/space.cpp", "QByteArray a(const QString &p) { return QFile::encodeName (p); }\n",
     "src/utilities/space.cpp:1: QFile::encodeName"},
    {"encodeName by address", "src/utilities/address.cpp", "\nauto b = &QFile::encodeName;\n",
     "src/utilities/address.cpp:2: QFile::encodeName"},
    {"toLocal8Bit", "src/utilities/local.cpp", "QByteArray c(const QString &p) { return p.toLocal8Bit(); }\n",
     "src/utilities/local.cpp:1: toLocal8Bit"},
    {"decodeName with spaces", "src/utilities/decode.cpp", "QString d(const QByteArray &b) { return QFile :: decodeName(b); }\n",
     "src/utilities/decode.cpp:1: QFile::decodeName"},
    {"names in comments and strings", "src/utilities/comment.cpp",
     "// QFile::encodeName(p) loses bytes; so does toLocal8Bit().\n/* QFile::decodeName(b)\n#include \"reset_workflow/plan.h\" */\n"
     "const char *t = \"QFile::encodeName(p)\";\n",
     ""},
    {"supporter reaching the main window", "src/supporter/window.cpp", "#include \"reset_workflow/main_window.h\"\n",
     "src/supporter/window.cpp:1: #include \"reset_workflow/main_window.h\""},
    {"supporter reaching the update engine", "src/supporter/update.cpp", "#include \"update_engine/update_engine.h\"\n",
     "src/supporter/update.cpp:1: #include \"update_engine/update_engine.h\""},
    {"supporter on the interface pieces", "src/supporter/pieces.cpp", "#include \"app_shell/shell.h\"\n", ""},
    {"include continued with a backslash", "src/app_shell/continued.cpp",
     "int a;\n#include \\\n\"reset_workflow/plan.h\"\n",
     "src/app_shell/continued.cpp:2: #include \"reset_workflow/plan.h\""},
    {"directive continued with a backslash", "src/app_shell/split.cpp", "# \\\n  include <reset_workflow/\\\nplan.h>\n",
     "src/app_shell/split.cpp:1: #include <reset_workflow/plan.h>"},
    {"benchmark of the reset helper and the main window", "bench/whole.cpp",
     "#include \"reset_helper/console_app.h\"\n#include \"reset_workflow/plan.h\"\n", ""},
    {"benchmark reaching the supporter windows", "bench/support.cpp", "#include \"supporter/shell_hooks.h\"\n",
     "bench/support.cpp:1: #include \"supporter/shell_hooks.h\" (src/supporter/shell_hooks.h)\n"
     "      bench may include only:"},
    {"include down the layers", "src/reset_workflow/down.cpp", "#include \"app_shell/shell.h\"\n#include \"platform_core/byte_path.h\"\n", ""},
    {"native name above services off the list", "src/app_shell/device.cpp",
     "#include <QString>\nQString d() { return native :: MTLDevice::name(); }\n",
     "src/app_shell/device.cpp:2: native::MTLDevice\n      above services, native may be named only as listed"},
    {"native forward declaration off the list", "src/reset_workflow/ahead.h",
     "#pragma once\nnamespace native {\nclass SpawnedProcess;\nclass NSImage;\n}\n",
     "src/reset_workflow/ahead.h:4: namespace native { ... NSImage }"},
    {"using namespace native above services", "src/main.cpp", "\nusing namespace native;\n",
     "src/main.cpp:2: using namespace native"},
    {"listed native names, and others in comments and strings", "src/supporter/listed.cpp",
     "// native::MTLDevice\nconst char *r = \"native::captureStack\";\nauto p = &native::pathBytes;\n"
     "namespace native {\nclass SpawnedProcess;\n}\n",
     ""},
    {"native names in services and below", "src/services/facade.cpp", "native::NSImage *i;\nnative::MTLDevice *d;\n", ""},
    {"native name through a namespace alias", "src/app_shell/alias.cpp",
     "namespace nt = native;\nint d() { return nt::MTLDevice::count(); }\n",
     "src/app_shell/alias.cpp:2: nt::MTLDevice (nt is native)"},
    {"using namespace of an alias of native", "src/app_shell/alias_all.cpp",
     "namespace nt = ::native;\nusing namespace nt;\n", "src/app_shell/alias_all.cpp:2: using namespace nt"},
    {"forward declaration after a nested namespace", "src/reset_workflow/nested.h",
     "#pragma once\nnamespace native {\nnamespace detail { }\nclass MTLDevice;\n}\n",
     "src/reset_workflow/nested.h:4: namespace native { ... MTLDevice }"},
    {"a namespace nested in native", "src/reset_workflow/nested.h",
     "#pragma once\nnamespace native {\nnamespace detail {\nclass Hidden;\n}\n}\n",
     "src/reset_workflow/nested.h:3: namespace native { ... detail }"},
    {"a nested namespace written at once", "src/supporter/inner.h",
     "#pragma once\nnamespace native::detail {\nclass Hidden;\n}\n",
     "src/supporter/inner.h:2: namespace native::detail { ... }"},
    {"listed names through an alias, and other namespaces' names", "src/supporter/alias.cpp",
     "namespace nt = native;\nauto p = &nt::pathBytes;\nnamespace other = std;\nother::string s;\n"
     "namespace native {\nnamespace {\n}\nclass SpawnedProcess;\n}\n",
     ""},
    {"alias of native made in a lower header", "src/app_shell/lower_alias.cpp",
     "#include \"utilities/spellings.h\"\nint d() { return nb::MTLDevice::count(); }\n",
     "src/app_shell/lower_alias.cpp:2: nb::MTLDevice (nb is native)"},
    {"alias of that alias", "src/app_shell/alias_alias.cpp",
     "#include \"utilities/spellings.h\"\nnamespace mine = nb;\nmine::MTLDevice *d;\n",
     "src/app_shell/alias_alias.cpp:3: mine::MTLDevice (mine is native)"},
    {"using-declaration in a lower header's namespace", "src/reset_workflow/lower_using.cpp",
     "#include \"utilities/spellings.h\"\nauto *u = TAV2020::NSUserDefaults::standardUserDefaults();\n",
     "src/reset_workflow/lower_using.cpp:2: TAV2020::NSUserDefaults (native::NSUserDefaults)"},
    {"typedef in a lower header's namespace", "src/supporter/lower_typedef.cpp",
     "#include \"utilities/spellings.h\"\nTAV2020::Device *d;\n",
     "src/supporter/lower_typedef.cpp:2: TAV2020::Device (native::MTLDevice)"},
    {"alias declaration at file scope of a lower header", "src/inspection/lower_image.cpp",
     "#include \"utilities/spellings.h\"\nLowerImage *i;\n",
     "src/inspection/lower_image.cpp:2: LowerImage (native::NSImage)"},
    {"a lower header's namespace used whole", "src/update_engine/wide.cpp",
     "#include \"utilities/spellings.h\"\nusing namespace Wide;\nNSColor *c;\n",
     "src/update_engine/wide.cpp:3: NSColor (native::NSColor)"},
    {"a lower header's listed names, and what a function declares for itself", "src/ui_components/listed.cpp",
     "#include \"utilities/spellings.h\"\nauto p = &TAV2020::pathBytes;\nLocal *l;\nWide::Other *o;\n", ""},
};

// gtest finds this overload by argument-dependent lookup in the same namespace as SourceCase.
// Failure output then shows the row's description rather than the struct's raw bytes.
void PrintTo(const SourceCase &c, std::ostream *os)
{
    *os << c.name;
}

// The fixture is empty. Both case tables below are instantiated over it and share its single test.
class LayerCheckSources : public ::testing::TestWithParam<SourceCase> {};

// Each row gets its own tree: the base headers, then the one planted file. The checker then runs
// once in sources mode over that tree.
TEST_P(LayerCheckSources, FaultNamesFileAndLineOrFilePasses)
{
    const SourceCase &c = GetParam();
    ScratchDir root;
    writeBase(root);
    // The plant is written after the base, so a plant at a base path would replace that header.
    write(root / c.file, c.text);
    // Arguments: the mode, the table path and the tree's root. The checker must find the plant by
    // walking the root itself.
    const auto run = tmtest::runProgram({tmtest::builtProgram("tm_check_layers"), "sources", table(), root.path()});
    // An empty fault string marks a row that must pass. Only its first character is tested.
    if (*c.fault) {
        // A fault must give exit code 1, not just any non-zero code. Stderr is printed with the
        // failure to show what the checker said instead.
        EXPECT_EQ(run.exitCode, 1) << run.err;
        // The substring search lets the checker print more lines around the expected one, such as
        // a second line listing what a layer may include.
        EXPECT_NE(run.err.find(c.fault), std::string::npos) << run.err;
    } else {
        // A passing row checks only the exit code. Warnings on stderr would not fail it.
        EXPECT_EQ(run.exitCode, 0) << run.err;
    }
}

// A row's description as a test name: every character but letters and digits
// becomes an underscore.
std::string caseName(const ::testing::TestParamInfo<SourceCase> &info)
{
    // gtest accepts only letters, digits and underscores in parameter names, and rejects
    // duplicates. Descriptions must therefore stay distinct after this change.
    std::string name = info.param.name;
    // The cast to unsigned char keeps isalnum defined for bytes above 127. "listed native names,
    // and others…" becomes "listed_native_names__and_others…", because the comma and the space
    // each turn into an underscore.
    for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

// The Plants prefix keeps these names apart from the widget-text rows, which use the same test and
// name function.
INSTANTIATE_TEST_SUITE_P(Plants, LayerCheckSources, ::testing::ValuesIn(sourceCases),
                         caseName);

// Widget texts: a name given to a widget that may read it as HTML.
const SourceCase widgetTextCases[] = {
    {"a label without a plain format", "src/inspection/label.cpp",
     "void f(QWidget *p, const QString &name)\n{\n    auto *l = new QLabel(name, p);\n}\n",
     "src/inspection/label.cpp:3: new QLabel: a label without a plain text format"},
    {"a label on the stack", "src/supporter/stack.cpp", "void f() {\n  QLabel shown(name);\n}\n",
     "src/supporter/stack.cpp:2: QLabel shown(: a label without a plain text format"},
    {"a rich text format", "src/app_shell/rich.cpp", "void f(QLabel *l) { l->setTextFormat(Qt::AutoText); }\n",
     "src/app_shell/rich.cpp:1: setTextFormat(: a text format other than plain text"},
    {"a tooltip set directly", "src/reset_workflow/tip.cpp", "void f(QWidget *w, const QString &n)\n{\n  w->setToolTip(n);\n}\n",
     "src/reset_workflow/tip.cpp:3: setToolTip(: a tooltip that Qt may read as HTML"},
    {"a tooltip of a model item", "src/update_engine/role.cpp", "auto r = Qt::ToolTipRole;\n",
     "src/update_engine/role.cpp:1: ToolTipRole: a tooltip that Qt may read as HTML"},
    {"a message box of Qt's own", "src/native/warn.cpp", "void f(const QString &n) { QMessageBox::warning(nullptr, n, n); }\n",
     "src/native/warn.cpp:1: QMessageBox::warning(: a message box that Qt may read as HTML"},
    {"a message box made directly", "src/app_shell/box.cpp",
     "void f(const QString &n)\n{\n    QMessageBox box(QMessageBox::Warning, n, n);\n    auto *b = new QMessageBox;\n}\n",
     "src/app_shell/box.cpp:3: QMessageBox box(: a message box that Qt may read as HTML"},
    {"a window title set directly", "src/inspection/title.cpp", "void f(QWidget *w, const QString &n) { w->setWindowTitle(n); }\n",
     "src/inspection/title.cpp:1: setWindowTitle(: a window title"},
    {"widget texts through the plain roads", "src/reset_workflow/plain.cpp",
     "void f(QWidget *w, const QString &n)\n{\n    native::PlainMessageBox box(QMessageBox::Warning, n, n);\n"
     "    QLabel *l = native::plainLabel(w, n);\n    l->setTextFormat(Qt::PlainText);\n"
     "    native::setPlainToolTip(w, n);\n    native::setPlainWindowTitle(w, n);\n    w->setToolTipDuration(5);\n"
     "    // w->setToolTip(n) and new QLabel(n) in a comment\n    const char *t = \"setWindowTitle(n)\";\n}\n",
     ""},
    {"the plain roads themselves", "src/native/plain_text_gui.cpp",
     "void g(QWidget *w, const QString &n) { w->setToolTip(n); auto *l = new QLabel(w); }\n", ""},
};

// A second instantiation of the same test over the widget-text rows. Their expected faults include
// the construct up to its opening parenthesis, as in "QLabel shown(". The last row expects
// src/native/plain_text_gui.cpp to pass even though it calls setToolTip and new QLabel directly.
INSTANTIATE_TEST_SUITE_P(WidgetTexts, LayerCheckSources, ::testing::ValuesIn(widgetTextCases),
                         caseName);

// Compiles each source of the tree into its object (build/CMakeFiles/<object>,
// the object's folder naming its target) with Ninja, as the build does, and
// runs the object check over them.
tmtest::ProgramResult checkCompiled(const ScratchDir &root, const std::string &flags,
                                    const std::vector<std::pair<std::string, std::string>> &objects)
{
    // findExecutable searches PATH and gives an empty string when the tool is absent.
    const std::string ninja = QStandardPaths::findExecutable(QStringLiteral("ninja")).toStdString();
    const std::string compiler = QStandardPaths::findExecutable(QStringLiteral("g++")).toStdString();
    // These are EXPECTs, not ASSERTs. A missing tool marks the test failed, but the function still
    // goes on to write the build file and run the commands.
    EXPECT_FALSE(ninja.empty());
    EXPECT_FALSE(compiler.empty());
    // -MD -MF writes a depfile beside each object. With deps = gcc, Ninja takes that depfile into
    // its own log after each compile, so the headers each object was compiled with stay on record
    // in the build folder.
    std::string rules = "rule cc\n  command = " + compiler + " -c -MD -MF $out.d " + flags + " $in -o $out\n"
                        "  depfile = $out.d\n  deps = gcc\n";
    std::string list;
    for (const auto &[object, source] : objects) {
        // Paths are relative to the build folder because Ninja runs there. ../src and the callers'
        // -I ../src both resolve to root/src. The object's first folder, such as tm_native.dir, is
        // how the checker learns the target.
        rules += "build CMakeFiles/" + object + ": cc ../src/" + source + "\n";
        // The list holds one object path under the scratch root per line, in the order the pairs
        // were given.
        list += root / ("build/CMakeFiles/" + object);
        list += "\n";
    }
    write(root / "build/build.ninja", rules);
    write(root / "build/objects.txt", list);
    // -C makes Ninja change into the build folder before reading build.ninja.
    const auto built = tmtest::runProgram({ninja, "-C", root / "build"});
    // A failed compile is reported here. Without this check, the object check below would run on
    // objects that were never built.
    EXPECT_EQ(built.exitCode, 0) << built.out << built.err;
    // Objects mode also gets the build folder, the Ninja program and the object list, alongside
    // the table and root that sources mode takes.
    return tmtest::runProgram({tmtest::builtProgram("tm_check_layers"), "objects", table(), root.path(),
                               root / "build", ninja, root / "build/objects.txt"});
}

// Compiled objects: an include the text cannot show (through a macro) and a
// call with a declaration written by hand, next to an object that keeps to
// its layers.
TEST(LayerCheckObjects, IncludeThroughMacroAndHandDeclaredCallFail)
{
    ScratchDir root;
    writeBase(root);
    // The include goes through a macro, so a text scan cannot see the path. Only the compiled
    // object's header record shows plan.h.
    write(root / "src/app_shell/macro.cpp", "#define UP \"reset_workflow/plan.h\"\n#include UP\n");
    // planSize is declared by hand, so no include links app_shell to reset_workflow. The call can
    // only be traced to plan.cpp's object, which defines it.
    write(root / "src/app_shell/call.cpp", "int planSize();\nint shellValue() { return planSize(); }\n");
    write(root / "src/reset_workflow/plan.cpp", "int planSize() { return 3; }\n");
    // reset_workflow sits above app_shell, so this object keeps to its layers and must raise
    // nothing.
    write(root / "src/reset_workflow/down.cpp", "#include \"app_shell/shell.h\"\nint down() { return shellValue(); }\n");
    std::vector<std::pair<std::string, std::string>> objects;
    // Each object is named t.dir/<source>.o, mirroring the build's CMakeFiles/<target>.dir layout.
    for (const char *source : {"app_shell/macro.cpp", "app_shell/call.cpp", "reset_workflow/plan.cpp", "reset_workflow/down.cpp"})
        objects.push_back({std::string("t.dir/") + source + ".o", source});
    const auto run = checkCompiled(root, "-I ../src", objects);
    // The two faults must both be reported in one run, and any fault gives exit code 1.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("src/app_shell/macro.cpp:1: compiled with src/reset_workflow/plan.h"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("src/app_shell/call.cpp:1: calls planSize() of src/reset_workflow/plan.cpp"),
              std::string::npos)
        << run.err;
    // No message may name down.cpp. This shows the pass is not just the checker stopping early.
    EXPECT_EQ(run.err.find("down.cpp"), std::string::npos) << run.err;
}

// kthelper's sources: an include through a macro of a folder above the reset
// helper, and a QtGui header in its QtCore library, are both found in the
// compiled objects.
TEST(LayerCheckObjects, KthelperIncludeThroughMacroAndQtGuiHeaderFail)
{
    ScratchDir root;
    writeBase(root);
    write(root / "qt/QtGui/QImage", "#pragma once\nstruct QImage {};\n");
    write(root / "src/services/facade.h", "#pragma once\nint facade();\n");
    write(root / "src/reset_helper/macro.cpp", "#define UP \"services/facade.h\"\n#include UP\n");
    write(root / "src/reset_helper/image.cpp", "#include <QtGui/QImage>\nQImage image;\n");
    // The target folder tm_reset_helper.dir is what ties these objects to the reset helper's
    // rules.
    const auto run = checkCompiled(root, "-I ../src -I ../qt",
                                   {{"tm_reset_helper.dir/reset_helper/macro.cpp.o", "reset_helper/macro.cpp"},
                                    {"tm_reset_helper.dir/reset_helper/image.cpp.o", "reset_helper/image.cpp"}});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("src/reset_helper/macro.cpp:1: compiled with src/services/facade.h"), std::string::npos)
        << run.err;
    // The QtGui fault names the file without a line number.
    EXPECT_NE(run.err.find("src/reset_helper/image.cpp: compiled with"), std::string::npos) << run.err;
    // The message must also name the target and state that it is built with QtCore alone.
    EXPECT_NE(run.err.find("tm_reset_helper is built with QtCore alone"), std::string::npos) << run.err;
}

// An object of a QtCore library (tm_native) compiled with a QtGui header
// fails; the same source in the QtGui library passes.
TEST(LayerCheckObjects, QtGuiHeaderInAQtCoreLibraryFails)
{
    // This test skips the base tree, because neither source includes anything from src.
    ScratchDir root;
    write(root / "qt/QtGui/QImage", "#pragma once\nstruct QImage {};\n");
    write(root / "src/native/image.cpp", "#include <QtGui/QImage>\nQImage image;\n");
    write(root / "src/native/motion.cpp", "int motion() { return 0; }\n");
    // image.cpp is compiled twice, into a QtCore target and a QtGui target. The same text is
    // judged by the object's target, not by its folder.
    const auto run = checkCompiled(root, "-I ../qt",
                                   {{"tm_native.dir/native/image.cpp.o", "native/image.cpp"},
                                    {"tm_native_gui.dir/native/image.cpp.o", "native/image.cpp"},
                                    {"tm_native.dir/native/motion.cpp.o", "native/motion.cpp"}});
    EXPECT_EQ(run.exitCode, 1);
    // A count of 1 shows that the tm_native_gui copy passed while the tm_native copy failed.
    EXPECT_NE(run.err.find("1 object(s) of a QtCore library compiled with a QtGui header"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("src/native/image.cpp: compiled with"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("tm_native is built with QtCore alone"), std::string::npos) << run.err;
    // motion.cpp uses no QtGui header, so it must not appear in any message.
    EXPECT_EQ(run.err.find("motion.cpp"), std::string::npos) << run.err;
}

} // namespace
