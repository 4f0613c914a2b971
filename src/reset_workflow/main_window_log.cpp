// The run log, the log and information windows, and the ways to the
// publisher.
#include "reset_workflow/main_window.h"

#include "native/native_path.h"

#include "app_shell/app_info.h"
#include "app_shell/menu_bar.h"
#include "app_shell/vendor_mail.h"
#include "app_shell/window_utilities.h"
#include "inspection/item_report.h"
#include "inspection/text_window.h"
#include "macos_bridge/appkit_theme_colors.h"
#include "macos_bridge/folderitem_reference.h"
#include "reset_workflow/drop_prompt.h"
#include "reset_workflow/item_preview.h"
#include "reset_workflow/option_panel.h"
#include "reset_workflow/run_log.h"
#include "reset_workflow/run_presenter.h"
#include "ui_components/scanner_graphic.h"
#include "utilities/color_gui.h"
#include "utilities/drawing_gui.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QTextEdit>
#include <QToolButton>

#include <functional>
#include <utility>

void mainWindow::addToLog(const QString &message)
{
    m_log->add(message);
}

const QStringList &mainWindow::windowLog() const
{
    return m_log->entries();
}

double mainWindow::ticks() const
{
    return m_log->ticks();
}

void mainWindow::startFreshLog()
{
    m_log->startFresh();
}

const logFeed &mainWindow::runLogFeed() const
{
    return m_log->feed();
}

void mainWindow::EditClear_Action()
{
    dropCurrentItem();
    m_previousItems.clear();
    startFreshLog();
    // The next item waiting gets its turn.
    takeNextItem();
}

void mainWindow::dropCurrentItem()
{
    mfile.reset();
    setWindowFilePath(QString());
    m_preview->itemCleared();
    presenter->hide();
    options->hide();
    iconDisplay->hide();
    TextArea1->hide();
    infoButton->setEnabled(false);
    showInFinderButton->setEnabled(infoButton->isEnabled());
    showDropIndicator();
    if (textWindow *info = myInfoWindow())
        info->close();
    defaultMenuBar::instance().updateMenus();
}

textWindow *mainWindow::myLogWindow() const
{
    return mmyLogWindow;
}

void mainWindow::setMyLogWindow(textWindow *window)
{
    mmyLogWindow = window;
}

textWindow *mainWindow::myInfoWindow() const
{
    return mmyInfoWindow;
}

void mainWindow::logButton_Action()
{
    if (textWindow *log = myLogWindow()) {
        // Out of the dock too, when it was minimized.
        TAV2020::bringBack(log);
        return;
    }
    auto *log = new textWindow;
    setMyLogWindow(log);
    log->displayLog(m_log->text(), &m_log->feed());
}

void mainWindow::displayInfoWindow()
{
    textWindow::displayInfoWindow(mmyInfoWindow, file());
}

void mainWindow::refreshInfoWindow()
{
    if (textWindow *info = myInfoWindow())
        textWindow::refreshInfoWindow(*info, file());
}

QString mainWindow::collectInfo() const
{
    return itemReport::collectInfo(file());
}

// The window's ways to the publisher: Help > Contact (a feedback mail with
// the run log) and the "Powered by" label, which behaves as a link.

namespace {

std::function<void(const QUrl &)> &linkOpener()
{
    static std::function<void(const QUrl &)> opener;
    return opener;
}

// Hands the label's pointer events to the window's handlers.
class LabelMouse : public QObject {
public:
    LabelMouse(QLabel *label, std::function<void()> entered, std::function<void()> left,
               std::function<void()> pressed)
        : QObject(label), m_entered(std::move(entered)), m_left(std::move(left)), m_pressed(std::move(pressed))
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Enter:
            m_entered();
            break;
        case QEvent::Leave:
            m_left();
            break;
        case QEvent::MouseButtonPress:
            m_pressed();
            return true;
        default:
            break;
        }
        return false;
    }

private:
    std::function<void()> m_entered;
    std::function<void()> m_left;
    std::function<void()> m_pressed;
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
    quorlinAd->installEventFilter(new LabelMouse(
        quorlinAd, [this] { quorlinAd_MouseEnter(); }, [this] { quorlinAd_MouseExit(); },
        [this] { quorlinAd_MouseDown(); }));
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
