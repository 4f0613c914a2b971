/*
 * Tests a per-domain settings store that keeps property-list values (strings, numbers, dates,
 * data, arrays, dictionaries) in a plain-text file, along with the bundle and process facts the
 * program reads from the system. Changes are held in memory. They are written either on the next
 * event-loop pass or when synchronize is called. Each test reads the results back through a new
 * store, often from a fresh copy of the file, so nothing read earlier for the same path is reused.
 * Damaged, unreadable and unwritable files, and an earlier XML property list beside the new file,
 * are checked for what they leave on disk and what they report. Some tests rerun this test program
 * as a child process, with environment variables that select one DISABLED test; that test skips
 * when run without them.
 */
#include "native/bundle.h"
#include "native/native_path.h"
#include "native/process_info.h"
#include "native/system_log.h"
#include "native/property_list.h"
#include "native/user_defaults.h"
#include "native/user_defaults_file.h"

#include "common/fixture.h"
#include "common/full_disk.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace native;

using tmtest::q;

namespace {


// Runs the application event loop until a zero-delay timer quits it. Work the store put off until
// the loop runs gets one pass, and the tests then check that the file was written.
void spinEventLoopOnce()
{
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// readlink does not end the buffer with a NUL, so the string takes exactly n bytes. A failed
// readlink (n of -1) gives an empty path.
std::string selfPath()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return std::string(buf, n > 0 ? n : 0);
}

} // namespace

TEST(UserDefaultsStore, TypedValuesPersistAfterOneEventLoopPass)
{
    tmtest::ScratchDir dir;
    const QString path = q(dir / "prefs.conf");
    {
        // The store is given an explicit file path inside the scratch folder. It is destroyed at
        // the closing brace, before a second store reads the file.
        NSUserDefaults store(QStringLiteral("test.domain"), path);
        store.setBool(true, QStringLiteral("flag"));
        store.setInteger(-5, QStringLiteral("count"));
        store.setDouble(2.5, QStringLiteral("ratio"));
        store.setString(QStringLiteral("t\u00e9xt"), QStringLiteral("name"));
        // Changing nested after setObject must not reach the stored value; the check below still
        // expects the earlier true.
        auto nested = make<NSMutableDictionary>();
        nested->setObject(NSNumber::numberWithBool(true).get(), QStringLiteral("permissions"));
        store.setObject(nested.get(), QStringLiteral("resetWhat"));
        nested->setObject(NSNumber::numberWithBool(false).get(), QStringLiteral("permissions"));
        EXPECT_TRUE(cast<NSNumber>(store.dictionaryForKey(QStringLiteral("resetWhat"))
                                       ->objectForKey(QStringLiteral("permissions")))->boolValue())
            << "the store keeps its own copy";
        EXPECT_FALSE(QFile::exists(path)) << "writes wait for the event loop";
        EXPECT_TRUE(store.hasPendingChanges());
        // One pass of the event loop writes the pending changes and clears hasPendingChanges.
        spinEventLoopOnce();
        EXPECT_TRUE(QFile::exists(path));
        EXPECT_FALSE(store.hasPendingChanges());
        // NSNull is not a property-list value, so setObject returns false, and the reread store
        // finds nothing under "null".
        EXPECT_FALSE(store.setObject(NSNull::null(), QStringLiteral("null"))) << "no property list";
    }
    // A second store on the same path reads what the first one wrote, with each value's type kept.
    NSUserDefaults again(QStringLiteral("test.domain"), path);
    EXPECT_TRUE(again.boolForKey(QStringLiteral("flag")));
    EXPECT_EQ(again.integerForKey(QStringLiteral("count")), -5);
    EXPECT_EQ(again.doubleForKey(QStringLiteral("ratio")), 2.5);
    EXPECT_EQ(again.stringForKey(QStringLiteral("name")), QStringLiteral("t\u00e9xt"));
    ASSERT_TRUE(again.dictionaryForKey(QStringLiteral("resetWhat")));
    EXPECT_EQ(again.objectForKey(QStringLiteral("null")), nullptr);
    // A key that was never set reads as false.
    EXPECT_FALSE(again.boolForKey(QStringLiteral("missing")));
}

TEST(UserDefaultsStore, RegisteredDefaultsAnswerButAreNotWritten)
{
    tmtest::ScratchDir dir;
    const QString path = q(dir / "prefs.conf");
    NSUserDefaults store(QStringLiteral("test.domain"), path);
    auto defaults = make<NSMutableDictionary>();
    defaults->setObject(NSNumber::numberWithBool(true).get(), QStringLiteral("drawPinStrips"));
    // Registered defaults answer lookups only while the store holds no value of its own under that
    // key.
    store.registerDefaults(defaults.get());
    EXPECT_TRUE(store.boolForKey(QStringLiteral("drawPinStrips")));
    store.setBool(false, QStringLiteral("drawPinStrips"));
    EXPECT_FALSE(store.boolForKey(QStringLiteral("drawPinStrips")));
    // Removing the store's own value lets the registered true answer again.
    store.removeObjectForKey(QStringLiteral("drawPinStrips"));
    EXPECT_TRUE(store.boolForKey(QStringLiteral("drawPinStrips")));
    // dictionaryRepresentation holds only the store's own values, so after the removal it is empty
    // and the registered defaults never reach the file.
    EXPECT_EQ(store.dictionaryRepresentation()->count(), 0u);
}

TEST(UserDefaultsStore, MissingEmptyAndCorruptFiles)
{
    tmtest::ScratchDir dir;
    std::vector<QString> logged;
    // Every log line goes into logged until the observer is reset at the end; the corrupt case
    // checks the last line.
    setLogObserver([&](const QString &line) { logged.push_back(line); });

    { // missing: empty store, nothing made until a change
        NSUserDefaults store(QStringLiteral("d"), q(dir / "missing.conf"));
        EXPECT_EQ(store.dictionaryRepresentation()->count(), 0u);
        // Reading alone never creates the file.
        EXPECT_FALSE(QFile::exists(q(dir / "missing.conf")));
    }
    { // empty: empty store, the next change writes a valid file
        tmtest::writeFile(dir / "empty.conf", "");
        NSUserDefaults store(QStringLiteral("d"), q(dir / "empty.conf"));
        EXPECT_EQ(store.dictionaryRepresentation()->count(), 0u);
        store.setInteger(1, QStringLiteral("k"));
        // synchronize writes at once, without the event loop, and returns whether it succeeded.
        EXPECT_TRUE(store.synchronize());
        // A store reading the file that was empty sees the value, so the written file is valid.
        NSUserDefaults reread(QStringLiteral("d"), q(dir / "empty.conf"));
        EXPECT_EQ(reread.integerForKey(QStringLiteral("k")), 1);
    }
    { // corrupt: kept aside untouched and logged
        const std::string junk = "<plist><dict><key>half";
        tmtest::writeFile(dir / "bad.conf", junk);
        logged.clear();
        // Opening a damaged file renames it to the same name with ".corrupt" appended, with its
        // bytes unchanged, and the store starts empty.
        NSUserDefaults store(QStringLiteral("d"), q(dir / "bad.conf"));
        EXPECT_EQ(store.dictionaryRepresentation()->count(), 0u);
        QFile aside(q(dir / "bad.conf.corrupt"));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll().toStdString(), junk);
        ASSERT_FALSE(logged.empty());
        // The log line names where the damaged file went.
        EXPECT_TRUE(logged.back().contains(QLatin1String("bad.conf.corrupt")));
        store.setString(QStringLiteral("v"), QStringLiteral("k"));
        // After the move the path is free, so a new file can be written there.
        EXPECT_TRUE(store.synchronize());
    }
    setLogObserver(nullptr);
}

TEST(UserDefaultsStore, AFailedWriteKeepsTheFileThatWasThere)
{
    tmtest::ScratchDir dir;
    // The tiny file system is used only when active() reports it is available. Otherwise the file
    // lies in the scratch folder and a file size limit makes the write fail.
    tmtest::TinyFileSystem disk(64);
    const bool full = disk.active();
    const QString path = full ? q(disk / "prefs.conf") : q(dir / "prefs.conf");
    NSUserDefaults store(QStringLiteral("d"), path);
    store.setString(QStringLiteral("kept"), QStringLiteral("name"));
    // The first write must succeed, so that there is a good file to keep.
    ASSERT_TRUE(store.synchronize());
    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray good = before.readAll();
    ASSERT_FALSE(good.isEmpty());

    // A small change: its bytes fit any write buffer, so only the flush can fail.
    store.setString(QStringLiteral("changed"), QStringLiteral("name"));
    if (full) {
        // Filling the file system makes the next write fail.
        disk.fill();
        EXPECT_FALSE(store.synchronize());
    } else {
        // The limit is half the good file's size, and it lasts until the end of this block.
        tmtest::FileSizeLimit limit(good.size() / 2);
        EXPECT_FALSE(store.synchronize());
    }
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // The earlier bytes are still there byte for byte, so a failed write never leaves a cut-off
    // file in place.
    EXPECT_EQ(after.readAll(), good);
    EXPECT_TRUE(store.hasPendingChanges()) << "the change waits for the next write";
    NSUserDefaults reread(QStringLiteral("d"), path);
    // A new store reads the old value "kept", not "changed".
    EXPECT_EQ(reread.stringForKey(QStringLiteral("name")), QStringLiteral("kept"));
}

TEST(UserDefaultsStore, UnreadableFileIsNeverOverwritten)
{
    TM_ROOT_ONLY() << "needs root to drop to another user";
    tmtest::ScratchDir dir;
    // The file is made with mode 0600 and owned by the running user, root here, so another user
    // can neither read nor write it.
    tmtest::writeFile(dir / "locked.conf", "[General]\na=true\n", 0600);
    // Run a child as nobody: it can neither read nor replace the root-owned file.
    QFile::setPermissions(q(dir.path()), QFileDevice::Permissions(0x7777));
    // Reruns this program with only the child test selected. The two variables give the file's
    // path and ask the child to check the trouble report.
    const auto result = tmtest::runProgram(
        {selfPath(), "--gtest_filter=UserDefaultsChild.DISABLED_WriteThenExit", "--gtest_also_run_disabled_tests"}, true,
        {"TM_DEFAULTS_CHILD_PATH=" + dir / "locked.conf", "TM_DEFAULTS_CHILD_UNREADABLE=1"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    // The child skips when its path variable is missing, so a SKIPPED line would mean its checks
    // never ran.
    EXPECT_EQ(result.out.find("SKIPPED"), std::string::npos) << result.out;
    QFile f(q(dir / "locked.conf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // After the child's exit flush, the root-owned file still holds exactly the bytes written at
    // the start.
    EXPECT_EQ(f.readAll(), QByteArray("[General]\na=true\n"));
}

// What goes wrong with the file is kept for the program to tell the user:
// the first trouble of each kind, with the file, where a damaged one went and
// why, told to the listener as it happens or, when it came before, at once.
TEST(UserDefaultsStore, TroubleWithTheFileIsKeptOnceForTheUser)
{
    using Kind = NSUserDefaults::FileTrouble::Kind;
    tmtest::ScratchDir dir;
    const QString damaged = q(dir / "damaged.conf");
    const QString earlier = q(dir / "earlier.plist");
    const QString blocked = q(dir / "blocked.conf");
    // Each case says how to spoil the file before the store reads it and after, which paths the
    // store is given, and which trouble it must report. The aside field holds where a damaged file
    // was moved, or is empty when none was.
    const struct {
        const char *name;
        std::function<void()> prepare;     // before the store reads the file
        std::function<void()> afterReading; // before it writes
        QString path;
        QString earlierPath;
        Kind kind;
        QString troublePath;
        QString aside;
    } cases[] = {
        {"a damaged file", [&] { tmtest::writeFile(dir / "damaged.conf", "<plist><dict><key>half"); }, [] {},
         damaged, {}, Kind::setAside, damaged, damaged + ".corrupt"},
        {"a damaged earlier file", [&] { tmtest::writeFile(dir / "earlier.plist", "<plist><dict><key>half"); },
         [] {}, q(dir / "new.conf"), earlier, Kind::setAside, earlier, earlier + ".corrupt"},
        // A folder put in the file's place: no write can replace it.
        {"a write that fails", [] {},
         [&] { std::filesystem::create_directories(dir / "blocked.conf/inside"); }, blocked, {},
         Kind::notWritten, blocked, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        // The third argument is the earlier file's path, which is empty in the cases that have
        // none.
        NSUserDefaults store(QStringLiteral("d"), c.path, c.earlierPath);
        // In the blocked case the folder is made only after the store has read the path, so the
        // read goes well and only the later write fails.
        c.afterReading();
        std::vector<NSUserDefaults::FileTrouble> heard;
        // The listener is set after construction. A trouble found while reading is told to it as
        // soon as it is set, which is why heard holds one entry in the setAside cases too.
        store.setTroubleListener([&](const NSUserDefaults::FileTrouble &t) { heard.push_back(t); });
        // A change, written at once: it fails only where the file cannot be written.
        store.setString(QStringLiteral("v"), QStringLiteral("k"));
        // The setAside cases still write, because the damaged file was moved out of the way.
        const bool written = store.synchronize();
        EXPECT_EQ(written, c.kind != Kind::notWritten);
        store.setString(QStringLiteral("w"), QStringLiteral("k"));
        // A second change and write: for the blocked file this fails again but adds no second
        // trouble.
        store.synchronize(); // a second failure is not told again
        // Both the kept list and the listener hold exactly one trouble, so each trouble is kept
        // and told once.
        ASSERT_EQ(store.fileTroubles().size(), 1u);
        ASSERT_EQ(heard.size(), 1u);
        const NSUserDefaults::FileTrouble &t = heard.front();
        EXPECT_EQ(t.kind, c.kind);
        // In the earlier-file case the trouble names the earlier file, not the new path the store
        // writes to.
        EXPECT_EQ(t.path, c.troublePath);
        EXPECT_EQ(t.aside, c.aside);
        EXPECT_FALSE(t.reason.isEmpty());
        // Where a damaged file was moved, the moved file must exist.
        if (!c.aside.isEmpty()) {
            EXPECT_TRUE(QFile::exists(c.aside));
        }
        // The listener is cleared before heard goes out of scope at the end of the loop body.
        store.setTroubleListener(nullptr);
    }

    // A file that reads well and writes well gives no trouble.
    NSUserDefaults fine(QStringLiteral("d"), q(dir / "fine.conf"));
    fine.setString(QStringLiteral("v"), QStringLiteral("k"));
    EXPECT_TRUE(fine.synchronize());
    EXPECT_TRUE(fine.fileTroubles().empty());
}

TEST(UserDefaultsStore, DomainRemovalClearsValuesAndFile)
{
    tmtest::ScratchDir dir;
    const QString path = q(dir / "d.conf");
    NSUserDefaults store(QStringLiteral("d"), path);
    store.setBool(true, QStringLiteral("x"));
    ASSERT_TRUE(store.synchronize());
    ASSERT_TRUE(QFile::exists(path));
    // A name that looks like a path is refused with false and removes nothing.
    EXPECT_FALSE(store.removePersistentDomainForName(QStringLiteral("../etc")));
    // Removing the store's own domain deletes its file and empties the values, leaving nothing
    // pending to write back.
    EXPECT_TRUE(store.removePersistentDomainForName(QStringLiteral("d")));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(store.objectForKey(QStringLiteral("x")), nullptr);
    EXPECT_FALSE(store.hasPendingChanges());
}

namespace {

// The values of every type a store keeps, each under a key that names it.
Ref<NSMutableDictionary> valuesOfEveryType()
{
    // Each value is stored under an NSString key that begins with the value's kind.
    auto values = make<NSMutableDictionary>();
    const auto put = [&](const char *key, const Ref<NSObject> &value) {
        values->setObject(value.get(), QString::fromUtf8(key));
    };
    // These strings look like other types or like the file's own syntax: booleans, numbers, a
    // date, lists, dictionaries, quotes, a backslash, comment signs, a section header, key=value,
    // a newline and blanks at the ends. Each must come back as a string, not as what it resembles.
    for (const char *text : {"/home/u/a file", "", "true", "42", "-7", "3.0", "1e5", "nan", "inf",
                             "2026-12-15T10:00:00Z", "<0a>", "(a)", "{a = 1;}", "\"quoted\"", "back\\slash",
                             " padded ", "a, b", "two\nlines", "@at", "#hash", ";semi", "[section]", "key=value",
                             "t\u00e9xt \u202e\U0001F600", "2.0.16"})
        put((std::string("string ") + text).c_str(), make<NSString>(QString::fromUtf8(text)));
    put("true", NSNumber::numberWithBool(true));
    put("false", NSNumber::numberWithBool(false));
    put("integer", NSNumber::numberWithLongLong(-5));
    // The largest signed 64-bit value, followed by the largest unsigned one, which lies beyond the
    // signed range.
    put("largest integer", NSNumber::numberWithLongLong(std::numeric_limits<qint64>::max()));
    put("unsigned beyond", NSNumber::numberWithUnsignedLongLong(std::numeric_limits<quint64>::max()));
    // 3.0 must come back as a real, not as the integer 3.
    put("whole real", NSNumber::numberWithDouble(3.0));
    put("real", NSNumber::numberWithDouble(0.1));
    put("tiny real", NSNumber::numberWithDouble(-1.5e-300));
    put("infinity", NSNumber::numberWithDouble(-std::numeric_limits<double>::infinity()));
    // A date given as seconds since 1970.
    put("date", NSDate::dateWithTimeIntervalSince1970(1765792800));
    // Three bytes that include a NUL and a newline, so the data cannot pass as plain text.
    put("data", NSData::dataWithBytes("\x00\xff\n", 3));
    put("empty data", NSData::dataWithBytes("", 0));
    auto inner = make<NSMutableDictionary>();
    inner->setObject(NSNumber::numberWithBool(true).get(), QStringLiteral("permissions"));
    // A key that holds '=' and ';', with a value that holds them too.
    inner->setObject(make<NSString>(QStringLiteral("a; b = c")).get(), QStringLiteral("odd key = ;"));
    inner->setObject(make<NSMutableArray>().get(), QStringLiteral("empty"));
    // The same inner dictionary is also added to the array below.
    put("dictionary", inner);
    put("empty dictionary", make<NSMutableDictionary>());
    auto list = make<NSMutableArray>();
    for (const char *path : {"/home/u/one", "/home/u/two, three", "/home/u/(four)", "5"})
        list->addObject(make<NSString>(QString::fromUtf8(path)).get());
    list->addObject(NSNumber::numberWithLongLong(5).get());
    list->addObject(inner.get());
    list->addObject(make<NSMutableArray>().get());
    put("array", list);
    put("empty array", make<NSMutableArray>());
    return values;
}

// A copy of the file at a path no settings object has read before.
QString freshCopy(const tmtest::ScratchDir &dir, const QString &path)
{
    // The counter runs over the whole test program, so copies are named copy1.conf, copy2.conf and
    // so on, never the same path twice.
    static int copies = 0;
    const QString copy = q(dir / ("copy" + std::to_string(++copies) + ".conf"));
    EXPECT_TRUE(QFile::copy(path, copy));
    return copy;
}

} // namespace

TEST(UserDefaultsFile, ValuesOfEveryTypeReadBackFromTheFile)
{
    tmtest::ScratchDir dir;
    const QString path = q(dir / "prefs.conf");
    const Ref<NSMutableDictionary> values = valuesOfEveryType();
    {
        NSUserDefaults store(QStringLiteral("d"), path);
        // Each entry's key is an NSString, and its string becomes the store key.
        for (const auto &e : values->entries())
            store.setObject(e.value.get(), cast<NSString>(e.key.get())->string());
        // NaN never equals itself, so it is kept out of values and checked with isnan below.
        store.setDouble(std::numeric_limits<double>::quiet_NaN(), QStringLiteral("not a number"));
        ASSERT_TRUE(store.synchronize());
    }
    // The file is read from a fresh copy, so every value comes from the bytes on disk.
    NSUserDefaults reread(QStringLiteral("d"), freshCopy(dir, path));
    for (const auto &e : values->entries()) {
        const QString key = cast<NSString>(e.key.get())->string();
        const NSObject *back = reread.objectForKey(key);
        ASSERT_TRUE(back) << key.toStdString();
        // Both the value and the class name must match, so a value that came back as another class
        // fails even when isEqual holds.
        EXPECT_TRUE(back->isEqual(e.value.get()) && back->className() == e.value->className())
            << key.toStdString() << ": " << back->description().toStdString();
    }
    const auto *nan = cast<NSNumber>(reread.objectForKey(QStringLiteral("not a number")));
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(nan->doubleValue()));
    // The count is one more than values, for the NaN entry.
    EXPECT_EQ(reread.dictionaryRepresentation()->count(), values->count() + 1);
}

// A string read from the file is written back as it stood when the store
// saves (every save writes each string value again).
TEST(UserDefaultsFile, AStringReadFromTheFileIsWrittenBackAsItStood)
{
    // Wraps a C string as an NSString held as an NSObject, to fill the value column.
    const auto string = [](const char *text) { return Ref<NSObject>(make<NSString>(QString::fromUtf8(text))); };
    auto list = make<NSMutableArray>();
    list->addObject(make<NSString>(QStringLiteral("abc")).get());
    list->addObject(make<NSString>(QStringLiteral("/home/u/a")).get());
    auto dictionary = make<NSMutableDictionary>();
    dictionary->setObject(make<NSString>(QStringLiteral("abc")).get(), QStringLiteral("mode"));
    // Each row is one line of the file as written by hand or by an earlier save, together with the
    // value that line must read as.
    const struct {
        const char *name;
        const char *line;
        Ref<NSObject> value;
    } rows[] = {
        {"a word", "name=abc", string("abc")},
        {"a path", "lastItem=/home/u/item", string("/home/u/item")},
        {"a text that reads as a number", "name=\\\"42\\\"", string("42")},
        {"words in a list", "recentDocuments=\"(abc, /home/u/a)\"", list},
        {"a word in a dictionary", "resetWhat=\"{mode = abc;}\"", dictionary},
        {"half a surrogate pair", "name=a\\xdddd", make<NSString>(u'a' + QString(QChar(0xDDDD)))},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        tmtest::ScratchDir dir;
        const QString path = q(dir / "prefs.conf");
        // The file holds only the General section header and the row's line.
        tmtest::writeFile(dir / "prefs.conf", std::string("[General]\n") + row.line + "\n");
        // The key is the text before the first '=', for example "name" for "name=abc".
        const QString key = QString::fromUtf8(row.line).section(u'=', 0, 0);
        {
            NSUserDefaults store(QStringLiteral("d"), path);
            // Saving another key makes the store write the whole file again, including the row's
            // string.
            store.setInteger(1, QStringLiteral("saved"));
            ASSERT_TRUE(store.synchronize());
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The row's line must appear unchanged among the file's lines.
        EXPECT_TRUE(bytes.split('\n').contains(QByteArray(row.line))) << bytes.toStdString();
        NSUserDefaults reread(QStringLiteral("d"), freshCopy(dir, path));
        const NSObject *back = reread.objectForKey(key);
        ASSERT_TRUE(back);
        // The reread value must equal the row's value; for example, the quoted 42 reads as the
        // string "42".
        EXPECT_TRUE(back->isEqual(row.value.get())) << back->description().toStdString();
    }
}

// A value under an empty key (an earlier property list may hold one) is
// left out of the file, so the next start still reads every other value.
TEST(UserDefaultsFile, AValueWithoutAKeyDoesNotCostTheOthers)
{
    tmtest::ScratchDir dir;
    const QString path = q(dir / "prefs.conf");
    {
        NSUserDefaults store(QStringLiteral("d"), path);
        store.setInteger(3, QStringLiteral("maillingList.launchCount"));
        // An empty array stored under an empty QString key.
        store.setObject(make<NSMutableArray>().get(), QString());
        ASSERT_TRUE(store.synchronize());
    }
    const QString copy = freshCopy(dir, path);
    NSUserDefaults reread(QStringLiteral("d"), copy);
    const auto *count = cast<NSNumber>(reread.objectForKey(QStringLiteral("maillingList.launchCount")));
    ASSERT_TRUE(count);
    // The other value survives the save and the reread.
    EXPECT_EQ(count->intValue(), 3);
    // No .corrupt file appears, so reading the copy did not treat it as damaged.
    EXPECT_FALSE(QFile::exists(copy + QStringLiteral(".corrupt")));
}

// Blanks at a string's ends come back, whichever blanks they are.
TEST(UserDefaultsFile, AStringKeepsTheBlanksAtItsEnds)
{
    // A space, tabs, a no-break space with an em space, a no-break space alone, and an ideographic
    // space, each at one or both ends of the string.
    const QString values[] = {QStringLiteral(" a "), QStringLiteral("\ta\t"), QStringLiteral("\u00a0a\u2003"),
                              QStringLiteral("\u00a0"), QStringLiteral("a\u3000")};
    for (const QString &value : values) {
        SCOPED_TRACE(value.toStdString());
        tmtest::ScratchDir dir;
        const QString path = q(dir / "prefs.conf");
        {
            NSUserDefaults store(QStringLiteral("d"), path);
            store.setString(value, QStringLiteral("name"));
            ASSERT_TRUE(store.synchronize());
        }
        NSUserDefaults reread(QStringLiteral("d"), freshCopy(dir, path));
        const auto *back = cast<NSString>(reread.objectForKey(QStringLiteral("name")));
        ASSERT_TRUE(back);
        // The string that comes back must match, blanks included.
        EXPECT_EQ(back->string(), value);
    }
}

// A person can read the file and find the keys in it.
TEST(UserDefaultsFile, TheFileIsPlainTextWithTheKeys)
{
    tmtest::ScratchDir dir;
    const QString path = q(dir / "prefs.conf");
    {
        NSUserDefaults store(QStringLiteral("d"), path);
        store.setBool(true, QStringLiteral("drawPinStrips"));
        store.setString(QStringLiteral("/home/u/item"), QStringLiteral("lastItem"));
        store.setInteger(3, QStringLiteral("maillingList.launchCount"));
        auto recent = make<NSMutableArray>();
        recent->addObject(make<NSString>(QStringLiteral("/home/u/a")).get());
        recent->addObject(make<NSString>(QStringLiteral("/home/u/b")).get());
        store.setObject(recent.get(), QStringLiteral("recentDocuments"));
        ASSERT_TRUE(store.synchronize());
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QString text = QString::fromUtf8(bytes);
    // Decoding and encoding again gives the same bytes only when the file is valid UTF-8.
    EXPECT_EQ(text.toUtf8(), bytes) << "UTF-8 text";
    const QStringList lines = text.split(u'\n');
    // Each of these must stand as a whole line; the array is written as one quoted list of its
    // paths.
    for (const char *line : {"[General]", "drawPinStrips=true", "lastItem=/home/u/item", "maillingList.launchCount=3",
                             "recentDocuments=\"(/home/u/a, /home/u/b)\""})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line << "\n" << bytes.toStdString();
    // No XML property-list text is embedded in the file.
    EXPECT_FALSE(bytes.contains("plist")) << bytes.toStdString();
    // Newline is the only control character allowed: every other byte is 0x20 or above, which
    // every byte of a multibyte UTF-8 character also is.
    for (const char c : bytes)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
}

// The file of an earlier build (an XML property list beside the other
// programs' folders) is read once into the new file and then removed.
TEST(UserDefaultsFile, AnEarlierPropertyListIsReadOnceAndMoved)
{
    tmtest::ScratchDir dir;
    const QString path = q(dir / "tallowmere/tallowmere.conf");
    const QString earlier = q(dir / "com.zembrolix.tallowmere.plist");
    const Ref<NSMutableDictionary> values = valuesOfEveryType();
    // The values serialized as an XML property list, the format of the earlier file.
    const QByteArray xml = serializePropertyList(values.get(), NSPropertyListXMLFormat_v1_0, nullptr);
    ASSERT_FALSE(xml.isEmpty());
    // Replaces the earlier file's contents each time it is called.
    const auto writeEarlier = [&](const QByteArray &bytes) {
        QFile file(earlier);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    std::vector<QString> logged;
    setLogObserver([&](const QString &line) { logged.push_back(line); });

    writeEarlier(xml);
    {
        // Given the earlier path, the store reads the earlier file, writes the new file at once
        // and removes the earlier one.
        NSUserDefaults store(QStringLiteral("com.zembrolix.tallowmere"), path, earlier);
        EXPECT_FALSE(QFile::exists(earlier)) << "moved";
        EXPECT_FALSE(store.hasPendingChanges()) << "written at once";
        EXPECT_TRUE(store.dictionaryRepresentation()->isEqual(values.get()));
        ASSERT_FALSE(logged.empty());
        // The last log line names the new file.
        EXPECT_TRUE(logged.back().contains(QLatin1String("tallowmere.conf"))) << logged.back().toStdString();
    }
    {
        NSUserDefaults reread(QStringLiteral("com.zembrolix.tallowmere"), freshCopy(dir, path));
        // A fresh copy of the new file holds every value of every type.
        EXPECT_TRUE(reread.dictionaryRepresentation()->isEqual(values.get())) << "nothing lost on the way";
    }

    // Once the new file is there, an earlier one is no longer read.
    writeEarlier("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>lastItem</key>"
                 "<string>/old</string></dict></plist>\n");
    {
        NSUserDefaults store(QStringLiteral("com.zembrolix.tallowmere"), path, earlier);
        // The earlier file's lastItem is not read, because the new file already exists.
        EXPECT_EQ(store.objectForKey(QStringLiteral("lastItem")), nullptr);
        EXPECT_TRUE(store.dictionaryRepresentation()->isEqual(values.get()));
        // The earlier file is left untouched while it is not read.
        EXPECT_TRUE(QFile::exists(earlier));
        // Removing the domain removes both, so the earlier file never comes back.
        EXPECT_TRUE(store.removePersistentDomainForName(QStringLiteral("com.zembrolix.tallowmere")));
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_FALSE(QFile::exists(earlier));
    }

    // An earlier file that is no property list is kept aside, not lost.
    writeEarlier("<plist><dict><key>half");
    {
        // The new file was removed above, so the earlier file is read again. Being damaged, it is
        // moved to ".corrupt" and the store starts empty.
        NSUserDefaults store(QStringLiteral("com.zembrolix.tallowmere"), path, earlier);
        EXPECT_EQ(store.dictionaryRepresentation()->count(), 0u);
        EXPECT_TRUE(QFile::exists(earlier + QStringLiteral(".corrupt")));
        store.setBool(true, QStringLiteral("drawPinStrips"));
        EXPECT_TRUE(store.synchronize()) << "the new file is written all the same";
    }
    setLogObserver(nullptr);
}

// Run by the tests of this file as a second process (disabled on its own).
TEST(UserDefaultsChild, DISABLED_WriteThenExit)
{
    const QString path = qEnvironmentVariable("TM_DEFAULTS_CHILD_PATH");
    if (path.isEmpty())
        GTEST_SKIP() << "only run as a child process";
    // The store is never deleted, so its values reach the file only through the flush at process
    // exit.
    auto *store = new NSUserDefaults(QStringLiteral("child"), path); // left to the exit flush
    // This variable is set only by the root-only test above, where the file is owned by root and
    // cannot be read here.
    if (qEnvironmentVariableIsSet("TM_DEFAULTS_CHILD_UNREADABLE")) {
        // The file is left as it is and said to be so, once.
        EXPECT_EQ(store->fileTroubles().size(), 1u);
        for (const NSUserDefaults::FileTrouble &t : store->fileTroubles()) {
            EXPECT_EQ(t.kind, NSUserDefaults::FileTrouble::Kind::unreadable);
            EXPECT_EQ(t.path, path);
        }
    }
    store->setString(QStringLiteral("from the child"), QStringLiteral("written"));
    // qEnvironmentVariableIntValue gives 0 when the variable is unset.
    store->setInteger(qEnvironmentVariableIntValue("TM_DEFAULTS_CHILD_VALUE"), QStringLiteral("value"));
    // The changes are still pending when the test body ends, so only the exit flush can write
    // them.
    EXPECT_TRUE(store->hasPendingChanges());
}

TEST(UserDefaultsStandard, SurvivesASecondProcess)
{
    tmtest::ScratchDir dir;
    // XDG_CONFIG_HOME points here in both children, so the standard store's file lands under this
    // folder, at the path checked below.
    const std::string config = dir / "config";
    // The first child writes through the standard store, and its event-loop pass writes the file
    // before it exits.
    const auto first = tmtest::runProgram({selfPath(), "--gtest_filter=UserDefaultsChild.DISABLED_StandardWrite", "--gtest_also_run_disabled_tests"}, false,
                                          {"XDG_CONFIG_HOME=" + config, "TM_DEFAULTS_STANDARD=write"});
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_TRUE(QFile::exists(q(config + "/tallowmere/tallowmere.conf")));
    // The second child reads the values back; the PASSED line shows its checks ran and were not
    // skipped.
    const auto second = tmtest::runProgram({selfPath(), "--gtest_filter=UserDefaultsChild.DISABLED_StandardWrite", "--gtest_also_run_disabled_tests"}, false,
                                           {"XDG_CONFIG_HOME=" + config, "TM_DEFAULTS_STANDARD=read"});
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("[  PASSED  ] 1 test"), std::string::npos) << second.out;

    // The exit flush of a plain store works too.
    const auto third = tmtest::runProgram({selfPath(), "--gtest_filter=UserDefaultsChild.DISABLED_WriteThenExit", "--gtest_also_run_disabled_tests"}, false,
                                          {"TM_DEFAULTS_CHILD_PATH=" + dir / "child.conf",
                                           "TM_DEFAULTS_CHILD_VALUE=77"});
    // The child exited cleanly, so the file its exit flush wrote must now hold both values, 77
    // among them.
    ASSERT_EQ(third.exitCode, 0) << third.out << third.err;
    NSUserDefaults reread(QStringLiteral("child"), q(dir / "child.conf"));
    EXPECT_EQ(reread.integerForKey(QStringLiteral("value")), 77);
    EXPECT_EQ(reread.stringForKey(QStringLiteral("written")), QStringLiteral("from the child"));
}

TEST(UserDefaultsChild, DISABLED_StandardWrite)
{
    const QString mode = qEnvironmentVariable("TM_DEFAULTS_STANDARD");
    if (mode.isEmpty())
        GTEST_SKIP() << "only run as a child process";
    // The standard store is opened for the program's own domain; both child modes check that
    // domain.
    NSUserDefaults *store = NSUserDefaults::standardUserDefaults();
    EXPECT_EQ(store->domain(), QStringLiteral("com.zembrolix.tallowmere"));
    if (mode == QLatin1String("write")) {
        auto what = make<NSMutableDictionary>();
        what->setObject(NSNumber::numberWithBool(true).get(), QStringLiteral("acls"));
        store->setObject(what.get(), QStringLiteral("resetWhat"));
        store->setString(QStringLiteral("/tmp/item"), QStringLiteral("lastItem"));
        // One event-loop pass writes the changes, so nothing is pending after it.
        spinEventLoopOnce();
        EXPECT_FALSE(store->hasPendingChanges());
    } else {
        // In read mode, the values come from the file the first child wrote.
        ASSERT_TRUE(store->dictionaryForKey(QStringLiteral("resetWhat")));
        EXPECT_TRUE(store->dictionaryForKey(QStringLiteral("resetWhat"))->objectForKey(QStringLiteral("acls")));
        EXPECT_EQ(store->stringForKey(QStringLiteral("lastItem")), QStringLiteral("/tmp/item"));
    }
}

TEST(BundleAndProcess, MainBundleAndSystemFacts)
{
    NSBundle *bundle = NSBundle::mainBundle();
    // The main bundle reports the program's identifier and carries each of the info keys below as
    // a string.
    EXPECT_EQ(bundle->bundleIdentifier(), QStringLiteral("com.zembrolix.tallowmere"));
    for (const char *key : {"CFBundleShortVersionString", "CFBundleVersion", "NSHumanReadableCopyright",
                            "ZBARPublisherSupportEmail", "ZBARPublisherURL", "ZBARProductURL"})
        EXPECT_TRUE(cast<NSString>(bundle->objectForInfoDictionaryKey(QString::fromLatin1(key)))) << key;

    NSProcessInfo *info = NSProcessInfo::processInfo();
    // With no override the major version is 11. setOperatingSystemVersion replaces it, and passing
    // nullopt restores it.
    EXPECT_EQ(info->operatingSystemVersion().major, 11);
    info->setOperatingSystemVersion(OperatingSystemVersion{10, 14, 6});
    EXPECT_EQ(info->operatingSystemVersion().minor, 14);
    info->setOperatingSystemVersion(std::nullopt);
    EXPECT_EQ(info->operatingSystemVersion().major, 11);
    // The version string includes the kernel.
    EXPECT_TRUE(info->operatingSystemVersionString().contains(QLatin1String(", kernel ")));
    EXPECT_FALSE(info->arguments().isEmpty());

    // Each row pairs os-release text with the name it must give. PRETTY_NAME may be double-quoted,
    // single-quoted with escaped quotes, or bare, and the name is "Linux" when PRETTY_NAME is
    // absent or the text is empty.
    const struct {
        const char *text;
        const char *name;
    } releases[] = {
        {"NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single \\'quoted\\''", "Single 'quoted'"},
        {"PRETTY_NAME=Bare", "Bare"},
        {"NAME=x\n", "Linux"},
        {"", "Linux"},
    };
    for (const auto &r : releases)
        EXPECT_EQ(prettyNameFromOsRelease(r.text), QString::fromUtf8(r.name)) << r.text;
}

TEST(BundleAndProcess, BundleOfAFolder)
{
    tmtest::ScratchDir dir;
    QDir(q(dir.path())).mkpath(QStringLiteral("App.app/Contents"));
    // A minimal bundle: an Info.plist inside Contents that gives the identifier.
    tmtest::writeFile(dir / "App.app/Contents/Info.plist",
                      "<plist><dict><key>CFBundleIdentifier</key><string>org.example.app</string>"
                      "<key>CFBundleVersion</key><string>7</string></dict></plist>");
    auto bundle = NSBundle::bundleWithPath(q(dir / "App.app"));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->bundleIdentifier(), QStringLiteral("org.example.app"));
    EXPECT_EQ(bundle->bundlePath(), q(dir / "App.app"));
    // A folder without Contents/Info.plist gives no bundle.
    EXPECT_FALSE(NSBundle::bundleWithPath(q(dir.path()))) << "a plain folder is no bundle";
}

// Environment variables set for the life of the object, restored afterwards.
class ScopedEnvironment {
public:
    // For each pair, saves the current value and whether it was set, then sets the new value. A
    // null QByteArray unsets the variable instead.
    ScopedEnvironment(std::initializer_list<std::pair<const char *, QByteArray>> values)
    {
        for (const auto &[name, value] : values) {
            // qgetenv cannot tell an unset variable from an empty one, so whether it was set is
            // kept separately.
            m_saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    // Puts back each saved value, or unsets the variables that were not set before.
    ~ScopedEnvironment()
    {
        for (const Saved &s : m_saved) {
            if (s.was)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }

private:
    struct Saved {
        // Points at the name given to the constructor, so that text must outlive this object.
        const char *name;
        QByteArray value;
        bool was;
    };
    std::vector<Saved> m_saved;
};

// A home folder whose name is not UTF-8: the preferences are written into
// it and read back from it, never into a look-alike folder.
TEST(UserDefaultsStore, AHomeFolderWhoseNameIsNotUtf8HoldsThePreferences)
{
    tmtest::ScratchDir dir;
    // The last part of the name holds a byte that is not valid UTF-8, so a path passed through
    // text could turn into a different folder.
    const QByteArray home = QByteArray::fromStdString(dir / "h\xe9me");
    ASSERT_EQ(::mkdir(home.constData(), 0700), 0);
    // HOME is the new folder and XDG_CONFIG_HOME is unset, so the store's path is derived from
    // HOME.
    ScopedEnvironment env({{"HOME", home}, {"XDG_CONFIG_HOME", QByteArray()}});

    const QString path = NSUserDefaults::pathForDomain(QStringLiteral("test.domain"));
    // The folder and file are named after the last dot-separated part of the domain: "test.domain"
    // gives domain/domain.conf.
    const QByteArray expected = home + "/.config/domain/domain.conf";
    // pathBytes must give back the exact bytes, with the non-UTF-8 byte intact.
    EXPECT_EQ(pathBytes(path), expected);
    {
        NSUserDefaults store(QStringLiteral("test.domain"), path);
        store.setInteger(7, QStringLiteral("count"));
        EXPECT_TRUE(store.synchronize());
    }
    struct stat st {};
    // The file exists at the byte path.
    EXPECT_EQ(::stat(expected.constData(), &st), 0);
    int entries = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    // The scratch folder holds only the home folder, so nothing was written to a folder whose name
    // changed in conversion.
    EXPECT_EQ(entries, 1) << "no second home folder";
    NSUserDefaults again(QStringLiteral("test.domain"), path);
    EXPECT_EQ(again.integerForKey(QStringLiteral("count")), 7);
    EXPECT_TRUE(again.removePersistentDomainForName(QStringLiteral("test.domain")));
    // Removing the domain deleted the file at the byte path.
    EXPECT_NE(::stat(expected.constData(), &st), 0);
}
