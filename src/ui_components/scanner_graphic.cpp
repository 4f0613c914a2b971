/*
 * Shows an icon and, while running, a scanning lens over it. setIcon renders a plain base picture
 * and a treated copy once, at the current pixel ratio. start() creates a 16 ms timer whose frames
 * advance ScannerMotion and repaint only the areas it reports. paintEvent draws the base, then the
 * treated copy clipped to the lens ellipse, plus the pulse ring. The timer's existence is the
 * running state, and it is deleted when the motion reports that its glide has ended.
 */
#include "ui_components/scanner_graphic.h"

#include "ui_components/scanner_imaging.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

using ui_components::ScannerMotion;
namespace imaging = ui_components::scanner_imaging;

namespace {

std::int64_t processTicks()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    // Converts milliseconds since the first call into 1/60-s ticks, the unit ScannerMotion
    // expects; 1000 ms gives 60.
    return clock.elapsed() * 60 / 1000;
}

} // namespace

scannerGraphic::scannerGraphic(QWidget *parent)
    : QWidget(parent)
    , m_motion(QSizeF(256, 256))
    , m_random(std::random_device{}())
{
    resize(256, 256);
}

scannerGraphic::~scannerGraphic() = default;

std::int64_t scannerGraphic::now() const
{
    return m_ticks ? m_ticks() : processTicks();
}

void scannerGraphic::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The motion clamps the lens and plans the exit glide from this size, so it has to follow
    // every resize.
    m_motion.setSize(size());
}

void scannerGraphic::setIcon(const ProgramImages::Picture &picture)
{
    m_icon = picture;
    updateImage();
}

void scannerGraphic::setIcon(const QImage &bitmap)
{
    setIcon(ProgramImages::Picture(bitmap));
}

void scannerGraphic::updateImage()
{
    if (m_icon.isNull()) {
        m_imageBase = QImage();
        update();
        return;
    }
    const QSizeF points = size();
    const qreal scale = devicePixelRatioF();
    m_imageBase = imaging::renderBase(m_icon, points, scale);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    m_imageProcessed = imaging::renderProcessed(m_imageBase, points, scale,
                                                [&] { return uniform(m_random); });
    // Records the ratio the treated picture was rendered at, so paintEvent can map lens points to
    // that picture's pixels.
    m_processedScale = scale;
    update();
}

void scannerGraphic::start()
{
    m_motion.start(now());
    // The timer is created only when there is none. A start() during the glide reuses the running
    // timer.
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(kFrameInterval);
        connect(m_timer, &QTimer::timeout, this, &scannerGraphic::animationFrame);
    }
    update();
    m_timer->start();
}

void scannerGraphic::stop()
{
    m_motion.stop(now());
}

void scannerGraphic::pause()
{
    if (m_timer)
        m_timer->stop();
}

void scannerGraphic::resume()
{
    if (m_timer)
        m_timer->start();
}

void scannerGraphic::animationFrame()
{
    const bool ended = m_motion.frame(now(), [this](const QRectF &area) {
        if (area.isNull())
            update();
        else
            update(area.toAlignedRect());
    });
    if (ended) {
        // Deleting the timer makes isRunning false, so the next paint shows only the base icon.
        delete m_timer;
        m_timer = nullptr;
    }
}

void scannerGraphic::paintEvent(QPaintEvent *)
{
    if (m_imageBase.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QRectF(rect()), m_imageBase);
    if (!isRunning())
        return;

    const QRectF lens = m_motion.lens();
    painter.save();
    QPainterPath cutOut;
    cutOut.addEllipse(lens);
    painter.setClipPath(cutOut);
    const double s = m_processedScale;
    // The source rectangle is the lens in pixels: at ratio 2, a 64 × 64 lens at (10, 20) reads
    // pixels (20, 40) to (148, 168).
    painter.drawImage(lens, m_imageProcessed,
                      QRectF(lens.left() * s, lens.top() * s, lens.width() * s, lens.height() * s));
    painter.restore();

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(imaging::kRing, 2));
    const QRectF ring = m_motion.pulse();
    // The pulse is stored relative to the lens, hence the lens offset added here; Screen mode
    // lightens what lies under the ring.
    painter.setCompositionMode(QPainter::CompositionMode_Screen);
    painter.drawEllipse(QRectF(ring.left() + lens.left() + 1, ring.top() + lens.top() + 1,
                               ring.width(), ring.height()));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawEllipse(lens);
}
