// The update window's controls of a check under way: Cancel on the progress
// page, and the line that tells a second request that a check is running.
#include "update_engine/update_engine.h"

#include "update_engine/update_window_progress.h"

#include <QLabel>
#include <QPushButton>

void QVUpdateEngineV9::connectCheckControls()
{
    connect(m_check, &UpdateCheck::stateChanged, this, [this](UpdateCheck::State state) {
        m_progressPage->cancelCheckButton->setVisible(state == UpdateCheck::State::checking);
    });
    connect(m_check, &UpdateCheck::alreadyUnderWay, this, [this] {
        m_progressPage->progressMessage->setText(QStringLiteral("A check for updates is already under way. Please "
                                                                "wait for it to end, or click \"Cancel\" to stop it."));
        updateProgress();
    });
    // A cancelled check leaves nothing to show.
    connect(m_check, &UpdateCheck::cancelled, this, [this] { close(); });
}
