// The main window's icon display: the item's icon and, while a reset runs, a
// scanning lens over it. start() begins the scan, stop() lets the lens glide
// off to the top-left, after which the animation ends; pause() and resume()
// hold and release its timer while the window cannot be seen.
#pragma once

#include "services/program_images.h"
#include "ui_components/scanner_motion.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <random>

class QTimer;

class scannerGraphic : public QWidget {
    Q_OBJECT
public:
    explicit scannerGraphic(QWidget *parent = nullptr);
    ~scannerGraphic() override;

    // The icon, a null picture for none. Setting it rebuilds the pictures.
    ProgramImages::Picture icon() const { return m_icon; }
    void setIcon(const ProgramImages::Picture &picture);
    // The same for one bitmap; a null image means none.
    void setIcon(const QImage &bitmap);

    // True from start() until the glide after stop() has ended, paused or not.
    bool isRunning() const { return m_timer != nullptr; }

    void start();
    void stop();
    void pause();
    void resume();

    // One frame of the animation (the 16 ms timer's action).
    void animationFrame();

    const ui_components::ScannerMotion &motion() const { return m_motion; }
    QImage imageBase() const { return m_imageBase; }
    QImage imageProcessed() const { return m_imageProcessed; }
    double processedScale() const { return m_processedScale; }

    // Tick source (1/60 s) and the noise's random seed, for tests.
    void setClock(std::function<std::int64_t()> ticks) { m_ticks = std::move(ticks); }
    void setRandomSeed(std::uint32_t seed) { m_random.seed(seed); }

    static constexpr int kFrameInterval = 16; // ms

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateImage();
    std::int64_t now() const;

    ui_components::ScannerMotion m_motion;
    QTimer *m_timer = nullptr;
    ProgramImages::Picture m_icon;
    QImage m_imageBase;
    QImage m_imageProcessed;
    double m_processedScale = 1;
    std::function<std::int64_t()> m_ticks;
    std::mt19937 m_random;
};
