/*
 * Builds the log page: a read-only text view in a fixed-width font filling the page below a Back
 * button. Both controls are placed through the page's anchors on a 600×400 design, so that fit()
 * stretches the view as the window changes size. showLines replaces the whole text on every call,
 * and a click on Back is passed on as backClicked.
 */
#include "update_engine/update_window_log.h"

#include "app_shell/program_style.h"
#include "update_engine/update_window_controls.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>

using E = UpdateAnchors::Edge;

UpdateLogPage::UpdateLogPage(QWidget *parent) : QWidget(parent), m_anchors(QSize(600, 400))
{
    logViewer = new QPlainTextEdit(this);
    // The view is anchored to all four edges, so it grows in both directions with the page, while
    // Back stays pinned to the top left.
    m_anchors.place(logViewer, 0, 46, 600, 354, E::L | E::T | E::R | E::B);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    logViewer->setFont(mono);
    logViewer->setReadOnly(true);
    // Without a horizontal scroll bar, long log lines wrap to the view's width.
    logViewer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    logViewer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The log takes the program's palette, as the other text windows do.
    logViewer->setFrameShape(QFrame::NoFrame);
    logViewer->setStyleSheet(ProgramStyle::focusRingSheet(QStringLiteral("QPlainTextEdit")));

    backButton = UpdateWindowControls::backButton(this);
    m_anchors.place(backButton, 20, 13, 70, 20, E::L | E::T);

    UpdateWindowControls::nameControls({{logViewer, "logViewer"}, {backButton, "backButton"}});
    connect(backButton, &QPushButton::clicked, this, &UpdateLogPage::backClicked);
}

void UpdateLogPage::showLines(const QStringList &lines)
{
    // Replaces everything shown, so each call must pass the full log and not just new lines.
    logViewer->setPlainText(lines.join(u'\n'));
    // Moving the cursor to the end makes the view scroll to the last line.
    logViewer->moveCursor(QTextCursor::End);
}
