#include "native/plain_text_gui.h"

#include <QAction>
#include <QLabel>
#include <QStringView>
#include <QWidget>

namespace native {

namespace {

constexpr char16_t kLeftToRightMark = 0x200E;

bool isRightToLeft(QChar::Direction d)
{
    return d == QChar::DirR || d == QChar::DirAL;
}

bool holdsRightToLeft(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text[i].unicode();
        if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            code = QChar::surrogateToUcs4(text[i], text[i + 1]);
        const QChar::Direction d = QChar::direction(code);
        if (isRightToLeft(d) || d == QChar::DirAN)
            return true;
    }
    return false;
}

} // namespace

QString shownLeftToRight(const QString &text)
{
    if (!holdsRightToLeft(text))
        return text;
    QString out;
    out.reserve(text.size() + text.size() / 4 + 2);
    out += QChar(kLeftToRightMark);
    bool inRun = false;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype n = 1;
        char32_t code = text[i].unicode();
        if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text[i], text[i + 1]);
            n = 2;
        }
        const QChar::Direction d = QChar::direction(code);
        // A combining mark goes with the letter before it.
        if (inRun && !isRightToLeft(d) && d != QChar::DirNSM) {
            out += QChar(kLeftToRightMark);
            inRun = false;
        }
        out += QStringView(text).mid(i, n);
        if (isRightToLeft(d))
            inRun = true;
        if (code == u'\n')
            out += QChar(kLeftToRightMark);
        i += n;
    }
    if (inRun)
        out += QChar(kLeftToRightMark);
    return out;
}

QLabel *plainLabel(QWidget *parent, const QString &text)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

void setShownText(QLabel *label, const QString &text)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(shownLeftToRight(text));
}

QString plainToolTipText(const QString &text)
{
    if (text.isEmpty())
        return QString();
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + shownLeftToRight(text).toHtmlEscaped()
         + QStringLiteral("</p>");
}

void setPlainToolTip(QWidget *widget, const QString &text)
{
    widget->setToolTip(plainToolTipText(text));
}

void setPlainToolTip(QAction *action, const QString &text)
{
    action->setToolTip(plainToolTipText(text));
}

QString plainWindowTitle(const QString &title)
{
    // Qt shows "[*][*]" as "[*]" and takes a lone "[*]" for its mark.
    QString shown = shownLeftToRight(title);
    shown.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return shown;
}

void setPlainWindowTitle(QWidget *window, const QString &title)
{
    window->setWindowTitle(plainWindowTitle(title));
}

PlainMessageBox::PlainMessageBox(QWidget *parent) : QMessageBox(parent)
{
    setTextFormat(Qt::PlainText);
}

PlainMessageBox::PlainMessageBox(Icon icon, const QString &title, const QString &text, StandardButtons buttons,
                                 QWidget *parent)
    : QMessageBox(icon, plainWindowTitle(title), QString(), buttons, parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
}

void PlainMessageBox::setText(const QString &text)
{
    setTextFormat(Qt::PlainText);
    QMessageBox::setText(shownLeftToRight(text));
}

void PlainMessageBox::setInformativeText(const QString &text)
{
    QMessageBox::setInformativeText(shownLeftToRight(text));
    // The informative text has a label of its own, made by the call above.
    if (auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
}

} // namespace native
