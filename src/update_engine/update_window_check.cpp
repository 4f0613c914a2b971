// The update window's side of its check: starting it, the line that tells a
// second request that a check is running, Check Again and Reset Cache, and
// the download and hand-off it forwards to the check, up to quitting for
// the update.
#include "update_engine/update_engine.h"

#include "app_shell/app_services.h"
#include "ui_components/animation_settings.h"
#include "update_engine/update_window_prefs.h"
#include "update_engine/update_window_progress.h"
#include "utilities/reveal_gui.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

void QVUpdateEngineV9::connectCheckControls()
{
    connect(m_check, &UpdateCheck::stateChanged, this, [this](UpdateCheck::State state) {
        m_progressPage->setCancelVisible(state == UpdateCheck::State::checking);
    });
    connect(m_check, &UpdateCheck::alreadyUnderWay, this, [this] {
        m_progressPage->setMessage(QStringLiteral("A check for updates is already under way. Please "
                                                                "wait for it to end, or click \"Cancel\" to stop it."));
        updateProgress();
    });
    // A cancelled check leaves nothing to show.
    connect(m_check, &UpdateCheck::cancelled, this, [this] { close(); });
}

void QVUpdateEngineV9::run()
{
    // A running download keeps its page and its controls: the check waits.
    if (m_check->download()->isDownloading()) {
        addToLog(QStringLiteral("QVUpdateEngineV9.run a download is under way."));
        showRunningDownload();
        return;
    }
    if (!m_check->isChecking()) {
        // A check again after an error keeps the header where the error had it.
        m_progressPage->setCheckBesideIcon(m_check->state() == UpdateCheck::State::error);
    }
    m_check->run();
}

void QVUpdateEngineV9::checkAgainButton_Action()
{
    m_progressPage->setMessage(QString());
    // A check the user asks for always reports.
    m_check->setOperationMode(interactive);
    run();
}

void QVUpdateEngineV9::prefsResetCache_Action(bool optionDown)
{
    const std::optional<QString> folder = cacheFolder();
    if (optionDown && folder) {
        TAV2020::showInFinder(folder);
        return;
    }
    m_check->resetCache();
    // The cached copy is gone, and so is its date.
    m_preferencesPage->setLastDataUpdate(m_check->descriptionDate());
}

// ---- The download road ----

void QVUpdateEngineV9::showRunningDownload()
{
    PagePanel1->setCurrentIndex(updatePage);
    m_check->download()->repeatState();
}

void QVUpdateEngineV9::buttonUpdateAction_Action()
{
    const std::optional<QString> downloaded = m_check->downloadedFile();
    switch (m_check->download()->stage()) {
    case DownloadStage::downloading:
        m_check->download()->cancelDownload();
        break;
    case DownloadStage::downloaded:
        if (!downloaded)
            break;
        if (ui_components::optionKeyDown())
            TAV2020::showInFinder(downloaded);
        else
            m_check->performUpdate(*downloaded);
        break;
    default:
        break;
    }
}

// ---- The hand-off ----

void QVUpdateEngineV9::quitAfterHandOff()
{
    hide();
    UpdateShared::isQuittingForUpdate = true;
    if (AppServices *app = AppServices::current())
        app->setQuittingForUpdate(true);
    QTimer::singleShot(100, QCoreApplication::instance(), &QVUpdateEngineV9::quitForUpdate);
}

void QVUpdateEngineV9::quitForUpdate()
{
    // The shell's own quit: other windows may still refuse it.
    if (AppServices *app = AppServices::current())
        app->quitProgram();
    else
        QCoreApplication::quit();
}
