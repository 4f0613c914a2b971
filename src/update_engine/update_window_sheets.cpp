// The update window's dialogs: the question and the browser it asks of the
// desktop (replaceable services), the save dialog, the
// manual-installation sheet, the error box and the file manager, lent to the
// window's check as its presenter.
#include "update_engine/update_engine.h"

#include "app_shell/app_info.h"
#include "native/plain_text_gui.h"
#include "update_engine/update_notes.h"
#include "utilities/message_box_gui.h"
#include "utilities/reveal_gui.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Builds the desktop defaults that services() starts with and resetServices restores.
QVUpdateEngineV9::Services standardServices()
{
    QVUpdateEngineV9::Services s;
    s.openURL = [](const QUrl &url) {
        // Only links that UpdateNotes accepts are opened; any other URL is dropped without a
        // message.
        if (UpdateNotes::isOpenableLink(url))
            QDesktopServices::openUrl(url);
    };
    s.ask = [](QWidget *window, const QString &message, const QString &explanation, const QString &action,
               std::function<void(bool)> done) {
        // Window-modal and deleted once closed, so the caller gets its answer only through done.
        auto *box = new native::PlainMessageBox(window);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->setIcon(QMessageBox::Warning);
        box->setText(message);
        box->setInformativeText(explanation);
        // done receives true only when the action button was clicked; Cancel or any other way of
        // closing gives false.
        QPushButton *yes = box->addButton(action, QMessageBox::AcceptRole);
        // Return keeps things as they are (a download running, a version offered).
        box->setDefaultButton(box->addButton(QMessageBox::Cancel));
        // Tied to the window, so no answer is delivered once the window is gone.
        QObject::connect(box, &QMessageBox::finished, window,
                         [box, yes, done] { done(box->clickedButton() == yes); });
        box->open();
    };
    return s;
}

QVUpdateEngineV9::SaveDialog &saveDialogRef()
{
    // Stays empty until setSaveDialog replaces it, and while it is empty the standard file dialog
    // is used.
    static QVUpdateEngineV9::SaveDialog dialog;
    return dialog;
}

QVUpdateEngineV9::InstallSheet &installSheetRef()
{
    // Stays empty until setInstallSheet replaces it, and while it is empty the standard
    // information box is used.
    static QVUpdateEngineV9::InstallSheet sheet;
    return sheet;
}

void showSaveDialog(QWidget *window, const QString &suggestedName, const QString &extension,
                    std::function<void(const QString &)> done)
{
    // A replacement takes the whole request, done included.
    if (saveDialogRef()) {
        saveDialogRef()(window, suggestedName, extension, std::move(done));
        return;
    }
    auto *dialog = new QFileDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setWindowModality(Qt::WindowModal);
    // Starts in the user's downloads folder and, when an extension is given, offers only files
    // with it.
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    if (!extension.isEmpty())
        dialog->setNameFilter(QStringLiteral("*.") + extension);
    dialog->selectFile(suggestedName);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
        // Cancelling reports an empty path; accepting reports the first selected file.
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
    // An information box titled with the application's name and a single OK button.
    auto *box = new native::PlainMessageBox(QMessageBox::Information, TAV2020::infoLocalizedAppName(), message,
                                QMessageBox::Ok, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setInformativeText(explanation);
    // dismissed runs however the box is closed.
    QObject::connect(box, &QMessageBox::finished, box, [dismissed](int) { dismissed(); });
    box->open();
}

} // namespace

QVUpdateEngineV9::Services &QVUpdateEngineV9::services()
{
    // Built from the standard services on first use; callers can replace members through the
    // returned reference.
    static Services s = standardServices();
    return s;
}

void QVUpdateEngineV9::resetServices()
{
    // Puts back the desktop defaults after any replacement.
    services() = standardServices();
}

void QVUpdateEngineV9::setSaveDialog(SaveDialog dialog)
{
    saveDialogRef() = std::move(dialog);
}

void QVUpdateEngineV9::setInstallSheet(InstallSheet sheet)
{
    installSheetRef() = std::move(sheet);
}

void QVUpdateEngineV9::prepareCheck()
{
    // The check then reports its questions, dialogs and errors through m_presenter.
    m_check->setPresenter(&m_presenter);
}

void QVUpdateEngineV9::CheckPresenter::ask(const QString &message, const QString &explanation,
                                           const QString &action, std::function<void(bool)> done)
{
    // With ask cleared, nothing is shown and done is not called.
    if (services().ask)
        services().ask(m_window, message, explanation, action, std::move(done));
}

void QVUpdateEngineV9::CheckPresenter::saveDialog(const QString &suggestedName, const QString &extension,
                                                  std::function<void(const QString &chosen)> done)
{
    showSaveDialog(m_window, suggestedName, extension, std::move(done));
}

void QVUpdateEngineV9::CheckPresenter::installSheet(const QString &message, const QString &explanation,
                                                    std::function<void()> dismissed)
{
    showInstallSheet(m_window, message, explanation, std::move(dismissed));
}

void QVUpdateEngineV9::CheckPresenter::showError(const QString &title, const QString &message, const QString &step)
{
    // Unlike the other requests, this one does not use m_window.
    TAV2020::msgBoxError(title, message, step);
}

void QVUpdateEngineV9::CheckPresenter::reveal(const QString &file)
{
    TAV2020::showInFinder(file);
}
