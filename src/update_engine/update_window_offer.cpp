/*
 * Builds and drives the update page. The constructor places every control on a 600×400 design
 * through the anchors. The window then fills the page with setTexts, showNotes and fillOptions for
 * the offered item, and calls one show method per download stage. Menu rows, the action button and
 * links in the notes are passed out as signals. Notes are rendered on the thread pool into a
 * private document and then copied into the view one slice per event-loop pass. m_notesGeneration
 * goes up on each showNotes, so work still running for an earlier item stops at its next step.
 */
#include "update_engine/update_window_offer.h"

#include "app_shell/program_style.h"
#include "native/plain_text_gui.h"
#include "update_engine/update_engine.h"
#include "update_engine/feed_text.h"
#include "update_engine/update_notes.h"
#include "update_engine/update_window_controls.h"
#include "update_engine/update_work.h"
#include "utilities/controls_gui.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

using namespace UpdateWindowControls;
using E = UpdateAnchors::Edge;

UpdateOfferPage::UpdateOfferPage(QWidget *parent) : QWidget(parent), m_anchors(QSize(600, 400))
{
    // No text: showAppIcon fills it with a picture later.
    appIcon = native::plainLabel(this);
    m_anchors.place(appIcon, 20, 20, 48, 48, E::L | E::T);
    appIcon->setAlignment(Qt::AlignCenter);

    updateTitle = label(this, QStringLiteral("Untitled"));
    // Anchored to the left and right edges, so the title widens with the window; fitTitle uses
    // this width as its room.
    m_anchors.place(updateTitle, 80, 23, 398, 20, E::L | E::T | E::R);
    updateTitle->setFont(designFont(15, QFont::Medium)); // updateTitle_Open: medium weight

    optionsButton = new QPushButton(QStringLiteral("Options"), this);
    m_anchors.place(optionsButton, 490, 23, 90, 26, E::T | E::R);
    // The menu is a child of the button, so it is deleted with the button.
    m_optionsMenu = new QMenu(optionsButton);
    optionsButton->setMenu(m_optionsMenu);
    // Placeholder rows until the first fill; they carry no tags.
    for (const char *row : {"Update Now", "Download Update...", "-", "Update Later", "-", "Ignore this version"})
        addOptionRow(QString::fromLatin1(row), QString());

    updateSubTitle = label(this, QStringLiteral("Untitled"));
    m_anchors.place(updateSubTitle, 80, 45, 398, 20, E::L | E::T | E::R);
    // Word wrap lets layoutHeader give the subtitle as many lines as its text needs.
    updateSubTitle->setWordWrap(true);
    updateSubTitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    changeInformation = new QTextBrowser(this);
    // An x of -1 with a width of 602 puts the view one point past each side edge of the 600-wide
    // page.
    m_anchors.place(changeInformation, -1, 84, 602, 317, E::L | E::T | E::R | E::B);
    changeInformation->setReadOnly(true);
    // Clicks do not navigate inside the view; anchorClicked is forwarded as linkClicked for the
    // window to handle.
    changeInformation->setOpenLinks(false);
    changeInformation->setOpenExternalLinks(false);
    changeInformation->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    changeInformation->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab reaches the notes (and their links): the ring shows it.
    changeInformation->setStyleSheet(ProgramStyle::focusRingSheet(QStringLiteral("QTextBrowser")));
    {
        // White base and black text whatever the theme. showNotes derives its render style and
        // link colour from this palette, so the palette must be set before any notes are shown.
        QPalette p = changeInformation->palette();
        p.setColor(QPalette::Base, Qt::white);
        p.setColor(QPalette::Text, Qt::black);
        changeInformation->setPalette(p);
    }
    connect(changeInformation, &QTextBrowser::anchorClicked, this, &UpdateOfferPage::linkClicked);

    downloadProgress = new QProgressBar(this);
    m_anchors.place(downloadProgress, 80, 61, 398, 20, E::L | E::T | E::R);
    downloadProgress->setRange(0, 0); // indeterminate until a size is known
    downloadProgress->setTextVisible(false);
    downloadProgress->hide();

    buttonUpdateAction = new QPushButton(QVUpdateEngineV9::kCaptionCancel(), this);
    // The button shares the right-hand column with Options and stays hidden until a download
    // starts.
    m_anchors.place(buttonUpdateAction, 490, 57, 90, 20, E::T | E::R);
    // showDownloading and showDownloaded keep this property in step with the caption: true for
    // Cancel, false for Update.
    buttonUpdateAction->setProperty("cancelButton", true);
    buttonUpdateAction->hide();

    nameControls({{appIcon, "appIcon"},
                  {updateTitle, "updateTitle"},
                  {optionsButton, "optionsButton"},
                  {updateSubTitle, "updateSubTitle"},
                  {changeInformation, "changeInformation"},
                  {downloadProgress, "downloadProgress"},
                  {buttonUpdateAction, "buttonUpdateAction"}});
    connect(buttonUpdateAction, &QPushButton::clicked, this, &UpdateOfferPage::actionClicked);
}

// ---- Header ----

QString UpdateOfferPage::titleText() const
{
    // A text set since the last fitting is whole.
    return updateTitle->text() == m_titleShown ? m_titleWhole : updateTitle->text();
}

void UpdateOfferPage::layoutHeader()
{
    // Refits from the whole title even after an earlier pass shortened it, so repeated layouts do
    // not shorten text that is already shortened.
    m_titleWhole = titleText();
    // 15 is the same design size the constructor gave the title.
    m_titleShown = fitTitle(updateTitle, m_titleWhole, 15);

    // The sub-title takes the lines its text needs; the bar and the notes
    // start below them, the notes' bottom stays.
    const int lines = int(std::ceil(TAV2020::contentHeight(updateSubTitle)));
    // At least 20, the design height. For example, a content height of 33.4 gives 34.
    updateSubTitle->resize(updateSubTitle->width(), std::max(20, lines));
    // The bar sits one point below the subtitle's text and never higher than its design position
    // of 61.
    downloadProgress->move(downloadProgress->x(), std::max(61, updateSubTitle->y() + lines + 1));
    // Example: a subtitle at y 45 with 34 points of text puts the bar at 80. The notes then start
    // at max(84, 83) = 84, or at 80 + 20 + 3 = 103 while the bar is shown.
    int top = std::max(84, updateSubTitle->y() + updateSubTitle->height() + 4);
    if (!downloadProgress->isHidden())
        top = std::max(top, downloadProgress->y() + downloadProgress->height() + 3);
    // The notes keep their bottom edge, so their height shrinks by as much as their top moves
    // down.
    const int bottom = changeInformation->y() + changeInformation->height();
    changeInformation->setGeometry(changeInformation->x(), top, changeInformation->width(), bottom - top);
}

void UpdateOfferPage::showAppIcon()
{
    setWellImage(appIcon, QStringLiteral("NSApplicationIcon"));
}

void UpdateOfferPage::setTexts(const QString &title, const QString &subtitle)
{
    // Both quote the description (its version, the archive's name).
    updateTitle->setText(FeedText::shown(title));
    // Both texts are set before layoutHeader, because the subtitle's height decides where the bar
    // and the notes go.
    updateSubTitle->setText(FeedText::shown(subtitle));
    layoutHeader();
}

// ---- The download road ----

void UpdateOfferPage::showOffered()
{
    changeInformation->show();
    optionsButton->show();
    // The offered stage hides the bar and the action button, whatever stage came before.
    buttonUpdateAction->hide();
    downloadProgress->hide();
}

void UpdateOfferPage::showDownloading()
{
    changeInformation->hide();
    optionsButton->hide();
    buttonUpdateAction->setText(QVUpdateEngineV9::kCaptionCancel());
    // Cancel is not the default button; showDownloaded makes Update the default.
    buttonUpdateAction->setDefault(false);
    buttonUpdateAction->setProperty("cancelButton", true);
    buttonUpdateAction->show();
    downloadProgress->show();
}

void UpdateOfferPage::showDownloaded()
{
    changeInformation->hide();
    optionsButton->hide();
    downloadProgress->hide();
    buttonUpdateAction->setText(QVUpdateEngineV9::kCaptionUpdate());
    buttonUpdateAction->setProperty("cancelButton", false);
    buttonUpdateAction->setDefault(true);
    buttonUpdateAction->show();
}

void UpdateOfferPage::hideBar()
{
    // Only the bar goes; the caption and visibility of every other control stay as they were.
    downloadProgress->hide();
}

void UpdateOfferPage::setPercent(double percent)
{
    // Any negative value switches the bar to its busy, indeterminate mode.
    if (percent < 0) {
        downloadProgress->setRange(0, 0);
    } else {
        downloadProgress->setRange(0, 100);
        // Truncates, so 99.7 shows as 99.
        downloadProgress->setValue(int(percent));
    }
}

int UpdateOfferPage::notesTop() const
{
    // This is where layoutHeader last put the top of the notes, so it depends on the last header
    // layout.
    return changeInformation->y();
}

// ---- The options pull-down ----

void UpdateOfferPage::addOptionRow(const QString &text, const QString &tag)
{
    // A row whose text is "-" becomes a separator, and its tag is ignored.
    if (text == QLatin1String("-")) {
        m_optionsMenu->addSeparator();
        return;
    }
    QAction *row = m_optionsMenu->addAction(text);
    row->setData(tag);
    // Rows with an empty tag, such as the placeholders, trigger nothing.
    if (!tag.isEmpty())
        connect(row, &QAction::triggered, this, [this, tag] { emit optionChosen(tag); });
}

void UpdateOfferPage::fillOptions(const QJsonObject &item, bool archiveAtHand, bool ignored)
{
    // Drops every earlier row before the new ones are added.
    m_optionsMenu->clear();
    // "c" is the download size. It reads as 0 when it is missing or not a number.
    const qint64 size = item.value(QStringLiteral("c")).toInteger(0);
    // With a size, you get Update Now plus Save or Download. With only an address in "u", you get
    // just Update Now. With neither, the menu starts at Update Later.
    if (size > 0) {
        addOptionRow(QStringLiteral("Update Now"), QStringLiteral("now"));
        if (archiveAtHand)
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
    if (ignored) {
        // The Ignore row is the last action at this point, because the separator after it is added
        // below.
        QAction *ignore = m_optionsMenu->actions().constLast();
        ignore->setCheckable(true);
        ignore->setChecked(true);
    }
    addOptionRow(QStringLiteral("-"), QString());
    addOptionRow(QStringLiteral("Preferences"), QStringLiteral("prefs"));
}

// ---- The change notes ----

namespace {

// A rendered document on its way to the page; one that nobody takes is
// deleted on its own thread.
struct RenderedNotes {
    QTextDocument *document = nullptr;
    // Runs when the last shared copy goes. If no page took the document, it is deleted through the
    // event loop of the thread it was moved to.
    ~RenderedNotes()
    {
        if (document)
            document->deleteLater();
    }
};

} // namespace

void UpdateOfferPage::showNotes(const QString &notes)
{
    const UpdateNotes::Style style = UpdateNotes::defaultStyle(changeInformation->palette());
    const QBrush link = changeInformation->palette().link();
    // The rendering thread moves the finished document here, the page's thread, before handing it
    // back.
    QThread *home = thread();
    const int generation = ++m_notesGeneration;
    // The view is emptied at once, so notes from an earlier item do not stay visible while the new
    // ones render.
    changeInformation->clear();
    UpdateWork::run<std::shared_ptr<RenderedNotes>>(
        this,
        [notes, style, link, home] {
            auto rendered = std::make_shared<RenderedNotes>();
            rendered->document = new QTextDocument;
            UpdateNotes::render(rendered->document, notes, style);
            TAV2020::updateLinks(rendered->document, link);
            // The document is moved before it is returned, so the page's thread may reparent and
            // read it.
            rendered->document->moveToThread(home);
            return rendered;
        },
        [this, generation](const std::shared_ptr<RenderedNotes> &rendered) {
            // Results are dropped when a newer showNotes has started or when the document was
            // already taken.
            if (generation != m_notesGeneration || !rendered->document)
                return;
            // The source is shared between slice steps. It is deleted through deleteLater once the
            // last step lets go of it, whether the chain finishes or stops early.
            std::shared_ptr<QTextDocument> source(std::exchange(rendered->document, nullptr),
                                                  [](QTextDocument *d) { d->deleteLater(); });
            // The view lays out one slice per pass instead of all at once.
            auto *shown = new QTextDocument(changeInformation);
            UpdateNotes::startSlices(shown, *source);
            // Only a document parented to the view, such as one shown by an earlier call, is
            // deleted. The QPointer turns to null if that document is already gone.
            const QPointer<QTextDocument> replaced = changeInformation->document();
            changeInformation->setDocument(shown);
            if (replaced && replaced->parent() == changeInformation)
                replaced->deleteLater();
            // The slices start at position 0 of the source.
            showNextSlice(generation, std::move(source), 0);
        });
}

void UpdateOfferPage::showNextSlice(int generation, std::shared_ptr<QTextDocument> source, int from)
{
    // A newer showNotes stops this chain, and the new chain fills the view instead.
    if (generation != m_notesGeneration)
        return;
    // appendSlice returns where the next slice starts, or a negative value once the source is used
    // up.
    const int next = UpdateNotes::appendSlice(changeInformation->document(), *source, from);
    if (next < 0) {
        emit notesShown();
        return;
    }
    // A zero-delay timer lets the event loop paint and handle input between slices. Using this
    // page as the context means no slice runs after the page is deleted.
    QTimer::singleShot(0, this, [this, generation, source = std::move(source), next] {
        showNextSlice(generation, source, next);
    });
}
