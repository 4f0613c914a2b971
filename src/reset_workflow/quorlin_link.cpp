/*
 * Makes a QLabel act as a link: an event filter on the label switches it to the link look as the
 * pointer enters, back to the quiet look as it leaves, and opens quorlinURL on a press. The opener
 * is one process-wide function that setLinkOpener replaces; while it is empty, QDesktopServices
 * opens the address.
 */
#include "reset_workflow/quorlin_link.h"

#include "macos_bridge/appkit_theme_colors.h"
#include "utilities/color_gui.h"
#include "utilities/drawing_gui.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QUrl>

#include <utility>

namespace {

std::function<void(const QUrl &)> &linkOpener()
{
    // Function-local static: created on first use and shared by every quorlinLink.
    static std::function<void(const QUrl &)> opener;
    return opener;
}

// The link look (link colour, underlined) or the quiet one (tertiary label
// colour), in the desktop's current colours.
void setLabelLook(QLabel *label, bool link)
{
    // The theme colours are refreshed before they are read, but only when they are flagged as
    // stale.
    if (macOSThemeColors::needsUpdating)
        macOSThemeColors::updateColors();
    QPalette palette = label->palette();
    // Small text: readable on the window's background and its lines.
    const QColor background =
        TAV2020::composite(TAV2020::faintLineColor(), label->window()->palette().color(QPalette::Window));
    palette.setColor(QPalette::WindowText,
                     TAV2020::readableOn(TAV2020::toQColor(link ? macOSThemeColors::linkColor
                                                                : macOSThemeColors::labelTertiaryColor),
                                         background, TAV2020::kSmallTextContrast));
    label->setPalette(palette);
    QFont font = label->font();
    font.setUnderline(link);
    label->setFont(font);
}

} // namespace

// Parented to the label, so the filter object is deleted together with it.
quorlinLink::quorlinLink(QLabel *label) : QObject(label), quorlinAd(label)
{
    quorlinAd->setCursor(Qt::PointingHandCursor);
    quorlinAd->installEventFilter(this);
}

bool quorlinLink::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
        quorlinAd_MouseEnter();
        break;
    case QEvent::Leave:
        quorlinAd_MouseExit();
        break;
    case QEvent::MouseButtonPress:
        quorlinAd_MouseDown();
        // The press is consumed here, so the label itself never receives it.
        return true;
    default:
        break;
    }
    return false;
}

const QString &quorlinLink::quorlinURL()
{
    static const QString url = QStringLiteral("https://www.zembrolix.com/quorlin/");
    return url;
}

void quorlinLink::quorlinAd_MouseEnter()
{
    setLabelLook(quorlinAd, true);
}

void quorlinLink::quorlinAd_MouseExit()
{
    setLabelLook(quorlinAd, false);
}

bool quorlinLink::quorlinAd_MouseDown()
{
    const QUrl url(quorlinURL());
    if (linkOpener())
        linkOpener()(url);
    else
        QDesktopServices::openUrl(url);
    // After a click the label takes its quiet look back, even while the pointer is still over it.
    setLabelLook(quorlinAd, false);
    return false;
}

void quorlinLink::setLinkOpener(std::function<void(const QUrl &)> opener)
{
    linkOpener() = std::move(opener);
}
