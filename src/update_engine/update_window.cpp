// The update window: its pages and controls, their frames and anchors, the
// re-flow of the progress header and the preferences block, the window's
// own events (keys, context menu, closing, painting) and the checking and
// error states of the progress page.
#include "update_engine/update_engine.h"

#include "app_shell/app_info.h"
#include "app_shell/menu_bar.h"
#include "app_shell/window_utilities.h"
#include "macos_bridge/appkit_theme_colors.h"
#include "native/appkit_image.h"
#include "native/user_defaults.h"
#include "reset_workflow/progress_wheel.h"
#include "update_engine/update_anchors.h"
#include "update_engine/update_notes.h"
#include "utilities/controls_gui.h"
#include "utilities/drawing_gui.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

using E = UpdateAnchors::Edge;

// The system font at a size given in points of the design, which are
// logical pixels here.
QFont designFont(int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font = QGuiApplication::font();
    if (pixels > 0)
        font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QLabel *label(QWidget *page, const QString &text)
{
    auto *l = new QLabel(text, page);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    return l;
}

// An image well: the picture scaled to fit, proportions kept, no frame.
void setWellImage(QLabel *well, native::Handle image)
{
    const auto *picture = native::cast<native::NSImage>(image);
    if (!picture) {
        well->clear();
        return;
    }
    const qreal ratio = well->devicePixelRatioF();
    QImage bitmap = picture->bestImage((QSizeF(well->size()) * ratio).toSize())
                        .scaled((QSizeF(well->size()) * ratio).toSize(), Qt::KeepAspectRatio,
                                Qt::SmoothTransformation);
    bitmap.setDevicePixelRatio(ratio);
    well->setPixmap(QPixmap::fromImage(bitmap));
}

// The width of a label's one-line text, rounded up so that none of it is cut.
int measuredWidth(const QLabel *label)
{
    return int(std::ceil(TAV2020::contentWidth(label)));
}

// The text with a break opportunity (a zero-width space) after each "/" and
// within every run of kRun characters without one, so that a long path or
// address wraps inside its label instead of running past its edge.
QString breakable(const QString &text)
{
    constexpr int kRun = 30;
    QString out;
    out.reserve(text.size() + text.size() / 8);
    int run = 0;
    for (const QChar c : text) {
        out += c;
        run = c.isSpace() ? 0 : run + 1;
        if (c == u'/' || (run >= kRun && !c.isHighSurrogate())) {
            out += QChar(0x200B);
            run = 0;
        }
    }
    return out;
}

// Truncated toward zero, as positions are stored.
int truncated(double value)
{
    return int(std::trunc(value));
}

// Puts a title's whole text on its one line: at a smaller size (down to the
// text size) when that fits, else shortened in the middle at the title's
// size, with the whole text as tooltip. Returns the text shown.
QString fitTitle(QLabel *title, const QString &whole, int pixels)
{
    const qreal room = title->width();
    QFont font = designFont(pixels, QFont::Medium);
    const int smallest = std::min(pixels, QFontInfo(QGuiApplication::font()).pixelSize());
    while (font.pixelSize() > smallest && QFontMetricsF(font).horizontalAdvance(whole) > room)
        font.setPixelSize(font.pixelSize() - 1);
    if (QFontMetricsF(font).horizontalAdvance(whole) > room)
        font = designFont(pixels, QFont::Medium);
    const QString shown = QFontMetricsF(font).elidedText(whole, Qt::ElideMiddle, room);
    title->setFont(font);
    title->setText(shown);
    title->setToolTip(shown == whole ? QString() : whole);
    return shown;
}

} // namespace

// ---- Construction ----

void QVUpdateEngineV9::CreateControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_menuBar = defaultMenuBar::instance().buildMenuBar(this);
    layout->setMenuBar(m_menuBar);
    defaultMenuBar::instance().registerHandler(this, QStringLiteral("fileClose"),
                                               [this] { return _fileClose_Action(); });

    m_anchors = new UpdateAnchors(QSize(600, 400));
    PagePanel1 = new QStackedWidget(this);
    PagePanel1->setMinimumSize(400, 200);
    layout->addWidget(PagePanel1);
    m_content = PagePanel1;
    for (int i = 0; i < 4; ++i) {
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("page%1").arg(i));
        PagePanel1->addWidget(page);
    }
    createLogPage(PagePanel1->widget(logPage));
    createProgressPage(PagePanel1->widget(progressPage));
    createUpdatePage(PagePanel1->widget(updatePage));
    createPreferencesPage(PagePanel1->widget(preferencesPage));
    PagePanel1->setCurrentIndex(progressPage);
    connect(PagePanel1, &QStackedWidget::currentChanged, this, [this] { PagePanel1_Change(); });

    progressCalculator = new QTimer(this);
    progressCalculator->setInterval(1000);
    safeQuit = new QTimer(this);
    safeQuit->setInterval(100);
    safeQuit->setSingleShot(true);
    safeClose = new QTimer(this);
    safeClose->setInterval(100);
    safeClose->setSingleShot(true);
    connect(safeClose, &QTimer::timeout, this, &QVUpdateEngineV9::safeClose_Action);

    // Return presses the default button of the page shown, Escape its cancel button.
    const auto pressPageButton = [this](bool byDefault) {
        QWidget *page = PagePanel1->currentWidget();
        for (QPushButton *b : page->findChildren<QPushButton *>()) {
            if (!b->isVisibleTo(page) || !b->isEnabled())
                continue;
            if (byDefault ? b->isDefault() : b->property("cancelButton").toBool()) {
                b->click();
                return;
            }
        }
    };
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)})
        connect(new QShortcut(key, this), &QShortcut::activated, this, [pressPageButton] { pressPageButton(true); });
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            [pressPageButton] { pressPageButton(false); });
}

void QVUpdateEngineV9::createLogPage(QWidget *page)
{
    logViewer = new QPlainTextEdit(page);
    m_anchors->place(logViewer, 0, 46, 600, 354, E::L | E::T | E::R | E::B);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    logViewer->setFont(mono);
    logViewer->setReadOnly(true);
    logViewer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    logViewer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The log takes the program's palette, as the other text windows do.
    logViewer->setFrameShape(QFrame::NoFrame);

    backButton[0] = new QPushButton(QStringLiteral("Back"), page);
    m_anchors->place(backButton[0], 20, 13, 70, 20, E::L | E::T);
}

void QVUpdateEngineV9::createProgressPage(QWidget *page)
{
    progressTitle = label(page, QStringLiteral("Untitled"));
    m_anchors->place(progressTitle, 64, 20, 516, 32, E::L | E::T | E::R);
    progressTitle->setFont(designFont(18, QFont::Medium)); // progressTitle_Open: medium weight

    ProgressWheel1 = new progressWheel(page);
    m_anchors->place(ProgressWheel1, 20, 20, 32, 32, E::L | E::T);

    alertIcon = new QLabel(page);
    m_anchors->place(alertIcon, 20, 64, 32, 32, E::L | E::T);
    alertIcon->setAlignment(Qt::AlignCenter);
    alertIcon->hide();

    progressMessage = label(page, QStringLiteral("Untitled"));
    m_anchors->place(progressMessage, 64, 50, 516, 71, E::L | E::T | E::R);
    progressMessage->setWordWrap(true);
    progressMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    progressMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    progressMessage->hide();

    checkAgainButton[1] = new QPushButton(QStringLiteral("Check Again"), page);
    m_anchors->place(checkAgainButton[1], 470, 360, 110, 20, E::R | E::B);
    checkAgainButton[1]->setDefault(true);
    checkAgainButton[1]->hide();
    connect(checkAgainButton[1], &QPushButton::clicked, this, [this] { checkAgainButton_Action(); });

    productPageButton = new QPushButton(QStringLiteral("Product Page"), page);
    m_anchors->place(productPageButton, 348, 360, 110, 20, E::R | E::B);
    productPageButton->hide();
    connect(productPageButton, &QPushButton::clicked, this, [this] { productPageButton_Action(); });

    preferencesButton = new QPushButton(QStringLiteral("Preferences"), page);
    m_anchors->place(preferencesButton, 20, 360, 100, 20, E::L | E::B);
    preferencesButton->hide();
    connect(preferencesButton, &QPushButton::clicked, this, [this] { showPreferences(); });
}

void QVUpdateEngineV9::createUpdatePage(QWidget *page)
{
    appIcon = new QLabel(page);
    m_anchors->place(appIcon, 20, 20, 48, 48, E::L | E::T);
    appIcon->setAlignment(Qt::AlignCenter);

    updateTitle = label(page, QStringLiteral("Untitled"));
    m_anchors->place(updateTitle, 80, 23, 398, 20, E::L | E::T | E::R);
    updateTitle->setFont(designFont(15, QFont::Medium)); // updateTitle_Open: medium weight

    optionsButton = new QPushButton(QStringLiteral("Options"), page);
    m_anchors->place(optionsButton, 490, 23, 90, 26, E::T | E::R);
    m_optionsMenu = new QMenu(optionsButton);
    optionsButton->setMenu(m_optionsMenu);
    // The design's rows until the first rebuild; they carry no tags.
    for (const char *row : {"Update Now", "Download Update...", "-", "Update Later", "-", "Ignore this version"})
        addOptionRow(QString::fromLatin1(row), QString());

    updateSubTitle = label(page, QStringLiteral("Untitled"));
    m_anchors->place(updateSubTitle, 80, 45, 398, 20, E::L | E::T | E::R);
    updateSubTitle->setWordWrap(true);
    updateSubTitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    changeInformation = new QTextBrowser(page);
    m_anchors->place(changeInformation, -1, 84, 602, 317, E::L | E::T | E::R | E::B);
    changeInformation->setReadOnly(true);
    changeInformation->setOpenLinks(false);
    changeInformation->setOpenExternalLinks(false);
    changeInformation->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    changeInformation->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    {
        QPalette p = changeInformation->palette();
        p.setColor(QPalette::Base, Qt::white);
        p.setColor(QPalette::Text, Qt::black);
        changeInformation->setPalette(p);
    }
    connect(changeInformation, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
        if (UpdateNotes::isOpenableLink(url) && services().openURL)
            services().openURL(url);
    });

    downloadProgress = new QProgressBar(page);
    m_anchors->place(downloadProgress, 80, 61, 398, 20, E::L | E::T | E::R);
    downloadProgress->setRange(0, 0); // indeterminate until a size is known
    downloadProgress->setTextVisible(false);
    downloadProgress->hide();

    buttonUpdateAction = new QPushButton(kCaptionCancel(), page);
    m_anchors->place(buttonUpdateAction, 490, 57, 90, 20, E::T | E::R);
    buttonUpdateAction->setProperty("cancelButton", true);
    buttonUpdateAction->hide();
    connect(buttonUpdateAction, &QPushButton::clicked, this, [this] { buttonUpdateAction_Action(); });

    // The download road shows on this page.
    connect(this, &QVUpdateEngineV9::downloadStageChanged, this, &QVUpdateEngineV9::showDownloadStage);
    connect(this, &QVUpdateEngineV9::downloadTextChanged, this, [this](const QString &title, const QString &subtitle) {
        updateTitle->setText(title);
        updateSubTitle->setText(subtitle);
        layoutUpdateHeader();
    });
    connect(this, &QVUpdateEngineV9::downloadProgressChanged, this, [this](double percent) {
        if (percent < 0) {
            downloadProgress->setRange(0, 0);
        } else {
            downloadProgress->setRange(0, 100);
            downloadProgress->setValue(int(percent));
        }
    });
}

void QVUpdateEngineV9::showDownloadStage(DownloadStage stage)
{
    switch (stage) {
    case DownloadStage::offered:
        changeInformation->show();
        optionsButton->show();
        buttonUpdateAction->hide();
        downloadProgress->hide();
        PagePanel1->setMinimumHeight(200);
        setMaximumHeight(32000);
        if (PagePanel1->currentIndex() == updatePage && isVisible())
            smoothResizeContent(contentWidth(), 400);
        break;
    case DownloadStage::downloading: {
        changeInformation->hide();
        optionsButton->hide();
        buttonUpdateAction->setText(kCaptionCancel());
        buttonUpdateAction->setDefault(false);
        buttonUpdateAction->setProperty("cancelButton", true);
        buttonUpdateAction->show();
        downloadProgress->show();
        // The window ends 20 points below the bar while the notes are away.
        const int height = changeInformation->y() + 20;
        PagePanel1->setMinimumHeight(std::min(200, height));
        setMaximumHeight(this->height() - contentHeight() + height);
        smoothResizeContent(contentWidth(), height);
        break;
    }
    case DownloadStage::downloaded:
        changeInformation->hide();
        optionsButton->hide();
        downloadProgress->hide();
        buttonUpdateAction->setText(kCaptionUpdate());
        buttonUpdateAction->setProperty("cancelButton", false);
        buttonUpdateAction->setDefault(true);
        buttonUpdateAction->show();
        break;
    case DownloadStage::failed:
        downloadProgress->hide();
        PagePanel1->setMinimumHeight(200);
        setMaximumHeight(32000);
        break;
    case DownloadStage::quitting:
        break;
    }
}

void QVUpdateEngineV9::createPreferencesPage(QWidget *page)
{
    backButton[1] = new QPushButton(QStringLiteral("Back"), page);
    m_anchors->place(backButton[1], 20, 13, 70, 20, E::L | E::T);
    for (QPushButton *back : backButton) {
        // backButton_Open: the go-left picture to the left of the title.
        if (const auto *picture = native::cast<native::NSImage>(
                TAV2020::NSImageFromName(QStringLiteral("NSImageNameGoLeftTemplate"))))
            back->setIcon(QIcon(QPixmap::fromImage(picture->toImage(back->devicePixelRatioF()))));
        connect(back, &QPushButton::clicked, this, [this] { backButton_Action(); });
    }

    const char *captions[] = {"Check frequency", "Prereleases", "Data last updated", "Next update check"};
    const int tops[] = {52, 84, 116, 148};
    for (int i = 0; i < 4; ++i) {
        prefsLabel[i] = label(page, QString::fromLatin1(captions[i]));
        prefsLabel[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    m_anchors->place(prefsLabel[0], 136, tops[0], 130, 20, E::L | E::T);

    prefsFrequencyMenu = new QComboBox(page);
    m_anchors->place(prefsFrequencyMenu, 278, 54, 170, 20, E::L | E::T);
    // prefsFrequencyMenu_Open: each row carries the frequency it stands for.
    updating = true;
    const struct {
        const char *text;
        int tag;
    } rows[] = {{"Every Launch", UpdatePreferences::everyLaunch},
                {"Daily", UpdatePreferences::daily},
                {"Weekly", UpdatePreferences::weekly},
                {"Monthly", UpdatePreferences::monthly}};
    for (const auto &row : rows)
        prefsFrequencyMenu->addItem(QString::fromLatin1(row.text), qlonglong(row.tag));
    prefsFrequencyMenu->insertSeparator(prefsFrequencyMenu->count());
    prefsFrequencyMenu->addItem(QStringLiteral("Never"), qlonglong(UpdatePreferences::never));
    prefsFrequencyMenu->setCurrentIndex(0);
    updating = false;
    connect(prefsFrequencyMenu, &QComboBox::currentIndexChanged, this, [this] { prefsFrequencyMenu_Change(); });

    m_anchors->place(prefsLabel[1], 136, tops[1], 130, 20, E::L | E::T);
    prefsIncludePrereleases = new QCheckBox(QStringLiteral("Include when checking"), page);
    m_anchors->place(prefsIncludePrereleases, 278, 84, 170, 20, E::L | E::T);
    connect(prefsIncludePrereleases, &QCheckBox::toggled, this, [this] { prefsIncludePrereleases_Action(); });

    checkAgainButton[0] = new QPushButton(QStringLiteral("Check Again"), page);
    m_anchors->place(checkAgainButton[0], 245, 227, 110, 20, E::L | E::T);
    checkAgainButton[0]->setDefault(true);
    connect(checkAgainButton[0], &QPushButton::clicked, this, [this] { checkAgainButton_Action(); });

    prefsResetCache = new QPushButton(QStringLiteral("Reset Cache"), page);
    m_anchors->place(prefsResetCache, 244, 259, 110, 20, E::L | E::T);
    connect(prefsResetCache, &QPushButton::clicked, this,
            [this] { prefsResetCache_Action(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier); });

    m_anchors->place(prefsLabel[2], 136, tops[2], 130, 20, E::L | E::T);
    PrefsLastDataUpdate = label(page, QString());
    m_anchors->place(PrefsLastDataUpdate, 278, 116, 270, 20, E::L | E::T);
    m_anchors->place(prefsLabel[3], 136, tops[3], 130, 20, E::L | E::T);
    prefsNextCheckDate = label(page, QString());
    m_anchors->place(prefsNextCheckDate, 278, 148, 270, 20, E::L | E::T);
}

// ---- Geometry ----

int QVUpdateEngineV9::contentWidth() const
{
    return width();
}

int QVUpdateEngineV9::contentHeight() const
{
    return height() - (m_menuBar ? m_menuBar->sizeHint().height() : 0);
}

void QVUpdateEngineV9::smoothResizeContent(double width, double height)
{
    const int chrome = this->height() - contentHeight();
    TAV2020::smoothResize(this, width, height > 0 ? height + chrome : height);
}

void QVUpdateEngineV9::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateLayout();
}

void QVUpdateEngineV9::updateLayout()
{
    m_anchors->fit(QSize(contentWidth(), contentHeight()));
    const double W = contentWidth();
    const double pLeft = 0;
    const double pWidth = W;

    // The progress header. Beside the caution icon, and with neither icon
    // nor wheel, the title's width is taken from the Left it gets below, so
    // that it ends 20 points before the right edge at once.
    const int titleLeft = progressTitle->x();
    const auto titleLeftBeside = [this] { return truncated(TAV2020::right(ProgressWheel1) + 12); };
    if (!alertIcon->isHidden() || (m_checkBesideIcon && !ProgressWheel1->isHidden())) {
        ProgressWheel1->move(20, ProgressWheel1->y());
        progressTitle->resize(int(W - (titleLeftBeside() + 20)), progressTitle->height());
        progressTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_anchors->setEdges(progressTitle, E::L | E::T | E::R);
    } else if (!ProgressWheel1->isHidden()) {
        const double group = ProgressWheel1->width() + 12 + progressTitle->width();
        ProgressWheel1->move(truncated(pLeft + (pWidth - group) / 2), ProgressWheel1->y());
        progressMessage->setGeometry(titleLeft, progressMessage->y(), progressTitle->width(),
                                     progressMessage->height());
        progressTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_anchors->setEdges(progressTitle, E::T);
    } else {
        ProgressWheel1->move(8 - ProgressWheel1->width(), ProgressWheel1->y());
        progressTitle->resize(int(W - (titleLeftBeside() + 20)), progressTitle->height());
        progressTitle->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        m_anchors->setEdges(progressTitle, E::L | E::T | E::R);
    }
    progressTitle->move(titleLeftBeside(), progressTitle->y());
    alertIcon->move(ProgressWheel1->x(), ProgressWheel1->y());
    if (!alertIcon->isHidden()) {
        // An error's title and message stay whole beside the caution icon.
        m_progressTitleWhole = wholeProgressTitle();
        m_progressTitleShown = fitTitle(progressTitle, m_progressTitleWhole, 18);
        progressMessage->setGeometry(progressTitle->x(), progressMessage->y(), int(W) - progressTitle->x() - 20,
                                     progressMessage->height());
        progressMessage->resize(progressMessage->width(), int(TAV2020::contentHeight(progressMessage) + 4));
    }

    layoutUpdateHeader();

    // The preferences block: labels, gap and menu centred as one.
    const double block = prefsLabel[0]->width() + 12 + prefsFrequencyMenu->width();
    prefsLabel[0]->move(truncated(pLeft + (pWidth - block) / 2), prefsLabel[0]->y());
    for (int i = 1; i < 4; ++i)
        prefsLabel[i]->move(prefsLabel[0]->x(), prefsLabel[i]->y());
    prefsFrequencyMenu->move(truncated(TAV2020::right(prefsLabel[0]) + 12), prefsFrequencyMenu->y());
    for (QWidget *field : {static_cast<QWidget *>(prefsIncludePrereleases), static_cast<QWidget *>(PrefsLastDataUpdate),
                           static_cast<QWidget *>(prefsNextCheckDate)})
        field->move(prefsFrequencyMenu->x(), field->y());

    // The preferences buttons, centred one above the other.
    checkAgainButton[0]->move(truncated(pLeft + (pWidth - checkAgainButton[0]->width()) / 2),
                              checkAgainButton[0]->y());
    prefsResetCache->move(checkAgainButton[0]->x(), prefsResetCache->y());
}

QString QVUpdateEngineV9::wholeProgressTitle() const
{
    return progressTitle->text() == m_progressTitleShown ? m_progressTitleWhole : progressTitle->text();
}

void QVUpdateEngineV9::restoreProgressTitle()
{
    m_progressTitleWhole = m_progressTitleShown = wholeProgressTitle();
    progressTitle->setFont(designFont(18, QFont::Medium));
    progressTitle->setText(m_progressTitleWhole);
    progressTitle->setToolTip(QString());
}

QString QVUpdateEngineV9::wholeUpdateTitle() const
{
    // A text set since the last fitting is whole.
    return updateTitle->text() == m_updateTitleShown ? m_updateTitleWhole : updateTitle->text();
}

void QVUpdateEngineV9::layoutUpdateHeader()
{
    m_updateTitleWhole = wholeUpdateTitle();
    m_updateTitleShown = fitTitle(updateTitle, m_updateTitleWhole, 15);

    // The sub-title takes the lines its text needs; the bar and the notes
    // start below them, the notes' bottom stays.
    const int lines = int(std::ceil(TAV2020::contentHeight(updateSubTitle)));
    updateSubTitle->resize(updateSubTitle->width(), std::max(20, lines));
    downloadProgress->move(downloadProgress->x(), std::max(61, updateSubTitle->y() + lines + 1));
    int notesTop = std::max(84, updateSubTitle->y() + updateSubTitle->height() + 4);
    if (!downloadProgress->isHidden())
        notesTop = std::max(notesTop, downloadProgress->y() + downloadProgress->height() + 3);
    const int notesBottom = changeInformation->y() + changeInformation->height();
    changeInformation->setGeometry(changeInformation->x(), notesTop, changeInformation->width(),
                                   notesBottom - notesTop);
}

// ---- Progress page states ----

void QVUpdateEngineV9::updateProgress()
{
    restoreProgressTitle();
    progressTitle->resize(measuredWidth(progressTitle), progressTitle->height());
    ProgressWheel1->show();
    alertIcon->hide();
    checkAgainButton[1]->hide();
    productPageButton->hide();
    preferencesButton->hide();
    progressMessage->setVisible(!progressMessage->text().isEmpty());
    PagePanel1->setCurrentIndex(progressPage);
    updateLayout();
}

void QVUpdateEngineV9::showError(const QString &title, const QString &message)
{
    progressTitle->setText(title);
    restoreProgressTitle();
    progressMessage->setText(breakable(message));
    progressTitle->resize(measuredWidth(progressTitle), progressTitle->height());
    ProgressWheel1->hide();
    alertIcon->show();
    setWellImage(alertIcon, TAV2020::NSImageFromName(QStringLiteral("NSImageNameCaution")));
    // The message starts beside the icon and wraps before the window's edge.
    progressMessage->setGeometry(progressTitle->x(), progressMessage->y(),
                                 contentWidth() - progressTitle->x() - 20, progressMessage->height());
    progressMessage->resize(progressMessage->width(), int(TAV2020::contentHeight(progressMessage) + 4));
    progressMessage->show();
    checkAgainButton[1]->show();
    productPageButton->show();
    preferencesButton->show();
    PagePanel1->setCurrentIndex(progressPage);
    // A message taller than the room above the buttons makes the window taller.
    const int needed = progressMessage->y() + progressMessage->height() + 20
                       + (contentHeight() - checkAgainButton[1]->y());
    if (needed > contentHeight())
        smoothResizeContent(contentWidth(), needed);
}

void QVUpdateEngineV9::showNoUpdate()
{
    m_checkBesideIcon = false;
    progressTitle->setText(QStringLiteral("No updates available at this time"));
    progressMessage->clear();
    updateProgress();
    checkAgainButton[1]->show();
    productPageButton->show();
    preferencesButton->show();
    ProgressWheel1->hide();
    progressTitle->move(truncated(PagePanel1->x() + (contentWidth() - progressTitle->width()) / 2.0),
                        progressTitle->y());
    smoothResizeContent(contentWidth(), 200);
}

// ---- Window events ----

void QVUpdateEngineV9::keyPressEvent(QKeyEvent *event)
{
    if (event->text() == QLatin1String("l")) {
        showLog();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QVUpdateEngineV9::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    if (!Event_ConstructContextualMenu(&menu))
        return;
    const QAction *chosen = menu.exec(event->globalPos());
    Event_ContextualMenuAction(chosen);
}

bool QVUpdateEngineV9::Event_ConstructContextualMenu(QMenu *base)
{
    QAction *log = base->addAction(QStringLiteral("View log..."));
    log->setData(QStringLiteral("log"));
    return true;
}

bool QVUpdateEngineV9::Event_ContextualMenuAction(const QAction *chosen)
{
    if (!chosen || chosen->data().toString() != QLatin1String("log"))
        return false;
    showLog();
    return true;
}

void QVUpdateEngineV9::closeEvent(QCloseEvent *event)
{
    if (!isDownloading() || m_closeConfirmed) {
        m_closeConfirmed = false;
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    const QString explanation = QStringLiteral("You can restart it at any time, by selecting \"")
                                + kMenuCaptionCheckForUpdates() + QStringLiteral("\" from the \"Help\" menu.");
    QPointer<QVUpdateEngineV9> self(this);
    services().ask(this, QStringLiteral("Are you sure you wish to Close the current download?"), explanation,
                   QStringLiteral("Close"), [self](bool close) {
                       if (!self || !close)
                           return;
                       self->m_closeConfirmed = true;
                       QTimer::singleShot(0, self, [self] {
                           if (self)
                               self->close();
                       });
                   });
}

void QVUpdateEngineV9::paintEvent(QPaintEvent *)
{
    if (macOSThemeColors::needsUpdating)
        macOSThemeColors::updateColors();
    if (!native::NSUserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("drawPinStrips")))
        return;
    QPainter painter(this);
    TAV2020::drawPinStripsForContent(painter, 0);
}

bool QVUpdateEngineV9::_fileClose_Action()
{
    close();
    return true;
}
