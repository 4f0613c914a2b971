#include "native/reveal_gui.h"
#include "native/native_path.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace native {

namespace {

std::function<void(const QString &)> &handler()
{
    static std::function<void(const QString &)> h;
    return h;
}

void openFolderOf(const QString &path)
{
    QDesktopServices::openUrl(fileURL(QFileInfo(path).absolutePath()));
}

} // namespace

void activateFileViewerSelecting(const QString &path)
{
    if (handler()) {
        handler()(path);
        return;
    }
    const QString dbusSend = QStandardPaths::findExecutable(QStringLiteral("dbus-send"));
    if (dbusSend.isEmpty()) {
        openFolderOf(path);
        return;
    }
    // dbus-send separates array items with commas.
    QString uri = QString::fromUtf8(fileURL(QFileInfo(path).absoluteFilePath()).toEncoded());
    uri.replace(QLatin1Char(','), QLatin1String("%2C"));
    auto *process = new QProcess(QCoreApplication::instance());
    QObject::connect(process, &QProcess::finished, process, [process, path](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0)
            openFolderOf(path);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, path](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            openFolderOf(path);
            process->deleteLater();
        }
    });
    process->setStandardInputFile(QProcess::nullDevice());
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
    handler() = std::move(h);
}

} // namespace native
