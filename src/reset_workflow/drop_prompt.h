// The main window's drop prompt: a picture and a caption in the middle of the
// window. With no item it asks for one; while an item is dragged over the
// window it shows the item's icon (with a cross when it is refused, a caution
// sign with a warning) and what dropping it would do.
#pragma once

#include "platform_core/byte_path.h"

#include <QImage>
#include <QObject>

class QLabel;
class QWidget;

class dropPrompt : public QObject {
    Q_OBJECT
public:
    // The caption with no item.
    static QString defaultCaption();

    explicit dropPrompt(QWidget *content);

    // Draws the default picture at the window's pixel ratio.
    void renderDefault();
    // The default picture and the caption given (or the default one),
    // centred across the window and down the area given.
    void showDefault(const QString &caption, const QWidget *area);
    // The dragged item's picture and caption: "Drop "name" to begin", or
    // the reason it is refused or warned about.
    void showDragged(const pcore::BytePath &path, const QString &reason, bool refused);
    void restoreCaption();
    void hide();

    // A drag came in: the prompt grows out of the middle of the area.
    void growFrom(const QWidget *area);
    // The prompt's part of the drag animation: the dragged picture while
    // shown, the default one with no item, gone when an item stays.
    void animate(bool shown, bool haveItem, const QWidget *area, int height);

    // The controls in their order of creation, for the window's close.
    QList<QWidget *> controls() const;

private:
    void setCaption(const QString &text);
    // Shows the picture and the caption above the other controls, at that opacity.
    void bringForward(double alpha);
    // Down the height given: the picture, then the caption below it.
    void placeDown(int height);
    QImage renderDragged(const pcore::BytePath &path, bool refused, bool warned) const;
    QImage renderDefaultPicture() const;

    QWidget *m_content;
    QWidget *m_graphic = nullptr;
    QLabel *m_label = nullptr;
    QImage m_picture;
    QImage m_defaultPicture;
};
