// The update window's controls of a check under way: Cancel on the progress
// page, and the line that tells a second request that a check is running.
#include "update_engine/update_engine.h"

#include "update_engine/update_anchors.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

void QVUpdateEngineV9::createCheckControls(QWidget *page)
{
    cancelCheckButton = new QPushButton(kCaptionCancel(), page);
    m_anchors->place(cancelCheckButton, 470, 360, 110, 20, UpdateAnchors::Edge::R | UpdateAnchors::Edge::B);
    // Escape presses it; only a running check shows it.
    cancelCheckButton->setProperty("cancelButton", true);
    cancelCheckButton->hide();
    connect(cancelCheckButton, &QPushButton::clicked, this, [this] { m_check->cancel(); });
}

void QVUpdateEngineV9::connectCheckControls()
{
    connect(m_check, &UpdateCheck::stateChanged, this, [this](UpdateCheck::State state) {
        cancelCheckButton->setVisible(state == UpdateCheck::State::checking);
    });
    connect(m_check, &UpdateCheck::alreadyUnderWay, this, [this] {
        progressMessage->setText(QStringLiteral("A check for updates is already under way. Please wait for it to "
                                                "end, or click \"Cancel\" to stop it."));
        updateProgress();
    });
    // A cancelled check leaves nothing to show.
    connect(m_check, &UpdateCheck::cancelled, this, [this] { close(); });
}
