// The update window's side of the download road: the save dialog and the
// installation sheet it presents for its check, the action button, and the
// hand-off's quit. The download itself is the check's (update_check_download.cpp).
#include "update_engine/update_engine.h"

#include "app_shell/app.h"
#include "app_shell/app_info.h"
#include "ui_components/animation_settings.h"
#include "utilities/reveal_gui.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>

namespace {

// These hold replacements set by tests. They start empty, so the Qt dialogs are used.
QVUpdateEngineV9::SaveDialog &saveDialogRef()
{
    static QVUpdateEngineV9::SaveDialog dialog;
    return dialog;
}

QVUpdateEngineV9::InstallSheet &installSheetRef()
{
    static QVUpdateEngineV9::InstallSheet sheet;
    return sheet;
}

void showSaveDialog(QWidget *window, const QString &suggestedName, const QString &extension,
                    std::function<void(const QString &)> done)
{
    // A replacement set through setSaveDialog takes the whole call.
    if (saveDialogRef()) {
        saveDialogRef()(window, suggestedName, extension, std::move(done));
        return;
    }
    // The dialog deletes itself when closed and is window-modal. open() returns at once, and the
    // answer comes through finished.
    auto *dialog = new QFileDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setWindowModality(Qt::WindowModal);
    // It starts in the user's Downloads folder.
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    // A filter is set only for a known extension: "zip" gives "*.zip".
    if (!extension.isEmpty())
        dialog->setNameFilter(QStringLiteral("*.") + extension);
    dialog->selectFile(suggestedName);
    // The dialog is the connection's context, so the lambda runs while the dialog still exists and
    // can read its selection. Accepting gives the first selected path, and value(0) gives an empty
    // text if there is none. Any other result gives an empty text, which is the cancel answer.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
        done(result == QDialog::Accepted ? dialog->selectedFiles().value(0) : QString());
    });
    dialog->open();
}

void showInstallSheet(QWidget *window, const QString &message, const QString &explanation,
                      std::function<void()> dismissed)
{
    if (installSheetRef()) {
        installSheetRef()(window, message, explanation, std::move(dismissed));
        return;
    }
    // An information box titled with the program's localized name, with only an OK button. It is
    // window-modal and deletes itself when closed.
    auto *box = new QMessageBox(QMessageBox::Information, TAV2020::infoLocalizedAppName(), message,
                                QMessageBox::Ok, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setInformativeText(explanation);
    // dismissed runs for any result, including closing the box.
    QObject::connect(box, &QMessageBox::finished, box, [dismissed](int) { dismissed(); });
    box->open();
}

} // namespace

// Passing nullptr leaves an empty function, so showSaveDialog falls back to QFileDialog.
void QVUpdateEngineV9::setSaveDialog(SaveDialog dialog)
{
    saveDialogRef() = std::move(dialog);
}

void QVUpdateEngineV9::setInstallSheet(InstallSheet sheet)
{
    installSheetRef() = std::move(sheet);
}

// This rebuilds the check's settings and its hooks to this window before each call that may
// download, ask or hand off. When services().ask is empty, a question is dropped and its done is
// never called.
void QVUpdateEngineV9::prepareCheck()
{
    m_check->settings = UpdateCheck::Settings{signingPublicKey.toLatin1(), additionalCaCertificates,
                                              showIfUpdatesFoundWhileOnSilent, &QVUpdateEngineV9::now};
    m_check->presenter.ask = [this](const QString &message, const QString &explanation, const QString &action,
                                    std::function<void(bool)> done) {
        if (services().ask)
            services().ask(this, message, explanation, action, std::move(done));
    };
    m_check->presenter.saveDialog = [this](const QString &name, const QString &extension,
                                           std::function<void(const QString &)> done) {
        showSaveDialog(this, name, extension, std::move(done));
    };
    m_check->presenter.installSheet = [this](const QString &message, const QString &explanation,
                                             std::function<void()> dismissed) {
        showInstallSheet(this, message, explanation, std::move(dismissed));
    };
}

// The wrappers that may start a transfer or a hand-off call prepareCheck first. Queries, cancel
// and the synchronous move go straight to the check.
void QVUpdateEngineV9::downloadRemoteArchive(const QString &destination)
{
    prepareCheck();
    m_check->downloadRemoteArchive(destination);
}

void QVUpdateEngineV9::cancelDownload()
{
    m_check->cancelDownload();
}

bool QVUpdateEngineV9::validateDownloadedFile(const std::optional<QString> &file, QString &reason)
{
    return m_check->validateDownloadedFile(file, reason);
}

bool QVUpdateEngineV9::haveAlreadyDownloadThisFile()
{
    return m_check->haveAlreadyDownloadThisFile();
}

void QVUpdateEngineV9::updateNow()
{
    prepareCheck();
    m_check->updateNow();
}

void QVUpdateEngineV9::saveUpdateAs()
{
    prepareCheck();
    m_check->saveUpdateAs();
}

bool QVUpdateEngineV9::moveDownloadedFile(const QString &destination)
{
    return m_check->moveDownloadedFile(destination);
}

void QVUpdateEngineV9::performUpdate(const QString &file)
{
    prepareCheck();
    m_check->performUpdate(file);
}

// The check raises its download's stage, texts and bar again, so the page just shown redraws from
// them.
void QVUpdateEngineV9::showRunningDownload()
{
    PagePanel1->setCurrentIndex(updatePage);
    m_check->repeatDownloadState();
}

// While downloading, the button cancels. Once downloaded with a file at hand, holding Alt only
// reveals the archive; otherwise the archive is installed. In every other stage, or with no file,
// it does nothing.
void QVUpdateEngineV9::buttonUpdateAction_Action()
{
    const std::optional<QString> downloaded = downloadedFile();
    switch (downloadStage()) {
    case DownloadStage::downloading:
        cancelDownload();
        break;
    case DownloadStage::downloaded:
        if (!downloaded)
            break;
        if (ui_components::optionKeyDown())
            TAV2020::showInFinder(downloaded);
        else
            performUpdate(*downloaded);
        break;
    default:
        break;
    }
}

// The window hides at once and both flags are set before the quit. The quit is queued 100 ms later
// with the application as the timer's context, so it still fires after this window is gone.
void QVUpdateEngineV9::handedOff()
{
    hide();
    isQuittingForUpdate = true;
    if (App *app = App::instance())
        app->setQuittingForUpdate(true);
    QTimer::singleShot(100, QCoreApplication::instance(), &QVUpdateEngineV9::quitForUpdate);
}

// Without the shell's App instance, Qt's plain quit is used.
void QVUpdateEngineV9::quitForUpdate()
{
    // The shell's own quit: other windows may still refuse it.
    if (App *app = App::instance())
        app->quitProgram();
    else
        QCoreApplication::quit();
}
