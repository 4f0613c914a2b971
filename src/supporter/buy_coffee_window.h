// The donation window: a small title-less modal window that asks for a cup of
// coffee. Its message and buttons slide in when it opens and slide out, while
// the window fades, when it closes. A tinted radial gradient and fine
// horizontal lines form its background.
//
// A new window is made for every showing: create it, set its tint, show it
// modally (showModal does all three).
#pragma once

#include "utilities/color_value.h"

#include <QColor>
#include <QDialog>
#include <QGradientStops>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QUrl>

#include <functional>

class QLabel;
class QPainter;
class QPushButton;
class QTextEdit;
class QToolButton;

class buyCoffeeWindow : public QDialog {
    Q_OBJECT
public:
    using ColorValue = TAV2020::ColorValue;

    static constexpr ColorValue kInitialTint = TAV2020::makeColor(0x72, 0xFC, 0xD5);
    // The tint the application shell gives the window, at quit and from Help.
    static constexpr ColorValue kShellTint = TAV2020::makeColor(0xEA, 0xD0, 0x48);

    explicit buyCoffeeWindow(QWidget *parent = nullptr);
    ~buyCoffeeWindow() override;

    // The tint of the background gradient and of the buy button's shadow; its
    // transparency byte is ignored.
    ColorValue tint() const { return mtint; }
    void setTint(ColorValue color);

    // The user default "supportedZembrolix": the user has confirmed a
    // donation. While true the window is not offered at quit.
    static bool bought();
    static void setBought(bool value);

    // Slides the controls out, fades the window and closes it.
    void closeWithAnimation();
    // Closes the window; the completion of the slide-out.
    void animationCallback();

    // A new window with that tint, shown modally; returns once it has closed.
    static void showModal(ColorValue tint);

    // Where the three controls come to rest above the price note: four equal
    // gaps, above the text, between text and buy button, between the buttons
    // and between the cancel button and the note. Tops are truncated.
    struct SlideInLayout {
        double gap = 0;
        int textTop = 0;
        int buyTop = 0;
        int cancelTop = 0;
    };
    static SlideInLayout slideInLayout(int textHeight, int buyHeight, int cancelHeight, int labelTop);

    // The gradient runs from the start colour in the centre to the end colour
    // at the corners; the shadow colour is that of the buy button.
    static QColor gradientStartColor();
    static QColor gradientEndColor(ColorValue tint);
    static QColor shadowColor(ColorValue tint);
    const QGradientStops &gradient() const { return m_gradient; }

    // The payment store page and the text shown after a confirmed donation.
    static QUrl storeURL();
    static QString thankYouText();
    static const QString &paymentVendorName();

    // Replace how the store page is opened and how the thank-you message is
    // shown (tests); an empty function restores the default.
    static void setURLOpener(std::function<void(const QUrl &)> opener);
    static void setThankYouPresenter(std::function<void(const QString &)> presenter);

    QTextEdit *TextArea1 = nullptr;
    QPushButton *cancelButton = nullptr;
    QToolButton *buyButton = nullptr;
    QLabel *Label1 = nullptr;

public slots:
    // Escape: "Maybe Later".
    void reject() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void TextArea1_Open();
    void buyButton_Open();
    void Event_Open();
    void buyButton_Action();
    void cancelButton_Action();
    void placeOnScreen();

    ColorValue mtint = kInitialTint;
    QGradientStops m_gradient;
    bool m_closing = false;

    // The size of the content that holds the controls; the window is never
    // larger, and shrinks on a smaller screen while the content scrolls.
    static constexpr QSize kContentSize{400, 400};
    // The window's background, lines included, as the content draws it under
    // the controls (in the content's coordinates).
    void paintBackdrop(QPainter &painter) const;
    // Makes the subtitle and the price note readable on the background
    // where they rest.
    void makeSmallTextReadable();
    QRect m_textRest;        // where the text area comes to rest
    QColor m_noteColor;      // the price note's colour
    bool m_dragging = false;
    QPoint m_dragOffset;
};
