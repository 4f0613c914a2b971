// Times the layout of large change notes as the update page shows them:
// render into a document at the notes view's width and lay it out whole.
//   bench_update_notes [bytes]     (default 1000000)
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include "update_engine/update_notes.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QPalette>
#include <QTextBrowser>
#include <QTextDocument>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

double layoutSeconds(const QString &notes)
{
    QTextBrowser view;
    view.resize(600, 400);
    QElapsedTimer timer;
    timer.start();
    UpdateNotes::render(view.document(), notes, UpdateNotes::defaultStyle(view.palette()));
    view.document()->setTextWidth(view.viewport()->width());
    const QSizeF size = view.document()->documentLayout()->documentSize();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (size.height() <= 0)
        std::fprintf(stderr, "empty layout\n");
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qsizetype bytes = argc > 1 ? std::atoll(argv[1]) : 1000000;

    const QString oneLine(bytes, u'x');
    QString words;
    while (words.size() < bytes)
        words += QStringLiteral("lorem ipsum dolor sit amet ");
    words.truncate(bytes);
    QString lines;
    while (lines.size() < bytes)
        lines += QStringLiteral("* A change of the program, one line of the notes\n");
    lines.truncate(bytes);

    std::printf("%-28s %12s\n", "notes", "layout_s");
    const std::pair<const char *, const QString *> cases[] = {
        {"one line, no spaces", &oneLine}, {"one line of words", &words}, {"short lines", &lines}};
    for (const auto &[name, notes] : cases)
        std::printf("%-28s %12.3f\n", name, layoutSeconds(*notes));
    return 0;
}
