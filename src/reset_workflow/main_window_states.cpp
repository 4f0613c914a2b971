// The window states: texts, captions, visibility and the progress column.
#include "reset_workflow/main_window.h"

#include "app_shell/menu_bar.h"
#include "ui_components/progress_wheel.h"
#include "reset_workflow/window_coords.h"
#include "ui_components/control_animator.h"
#include "ui_components/scanner_graphic.h"
#include "utilities/glyphs_gui.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace {

// Room kept between the progress column and the group box's edge on the left
// and the summary column on the right.
constexpr int kColumnMargin = 4;
// The left edge of the summary column (the options panel) in window coordinates.
constexpr int kSummaryColumnLeft = 307;
// The smallest size a progress text is given to fit.
constexpr double kSmallestPoints = 9;
// At most this many lines of a wrapped progress text.
constexpr int kMostProgressLines = 4;
// Between the progress wheel and its text.
constexpr int kWheelGap = 12;
// The design sizes of the progress panel and of its text.
constexpr int kProgressPanelWidth = 256;
constexpr int kProgressPanelHeight = 30;
constexpr int kProgressTextHeight = 20;

int textWidth(const QFont &font, const QString &text)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

} // namespace

void mainWindow::setState(::windowState value)
{
    m_state = value;
    if (value == ::windowState::closing) {
        emit stateChanged(value);
        return;
    }
    // Moves of these three play as one animation when the animator goes.
    NSControlAnimator animator;
    animator.registerControl(iconDisplay);
    animator.registerControl(progressPanel);
    animator.registerControl(logButton);
    bool finishing = false;
    switch (value) {
    case ::windowState::itemReady:
        resetButton->setText(QStringLiteral("Reset"));
        progressPanel->hide();
        logButton->hide();
        update();
        break;
    case ::windowState::working:
    case ::windowState::resetting:
        setProgressText(value == ::windowState::working ? QStringLiteral("Scanning...")
                                                        : QStringLiteral("Resetting files..."));
        resetButton->setText(kCaptionCancel());
        progressPanel->show();
        ProgressWheel1->show();
        logButton->hide();
        break;
    case ::windowState::resetComplete:
        setProgressText(QString(QChar(0x2713)) + QStringLiteral(" Reset Complete"));
        finishing = true;
        break;
    case ::windowState::resetCancelled:
        setProgressText(QStringLiteral("Cancelled"));
        finishing = true;
        break;
    case ::windowState::hitSnag:
        setProgressText(QStringLiteral("\u26A0\uFE0F Hit a snag, check the log"));
        logButton->show();
        finishing = true;
        break;
    default:
        break;
    }
    if (finishing) {
        progressPanel->show();
        ProgressWheel1->hide();
        resetButton->setText(QStringLiteral("Reset"));
        iconDisplay->stop();
        refreshInfoWindow();
        // The run has ended: a cancel question still open has nothing left to ask.
        if (auto *question = findChild<QMessageBox *>(QStringLiteral("cancelQuestion")))
            question->reject();
    }
    layoutProgressColumn();
    // Shortcuts follow the menus' enabled states.
    defaultMenuBar::instance().updateMenus();
    emit stateChanged(value);
}

void mainWindow::setProgressText(const QString &text)
{
    progressMessage->setToolTip(QString());
    progressMessage->setText(TAV2020::withGlyphsOf(text, m_progressFont));
}

void mainWindow::layoutProgressColumn()
{
    using namespace windowCoords;
    const bool wheel = !ProgressWheel1->isHidden();
    fitProgressText(wheel);
    for (QCheckBox *box : resetWhat)
        box->setEnabled(!wheel);

    // Down the group box: icon, panel and log button centred as one column.
    int column = iconDisplay->height();
    if (!progressPanel->isHidden())
        column += 6 + progressPanel->height();
    if (!logButton->isHidden())
        column += 6 + logButton->height();
    setWinTop(iconDisplay, winTop(GroupBox1) + (GroupBox1->height() - column) / 2);
    int reference = winBottom(iconDisplay);
    if (!progressPanel->isHidden()) {
        setWinTop(progressPanel, reference + 6);
        reference = winBottom(progressPanel);
    }
    if (!logButton->isHidden()) {
        setWinLeft(logButton, winLeft(iconDisplay) + (iconDisplay->width() - logButton->width()) / 2);
        setWinTop(logButton, reference + 6);
    }
}

void mainWindow::fitProgressText(bool wheel)
{
    using namespace windowCoords;
    // The whole text shows: the label takes the width its text needs, the
    // panel grows within the group box when the text needs more than its
    // design width, and only a text that still does not fit gets smaller.
    const int wheelPart = wheel ? ProgressWheel1->width() + kWheelGap : 0;
    const int left = winLeft(GroupBox1) + kColumnMargin;
    const int right = kSummaryColumnLeft - kColumnMargin;
    const int room = right - left;
    // A text still too long at the smallest size is shortened in its middle,
    // the whole text its tooltip.
    QString text = progressMessage->toolTip().isEmpty() ? progressMessage->text() : progressMessage->toolTip();
    QFont font = m_progressFont;
    int width = textWidth(font, text);
    while (wheelPart + width > room && font.pointSizeF() > kSmallestPoints) {
        font.setPointSizeF(std::max(kSmallestPoints, font.pointSizeF() - 0.5));
        width = textWidth(font, text);
    }
    progressMessage->setFont(font);
    // A sentence still too long (the administrator question) wraps onto a
    // few lines; one that cannot wrap is shortened.
    const QFontMetrics metrics(font);
    const QRect wrapped =
        metrics.boundingRect(QRect(0, 0, room - wheelPart - 2, 100000), int(Qt::TextWordWrap), text);
    const bool wraps = wheelPart + width > room && wrapped.width() <= room - wheelPart - 2 &&
                       wrapped.height() <= kMostProgressLines * metrics.lineSpacing();
    progressMessage->setWordWrap(wraps);
    int textHeight = metrics.height();
    if (wraps) {
        progressMessage->setToolTip(QString());
        width = wrapped.width();
        textHeight = wrapped.height();
    } else if (wheelPart + width > room) {
        progressMessage->setToolTip(text);
        text = metrics.elidedText(text, Qt::ElideMiddle, room - wheelPart - 2);
        progressMessage->setText(text);
        width = textWidth(font, text);
    } else {
        progressMessage->setToolTip(QString());
    }
    const int labelHeight = std::max(kProgressTextHeight, textHeight);
    progressMessage->resize(std::min(width + 2, room - wheelPart), labelHeight);

    // The panel keeps its design width, under the icon, unless the text needs more.
    const int centre = winLeft(iconDisplay) + iconDisplay->width() / 2;
    const int panelWidth = std::clamp(wheelPart + progressMessage->width(), kProgressPanelWidth, room);
    const int panelHeight = std::max(kProgressPanelHeight, labelHeight);
    const int panelLeft = std::clamp(centre - panelWidth / 2, left, right - panelWidth);
    place(progressPanel, panelLeft, winTop(progressPanel), panelWidth, panelHeight);

    // Across the panel: the wheel and the text centred together, or the text alone.
    const int group = wheelPart + progressMessage->width();
    const int start = panelLeft + (panelWidth - group) / 2;
    const int middle = winTop(progressPanel) + panelHeight / 2;
    if (wheel)
        place(ProgressWheel1, start, middle - ProgressWheel1->height() / 2, ProgressWheel1->width(),
              ProgressWheel1->height());
    place(progressMessage, start + wheelPart, middle - labelHeight / 2, progressMessage->width(), labelHeight);
}

void mainWindow::centreProgressText()
{
    // A new text from the run: the tooltip of an earlier shortened one goes.
    progressMessage->setToolTip(QString());
    fitProgressText(!ProgressWheel1->isHidden());
}
