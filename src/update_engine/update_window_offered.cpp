// The update window's update page: the offered update it shows, the page
// along the download road, and the options pull-down with what each of its
// choices does.
#include "update_engine/update_engine.h"

#include "app_shell/app_info.h"
#include "app_shell/window_utilities.h"
#include "update_engine/update_notes.h"
#include "update_engine/update_preferences.h"
#include "update_engine/update_window_offer.h"
#include "update_engine/update_window_progress.h"
#include "utilities/controls_gui.h"
#include "utilities/formatting.h"

#include <QPointer>
#include <QStackedWidget>
#include <QUrl>

#include <algorithm>

namespace {

// Puts the download size first when "c" is positive; otherwise the line is only the
// current-version sentence.
QString sizeLine(const QJsonObject &item)
{
    const qint64 size = item.value(QStringLiteral("c")).toInteger(0);
    QString line = QStringLiteral("Current version is ") + TAV2020::infoVersionString() + u'.';
    if (size > 0)
        line = TAV2020::formatBytes(std::uint64_t(size), QStringLiteral(".00")) + QStringLiteral(" download. ") + line;
    return line;
}

} // namespace

void QVUpdateEngineV9::showUpdate()
{
    // With nothing offered, an empty object is used, so every read below gets its default.
    const QJsonObject item = m_check->offeredItem().value_or(QJsonObject());
    m_progressPage->setCheckBesideIcon(false);
    TAV2020::showWhenReady(this);
    // The page starts from its offered state, whatever an earlier download left.
    m_offerPage->showOffered();
    // Lifts the height cap that the downloading stage may have set.
    setMaximumHeight(32000);
    m_offerPage->showAppIcon();
    QString subtitle = sizeLine(item);
    // A line is added when the result came from a saved copy rather than from the server.
    if (m_check->resultFromCachedCopy())
        subtitle += QStringLiteral("\nThis comes from the update information saved by an earlier "
                                   "check: the server could not be checked just now.");
    m_offerPage->setTexts(UpdateDownloadJob::offeredTitle(item), subtitle);

    // "i" holds the notes. They render on the pool and appear one slice at a time, after this
    // method returns.
    m_offerPage->showNotes(item.value(QStringLiteral("i")).toString());
    smoothResizeContent(600, 500);
    PagePanel1->setCurrentIndex(updatePage);
    // The options are rebuilt once the page is current, for the item just shown.
    rebuildOptionsButton();
}

void QVUpdateEngineV9::showDownloadStage(DownloadStage stage)
{
    switch (stage) {
    case DownloadStage::offered:
        m_offerPage->showOffered();
        PagePanel1->setMinimumHeight(200);
        setMaximumHeight(32000);
        // The window is resized only while the update page is current and the window is visible.
        if (PagePanel1->currentIndex() == updatePage && isVisible())
            smoothResizeContent(contentWidth(), 400);
        break;
    case DownloadStage::downloading: {
        m_offerPage->showDownloading();
        // The window ends 20 points below the bar while the notes are away.
        const int height = m_offerPage->notesTop() + 20;
        // The page's minimum height drops to the new height when that is under 200, so the window
        // is allowed to shrink.
        PagePanel1->setMinimumHeight(std::min(200, height));
        // The cap is the frame around the content plus the new content height. For example, a
        // 540-tall window with 500 of content and notes starting at 103 gives a cap of 40 + 123 =
        // 163.
        setMaximumHeight(this->height() - contentHeight() + height);
        smoothResizeContent(contentWidth(), height);
        break;
    }
    case DownloadStage::downloaded:
        m_offerPage->showDownloaded();
        // The downloaded stage keeps the sizes that the downloading stage set.
        break;
    case DownloadStage::failed:
        m_offerPage->hideBar();
        PagePanel1->setMinimumHeight(200);
        setMaximumHeight(32000);
        break;
    case DownloadStage::quitting:
        break;
    }
}

// ---- The options pull-down ----

void QVUpdateEngineV9::rebuildOptionsButton()
{
    // The rows are filled at once from the last known answer, then filled again only if the answer
    // differs.
    fillOptionsButton();
    // Whether an archive at hand matches is weighed on the pool; the rows
    // follow the answer.
    QPointer<QVUpdateEngineV9> self(this);
    m_check->download()->withArchiveAtHand([self](bool atHand) {
        // The window may be gone before the answer arrives. An unchanged answer causes no refill.
        if (!self || self->m_archiveAtHand == atHand)
            return;
        self->m_archiveAtHand = atHand;
        self->fillOptionsButton();
    });
}

void QVUpdateEngineV9::fillOptionsButton()
{
    const QJsonObject item = m_check->offeredItem().value_or(QJsonObject());
    // The Ignore row is ticked when the ignored ID in the preferences equals the item's "h".
    m_offerPage->fillOptions(item, m_archiveAtHand,
                             UpdatePreferences::ignoreUpdateID() == item.value(QStringLiteral("h")).toString());
}

void QVUpdateEngineV9::optionsButton_Change(const QString &tag)
{
    // Without an offered item, no row does anything.
    if (!m_check->offeredItem())
        return;
    const QJsonObject item = *m_check->offeredItem();
    const QString address = item.value(QStringLiteral("u")).toString();
    QPointer<QVUpdateEngineV9> self(this);

    if (tag == QLatin1String("now")) {
        // An item without a size is fetched in the browser.
        if (item.value(QStringLiteral("c")).toInteger(0) <= 0) {
            const QUrl url(address);
            // The link opens only when it counts as openable and an openURL service is set;
            // otherwise the click does nothing.
            if (UpdateNotes::isOpenableLink(url) && services().openURL)
                services().openURL(url);
            return;
        }
        m_check->download()->updateNow();
    } else if (tag == QLatin1String("download") || tag == QLatin1String("moveUpdateFile")) {
        m_check->download()->saveUpdateAs();
    } else if (tag == QLatin1String("later")) {
        close();
    } else if (tag == QLatin1String("ignore")) {
        const QString id = item.value(QStringLiteral("h")).toString();
        // Choosing Ignore again on the ignored version undoes it without asking. This restores
        // availability with "b", clears the ID and rebuilds the rows.
        if (UpdatePreferences::ignoreUpdateID() == id) {
            setUpdateAvailable(item.value(QStringLiteral("b")).toString());
            UpdatePreferences::setIgnoreUpdateID(QString());
            rebuildOptionsButton();
            return;
        }
        const QString explanation = QStringLiteral("You will no longer be notified about this update, \n"
                                                   "this update will still appear when selecting \"")
                                    + kMenuCaptionCheckForUpdates() + QStringLiteral("\" from the Help menu.");
        // The answer may come after the window is closed. It is acted on only if the window still
        // exists and the user chose Ignore.
        services().ask(this, QStringLiteral("Are you sure you want to ignore this version?"), explanation,
                       QStringLiteral("Ignore"), [self, id](bool ignore) {
                           if (!self || !ignore)
                               return;
                           UpdatePreferences::setIgnoreUpdateID(id);
                           // With the version ignored, availability is set with an empty string.
                           setUpdateAvailable(QString());
                           self->rebuildOptionsButton();
                       });
    } else if (tag == QLatin1String("prefs")) {
        showPreferences();
    }
}
