// The restoration file written at every deactivation.
#include "ui_components/window_restoration.h"

#include "app_shell/window_utilities.h"
#include "utilities/message_box_gui.h"

#include "native/native_path.h"

#include "common/fixture.h"
#include "common/wait.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

namespace {

// The application-support folder of this test program: a scratch folder,
// named before anything asks for it.
QString supportFolder()
{
    // The static scratch folder and the static bool make XDG_DATA_HOME be set once, on the first
    // call, before windowDataFile resolves its folder.
    static tmtest::ScratchDir home;
    static const bool set = qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home.path()));
    Q_UNUSED(set);
    QString error;
    const std::optional<QString> file = ZBWindowRestoration::windowDataFile(error);
    // Empty when windowDataFile reports an error.
    return file ? QFileInfo(*file).absolutePath() : QString();
}

class RestorableWindow : public QWidget, public ZBRestorableWindow {
public:
    // Each test sets what storeData returns and whether the window declines restoration.
    bool decline = false;
    std::optional<QJsonObject> contents;
    std::optional<QJsonObject> storeData() override { return contents; }
    QString classIdentifier() override { return QStringLiteral("testWindow"); }
    void restoreData(const QJsonObject &, bool &) override {}
    bool doNotRestore() override { return decline; }
};

// Windows shown and activated in the order given, so that the last one is in front.
void showInOrder(const QList<QWidget *> &windows)
{
    TAV2020::windowsFrontToBack(); // the order is followed from here on
    for (QWidget *w : windows) {
        w->show();
        w->activateWindow();
        // Waits up to 500 ms for each window to become active, so the activation order is settled
        // before the next window.
        tmtest::waitFor([w] { return QApplication::activeWindow() == w; }, 500);
    }
}

struct BoxCatcher {
    QStringList boxes;
    // Message boxes go into the list instead of being shown; the destructor clears the presenter
    // with nullptr.
    BoxCatcher() { TAV2020::setMessageBoxPresenter([this](const QString &text) { boxes << text; }); }
    ~BoxCatcher() { TAV2020::setMessageBoxPresenter(nullptr); }
};

QString restorationFile()
{
    return QDir(supportFolder()).filePath(QStringLiteral("ZBWindowRestoration.json"));
}

void removeRestorationFile()
{
    const QString file = restorationFile();
    QFile::remove(file);
    // Also removes a folder standing in the file's place, such as the one the failed-write test
    // makes.
    QDir(file).removeRecursively();
}

} // namespace

TEST(WindowRestoration, OneRestorableWindowBetweenTwoThatAreNot)
{
    removeRestorationFile();
    QWidget back, front;
    RestorableWindow middle;
    middle.setWindowTitle(QStringLiteral("Middle \"one\""));
    middle.setGeometry(-40, 60, 300, 200);
    back.setWindowTitle(QStringLiteral("back"));
    front.setWindowTitle(QStringLiteral("front"));
    showInOrder({&back, &middle, &front});
    const QList<QWidget *> order = TAV2020::windowsFrontToBack();
    ASSERT_LT(order.indexOf(&front), order.indexOf(&middle));
    ASSERT_LT(order.indexOf(&middle), order.indexOf(&back));

    BoxCatcher catcher;
    ZBWindowRestoration::AutoSave();
    EXPECT_TRUE(catcher.boxes.isEmpty());
    QFile file(restorationFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The stored dimensions come from the frame geometry as "left top width height", not from the
    // client geometry.
    const QRect frame = middle.frameGeometry();
    // Only the middle window takes part, so the file holds a single entry "0". Its contents are
    // null and the quotes in its title are escaped.
    const QByteArray expected =
        QStringLiteral("{\"0\":{\"classIdentifier\":\"testWindow\",\"contents\":null,"
                       "\"dimensions\":\"%1 %2 %3 %4\",\"title\":\"Middle \\\"one\\\"\"}}")
            .arg(frame.left()).arg(frame.top()).arg(frame.width()).arg(frame.height())
            .toUtf8();
    EXPECT_EQ(file.readAll(), expected);
    EXPECT_TRUE(QString::fromUtf8(expected).contains("\"dimensions\":\"-")) << "left of the screen";
}

TEST(WindowRestoration, DecliningAndHiddenWindowsLeaveNoGapAndContentsAreKept)
{
    RestorableWindow first, declining, hidden, second;
    declining.decline = true;
    second.contents = QJsonObject{{"scroll", 12}};
    second.setWindowFilePath(QStringLiteral("/tmp/some folder/item.txt"));
    // first is shown last and so is in front; entry "0" is first and entry "1" is second. The
    // declining and the never-shown windows take no number, so the keys stay 0 and 1.
    showInOrder({&second, &declining, &first});
    hidden.setWindowTitle(QStringLiteral("never shown"));

    const QJsonObject document = ZBWindowRestoration::restorationDocument();
    ASSERT_EQ(document.keys(), (QStringList{"0", "1"}));
    const QJsonObject entry0 = document["0"].toObject();
    const QJsonObject entry1 = document["1"].toObject();
    EXPECT_FALSE(entry0.contains("fileURL")) << "no represented item, no member";
    EXPECT_TRUE(entry0["contents"].isNull());
    EXPECT_EQ(entry1["contents"].toObject(), (QJsonObject{{"scroll", 12}}));
    // The space in the path is percent-encoded in the file URL.
    EXPECT_EQ(entry1["fileURL"].toString(), "file:///tmp/some%20folder/item.txt");
}

TEST(WindowRestoration, AFolderWhoseNameIsNotUtf8KeepsItsFolderMark)
{
    tmtest::ScratchDir dir;
    // A folder name ending in the byte 0xff, which the test name calls not UTF-8.
    const std::string folder = dir / "pick\xff";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    RestorableWindow window;
    window.setWindowFilePath(native::pathFromBytes(folder));
    showInOrder({&window});

    const QJsonObject document = ZBWindowRestoration::restorationDocument();
    ASSERT_EQ(document.keys(), (QStringList{"0"}));
    EXPECT_TRUE(document["0"].toObject()["fileURL"].toString().endsWith("/")) << "a folder's address ends in /";
}

TEST(WindowRestoration, NoWindowThatTakesPartWritesTheEmptyObject)
{
    removeRestorationFile();
    // A plain QWidget is not restorable, so nothing takes part and the file is written as "{}".
    QWidget plain;
    plain.show();
    BoxCatcher catcher;
    ZBWindowRestoration::AutoSave();
    QFile file(restorationFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "{}");
    EXPECT_TRUE(catcher.boxes.isEmpty());
}

TEST(WindowRestoration, AFailedWriteShowsTheBoxAndKeepsWhatWasThere)
{
    removeRestorationFile();
    // A folder in the file's place: the file cannot be replaced.
    ASSERT_TRUE(QDir().mkpath(restorationFile() + "/inside"));
    RestorableWindow w;
    w.show();
    BoxCatcher catcher;
    ZBWindowRestoration::AutoSave();
    ASSERT_EQ(catcher.boxes.size(), 1);
    EXPECT_TRUE(catcher.boxes[0].startsWith("Unable to store window restoration data\n\n"));
    EXPECT_TRUE(catcher.boxes[0].contains("Failed to write the data to the file: " + restorationFile() + "\n"));
    EXPECT_TRUE(catcher.boxes[0].contains("in function ZBWindowRestoration.AutoSave"));
    EXPECT_TRUE(QFileInfo(restorationFile() + "/inside").isDir());
    removeRestorationFile();
}

TEST(WindowRestoration, TheFolderIsMadeAgainWhenItHasGone)
{
    // The whole support folder is removed first; AutoSave must create it again before writing the
    // file.
    QDir(supportFolder()).removeRecursively();
    BoxCatcher catcher;
    ZBWindowRestoration::AutoSave();
    EXPECT_TRUE(catcher.boxes.isEmpty());
    EXPECT_TRUE(QFileInfo(restorationFile()).isFile());
}
