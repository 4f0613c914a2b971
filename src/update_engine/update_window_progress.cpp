/*
 * Builds the update window's progress page on a 600 by 400 design surface and switches it between
 * the checking, error and no-update states the window asks for. The show methods choose which
 * controls are visible and set texts and sizes. layoutHeader reads that visibility and the title's
 * width to place the wheel, caution icon, title and message, so it needs them set first. The title
 * is held twice, m_titleWhole as set and m_titleShown as shortened to fit beside the icon, and
 * titleText and restoreTitle compare the label with them to tell which one it shows.
 */
#include "update_engine/update_window_progress.h"

#include "native/plain_text_gui.h"
#include "update_engine/feed_text.h"

#include "update_engine/update_engine.h"
#include "update_engine/update_window_controls.h"
#include "ui_components/progress_wheel.h"
#include "utilities/controls_gui.h"

#include <QLabel>
#include <QPushButton>

using namespace UpdateWindowControls;
using E = UpdateAnchors::Edge;

UpdateProgressPage::UpdateProgressPage(QWidget *parent) : QWidget(parent), m_anchors(QSize(600, 400))
{
    progressTitle = label(this, QStringLiteral("Untitled"));
    // Anchored to both sides, the title stretches with the page, and layoutHeader changes these
    // edges for the centred state.
    m_anchors.place(progressTitle, 64, 20, 516, 32, E::L | E::T | E::R);
    progressTitle->setFont(designFont(18, QFont::Medium)); // progressTitle_Open: medium weight

    ProgressWheel1 = new progressWheel(this);
    m_anchors.place(ProgressWheel1, 20, 20, 32, 32, E::L | E::T);

    // Hidden until an error; layoutHeader moves it onto the wheel's place.
    alertIcon = native::plainLabel(this);
    m_anchors.place(alertIcon, 20, 64, 32, 32, E::L | E::T);
    alertIcon->setAlignment(Qt::AlignCenter);
    alertIcon->hide();

    progressMessage = label(this, QStringLiteral("Untitled"));
    // Wraps and can be selected for copying, and stays hidden until a message is set or an error
    // is shown.
    m_anchors.place(progressMessage, 64, 50, 516, 71, E::L | E::T | E::R);
    progressMessage->setWordWrap(true);
    progressMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    progressMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    progressMessage->hide();

    checkAgainButton = new QPushButton(QStringLiteral("Check Again"), this);
    // Check Again and Cancel share the bottom-right spot: showOutcomeButtons shows Check Again,
    // while Cancel appears only through setCancelVisible.
    m_anchors.place(checkAgainButton, 470, 360, 110, 20, E::R | E::B);
    checkAgainButton->setDefault(true);
    checkAgainButton->hide();

    productPageButton = new QPushButton(QStringLiteral("Product Page"), this);
    m_anchors.place(productPageButton, 348, 360, 110, 20, E::R | E::B);
    productPageButton->hide();

    cancelCheckButton = new QPushButton(QVUpdateEngineV9::kCaptionCancel(), this);
    m_anchors.place(cancelCheckButton, 470, 360, 110, 20, E::R | E::B);
    // Escape presses it; only a running check shows it.
    cancelCheckButton->setProperty("cancelButton", true);
    cancelCheckButton->hide();

    preferencesButton = new QPushButton(QStringLiteral("Preferences"), this);
    // Preferences is the one button kept to the bottom-left corner.
    m_anchors.place(preferencesButton, 20, 360, 100, 20, E::L | E::B);
    preferencesButton->hide();

    nameControls({{progressTitle, "progressTitle"},
                  {ProgressWheel1, "ProgressWheel1"},
                  {alertIcon, "alertIcon"},
                  {progressMessage, "progressMessage"},
                  {checkAgainButton, "checkAgainButton"},
                  {productPageButton, "productPageButton"},
                  {cancelCheckButton, "cancelCheckButton"},
                  {preferencesButton, "preferencesButton"}});
    connect(checkAgainButton, &QPushButton::clicked, this, &UpdateProgressPage::checkAgainClicked);
    connect(productPageButton, &QPushButton::clicked, this, &UpdateProgressPage::productPageClicked);
    connect(cancelCheckButton, &QPushButton::clicked, this, &UpdateProgressPage::cancelClicked);
    connect(preferencesButton, &QPushButton::clicked, this, &UpdateProgressPage::preferencesClicked);
}

void UpdateProgressPage::setTitle(const QString &title)
{
    progressTitle->setText(FeedText::shown(title));
}

void UpdateProgressPage::setMessage(const QString &message)
{
    if (message.isEmpty())
        progressMessage->clear();
    else
        progressMessage->setText(FeedText::shown(message));
}

void UpdateProgressPage::setCancelVisible(bool visible)
{
    cancelCheckButton->setVisible(visible);
}

void UpdateProgressPage::layoutHeader(int width)
{
    const double W = width;
    const double pLeft = 0;
    const double pWidth = W;

    // Beside the caution icon, and with neither icon nor wheel, the title's
    // width is taken from the Left it gets below, so that it ends 20 points
    // before the right edge at once.
    const int titleLeft = progressTitle->x();
    // The title's left when it follows the wheel is 12 points after the wheel's right edge, which
    // is 64 with the wheel at 20 and 32 wide.
    const auto titleLeftBeside = [this] { return truncated(TAV2020::right(ProgressWheel1) + 12); };
    // First case, an error or a check kept where the error put the header: the wheel goes to 20
    // and the title stretches to 20 points from the right, 600 - (64 + 20) = 516 for a 600 width.
    if (!alertIcon->isHidden() || (m_checkBesideIcon && !ProgressWheel1->isHidden())) {
        ProgressWheel1->move(20, ProgressWheel1->y());
        progressTitle->resize(int(W - (titleLeftBeside() + 20)), progressTitle->height());
        progressTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_anchors.setEdges(progressTitle, E::L | E::T | E::R);
    } else if (!ProgressWheel1->isHidden()) {
        // For a check alone, the wheel, gap and title are centred as one: with a 600 width and a
        // 200-point title the group is 244, the wheel goes to 178 and the title to 222.
        const double group = ProgressWheel1->width() + 12 + progressTitle->width();
        ProgressWheel1->move(truncated(pLeft + (pWidth - group) / 2), ProgressWheel1->y());
        // The message takes the title's width, at the left the title had when this call began.
        progressMessage->setGeometry(titleLeft, progressMessage->y(), progressTitle->width(),
                                     progressMessage->height());
        progressTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Anchored by its top alone, so fit does not stretch a title centred here.
        m_anchors.setEdges(progressTitle, E::T);
    } else {
        // When neither is shown, the hidden wheel moves off the left edge so its right edge sits
        // at 8; that puts the title's left at 20 and, for a 600 width, its width at 560, with the
        // text centred.
        ProgressWheel1->move(8 - ProgressWheel1->width(), ProgressWheel1->y());
        progressTitle->resize(int(W - (titleLeftBeside() + 20)), progressTitle->height());
        progressTitle->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        m_anchors.setEdges(progressTitle, E::L | E::T | E::R);
    }
    // In every case the title is placed by the wheel's current right edge.
    progressTitle->move(titleLeftBeside(), progressTitle->y());
    // The icon follows the wheel into whichever place the case chose.
    alertIcon->move(ProgressWheel1->x(), ProgressWheel1->y());
    if (!alertIcon->isHidden()) {
        // An error's title and message stay whole beside the caution icon.
        m_titleWhole = titleText();
        // fitTitle shortens the whole title at size 18 to fit the label, and the result is kept so
        // titleText can tell it apart from a title set later.
        m_titleShown = fitTitle(progressTitle, m_titleWhole, 18);
        progressMessage->setGeometry(progressTitle->x(), progressMessage->y(), int(W) - progressTitle->x() - 20,
                                     progressMessage->height());
        // The height follows the wrapped text plus 4 points, which heightForMessage then reads.
        progressMessage->resize(progressMessage->width(), int(TAV2020::contentHeight(progressMessage) + 4));
    }
}

QString UpdateProgressPage::titleText() const
{
    // A label still showing the shortened text stands for the whole title; any other text was set
    // since then and is returned as it is.
    return progressTitle->text() == m_titleShown ? m_titleWhole : progressTitle->text();
}

void UpdateProgressPage::restoreTitle()
{
    // Both strings become the current title, so afterwards the label counts as showing it whole.
    m_titleWhole = m_titleShown = titleText();
    progressTitle->setFont(designFont(18, QFont::Medium));
    progressTitle->setText(m_titleWhole);
    native::setPlainToolTip(progressTitle, QString());
}

void UpdateProgressPage::showChecking()
{
    restoreTitle();
    // Sized to its text so that layoutHeader can centre the wheel and the title as a group.
    progressTitle->resize(measuredWidth(progressTitle), progressTitle->height());
    ProgressWheel1->show();
    alertIcon->hide();
    checkAgainButton->hide();
    productPageButton->hide();
    preferencesButton->hide();
    // The message stays visible only if the checking state has one to show.
    progressMessage->setVisible(!progressMessage->text().isEmpty());
}

void UpdateProgressPage::showError(const QString &title, const QString &message, int width)
{
    progressTitle->setText(FeedText::shown(title));
    // The new title goes in first, so restoreTitle, through titleText, adopts it and not an
    // earlier whole title.
    restoreTitle();
    progressMessage->setText(breakable(FeedText::shown(message)));
    progressTitle->resize(measuredWidth(progressTitle), progressTitle->height());
    ProgressWheel1->hide();
    alertIcon->show();
    setWellImage(alertIcon, QStringLiteral("NSImageNameCaution"));
    // The message starts beside the icon and wraps before the window's edge.
    progressMessage->setGeometry(progressTitle->x(), progressMessage->y(), width - progressTitle->x() - 20,
                                 progressMessage->height());
    // With the title at 64 and a width of 600, the message is 516 wide, then as tall as its
    // wrapped text plus 4.
    progressMessage->resize(progressMessage->width(), int(TAV2020::contentHeight(progressMessage) + 4));
    progressMessage->show();
    showOutcomeButtons();
}

int UpdateProgressPage::heightForMessage(int height) const
{
    // Adds the message's bottom, a 20-point gap and the room the buttons keep at the page's foot:
    // with the design places (message at 50 and 71 high, Check Again at 360 in 400) that is 121 +
    // 20 + 40 = 181.
    return progressMessage->y() + progressMessage->height() + 20 + (height - checkAgainButton->y());
}

void UpdateProgressPage::showNoUpdate(int left, int width)
{
    // Cancel is left as it is; only the outcome buttons are shown.
    showOutcomeButtons();
    ProgressWheel1->hide();
    // Centred in the given span: a left of 0, a width of 600 and a 200-point title give 200.
    progressTitle->move(truncated(left + (width - progressTitle->width()) / 2.0), progressTitle->y());
}

void UpdateProgressPage::showOutcomeButtons()
{
    checkAgainButton->show();
    productPageButton->show();
    preferencesButton->show();
}
