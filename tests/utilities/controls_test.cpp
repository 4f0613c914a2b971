/*
 * Tests widget geometry helpers, content measuring of labels and text areas, link marking in text
 * areas, choosing a combo box item by its data, and drop shadows checked by grabbing the window
 * into an image. Each test builds its own widgets on the stack, with children owned by their
 * parent.
 */
#include "utilities/color_value.h"
#include "utilities/controls_gui.h"

#include "native/exceptions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QWidget>

using namespace TAV2020;

TEST(ControlsGeometry, EdgesAndWindowPositions)
{
    QWidget window;
    auto *outer = new QWidget(&window);
    outer->setGeometry(7, 100, 300, 300);
    auto *middle = new QWidget(outer);
    middle->setGeometry(3, 40, 200, 200);
    auto *control = new QWidget(middle);
    control->setGeometry(10, 12, 5, 30);

    // bottom is the y plus the height within the parent, 12 + 30 = 42, and right is 10 + 5 = 15.
    // trueTop and trueLeft sum the offsets up to the window: 12 + 40 + 100 = 152 and 10 + 3 + 7 =
    // 20.
    EXPECT_DOUBLE_EQ(bottom(control), 42.0);
    EXPECT_DOUBLE_EQ(right(control), 15.0);
    EXPECT_EQ(trueTop(control), 152);
    EXPECT_EQ(trueLeft(control), 20);
    EXPECT_EQ(trueTop(outer), 100);
    EXPECT_THROW(bottom(nullptr), native::NilObjectException);
}

TEST(ControlsMeasure, LabelsAndTextAreas)
{
    QLabel label(QStringLiteral("A fairly long caption that needs several lines when narrow"));
    label.setWordWrap(true);
    const QFontMetricsF metrics(label.font());
    // contentWidth is the advance of the whole text on one line, even though word wrap is on.
    EXPECT_DOUBLE_EQ(contentWidth(&label), metrics.horizontalAdvance(label.text()));

    // contentHeight follows the current width. At 1000 wide the text is one line, at least the
    // font height minus one. At 60 wide it takes more than two such lines.
    label.resize(1000, 20);
    const double oneLine = contentHeight(&label);
    label.resize(60, 20);
    const double narrow = contentHeight(&label);
    EXPECT_GE(oneLine, metrics.height() - 1);
    EXPECT_GT(narrow, 2 * oneLine);

    QWidget plain;
    plain.resize(33, 44);
    EXPECT_EQ(contentSize(&plain), QSizeF(33, 44));
    // NSTextView gives back the widget only when it is a QTextEdit and nullptr for a plain widget.
    // A plain widget's content size is its own size.
    EXPECT_EQ(NSTextView(&plain), nullptr);

    QTextEdit area;
    area.resize(200, 100);
    EXPECT_EQ(NSTextView(&area), &area);
    area.setPlainText(QStringLiteral("one"));
    const QSizeF single = contentSize(&area);
    area.setPlainText(QStringLiteral("one\ntwo\nthree\nfour"));
    const QSizeF four = contentSize(&area);
    EXPECT_GT(single.height(), 0);
    // Four lines must measure more than 2.7 times one line (3 × 0.9), and no wider than the
    // viewport.
    EXPECT_GT(four.height(), 3 * single.height() * 0.9);
    EXPECT_LE(four.width(), area.viewport()->width());
}

TEST(ControlsLinks, AddressesBecomeLinksAndReadOnlyStays)
{
    QTextEdit area;
    area.setReadOnly(true);
    area.setPlainText(QStringLiteral("See https://example.org/page. Or www.example.net, mail me@example.com!"));
    updateLinks(&area);
    EXPECT_TRUE(area.isReadOnly());

    QStringList hrefs;
    QString firstAnchorText;
    for (QTextBlock b = area.document()->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.charFormat().isAnchor()) {
                hrefs << f.charFormat().anchorHref();
                if (firstAnchorText.isEmpty())
                    firstAnchorText = f.text();
            }
        }
    }
    EXPECT_EQ(hrefs, (QStringList{"https://example.org/page", "http://www.example.net", "mailto:me@example.com"}));
    EXPECT_EQ(firstAnchorText, "https://example.org/page");
    EXPECT_EQ(area.toPlainText(), "See https://example.org/page. Or www.example.net, mail me@example.com!");
}

// Two items carry data 20. Choosing tag 20 selects index 1, the first match. An unknown tag leaves
// index 0 and emits no change signal.
TEST(ControlsPopup, SelectViaTag)
{
    QComboBox popup;
    popup.addItem("a", 10);
    popup.addItem("b", 20);
    popup.addItem("c", 20);
    popup.setCurrentIndex(0);
    int changed = 0;
    QObject::connect(&popup, &QComboBox::currentIndexChanged, [&] { ++changed; });

    selectViaTag(&popup, 99);
    EXPECT_EQ(popup.currentIndex(), 0);
    EXPECT_EQ(changed, 0);
    selectViaTag(&popup, 20);
    EXPECT_EQ(popup.currentIndex(), 1);
    EXPECT_EQ(changed, 1);
}

TEST(ControlsShadow, DrawnBelowAndRightInTheColour)
{
    QWidget window;
    window.resize(100, 100);
    QPalette white;
    white.setColor(QPalette::Window, Qt::white);
    window.setPalette(white);
    window.setAutoFillBackground(true);
    auto *box = new QWidget(&window);
    QPalette black;
    black.setColor(QPalette::Window, Qt::black);
    box->setPalette(black);
    box->setAutoFillBackground(true);
    box->setGeometry(20, 20, 40, 40);

    // With offsets 10,10 and blur 0, the red shadow covers the box rectangle moved to 30..70, so
    // (65,65) is red while (15,15) and (65,25) stay white.
    addShadow(box, 10, 10, 0, makeColor(255, 0, 0));
    const QImage shot = window.grab().toImage();
    EXPECT_EQ(shot.pixelColor(40, 40), QColor(Qt::black));    // the box itself
    EXPECT_EQ(shot.pixelColor(65, 65), QColor(Qt::red));      // its shadow, down and right
    EXPECT_EQ(shot.pixelColor(15, 15), QColor(Qt::white));    // nothing up and left
    EXPECT_EQ(shot.pixelColor(65, 25), QColor(Qt::white));    // nor above the offset

    // Transparency 255 makes this shadow invisible, so the area above the box stays white even
    // with the upward offset.
    addShadow(box, 10, -10, 0, makeColor(0, 0, 255, 255)); // fully transparent, shadow up
    const QImage clear = window.grab().toImage();
    EXPECT_EQ(clear.pixelColor(65, 15), QColor(Qt::white));
    EXPECT_EQ(clear.pixelColor(40, 40), QColor(Qt::black));
}
