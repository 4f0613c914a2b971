// The update page's change notes: rendered with their links into a document
// of their own on the thread pool, then shown by the notes view.
#include "update_engine/update_engine.h"

#include "update_engine/update_notes.h"
#include "update_engine/update_work.h"
#include "utilities/controls_gui.h"

#include <QTextBrowser>
#include <QTextDocument>
#include <QThread>

#include <memory>
#include <utility>

namespace {

// A rendered document on its way to the window; one that nobody takes is
// deleted on its own thread.
struct RenderedNotes {
    QTextDocument *document = nullptr;
    ~RenderedNotes()
    {
        if (document)
            document->deleteLater();
    }
};

} // namespace

void QVUpdateEngineV9::showNotes(const QString &notes)
{
    const UpdateNotes::Style style = UpdateNotes::defaultStyle(changeInformation->palette());
    const QBrush link = changeInformation->palette().link();
    QThread *home = thread();
    const int generation = ++m_notesGeneration;
    changeInformation->clear();
    UpdateWork::run<std::shared_ptr<RenderedNotes>>(
        this,
        [notes, style, link, home] {
            auto rendered = std::make_shared<RenderedNotes>();
            rendered->document = new QTextDocument;
            UpdateNotes::render(rendered->document, notes, style);
            TAV2020::updateLinks(rendered->document, link);
            rendered->document->moveToThread(home);
            return rendered;
        },
        [this, generation](const std::shared_ptr<RenderedNotes> &rendered) {
            if (generation != m_notesGeneration || !rendered->document)
                return;
            QTextDocument *document = std::exchange(rendered->document, nullptr);
            // The view owns it now; the one it replaces goes.
            document->setParent(changeInformation);
            changeInformation->setDocument(document);
            emit notesShown();
        });
}
