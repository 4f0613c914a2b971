// The preview panel and what it reads of an item.
#include "native/preview_window.h"
#include "native/file_reference_url.h"
#include "native/native_path.h"
#include "native/preview_item.h"
#include "native/values.h"

#include "common/fixture.h"
#include "common/hostile_names.h"

#include <QElapsedTimer>
#include <QApplication>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using native::PreviewItem;
using tmtest::q;

// A data source that offers one URL, or none.
class OneItemSource : public native::NSObject, public native::QLPreviewPanelDataSource {
public:
    // The one URL the source offers; while it is null the source reports no items at all.
    native::Ref<native::NSURL> url;
    // The panel learns the item count from here: 1 while a URL is set, 0 otherwise.
    std::int64_t numberOfPreviewItemsInPreviewPanel(native::Handle) override { return url ? 1 : 0; }
    // The index is ignored, since a count of at most 1 only ever allows index 0.
    native::Handle previewPanelPreviewItemAtIndex(native::Handle, std::int64_t) override
    {
        // Hands out the bare handle while `url` keeps its reference, so the item stays alive only
        // as long as the field holds it.
        return url.handle();
    }
};

// Puts a fresh OneItemSource behind the shared preview panel for one test and undoes that
// afterwards. Every fixture refers to the same shared panel, so a source left behind would show up
// in the next test.
struct PanelFixture {
    // Held by Ref so that a test can drop it and check how the panel behaves once its source is
    // gone.
    native::Ref<OneItemSource> source = native::make<OneItemSource>();
    // A reference to the shared instance: every PanelFixture works on this same panel.
    native::QLPreviewPanel &panel = *native::QLPreviewPanel::sharedPreviewPanel();
    // The source is set before any show, so the first orderFront already has something to query.
    PanelFixture() { panel.setDataSource(source.handle()); }
    ~PanelFixture()
    {
        // Hides the panel before its source is cleared.
        panel.orderOut(0);
        panel.setDataSource(0);
    }
    // Sets the URL first and only then brings the panel to the front; the tests rely on the panel
    // reading its source when it comes to the front.
    void show(const std::string &path)
    {
        source->url = native::NSURL::fileURLWithPath(q(path));
        panel.orderFront(0);
    }
};

} // namespace

// Covers a regular file, a folder, a FIFO, a link to the FIFO, a link to the file, a dangling link
// and a name that does not exist. The expectations show that a link takes the kind of its target,
// that a link to a pipe and a dangling link count as other, and that only regular files have their
// first bytes read.
TEST(PreviewItem, KindsAreTakenFromTheItemWithoutOpeningSpecialOnes)
{
    tmtest::ScratchDir dir;
    tmtest::writeFile(dir / "notes.txt", "hello\n");
    ::mkdir((dir / "folder").c_str(), 0755);
    // Asserted because the timing check at the end means nothing unless a real FIFO exists.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    ::symlink((dir / "pipe").c_str(), (dir / "link-to-pipe").c_str());
    ::symlink((dir / "notes.txt").c_str(), (dir / "link-to-notes").c_str());
    ::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str());
    // One row: the entry's name, the kind it should get, and the bytes expected from its start
    // (empty whenever nothing is read).
    struct Case {
        std::string name;
        PreviewItem::Kind kind;
        QByteArray head;
    } cases[] = {
        {"notes.txt", PreviewItem::Kind::regularFile, "hello\n"},
        {"folder", PreviewItem::Kind::folder, ""},
        {"pipe", PreviewItem::Kind::other, ""},
        {"link-to-pipe", PreviewItem::Kind::other, ""},
        {"link-to-notes", PreviewItem::Kind::regularFile, "hello\n"},
        {"dangling", PreviewItem::Kind::other, ""},
        {"missing", PreviewItem::Kind::missing, ""},
    };
    // Started before the loop so that it times every examine call; an open that blocked on the
    // pipe would push the total past 2000 ms.
    QElapsedTimer clock;
    clock.start();
    for (const Case &c : cases) {
        const PreviewItem item = native::examinePreviewItem(q(dir / c.name));
        EXPECT_EQ(item.kind, c.kind) << c.name;
        EXPECT_EQ(item.head, c.head) << c.name;
        // The item's name is the bare last component, not the whole path that was passed in.
        EXPECT_EQ(item.name, q(c.name));
    }
    EXPECT_LT(clock.elapsed(), 2000) << "a FIFO must never be waited on";
}

// The preview names its item as every text shows a name.
TEST(PreviewItem, TheNameIsShownEscaped)
{
    // Each hostile name is written to disk, and its path is built from the raw bytes with
    // pathFromBytes. The name the item reports must equal the escaped form the fixture gives for
    // that name.
    tmtest::ScratchDir dir;
    for (const tmtest::HostileName &h : tmtest::hostileNames()) {
        tmtest::writeFile(dir / h.name, "x");
        EXPECT_EQ(native::examinePreviewItem(native::pathFromBytes(dir / h.name)).name, QString::fromStdString(h.shown))
            << h.why;
    }
}

// 200 * 1024 = 204800 bytes. The size must report the full length, while the head is capped at
// kPreviewHeadBytes, which has to be smaller than that for the check to mean anything.
TEST(PreviewItem, ReadsAtMostTheHeadOfALargeFile)
{
    tmtest::ScratchDir dir;
    tmtest::writeFile(dir / "big.txt", std::string(200 * 1024, 'x'));
    const PreviewItem item = native::examinePreviewItem(q(dir / "big.txt"));
    EXPECT_EQ(item.size, 200 * 1024);
    EXPECT_EQ(item.head.size(), native::kPreviewHeadBytes);
}

// Both files sit in the same folder, so reading "mine" proves the lookup reached the exact bytes
// of the name and not the other file.
TEST(PreviewItem, ANameThatIsNotUtf8IsReadExactly)
{
    tmtest::ScratchDir dir;
    tmtest::writeFile(dir / "notes\xff.txt", "mine");
    tmtest::writeFile(dir / "notes\xef\xbf\xbd.txt", "lookalike"); // what a lossy decoding would name
    const QString path = native::pathFromBytes(dir / "notes\xff.txt");
    const PreviewItem item = native::examinePreviewItem(path);
    EXPECT_EQ(item.kind, PreviewItem::Kind::regularFile);
    EXPECT_EQ(item.head, QByteArray("mine"));
    // With false, as the next test shows, a link in the last position is not followed; here the
    // path names a plain file.
    const int fd = native::openRegularFile(path, false);
    EXPECT_GE(fd, 0);
    ::close(fd);
}

// Returns a descriptor for a regular file and -1 for anything else. The second argument chooses
// whether a link in the last position is followed. A pipe and a directory are refused even when
// following is on.
TEST(PreviewItem, OpeningRefusesAnythingButARegularFile)
{
    tmtest::ScratchDir dir;
    tmtest::writeFile(dir / "file", "x");
    ::symlink((dir / "file").c_str(), (dir / "link").c_str());
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    int fd = native::openRegularFile(q(dir / "file"), false);
    EXPECT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(native::openRegularFile(q(dir / "link"), false), -1) << "a final link is not followed";
    fd = native::openRegularFile(q(dir / "link"), true);
    EXPECT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(native::openRegularFile(q(dir / "pipe"), true), -1);
    EXPECT_EQ(native::openRegularFile(q(dir.path()), true), -1);
}

// looksLikeText is given the bytes and whether the read stopped at the limit. A NUL byte or an
// invalid sequence means not text. A multibyte sequence left incomplete at the end counts as text
// only when the limit cut it off.
TEST(PreviewItem, TextIsValidUtf8WithoutNulBytes)
{
    struct Case {
        QByteArray bytes;
        bool truncated;
        bool text;
    } cases[] = {
        {"plain text\n", false, true},
        {"gr\xc3\xbc\xc3\x9f" "e", false, true},
        {QByteArray("binary\0data", 11), false, false},
        {"\xff\xfe bad", false, false},
        {"cut \xc3", true, true},        // a sequence cut off by the read limit
        {"cut \xc3", false, false},       // the same at the real end of the file
        {"cut \xe2\x82", true, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(native::looksLikeText(c.bytes, c.truncated), c.text) << c.bytes.toHex().constData();
}

// A picture shows as "image", readable text as "text", and binary data, a folder or a pipe as
// "icon". Each case also checks that the panel shows the full path while its title is the bare
// name, and that orderOut hides it before the next case.
TEST(PreviewPanel, ShowsAPictureTheStartOfATextOtherwiseIconAndName)
{
    tmtest::ScratchDir dir;
    // A real 40×30 PNG written to disk, so the picture is recognised from the file itself.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(q(dir / "red.png")));
    tmtest::writeFile(dir / "readme", "first line\nsecond line\n");
    // Holds a NUL byte, which looksLikeText rejects, so this file falls back to "icon".
    tmtest::writeFile(dir / "blob.bin", std::string("\x00\x01\x02", 3));
    ::mkdir((dir / "folder").c_str(), 0755);
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    struct Case {
        std::string name;
        const char *kind;
    } cases[] = {{"red.png", "image"}, {"readme", "text"}, {"blob.bin", "icon"},
                 {"folder", "icon"},   {"pipe", "icon"}};
    // One fixture serves every case: show swaps the URL inside the same source each time.
    PanelFixture f;
    for (const Case &c : cases) {
        f.show(dir / c.name);
        EXPECT_TRUE(f.panel.isVisible());
        EXPECT_EQ(f.panel.contentKind(), c.kind) << c.name;
        EXPECT_EQ(f.panel.shownPath(), q(dir / c.name));
        EXPECT_EQ(f.panel.window()->windowTitle(), q(c.name));
        f.panel.orderOut(0);
        EXPECT_FALSE(f.panel.isVisible());
    }
}

// The reference URL is made while the file still has its first name, and the file is renamed
// before the panel reads it. The panel then shows the new path, so it follows the file rather than
// the old name.
TEST(PreviewPanel, FollowsAFileReferenceToTheItemsPresentPlace)
{
    tmtest::ScratchDir dir;
    tmtest::writeFile(dir / "before.txt", "moved text");
    PanelFixture f;
    f.source->url = native::NSFileReferenceURL::fileReferenceURL(*native::NSURL::fileURLWithPath(q(dir / "before.txt")));
    // A null result would mean no reference could be made for the file, and the rest of the test
    // would check nothing.
    ASSERT_TRUE(f.source->url);
    ASSERT_EQ(::rename((dir / "before.txt").c_str(), (dir / "after.txt").c_str()), 0);
    f.panel.orderFront(0);
    EXPECT_EQ(f.panel.shownPath(), q(dir / "after.txt"));
    EXPECT_EQ(f.panel.contentKind(), "text");
}

// With no URL the count is 0, so the panel stays visible but shows nothing. reloadData makes it
// read the source again, both after a URL is set and after the source is released.
TEST(PreviewPanel, ShowsNothingWithoutItemsOrWithASourceThatIsGone)
{
    PanelFixture f;
    f.panel.orderFront(0);
    EXPECT_TRUE(f.panel.isVisible());
    EXPECT_EQ(f.panel.contentKind(), "");
    tmtest::ScratchDir dir;
    tmtest::writeFile(dir / "a.txt", "a");
    f.source->url = native::NSURL::fileURLWithPath(q(dir / "a.txt"));
    f.panel.reloadData();
    EXPECT_EQ(f.panel.contentKind(), "text");
    f.source = nullptr; // the source is released; the panel did not retain it
    f.panel.reloadData();
    EXPECT_EQ(f.panel.contentKind(), "");
}

// closeAllWindows must hide the panel as well as the ordinary window shown next to it.
TEST(PreviewPanel, ClosingEveryWindowClosesThePanelToo)
{
    tmtest::ScratchDir dir;
    tmtest::writeFile(dir / "a.txt", "a");
    PanelFixture f;
    QWidget other;
    f.show(dir / "a.txt");
    other.show();
    QApplication::closeAllWindows();
    EXPECT_FALSE(f.panel.isVisible());
    EXPECT_FALSE(other.isVisible()) << "the panel never holds up the others";
}
