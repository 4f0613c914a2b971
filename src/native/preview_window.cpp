/*
 * Provides a shared preview panel as a Qt tool window. QLPreviewPanel is one object for the whole
 * process, and PreviewWindow is its window, made on first use, with four pages: empty, picture,
 * text, and icon with name. On reload the panel asks its data source for the first item and turns
 * a file URL or a file reference URL into a path. showItem examines that path and shows it as a
 * picture, as text or as an icon, in that order of preference. Control goes through optional
 * PreviewPanelControl callbacks. orderFront looks for a controller from the focus widget up
 * through its parents and watches that controller's window. orderOut ends control, and so does
 * that window hiding or being destroyed.
 */
#include "native/preview_window.h"

#include "native/appkit_image.h"
#include "native/class_registry.h"
#include "native/file_reference_url.h"
#include "native/native_path.h"
#include "native/preview_item.h"
#include "native/values.h"
#include "native/plain_text_gui.h"

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <optional>

#include <unistd.h>

namespace native {

namespace {

// Pictures larger than this are shown by their icon.
constexpr qint64 kPictureBytesLimit = 64LL * 1024 * 1024;
// A picture is decoded at most this large on its longer side.
constexpr int kPicturePixelsLimit = 2048;
constexpr int kIconSide = 128;

// Set at most once, by addPanelControlMethods; while it is empty, updateController finds no
// controller.
std::optional<PreviewPanelControl> &panelControl()
{
    static std::optional<PreviewPanelControl> methods;
    return methods;
}

// Paints a picture scaled to fit, centred, keeping its proportions.
class PictureView : public QWidget {
public:
    using QWidget::QWidget;
    void setPicture(const QImage &picture)
    {
        m_picture = picture;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_picture.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF picture = m_picture.deviceIndependentSize();
        // The factor never exceeds 1, so a picture is only ever shrunk. A 2000×1000 picture in a
        // 500×400 view gives min(1, 0.25, 0.4) = 0.25 and is drawn at 500×250 from (0, 75).
        const double factor =
            std::min({1.0, width() / picture.width(), height() / picture.height()});
        const QSizeF scaled = picture * factor;
        p.drawImage(QRectF(QPointF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2),
                           scaled),
                    m_picture);
    }

private:
    QImage m_picture;
};

QImage themedOrBundled(const QString &themeName, const QString &bundledName)
{
    QIcon icon = QIcon::fromTheme(themeName);
    if (!icon.isNull())
        return icon.pixmap(kIconSide, kIconSide).toImage();
    if (NSImage *bundled = NSImage::imageNamed(bundledName)) {
        const QSizeF size = bundled->size();
        // The bundled image is scaled so that its width becomes kIconSide; a zero width keeps the
        // ratio at 1 instead of dividing by zero.
        const double ratio = size.width() > 0 ? kIconSide / size.width() : 1.0;
        return bundled->toImage(ratio);
    }
    return {};
}

QImage iconFor(const PreviewItem &item)
{
    switch (item.kind) {
    case PreviewItem::Kind::folder:
        return themedOrBundled(QStringLiteral("folder"), QStringLiteral("genericFolder"));
    case PreviewItem::Kind::regularFile: {
        // By the name alone: the content has been read as far as it may be.
        const QMimeType mime = QMimeDatabase().mimeTypeForFile(item.path, QMimeDatabase::MatchExtension);
        // The icon for the specific type is tried first, then the generic one for the same type.
        QImage icon = themedOrBundled(mime.iconName(), QStringLiteral("genericDocument"));
        if (icon.isNull())
            icon = themedOrBundled(mime.genericIconName(), QStringLiteral("genericDocument"));
        return icon;
    }
    default:
        return themedOrBundled(QStringLiteral("unknown"), QStringLiteral("genericDocument"));
    }
}

// The picture in a regular file, or a null image.
QImage readPicture(const PreviewItem &item)
{
    QBuffer head;
    head.setData(item.head);
    head.open(QIODevice::ReadOnly);
    // The format is sniffed from the head already read, so a file that holds no picture is not
    // opened again.
    const QByteArray format = QImageReader::imageFormat(&head);
    if (format.isEmpty() || item.size > kPictureBytesLimit)
        return {};
    // Reopened under the same link rule that examinePreviewItem used, and refused when it is no
    // longer a regular file.
    const int fd = openRegularFile(item.path, item.isLink);
    if (fd < 0)
        return {};
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    QImageReader reader(&file, format);
    // setAutoTransform applies any orientation stored in the picture.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kPicturePixelsLimit || size.height() > kPicturePixelsLimit))
        reader.setScaledSize(size.scaled(kPicturePixelsLimit, kPicturePixelsLimit, Qt::KeepAspectRatio));
    return reader.read();
}

} // namespace

// The panel's window: one page for pictures, one for text and one for an
// icon with the item's name.
class PreviewWindow : public QWidget {
public:
    explicit PreviewWindow(QLPreviewPanel *panel) : m_panel(panel)
    {
        // A tool window that shows without taking activation and is left out of the application's
        // quit-on-last-window-closed rule.
        setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_QuitOnClose, false);
        setObjectName(QStringLiteral("previewPanel"));
        setMinimumSize(240, 180);
        resize(640, 480);

        m_pages = new QStackedLayout(this);
        m_nothing = new QWidget(this);
        m_pictureView = new PictureView(this);
        m_text = new QPlainTextEdit(this);
        m_text->setReadOnly(true);
        m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        m_text->setFocusPolicy(Qt::NoFocus);
        auto *iconPage = new QWidget(this);
        auto *iconLayout = new QVBoxLayout(iconPage);
        m_icon = plainLabel(iconPage);
        m_icon->setAlignment(Qt::AlignCenter);
        m_name = plainLabel(iconPage);
        m_name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        m_name->setWordWrap(true);
        QFont nameFont = m_name->font();
        nameFont.setPointSizeF(nameFont.pointSizeF() * 1.3);
        nameFont.setBold(true);
        m_name->setFont(nameFont);
        iconLayout->addStretch(1);
        iconLayout->addWidget(m_icon);
        iconLayout->addWidget(m_name);
        iconLayout->addStretch(1);
        m_pages->addWidget(m_nothing);
        m_pages->addWidget(m_pictureView);
        m_pages->addWidget(m_text);
        m_pages->addWidget(iconPage);
        m_iconPage = iconPage;
    }

    // Clears the kind and path that contentKind and shownPath report, and drops the picture and
    // text it held.
    void showNothing()
    {
        m_kind.clear();
        m_path.clear();
        setPlainWindowTitle(this, QString());
        m_pictureView->setPicture({});
        m_text->clear();
        m_pages->setCurrentWidget(m_nothing);
    }

    void showItem(const QString &path)
    {
        const PreviewItem item = examinePreviewItem(path);
        m_path = path;
        setWindowTitle(windowTitleText(item.name));
        // A regular file is tried as a picture first, then as text. Anything else, or a file that
        // is neither, falls through to the icon page.
        if (item.kind == PreviewItem::Kind::regularFile) {
            const QImage picture = readPicture(item);
            if (!picture.isNull()) {
                m_kind = QStringLiteral("image");
                m_pictureView->setPicture(picture);
                m_text->clear();
                m_pages->setCurrentWidget(m_pictureView);
                fitTo(picture.deviceIndependentSize().toSize());
                return;
            }
            // The head counts as cut off when the file is larger than what was read, so a sequence
            // split at its end does not make the file binary. Only the head is shown as text.
            if (!item.head.isEmpty() && looksLikeText(item.head, item.size > item.head.size())) {
                m_kind = QStringLiteral("text");
                m_pictureView->setPicture({});
                m_text->setPlainText(QString::fromUtf8(item.head));
                m_pages->setCurrentWidget(m_text);
                return;
            }
        }
        // m_kind is "image", "text" or "icon" once an item is shown, and empty after showNothing.
        m_kind = QStringLiteral("icon");
        m_pictureView->setPicture({});
        m_text->clear();
        m_icon->setPixmap(QPixmap::fromImage(iconFor(item)));
        setShownText(m_name, item.name);
        m_pages->setCurrentWidget(m_iconPage);
    }

    const QString &kind() const { return m_kind; }
    const QString &path() const { return m_path; }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Space and Escape order the panel out, which also ends control.
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Escape) {
            m_panel->orderOut(handleOf(m_panel));
            return;
        }
        QWidget::keyPressEvent(event);
    }

    // Closing (its close button, the application closing every window) is
    // ordering out.
    void closeEvent(QCloseEvent *event) override
    {
        // Ordering out hides the window and ends control, so the close is accepted.
        m_panel->orderOut(handleOf(m_panel));
        event->accept();
    }

    // The controller's window: when it hides, control ends.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Installed only on the controller's window, where any Hide event of that window ends
        // control. Returning false lets the window handle every event as usual.
        if (event->type() == QEvent::Hide && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->isWindow())
            m_panel->controllerWindowGone();
        return false;
    }

private:
    // Makes the window fit the picture on the screen, unless it is already open.
    void fitTo(const QSize &picture)
    {
        // Sized only while hidden, so a window already open keeps its size.
        if (isVisible() || picture.isEmpty())
            return;
        // The room is at most 800×600 and at most 3/4 of the screen's free area. On a large screen
        // a 1600×900 picture becomes 800×450, and is then grown to at least the 240×180 minimum.
        QSize room(800, 600);
        if (const QScreen *s = screen())
            room = room.boundedTo(s->availableGeometry().size() * 3 / 4);
        QSize size = picture;
        if (size.width() > room.width() || size.height() > room.height())
            size = picture.scaled(room, Qt::KeepAspectRatio);
        resize(size.expandedTo(minimumSize()));
    }

    QLPreviewPanel *m_panel;
    QStackedLayout *m_pages = nullptr;
    QWidget *m_nothing = nullptr;
    PictureView *m_pictureView = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QWidget *m_iconPage = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_name = nullptr;
    QString m_kind;
    QString m_path;
};

NATIVE_DEFINE_SHARED_CLASS(QLPreviewPanel, NSObject, "sharedPreviewPanel", sharedPreviewPanel,
                           {"isVisible", "orderFront:", "orderOut:", "reloadData", "setDataSource:",
                            "dataSource"})

QLPreviewPanel *QLPreviewPanel::sharedPreviewPanel()
{
    static QLPreviewPanel *panel = new QLPreviewPanel; // lives to the end of the process
    return panel;
}

void QLPreviewPanel::addPanelControlMethods(PreviewPanelControl methods)
{
    // The first set of methods stays; later calls change nothing.
    if (!panelControl())
        panelControl() = std::move(methods);
}

std::int64_t QLPreviewPanel::responderHandle(const QWidget *widget)
{
    // The widget's address serves as its handle, so one widget always maps to the same number.
    return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(widget));
}

PreviewWindow *QLPreviewPanel::previewWindow()
{
    // Made on first use; until then isVisible, contentKind and shownPath report nothing shown.
    if (!m_window)
        m_window = new PreviewWindow(this);
    return m_window;
}

QWidget *QLPreviewPanel::window()
{
    return previewWindow();
}

bool QLPreviewPanel::isVisible() const
{
    return m_window && m_window->isVisible();
}

void QLPreviewPanel::orderFront(Handle)
{
    // A controller is looked for only when none is held, so repeated calls keep the first one.
    if (!m_controller)
        updateController();
    PreviewWindow *w = previewWindow();
    // Content is loaded before the window is shown, so fitTo still sees it hidden and may size it
    // for a picture.
    reloadData();
    if (!m_placed) {
        // The first time, centred on the screen of the window in control.
        const QScreen *screen = m_controllerWindow ? m_controllerWindow->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            QRect frame(QPoint(0, 0), w->size());
            frame.moveCenter(screen->availableGeometry().center());
            w->move(frame.topLeft());
        }
        // Set after the first placement, so later showings keep the window where it was moved.
        m_placed = true;
    }
    w->show();
    w->raise();
}

void QLPreviewPanel::orderOut(Handle)
{
    // endControl calls end only when a controller was held, so ordering out an idle panel just
    // clears the watch.
    endControl();
    if (m_window)
        m_window->hide();
}

void QLPreviewPanel::updateController()
{
    if (!panelControl())
        return;
    QWidget *responder = QApplication::focusWidget();
    if (!responder)
        responder = QApplication::activeWindow();
    // Focus inside the panel's own window never makes a controller.
    if (responder && responder->window() == m_window)
        return;
    // Walks from the responder up through its parents to its window. The first widget that the
    // accepts callback takes becomes the controller, and begin is called for it.
    for (QWidget *w = responder; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        const std::int64_t handle = responderHandle(w);
        if (panelControl()->accepts && panelControl()->accepts(handle, handleOf(this))) {
            m_controller = handle;
            watchControllerWindow(w->window());
            if (panelControl()->begin)
                panelControl()->begin(handle, handleOf(this));
            return;
        }
    }
}

void QLPreviewPanel::endControl()
{
    // m_controller is zeroed before end runs, so a call back into the panel from end finds no
    // controller.
    const std::int64_t controller = std::exchange(m_controller, 0);
    QObject::disconnect(m_controllerGone);
    if (m_controllerWindow)
        m_controllerWindow->removeEventFilter(m_window);
    m_controllerWindow = nullptr;
    if (controller && panelControl() && panelControl()->end)
        panelControl()->end(controller, handleOf(this));
}

void QLPreviewPanel::watchControllerWindow(QWidget *window)
{
    m_controllerWindow = window;
    window->installEventFilter(previewWindow());
    // Destruction is watched as well as hiding. With the preview window as context, the connection
    // goes away if that window goes first.
    m_controllerGone = QObject::connect(window, &QObject::destroyed, previewWindow(),
                                        [this] { controllerWindowGone(); });
}

void QLPreviewPanel::controllerWindowGone()
{
    // Nobody answers for the panel any more: it shows nothing and hides.
    orderOut(handleOf(this));
    // The source is cleared after ordering out, so a later orderFront shows nothing until a new
    // source is set.
    m_dataSource = 0;
    if (m_window)
        m_window->showNothing();
}

void QLPreviewPanel::setDataSource(Handle source)
{
    m_dataSource = source;
    // A hidden panel reloads when it is next ordered front.
    if (isVisible())
        reloadData();
}

void QLPreviewPanel::reloadData()
{
    PreviewWindow *w = previewWindow();
    // An object that is no QLPreviewPanelDataSource, or a source with no items, shows nothing;
    // only the item at index 0 is ever shown.
    auto *source = dynamic_cast<QLPreviewPanelDataSource *>(objectOf(m_dataSource));
    if (!source || source->numberOfPreviewItemsInPreviewPanel(handleOf(this)) <= 0) {
        w->showNothing();
        return;
    }
    const Handle item = source->previewPanelPreviewItemAtIndex(handleOf(this), 0);
    QString path;
    // A file reference URL is resolved to the item's present path; any other URL must be a file
    // URL.
    if (const auto *reference = cast<NSFileReferenceURL>(item)) {
        if (Ref<NSURL> present = reference->filePathURL())
            path = present->path();
    } else if (const auto *url = cast<NSURL>(item); url && url->isFileURL()) {
        path = url->path();
    }
    if (path.isEmpty())
        w->showNothing();
    else
        w->showItem(path);
}

QString QLPreviewPanel::contentKind() const
{
    // Empty until the window is made.
    return m_window ? m_window->kind() : QString();
}

QString QLPreviewPanel::shownPath() const
{
    return m_window ? m_window->path() : QString();
}

} // namespace native
