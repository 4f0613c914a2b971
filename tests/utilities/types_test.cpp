/*
 * Checks type lookup: the extension of a name, the type identifier for an extension or an item on
 * disk, and whether an identifier conforms to any of a list of others. Items on disk are made with
 * set modes and kinds in a scratch folder, to show which of mode, kind or extension decides the
 * identifier. Unknown extensions get a generated "dyn." identifier with an empty description.
 */
#include "utilities/types.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace TAV2020;

TEST(TypesNameExtension, NameTable)
{
    struct Case { const char *name, *extension; };
    // The extension is the text after the last dot: none for no dot or a trailing dot, "profile"
    // for a name that is only a dot and a word, "gz" for a double extension, with its case kept.
    const Case cases[] = {
        {"README", ""}, {"notes.", ""}, {".profile", "profile"}, {"archive.tar.gz", "gz"},
        {"a.TXT", "TXT"}, {"", ""},
    };
    for (const Case &c : cases) {
        // The string_view and QString overloads must agree on every row.
        EXPECT_EQ(nameExtension(std::string_view(c.name)), c.extension) << c.name;
        EXPECT_EQ(nameExtension(QString::fromLatin1(c.name)), QString::fromLatin1(c.extension));
    }
}

TEST(TypesUTIForExtension, KnownUnknownAndCase)
{
    // Either a bare extension or a whole file name is accepted, and the extension's case does not
    // matter.
    EXPECT_EQ(UTIForExtension("jpg"), UTIForExtension("photo.jpg"));
    EXPECT_EQ(UTIForExtension("JPG"), "public.jpeg");
    EXPECT_EQ(UTIForExtension("sh"), "public.shell-script");
    EXPECT_EQ(UTIForExtension("py"), "public.python-script");
    EXPECT_EQ(UTIForExtension("txt"), "public.plain-text");
    // An unknown extension gets an identifier starting with "dyn."; two different unknown
    // extensions get different identifiers, and neither has a description.
    const std::string unknown = UTIForExtension("zzqx");
    EXPECT_EQ(unknown.rfind("dyn.", 0), 0u);
    EXPECT_NE(unknown, UTIForExtension("zzqy"));
    EXPECT_EQ(UTTypeCopyDescription(unknown), "");
    EXPECT_EQ(UTIForExtension("a.PNG"), "public.png");
}

TEST(TypesConformance, ConformanceTable)
{
    struct Case { const char *identifier, *other; bool expected; };
    // Conformance is checked in one direction only: a Python script conforms to a shell script but
    // not the other way round. Identifiers are compared without regard to case, plain text
    // conforms to data, and a "dyn." identifier is not treated as data.
    const Case cases[] = {
        {"public.unix-executable", "public.unix-executable", true},
        {"PUBLIC.Unix-Executable", "public.unix-executable", true},
        {"public.bash-script", "public.shell-script", true},
        {"public.python-script", "public.shell-script", true},
        {"public.shell-script", "public.python-script", false},
        {"public.plain-text", "public.shell-script", false},
        {"public.plain-text", "public.data", true},
        {"public.jpeg", "public.image", true},
        {"public.data", "public.unix-executable", false},
        {"dyn.a7a7", "public.data", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UTTypeConformsTo(c.identifier, {c.other}), c.expected) << c.identifier << " " << c.other;
    // An empty list matches nothing, so the result is false.
    EXPECT_FALSE(UTTypeConformsTo("public.data", std::initializer_list<std::string_view>{}));
    // The list is read as "any of": an image matches because one entry fits.
    EXPECT_TRUE(UTTypeConformsTo("public.png", {"public.text", "public.image"}));
}

TEST(TypesUTI, EntriesOnDisk)
{
    tmtest::ScratchDir dir;
    // The modes decide which wins when they disagree: an execute bit with no extension gives an
    // executable, while "notes.txt" with execute bits stays plain text because of its extension.
    tmtest::writeFile(dir / "tool", "x", 0700);
    tmtest::writeFile(dir / "blob", "x", 0644);
    tmtest::writeFile(dir / "run.sh", "x", 0644);
    tmtest::writeFile(dir / "notes.txt", "x", 0755);
    tmtest::writeFile(dir / "thing.zzqx", "x", 0644);
    mkdir((dir / "folder.app").c_str(), 0755);
    ASSERT_EQ(symlink("tool", (dir / "link").c_str()), 0);

    struct Case { const char *name, *identifier; };
    // "folder.app" is a folder despite its extension, the link is reported as a link rather than
    // as the file it points to, and a name that does not exist is typed by its extension alone.
    const Case cases[] = {
        {"tool", "public.unix-executable"}, {"blob", "public.data"},
        {"run.sh", "public.shell-script"},  {"notes.txt", "public.plain-text"},
        {"folder.app", "public.folder"},    {"link", "public.symlink"},
        {"missing.png", "public.png"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UTI(dir / c.name), c.identifier) << c.name;
    EXPECT_EQ(UTI(dir / "thing.zzqx"), UTIForExtension("zzqx"));
    EXPECT_EQ(UTIDescription(dir / "thing.zzqx"), "");
    // A known type has a readable description; the unknown one above has none.
    EXPECT_EQ(UTIDescription(dir / "tool"), "Unix executable");
}
