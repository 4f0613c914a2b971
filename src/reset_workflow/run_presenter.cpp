#include "reset_workflow/run_presenter.h"

#include "native/plain_text_gui.h"
#include "reset_workflow/reset_run.h"
#include "reset_workflow/window_coords.h"
#include "reset_workflow/window_fonts.h"
#include "ui_components/animation_context.h"
#include "ui_components/progress_wheel.h"
#include "utilities/glyphs_gui.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace {

// Room kept between the column and the group box's edge on the left and the
// summary column on the right.
constexpr int kColumnMargin = 4;
// The left edge of the summary column (the options panel) in window coordinates.
constexpr int kSummaryColumnLeft = 307;
// The smallest size a status text is given to fit.
constexpr double kSmallestPoints = 9;
// At most this many lines of a wrapped status text.
constexpr int kMostLines = 4;
// Between the wheel and its text.
constexpr int kWheelGap = 12;
// Between the parts of the column.
constexpr int kColumnGap = 6;
// The design sizes of the status line and of its text.
constexpr int kPanelWidth = 256;
constexpr int kPanelHeight = 30;
constexpr int kTextHeight = 20;

int textWidth(const QFont &font, const QString &text)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

// The words on lines no wider than `width`, each line as full as it goes.
QStringList wrappedLines(const QFontMetrics &metrics, const QStringList &words, int width)
{
    QStringList lines;
    for (const QString &word : words) {
        if (!lines.isEmpty() && metrics.horizontalAdvance(lines.last() + QLatin1Char(' ') + word) <= width)
            lines.last() += QLatin1Char(' ') + word;
        else
            lines.append(word);
    }
    return lines;
}

} // namespace

runPresenter::runPresenter(QWidget *groupBox, QWidget *content) : QObject(groupBox), m_groupBox(groupBox)
{
    using namespace windowCoords;
    m_panel = new QWidget(groupBox);
    m_panel->setObjectName(QStringLiteral("statusLine"));
    place(m_panel, 40, 343, kPanelWidth, kPanelHeight);
    m_panel->hide();
    m_wheel = new progressWheel(m_panel);
    m_wheel->setObjectName(QStringLiteral("progressWheel"));
    place(m_wheel, 53, 350, 16, 16);
    // Hidden until a run starts, so that the first item finds the options enabled.
    m_wheel->hide();
    m_message = native::plainLabel(m_panel, m_whole);
    m_message->setObjectName(QStringLiteral("statusText"));
    place(m_message, 81, 347, 206, kTextHeight);
    // The medium system font; the label keeps its 15 points.
    m_font = windowFonts::system(15, QFont::Medium);
    m_message->setFont(m_font);

    m_viewLog = new QPushButton(QStringLiteral("View Log..."), content);
    m_viewLog->setObjectName(QStringLiteral("viewLog"));
    m_viewLog->setFont(windowFonts::small());
    place(m_viewLog, 0, -72, 80, 18);
    // Shown after a snag: parked outside the window, it would take the focus unseen.
    m_viewLog->hide();
    connect(m_viewLog, &QPushButton::clicked, this, &runPresenter::viewLogClicked);
}

QList<QWidget *> runPresenter::controls() const
{
    return {m_panel, m_wheel, m_message};
}

bool runPresenter::turning() const
{
    return !m_wheel->isHidden();
}

void runPresenter::hide()
{
    m_panel->hide();
    m_viewLog->hide();
}

void runPresenter::show(::windowState state)
{
    switch (state) {
    case ::windowState::itemReady:
        hide();
        break;
    case ::windowState::working:
    case ::windowState::resetting:
        setText(state == ::windowState::working ? QStringLiteral("Scanning...")
                                                : QStringLiteral("Resetting files..."));
        m_panel->show();
        m_wheel->show();
        m_viewLog->hide();
        break;
    case ::windowState::resetComplete:
        setText(QString(QChar(0x2713)) + QStringLiteral(" Reset Complete"));
        break;
    case ::windowState::resetCancelled:
        setText(QStringLiteral("Cancelled"));
        break;
    case ::windowState::hitSnag:
        setText(QStringLiteral("\u26A0\uFE0F Hit a snag, check the log"));
        m_viewLog->show();
        break;
    default:
        break;
    }
    if (state == ::windowState::resetComplete || state == ::windowState::resetCancelled ||
        state == ::windowState::hitSnag) {
        m_panel->show();
        m_wheel->hide();
    }
    layoutColumn();
}

void runPresenter::showProgress(const QString &text)
{
    m_whole = text;
    native::setShownText(m_message, text);
    m_wrapped = false;
    // A new text from the run: the tooltip of an earlier shortened one goes.
    native::setPlainToolTip(m_message, QString());
    // The column centres again around a text that takes more lines; a move
    // of the column still playing (from the last state change) ends first,
    // or its end frames would undo this layout.
    for (QWidget *control : {m_icon, m_panel, static_cast<QWidget *>(m_viewLog)})
        if (control)
            ui_components::removeAllAnimations(control);
    layoutColumn();
}

void runPresenter::setText(const QString &text)
{
    native::setPlainToolTip(m_message, QString());
    m_wrapped = false;
    m_whole = TAV2020::withGlyphsOf(text, m_font);
    native::setShownText(m_message, m_whole);
}

void runPresenter::layoutColumn()
{
    using namespace windowCoords;
    fitText(turning());
    int column = m_icon->height();
    if (!m_panel->isHidden())
        column += kColumnGap + m_panel->height();
    if (!m_viewLog->isHidden())
        column += kColumnGap + m_viewLog->height();
    setWinTop(m_icon, winTop(m_groupBox) + (m_groupBox->height() - column) / 2);
    int reference = winBottom(m_icon);
    if (!m_panel->isHidden()) {
        setWinTop(m_panel, reference + kColumnGap);
        reference = winBottom(m_panel);
    }
    if (!m_viewLog->isHidden()) {
        setWinLeft(m_viewLog, winLeft(m_icon) + (m_icon->width() - m_viewLog->width()) / 2);
        setWinTop(m_viewLog, reference + kColumnGap);
    }
}

void runPresenter::followIcon()
{
    using namespace windowCoords;
    setWinLeft(m_panel, winLeft(m_icon));
    setWinLeft(m_viewLog, winLeft(m_icon) + (m_icon->width() - m_viewLog->width()) / 2);
}

void runPresenter::fitText(bool wheel)
{
    using namespace windowCoords;
    // The whole text shows: the label takes the width its text needs, the
    // panel grows within the group box when the text needs more than its
    // design width, and only a text that still does not fit gets smaller.
    const int wheelPart = wheel ? m_wheel->width() + kWheelGap : 0;
    const int left = winLeft(m_groupBox) + kColumnMargin;
    const int right = kSummaryColumnLeft - kColumnMargin;
    const int room = right - left;
    // A text still too long at the smallest size is shortened in its middle,
    // the whole text its tooltip. A wrapped one is on lines of its own.
    QString text = m_whole;
    QFont font = m_font;
    int width = textWidth(font, text);
    while (wheelPart + width > room && font.pointSizeF() > kSmallestPoints) {
        font.setPointSizeF(std::max(kSmallestPoints, font.pointSizeF() - 0.5));
        width = textWidth(font, text);
    }
    m_message->setFont(font);
    // A sentence still too long (the administrator question) goes on a few
    // lines of its own, a word too long for a line (the item's path)
    // shortened in its middle, the whole text its tooltip; one that cannot
    // wrap is shortened.
    const QFontMetrics metrics(font);
    const int line = room - wheelPart - 2;
    const QString whole = text;
    // The administrator question's path is one piece, whatever blanks it
    // holds: it is shortened in its middle, never broken into words that
    // would read as part of the sentence.
    const bool question = text.startsWith(resetRun::kEscalationPrompt);
    QString path = question ? text.mid(resetRun::kEscalationPrompt.size()) : QString();
    QStringList words = (question ? resetRun::kEscalationPrompt.trimmed() : text).split(QLatin1Char(' '));
    bool shortened = false;
    for (QString &word : words) {
        if (metrics.horizontalAdvance(word) > line) {
            word = TAV2020::elidedName(word, metrics, line);
            shortened = true;
        }
    }
    QStringList lines = wrappedLines(metrics, words, line);
    if (question) {
        if (metrics.horizontalAdvance(path) > line) {
            path = TAV2020::elidedName(path, metrics, line);
            shortened = true;
        }
        if (metrics.horizontalAdvance(lines.last() + QLatin1Char(' ') + path) <= line)
            lines.last() += QLatin1Char(' ') + path;
        else
            lines.append(path);
    }
    // The question's sentence is never shortened: it takes the lines it needs.
    const bool wraps = wheelPart + width > room && lines.size() > 1 && (lines.size() <= kMostLines || question);
    m_wrapped = wraps;
    int textHeight = metrics.height();
    if (wraps) {
        native::setShownText(m_message, lines.join(QLatin1Char('\n')));
        native::setPlainToolTip(m_message, shortened ? whole : QString());
        width = 0;
        for (const QString &shown : lines)
            width = std::max(width, metrics.horizontalAdvance(shown));
        textHeight = metrics.lineSpacing() * int(lines.size());
    } else if (wheelPart + width > room) {
        native::setPlainToolTip(m_message, text);
        text = TAV2020::elidedName(text, metrics, room - wheelPart - 2);
        native::setShownText(m_message, text);
        width = textWidth(font, text);
    } else {
        native::setShownText(m_message, text);
        native::setPlainToolTip(m_message, QString());
    }
    const int labelHeight = std::max(kTextHeight, textHeight);
    m_message->resize(std::min(width + 2, room - wheelPart), labelHeight);

    // The panel keeps its design width, under the icon, unless the text needs more.
    const int centre = winLeft(m_icon) + m_icon->width() / 2;
    const int panelWidth = std::clamp(wheelPart + m_message->width(), kPanelWidth, room);
    const int panelHeight = std::max(kPanelHeight, labelHeight);
    const int panelLeft = std::clamp(centre - panelWidth / 2, left, right - panelWidth);
    place(m_panel, panelLeft, winTop(m_panel), panelWidth, panelHeight);

    // Across the panel: the wheel and the text centred together, or the text alone.
    const int group = wheelPart + m_message->width();
    const int start = panelLeft + (panelWidth - group) / 2;
    const int middle = winTop(m_panel) + panelHeight / 2;
    if (wheel)
        place(m_wheel, start, middle - m_wheel->height() / 2, m_wheel->width(), m_wheel->height());
    place(m_message, start + wheelPart, middle - labelHeight / 2, m_message->width(), labelHeight);
}
