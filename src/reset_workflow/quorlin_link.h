// The main window's "Powered by" label, which behaves as a link to
// Quorlin's page: under the pointer it takes the link look (link colour,
// underlined); a click opens the page and gives the label its quiet look
// (the tertiary label colour) back. Both colours are made readable as small
// text on the window's background and its lines.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLabel;
class QUrl;

class quorlinLink : public QObject {
public:
    // Makes the label the link: a pointing hand, and its pointer events
    // handled here. Owned by the label.
    explicit quorlinLink(QLabel *label);

    static const QString &quorlinURL();
    // Replaces what opens the page; nullptr: the browser.
    static void setLinkOpener(std::function<void(const QUrl &)> opener);

    void quorlinAd_MouseEnter();
    void quorlinAd_MouseExit();
    // Opens the page; false: the click is not passed on.
    bool quorlinAd_MouseDown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *quorlinAd;
};
