// The window's ways to the publisher: Help > Contact (a feedback mail with
// the run log) and the "Powered by" label, which behaves as a link.
#include "reset_workflow/main_window.h"

#include "app_shell/app_info.h"
#include "app_shell/menu_bar.h"
#include "app_shell/vendor_mail.h"
#include "macos_bridge/appkit_theme_colors.h"
#include "utilities/color_gui.h"
#include "utilities/drawing_gui.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>

namespace {

std::function<void(const QUrl &)> &linkOpener()
{
    static std::function<void(const QUrl &)> opener;
    return opener;
}

// Hands the label's pointer events to the window.
class LabelMouse : public QObject {
public:
    LabelMouse(mainWindow *window, QLabel *label) : QObject(label), m_window(window) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Enter:
            m_window->quorlinAd_MouseEnter();
            break;
        case QEvent::Leave:
            m_window->quorlinAd_MouseExit();
            break;
        case QEvent::MouseButtonPress:
            m_window->quorlinAd_MouseDown();
            return true;
        default:
            break;
        }
        return false;
    }

private:
    mainWindow *m_window;
};

// The link look (link colour, underlined) or the quiet one (tertiary label
// colour), in the desktop's current colours.
void setLabelLook(QLabel *label, bool link)
{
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

const QString &mainWindow::quorlinURL()
{
    static const QString url = QStringLiteral("https://www.zembrolix.com/quorlin/");
    return url;
}

void mainWindow::connectPublisherControls()
{
    defaultMenuBar::instance().registerHandler(this, QStringLiteral("HelpContactpublisher"), [this] {
        contactPublisher();
        return true;
    });
    quorlinAd->setCursor(Qt::PointingHandCursor);
    quorlinAd->installEventFilter(new LabelMouse(this, quorlinAd));
}

void mainWindow::contactPublisher()
{
    TAV2020::createEmailToVendor(TAV2020::infoLocalizedAppName() + QStringLiteral(" Feedback"),
                                 windowLog().join(QLatin1Char('\n')),
                                 TAV2020::infoPublisherSupportEmail());
}

void mainWindow::quorlinAd_MouseEnter()
{
    setLabelLook(quorlinAd, true);
}

void mainWindow::quorlinAd_MouseExit()
{
    setLabelLook(quorlinAd, false);
}

bool mainWindow::quorlinAd_MouseDown()
{
    const QUrl url(quorlinURL());
    if (linkOpener())
        linkOpener()(url);
    else
        QDesktopServices::openUrl(url);
    setLabelLook(quorlinAd, false);
    return false;
}

void mainWindow::setLinkOpener(std::function<void(const QUrl &)> opener)
{
    linkOpener() = std::move(opener);
}
