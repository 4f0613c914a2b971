// The update window's update page, its options pull-down and each row's
// action, the log and preferences pages with their page memory, and the
// buttons of the progress and preferences pages.
#include "update_engine/update_engine.h"

#include "app_shell/app_info.h"
#include "app_shell/window_utilities.h"
#include "native/appkit_image.h"
#include "update_engine/update_anchors.h"
#include "update_engine/update_notes.h"
#include "utilities/app_info.h"
#include "utilities/controls_gui.h"
#include "utilities/drawing_gui.h"
#include "utilities/formatting.h"
#include "utilities/message_box_gui.h"
#include "utilities/reveal_gui.h"
#include "utilities/types.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QUrl>

namespace {

// Builds the default services. openURL opens only openable links. ask shows a window-modal
// warning, and its callback gets true only when the action button was clicked; Cancel or closing
// the box gives false.
QVUpdateEngineV9::Services standardServices()
{
    QVUpdateEngineV9::Services s;
    s.openURL = [](const QUrl &url) {
        if (UpdateNotes::isOpenableLink(url))
            QDesktopServices::openUrl(url);
    };
    s.ask = [](QWidget *window, const QString &message, const QString &explanation, const QString &action,
               std::function<void(bool)> done) {
        auto *box = new QMessageBox(window);
        // The box deletes itself once it closes, so the caller keeps no pointer to it.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->setIcon(QMessageBox::Warning);
        box->setText(message);
        box->setInformativeText(explanation);
        QPushButton *yes = box->addButton(action, QMessageBox::AcceptRole);
        box->addButton(QMessageBox::Cancel);
        box->setDefaultButton(yes);
        // The window is the connection's context, so if the window is destroyed first, done is
        // never called.
        QObject::connect(box, &QMessageBox::finished, window,
                         [box, yes, done] { done(box->clickedButton() == yes); });
        // open() returns at once, and the answer arrives later through done.
        box->open();
    };
    return s;
}

QString sizeLine(const QJsonObject &item)
{
    const qint64 size = item.value(QStringLiteral("c")).toInteger(0);
    QString line = QStringLiteral("Current version is ") + TAV2020::infoVersionString() + u'.';
    if (size > 0)
        line = TAV2020::formatBytes(std::uint64_t(size), QStringLiteral(".00")) + QStringLiteral(" download. ") + line;
    return line;
}

} // namespace

QVUpdateEngineV9::Services &QVUpdateEngineV9::services()
{
    // Built on the first call and returned by reference, so callers can replace single entries;
    // resetServices puts the defaults back.
    static Services s = standardServices();
    return s;
}

void QVUpdateEngineV9::resetServices()
{
    services() = standardServices();
}

// ---- The update page ----

void QVUpdateEngineV9::showUpdate()
{
    // Needs an offered update, because it dereferences currentUpdate without checking it.
    const QJsonObject &item = *currentUpdate;
    m_checkBesideIcon = false;
    TAV2020::showWhenReady(this);
    // The page starts from its offered state, whatever an earlier download left.
    changeInformation->show();
    optionsButton->show();
    buttonUpdateAction->hide();
    downloadProgress->hide();
    setMaximumHeight(32000);
    // When no icon is found, the well keeps whatever pixmap it already had.
    if (const auto *icon = native::cast<native::NSImage>(TAV2020::NSImageFromName(QStringLiteral("NSApplicationIcon")))) {
        const qreal ratio = appIcon->devicePixelRatioF();
        // The image is taken at the well's pixel size, for example 96×96 for a 48×48 well at ratio
        // 2. Setting the ratio then draws it at 48 logical points.
        QImage picture = icon->bestImage((QSizeF(appIcon->size()) * ratio).toSize())
                             .scaled((QSizeF(appIcon->size()) * ratio).toSize(), Qt::KeepAspectRatio,
                                     Qt::SmoothTransformation);
        picture.setDevicePixelRatio(ratio);
        appIcon->setPixmap(QPixmap::fromImage(picture));
    }
    updateTitle->setText(UpdateCheck::offeredTitle(item));
    QString subtitle = sizeLine(item);
    if (resultFromCachedCopy())
        subtitle += QStringLiteral("\nThis comes from the update information saved by an earlier "
                                   "check: the server could not be checked just now.");
    updateSubTitle->setText(subtitle);
    // Laid out after both texts are set, because the subtitle's height moves the notes.
    layoutUpdateHeader();

    // Renders straight into the view's own document, on this thread.
    UpdateNotes::render(changeInformation->document(), item.value(QStringLiteral("i")).toString(),
                        UpdateNotes::defaultStyle(changeInformation->palette()));
    TAV2020::updateLinks(changeInformation);
    smoothResizeContent(600, 500);
    PagePanel1->setCurrentIndex(updatePage);
    rebuildOptionsButton();
}

// ---- The options pull-down ----

void QVUpdateEngineV9::addOptionRow(const QString &text, const QString &tag)
{
    if (text == QLatin1String("-")) {
        m_optionsMenu->addSeparator();
        return;
    }
    QAction *row = m_optionsMenu->addAction(text);
    row->setData(tag);
    if (!tag.isEmpty())
        connect(row, &QAction::triggered, this, [this, tag] { optionsButton_Change(tag); });
}

void QVUpdateEngineV9::rebuildOptionsButton()
{
    m_optionsMenu->clear();
    const QJsonObject item = currentUpdate.value_or(QJsonObject());
    const qint64 size = item.value(QStringLiteral("c")).toInteger(0);
    if (size > 0) {
        addOptionRow(QStringLiteral("Update Now"), QStringLiteral("now"));
        // Whether the file was already downloaded decides between Save and Download.
        if (haveAlreadyDownloadThisFile())
            addOptionRow(QStringLiteral("Save this update..."), QStringLiteral("moveUpdateFile"));
        else
            addOptionRow(QStringLiteral("Download this update..."), QStringLiteral("download"));
        addOptionRow(QStringLiteral("-"), QString());
    } else if (!item.value(QStringLiteral("u")).toString().isEmpty()) {
        addOptionRow(QStringLiteral("Update Now"), QStringLiteral("now"));
        addOptionRow(QStringLiteral("-"), QString());
    }
    addOptionRow(QStringLiteral("Update Later"), QStringLiteral("later"));
    addOptionRow(QStringLiteral("-"), QString());
    addOptionRow(QStringLiteral("Ignore this version"), QStringLiteral("ignore"));
    if (ignoreUpdateID() == item.value(QStringLiteral("h")).toString()) {
        QAction *ignore = m_optionsMenu->actions().constLast();
        ignore->setCheckable(true);
        ignore->setChecked(true);
    }
    addOptionRow(QStringLiteral("-"), QString());
    addOptionRow(QStringLiteral("Preferences"), QStringLiteral("prefs"));
}

void QVUpdateEngineV9::optionsButton_Change(const QString &tag)
{
    if (!currentUpdate)
        return;
    const QJsonObject item = *currentUpdate;
    const QString address = item.value(QStringLiteral("u")).toString();
    QPointer<QVUpdateEngineV9> self(this);

    if (tag == QLatin1String("now")) {
        // An item without a size is fetched in the browser.
        if (item.value(QStringLiteral("c")).toInteger(0) <= 0) {
            const QUrl url(address);
            if (UpdateNotes::isOpenableLink(url) && services().openURL)
                services().openURL(url);
            return;
        }
        updateNow();
    } else if (tag == QLatin1String("download") || tag == QLatin1String("moveUpdateFile")) {
        saveUpdateAs();
    } else if (tag == QLatin1String("later")) {
        close();
    } else if (tag == QLatin1String("ignore")) {
        const QString id = item.value(QStringLiteral("h")).toString();
        if (ignoreUpdateID() == id) {
            setUpdateAvailable(item.value(QStringLiteral("b")).toString());
            setIgnoreUpdateID(QString());
            rebuildOptionsButton();
            return;
        }
        const QString explanation = QStringLiteral("You will no longer be notified about this update, \n"
                                                   "this update will still appear when selecting \"")
                                    + kMenuCaptionCheckForUpdates() + QStringLiteral("\" from the Help menu.");
        services().ask(this, QStringLiteral("Are you sure you want to ignore this version?"), explanation,
                       QStringLiteral("Ignore"), [self, id](bool ignore) {
                           if (!self || !ignore)
                               return;
                           setIgnoreUpdateID(id);
                           setUpdateAvailable(QString());
                           self->rebuildOptionsButton();
                       });
    } else if (tag == QLatin1String("prefs")) {
        showPreferences();
    }
}

// ---- Pages ----

void QVUpdateEngineV9::showPage(int page)
{
    // Calling setCurrentIndex with the index already shown changes nothing, so the page's refresh
    // is called directly.
    if (PagePanel1->currentIndex() == page)
        PagePanel1_Change();
    else
        PagePanel1->setCurrentIndex(page);
}

void QVUpdateEngineV9::showLog()
{
    // From the log or preferences page the earlier remembered page stays, so
    // that Back always leads out of them.
    const int current = PagePanel1->currentIndex();
    if (current != logPage && current != preferencesPage) {
        m_lastViewedPanel = current;
        // The content height is remembered too, so Back can restore it.
        m_lastWindowHeight = contentHeight();
    }
    showPage(logPage);
}

void QVUpdateEngineV9::showPreferences()
{
    const int current = PagePanel1->currentIndex();
    if (current != logPage && current != preferencesPage) {
        m_lastViewedPanel = current;
        m_lastWindowHeight = contentHeight();
    }
    showPage(preferencesPage);
}

void QVUpdateEngineV9::backButton_Action()
{
    // Back restores both the page and the height remembered when the log or preferences page was
    // opened.
    showPage(m_lastViewedPanel);
    smoothResizeContent(contentWidth(), m_lastWindowHeight);
}

void QVUpdateEngineV9::PagePanel1_Change()
{
    switch (PagePanel1->currentIndex()) {
    case logPage:
        // Ensures at least 500 points of content by growing the window by the difference.
        if (contentHeight() < 500)
            resize(width(), height() - contentHeight() + 500);
        logViewer->setPlainText(updateLog().join(u'\n'));
        logViewer->moveCursor(QTextCursor::End);
        break;
    case preferencesPage:
        // While updating is set, the change handlers do not write the values being loaded back
        // into the preferences.
        updating = true;
        TAV2020::selectViaTag(prefsFrequencyMenu, qlonglong(frequency()));
        prefsIncludePrereleases->setChecked(showPrereleases());
        PrefsLastDataUpdate->setText(fileSync->localFileLastDate());
        updating = false;
        // The date is filled after the flag clears; it only reads the preferences.
        fillNextCheckDate();
        // The content height is set to the reset-cache control's bottom edge plus 20.
        smoothResizeContent(contentWidth(), TAV2020::bottom(prefsResetCache) + 20);
        break;
    default:
        break;
    }
}

void QVUpdateEngineV9::prefsFrequencyMenu_Change()
{
    // While the page is loading, only the next-check date is refreshed.
    if (!updating) {
        const QVariant tag = prefsFrequencyMenu->currentData();
        // A row without data changes nothing.
        if (tag.isValid())
            setFrequency(tag.toLongLong());
    }
    fillNextCheckDate();
}

void QVUpdateEngineV9::fillNextCheckDate()
{
    // Without a last check, the count starts from now. For example, a weekly setting with the last
    // check 3 days ago shows a date 4 days ahead.
    const QDateTime last = lastUpdateCheck().value_or(now());
    switch (frequency()) {
    case UpdatePreferences::weekly:
        prefsNextCheckDate->setText(TAV2020::relativeDate(last.addDays(7), now()));
        break;
    case UpdatePreferences::monthly:
        prefsNextCheckDate->setText(TAV2020::relativeDate(last.addDays(28), now()));
        break;
    case UpdatePreferences::daily:
        prefsNextCheckDate->setText(QStringLiteral("Tomorrow"));
        break;
    case UpdatePreferences::everyLaunch:
        prefsNextCheckDate->setText(QStringLiteral("Next Launch"));
        break;
    case UpdatePreferences::never:
        prefsNextCheckDate->setText(QStringLiteral("Never"));
        break;
    // Any other frequency leaves the text as it was.
    default:
        break;
    }
}

void QVUpdateEngineV9::prefsIncludePrereleases_Action()
{
    if (!updating)
        setShowPrereleases(prefsIncludePrereleases->isChecked());
}

// ---- Buttons ----

void QVUpdateEngineV9::checkAgainButton_Action()
{
    // The old message is cleared before the new check reports.
    progressMessage->clear();
    // A check the user asks for always reports.
    mode = interactive;
    run();
}

void QVUpdateEngineV9::productPageButton_Action()
{
    // One click opens one page: the first address that is set.
    for (const QString &address : {productPageURL, TAV2020::infoProductURL(), TAV2020::infoPublisherURL()}) {
        // Empty addresses are skipped. The first non-empty one ends the loop even when no openURL
        // service is set.
        if (address.isEmpty())
            continue;
        if (services().openURL)
            services().openURL(QUrl(address));
        return;
    }
}
