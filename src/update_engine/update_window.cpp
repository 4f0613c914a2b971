// The update window: its pages and controls, their frames and anchors, the
// re-flow of the progress header and the preferences block, the window's
// own events (keys, context menu, closing, painting), what it draws for its
// check (checking, errors, no update, the update page and the download
// road), the options pull-down, the log and preferences pages, and the
// dialogs it presents for its check. The check itself is update_check.h.
#include "update_engine/update_engine.h"

#include "app_shell/app_services.h"
#include "app_shell/app_info.h"
#include "app_shell/managed_menu.h"
#include "app_shell/menu_bar.h"
#include "app_shell/window_utilities.h"
#include "macos_bridge/appkit_theme_colors.h"
#include "native/appkit_image.h"
#include "native/native_path.h"
#include "native/path_files.h"
#include "native/system_log.h"
#include "native/user_defaults.h"
#include "native/user_folders.h"
#include "ui_components/progress_wheel.h"
#include "ui_components/animation_settings.h"
#include "ui_components/notification_center.h"
#include "update_engine/update_anchors.h"
#include "update_engine/update_errors.h"
#include "update_engine/update_log.h"
#include "update_engine/update_notes.h"
#include "update_engine/update_schedule.h"
#include "update_engine/update_settings.h"
#include "utilities/app_folders.h"
#include "utilities/app_info.h"
#include "utilities/controls_gui.h"
#include "utilities/drawing_gui.h"
#include "utilities/formatting.h"
#include "utilities/message_box_gui.h"
#include "utilities/reveal_gui.h"
#include "utilities/trash.h"
#include "utilities/types.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

QString &QVUpdateEngineV9::signingPublicKey = UpdateShared::signingPublicKey;
QString &QVUpdateEngineV9::updateFileURLDefault = UpdateShared::updateFileURLDefault;
bool &QVUpdateEngineV9::showIfUpdatesFoundWhileOnSilent = UpdateShared::showIfUpdatesFoundWhileOnSilent;
QList<QSslCertificate> &QVUpdateEngineV9::additionalCaCertificates = UpdateShared::additionalCaCertificates;
bool &QVUpdateEngineV9::isQuittingForUpdate = UpdateShared::isQuittingForUpdate;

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

    createCheckControls(page);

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
    // A close asked for by Quit goes on with the quit once it is confirmed.
    const bool quitting = AppServices::current() && AppServices::current()->isQuitting();
    services().ask(this, QStringLiteral("Are you sure you wish to Close the current download?"), explanation,
                   QStringLiteral("Close"), [self, quitting](bool close) {
                       if (!self || !close)
                           return;
                       self->m_closeConfirmed = true;
                       QTimer::singleShot(0, self, [self, quitting] {
                           if (!self)
                               return;
                           if (quitting && AppServices::current())
                               AppServices::current()->quitProgram();
                           else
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

// ---- Captions, log and clock ----

#define TM_UPDATE_CAPTION(fn, text)                                                          \
    QString QVUpdateEngineV9::fn(const QString &language)                                    \
    {                                                                                        \
        return TAV2020::localizedText(QStringLiteral("QVUpdateEngineV9." #fn),               \
                                      QStringLiteral(text), language);                       \
    }

TM_UPDATE_CAPTION(kCaptionUpdate, "Update")
TM_UPDATE_CAPTION(kCaptionCancel, "Cancel")
TM_UPDATE_CAPTION(kCaptionCheckingForUpdates, "Checking for updates...")
TM_UPDATE_CAPTION(kMenuCaptionCheckForUpdates, "Check for Updates...")

#undef TM_UPDATE_CAPTION

void QVUpdateEngineV9::addToLog(const QString &text)
{
    UpdateLog::addToLog(text);
}

const QStringList &QVUpdateEngineV9::updateLog()
{
    return UpdateLog::updateLog();
}

void QVUpdateEngineV9::setClock(std::function<QDateTime()> clock)
{
    UpdateShared::setClock(std::move(clock));
}

QDateTime QVUpdateEngineV9::now()
{
    return UpdateShared::now();
}

// ---- Shared state ----

void QVUpdateEngineV9::setUpdateAvailable(const QString &value)
{
    UpdateShared::setUpdateAvailable(value);
}

// ---- One window ----

QVUpdateEngineV9::QVUpdateEngineV9(QWidget *parent)
    : QWidget(parent, Qt::Window), m_check(new UpdateCheck(this)), mode(m_check->mode),
      updateFileURL(m_check->updateFileURL), updateData(m_check->updateData), fileSync(m_check->fileSync),
      currentUpdate(m_check->currentUpdate), buildDateTotalSeconds(m_check->buildDateTotalSeconds),
      systemOperatingVersion(m_check->systemOperatingVersion), systemCPUArchitecture(m_check->systemCPUArchitecture),
      appBundleIdentifier(m_check->appBundleIdentifier)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Untitled"));
    CreateControls();
    setMaximumSize(32000, 32000);

    // The window draws what its check reaches.
    connect(m_check, &UpdateCheck::stateChanged, this, &QVUpdateEngineV9::checkStateChanged);
    connect(m_check, &UpdateCheck::checking, this, [this] {
        progressTitle->setText(kCaptionCheckingForUpdates());
        progressMessage->clear();
        updateProgress();
    });
    connectCheckControls();
    connect(m_check, &UpdateCheck::errorRaised, this, &QVUpdateEngineV9::showError);
    connect(m_check, &UpdateCheck::noUpdate, this, &QVUpdateEngineV9::showNoUpdate);
    connect(m_check, &UpdateCheck::updateFound, this, &QVUpdateEngineV9::showUpdate);
    connect(m_check, &UpdateCheck::closing, safeClose, qOverload<>(&QTimer::start));
    connect(m_check, &UpdateCheck::updateAvailableFound, this, &UpdateShared::setUpdateAvailable);
    connect(m_check, &UpdateCheck::downloadStageChanged, this, &QVUpdateEngineV9::downloadStageChanged);
    connect(m_check, &UpdateCheck::downloadTextChanged, this, &QVUpdateEngineV9::downloadTextChanged);
    connect(m_check, &UpdateCheck::downloadProgressChanged, this, &QVUpdateEngineV9::downloadProgressChanged);
    connect(m_check, &UpdateCheck::handedOff, this, &QVUpdateEngineV9::handedOff);

    // Opening: 500 x 200, centred, the facts of this program recorded.
    resize(500, 200 + (height() - contentHeight()));
    updateLayout();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    updateFileURL = updateFileURLDefault;
    // The title bar adds the program's name.
    setWindowTitle(QStringLiteral("Updates"));
}

QVUpdateEngineV9::~QVUpdateEngineV9()
{
    delete m_anchors;
}

QString QVUpdateEngineV9::progressTitleText() const
{
    return wholeProgressTitle();
}

QString QVUpdateEngineV9::progressMessageText() const
{
    return QString(progressMessage->text()).remove(QChar(0x200B));
}

QString QVUpdateEngineV9::updateTitleText() const
{
    return wholeUpdateTitle();
}

QString QVUpdateEngineV9::updateSubTitleText() const
{
    return updateSubTitle->text();
}

void QVUpdateEngineV9::run()
{
    // A running download keeps its page and its controls: the check waits.
    if (isDownloading()) {
        addToLog(QStringLiteral("QVUpdateEngineV9.run a download is under way."));
        showRunningDownload();
        return;
    }
    if (!m_check->isChecking()) {
        // A check again after an error keeps the header where the error had it.
        m_checkBesideIcon = checkState() == CheckState::error;
    }
    prepareCheck();
    m_check->run();
}

std::optional<QJsonObject> QVUpdateEngineV9::findMatchingRecord()
{
    return m_check->findMatchingRecord();
}

void QVUpdateEngineV9::processUpdateData()
{
    m_check->processUpdateData();
}

void QVUpdateEngineV9::displayError(const QString &title, const QString &message)
{
    m_check->raiseError(title, message);
}

void QVUpdateEngineV9::safeClose_Action()
{
    addToLog(QStringLiteral("QVUpdateEngineV9.safeClose.Action"));
    close();
}

// ---- Reset Cache ----

void QVUpdateEngineV9::prefsResetCache_Action(bool optionDown)
{
    const std::optional<QString> folder = cacheFolder();
    if (optionDown && folder) {
        TAV2020::showInFinder(folder);
        return;
    }
    m_check->resetCache();
    // The cached copy is gone, and so is its date.
    PrefsLastDataUpdate->setText(fileSync->localFileLastDate());
}

namespace {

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
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->setIcon(QMessageBox::Warning);
        box->setText(message);
        box->setInformativeText(explanation);
        QPushButton *yes = box->addButton(action, QMessageBox::AcceptRole);
        box->addButton(QMessageBox::Cancel);
        box->setDefaultButton(yes);
        QObject::connect(box, &QMessageBox::finished, window,
                         [box, yes, done] { done(box->clickedButton() == yes); });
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
    const QJsonObject &item = *currentUpdate;
    m_checkBesideIcon = false;
    TAV2020::showWhenReady(this);
    // The page starts from its offered state, whatever an earlier download left.
    changeInformation->show();
    optionsButton->show();
    buttonUpdateAction->hide();
    downloadProgress->hide();
    setMaximumHeight(32000);
    setWellImage(appIcon, TAV2020::NSImageFromName(QStringLiteral("NSApplicationIcon")));
    updateTitle->setText(UpdateCheck::offeredTitle(item));
    QString subtitle = sizeLine(item);
    if (resultFromCachedCopy())
        subtitle += QStringLiteral("\nThis comes from the update information saved by an earlier "
                                   "check: the server could not be checked just now.");
    updateSubTitle->setText(subtitle);
    layoutUpdateHeader();

    showNotes(item.value(QStringLiteral("i")).toString());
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
    fillOptionsButton();
    // Whether an archive at hand matches is weighed on the pool; the rows
    // follow the answer.
    QPointer<QVUpdateEngineV9> self(this);
    m_check->withArchiveAtHand([self](bool atHand) {
        if (!self || self->m_archiveAtHand == atHand)
            return;
        self->m_archiveAtHand = atHand;
        self->fillOptionsButton();
    });
}

void QVUpdateEngineV9::fillOptionsButton()
{
    m_optionsMenu->clear();
    const QJsonObject item = currentUpdate.value_or(QJsonObject());
    const qint64 size = item.value(QStringLiteral("c")).toInteger(0);
    if (size > 0) {
        addOptionRow(QStringLiteral("Update Now"), QStringLiteral("now"));
        if (m_archiveAtHand)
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
    if (PagePanel1->currentIndex() == page)
        PagePanel1_Change();
    else
        PagePanel1->setCurrentIndex(page);
}

void QVUpdateEngineV9::showLog()
{
    showSidePage(logPage);
}

void QVUpdateEngineV9::showPreferences()
{
    showSidePage(preferencesPage);
}

void QVUpdateEngineV9::showSidePage(int page)
{
    // From the log or preferences page the earlier remembered page stays, so
    // that Back always leads out of them.
    const int current = PagePanel1->currentIndex();
    if (current != logPage && current != preferencesPage) {
        m_lastViewedPanel = current;
        m_lastWindowHeight = contentHeight();
    }
    showPage(page);
}

void QVUpdateEngineV9::backButton_Action()
{
    showPage(m_lastViewedPanel);
    smoothResizeContent(contentWidth(), m_lastWindowHeight);
}

void QVUpdateEngineV9::PagePanel1_Change()
{
    switch (PagePanel1->currentIndex()) {
    case logPage:
        if (contentHeight() < 500)
            resize(width(), height() - contentHeight() + 500);
        logViewer->setPlainText(updateLog().join(u'\n'));
        logViewer->moveCursor(QTextCursor::End);
        break;
    case preferencesPage:
        updating = true;
        TAV2020::selectViaTag(prefsFrequencyMenu, qlonglong(frequency()));
        prefsIncludePrereleases->setChecked(showPrereleases());
        PrefsLastDataUpdate->setText(fileSync->localFileLastDate());
        updating = false;
        fillNextCheckDate();
        smoothResizeContent(contentWidth(), TAV2020::bottom(prefsResetCache) + 20);
        break;
    default:
        break;
    }
}

void QVUpdateEngineV9::prefsFrequencyMenu_Change()
{
    if (!updating) {
        const QVariant tag = prefsFrequencyMenu->currentData();
        if (tag.isValid())
            setFrequency(tag.toLongLong());
    }
    fillNextCheckDate();
}

void QVUpdateEngineV9::fillNextCheckDate()
{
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
    progressMessage->clear();
    // A check the user asks for always reports.
    mode = interactive;
    run();
}

void QVUpdateEngineV9::productPageButton_Action()
{
    // One click opens one page: the first address that is set.
    for (const QString &address : {productPageURL, TAV2020::infoProductURL(), TAV2020::infoPublisherURL()}) {
        if (address.isEmpty())
            continue;
        if (services().openURL)
            services().openURL(QUrl(address));
        return;
    }
}

namespace {

QVUpdateEngineV9::SaveDialog &saveDialogRef()
{
    static QVUpdateEngineV9::SaveDialog dialog;
    return dialog;
}

QVUpdateEngineV9::InstallSheet &installSheetRef()
{
    static QVUpdateEngineV9::InstallSheet sheet;
    return sheet;
}

void showSaveDialog(QWidget *window, const QString &suggestedName, const QString &extension,
                    std::function<void(const QString &)> done)
{
    if (saveDialogRef()) {
        saveDialogRef()(window, suggestedName, extension, std::move(done));
        return;
    }
    auto *dialog = new QFileDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    if (!extension.isEmpty())
        dialog->setNameFilter(QStringLiteral("*.") + extension);
    dialog->selectFile(suggestedName);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
        done(result == QDialog::Accepted ? dialog->selectedFiles().value(0) : QString());
    });
    dialog->open();
}

void showInstallSheet(QWidget *window, const QString &message, const QString &explanation,
                      std::function<void()> dismissed)
{
    if (installSheetRef()) {
        installSheetRef()(window, message, explanation, std::move(dismissed));
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Information, TAV2020::infoLocalizedAppName(), message,
                                QMessageBox::Ok, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setInformativeText(explanation);
    QObject::connect(box, &QMessageBox::finished, box, [dismissed](int) { dismissed(); });
    box->open();
}

} // namespace

void QVUpdateEngineV9::setSaveDialog(SaveDialog dialog)
{
    saveDialogRef() = std::move(dialog);
}

void QVUpdateEngineV9::setInstallSheet(InstallSheet sheet)
{
    installSheetRef() = std::move(sheet);
}

void QVUpdateEngineV9::prepareCheck()
{
    m_check->settings = UpdateShared::checkSettings();
    m_check->presenter.ask = [this](const QString &message, const QString &explanation, const QString &action,
                                    std::function<void(bool)> done) {
        if (services().ask)
            services().ask(this, message, explanation, action, std::move(done));
    };
    m_check->presenter.saveDialog = [this](const QString &name, const QString &extension,
                                           std::function<void(const QString &)> done) {
        showSaveDialog(this, name, extension, std::move(done));
    };
    m_check->presenter.installSheet = [this](const QString &message, const QString &explanation,
                                             std::function<void()> dismissed) {
        showInstallSheet(this, message, explanation, std::move(dismissed));
    };
}

void QVUpdateEngineV9::downloadRemoteArchive(const QString &destination)
{
    prepareCheck();
    m_check->downloadRemoteArchive(destination);
}

void QVUpdateEngineV9::cancelDownload()
{
    m_check->cancelDownload();
}

bool QVUpdateEngineV9::validateDownloadedFile(const std::optional<QString> &file, QString &reason)
{
    return m_check->validateDownloadedFile(file, reason);
}

bool QVUpdateEngineV9::haveAlreadyDownloadThisFile()
{
    return m_check->haveAlreadyDownloadThisFile();
}

void QVUpdateEngineV9::updateNow()
{
    prepareCheck();
    m_check->updateNow();
}

void QVUpdateEngineV9::saveUpdateAs()
{
    prepareCheck();
    m_check->saveUpdateAs();
}

bool QVUpdateEngineV9::moveDownloadedFile(const QString &destination)
{
    return m_check->moveDownloadedFile(destination);
}

void QVUpdateEngineV9::performUpdate(const QString &file)
{
    prepareCheck();
    m_check->performUpdate(file);
}

void QVUpdateEngineV9::showRunningDownload()
{
    PagePanel1->setCurrentIndex(updatePage);
    m_check->repeatDownloadState();
}

void QVUpdateEngineV9::buttonUpdateAction_Action()
{
    const std::optional<QString> downloaded = downloadedFile();
    switch (downloadStage()) {
    case DownloadStage::downloading:
        cancelDownload();
        break;
    case DownloadStage::downloaded:
        if (!downloaded)
            break;
        if (ui_components::optionKeyDown())
            TAV2020::showInFinder(downloaded);
        else
            performUpdate(*downloaded);
        break;
    default:
        break;
    }
}

void QVUpdateEngineV9::handedOff()
{
    hide();
    isQuittingForUpdate = true;
    if (AppServices *app = AppServices::current())
        app->setQuittingForUpdate(true);
    QTimer::singleShot(100, QCoreApplication::instance(), &QVUpdateEngineV9::quitForUpdate);
}

void QVUpdateEngineV9::quitForUpdate()
{
    // The shell's own quit: other windows may still refuse it.
    if (AppServices *app = AppServices::current())
        app->quitProgram();
    else
        QCoreApplication::quit();
}
