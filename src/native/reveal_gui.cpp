/*
 * Shows an item in the desktop's file manager, or opens a URL, and reports the outcome later
 * through a ShownAnswer callback. activateFileViewerSelecting first defers to a handler set by
 * setFileViewerHandler. Failing that, it calls FileManager1 ShowItems through dbus-send, and falls
 * back to openWithDesktop on the item's folder. Each child process lives on the heap and deletes
 * itself once it has ended or failed to start.
 */
#include "native/reveal_gui.h"
#include "native/native_path.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <chrono>
#include <memory>

namespace native {

namespace {

// A function-local static, so one handler is shared by every call and stays empty until
// setFileViewerHandler assigns one.
std::function<void(const QString &)> &handler()
{
    static std::function<void(const QString &)> h;
    return h;
}

void openFolderOf(const QString &path, const ShownAnswer &done)
{
    // The folder, not the file: absolutePath drops the file name, so /home/u/a.txt opens /home/u.
    openWithDesktop(fileURL(QFileInfo(path).absolutePath()), [done](bool opened) {
        if (done)
            done(opened);
    });
}

} // namespace

void openWithDesktop(const QUrl &url, const ShownAnswer &done)
{
    auto *process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    // Told once: when xdg-open fails or ends, or once it has run a while (a
    // program it started in the foreground keeps it running, and goes on
    // running after this program).
    auto answer = std::make_shared<ShownAnswer>(done);
    // The callback sits in a shared_ptr so every copy of this lambda sees it cleared after the
    // first answer; later calls from the timer or finished do nothing.
    const auto tellOnce = [answer](bool opened) {
        if (*answer) {
            const auto call = std::move(*answer);
            *answer = nullptr;
            call(opened);
        }
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [process, tellOnce](QProcess::ProcessError e) {
        // Only a failed start is answered here; a process that ran is answered by the finished
        // handler.
        if (e != QProcess::FailedToStart)
            return;
        tellOnce(false);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, tellOnce](int code, QProcess::ExitStatus status) {
                         tellOnce(status == QProcess::NormalExit && code == 0);
                         process->deleteLater();
                     });
    // Parented to the process, so the timer goes away with it; if an answer was already given it
    // changes nothing.
    QTimer::singleShot(std::chrono::seconds(10), process, [tellOnce] { tellOnce(true); });
    process->start(QStringLiteral("xdg-open"), {QString::fromLatin1(url.toEncoded())});
}

void activateFileViewerSelecting(const QString &path, const ShownAnswer &done)
{
    if (handler()) {
        handler()(path);
        if (done)
            done(true);
        return;
    }
    const QString dbusSend = QStandardPaths::findExecutable(QStringLiteral("dbus-send"));
    if (dbusSend.isEmpty()) {
        openFolderOf(path, done);
        return;
    }
    // dbus-send separates array items with commas.
    QString uri = QString::fromUtf8(fileURL(QFileInfo(path).absoluteFilePath()).toEncoded());
    uri.replace(QLatin1Char(','), QLatin1String("%2C"));
    auto *process = new QProcess(QCoreApplication::instance());
    QObject::connect(process, &QProcess::finished, process,
                     [process, path, done](int code, QProcess::ExitStatus status) {
                         // A non-zero exit, for example when no service answers within the 5 s
                         // reply timeout, falls back to opening the folder.
                         if (status != QProcess::NormalExit || code != 0)
                             openFolderOf(path, done);
                         else if (done)
                             done(true);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, path, done](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            openFolderOf(path, done);
            process->deleteLater();
        }
    });
    process->setStandardInputFile(QProcess::nullDevice());
    // ShowItems takes the list of URIs and a startup id, sent here as an empty string.
    process->start(dbusSend, {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                              QStringLiteral("--reply-timeout=5000"),
                              QStringLiteral("--dest=org.freedesktop.FileManager1"),
                              QStringLiteral("--type=method_call"),
                              QStringLiteral("/org/freedesktop/FileManager1"),
                              QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
                              QStringLiteral("array:string:") + uri, QStringLiteral("string:")});
}

void setFileViewerHandler(std::function<void(const QString &)> h)
{
    // An empty function makes handler() test false again, restoring the dbus-send path.
    handler() = std::move(h);
}

} // namespace native
