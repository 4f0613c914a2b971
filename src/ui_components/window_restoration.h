// Window restoration: at every deactivation of the application, AutoSave
// records each open window that takes part (implements ZBRestorableWindow
// and does not decline) in ZBWindowRestoration.json in the
// application-support folder. The program writes this file and never reads
// it.
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// Implemented by a window (a QWidget) that takes part in restoration.
class ZBRestorableWindow {
public:
    virtual ~ZBRestorableWindow() = default;
    // The window's own contents, or nothing.
    virtual std::optional<QJsonObject> storeData() = 0;
    // Names the kind of the window.
    virtual QString classIdentifier() = 0;
    // Gives the window its stored contents back.
    virtual void restoreData(const QJsonObject &contents, bool &flag) = 0;
    // True keeps the window out of the file.
    virtual bool doNotRestore() = 0;
};

namespace ZBWindowRestoration {

// Writes the document of the open windows to the restoration file,
// atomically. When nothing could be written (no application-support folder,
// a failed write) the error box "Unable to store window restoration data"
// says why; a write that succeeded shows nothing. A call while an earlier
// one still shows its box does nothing.
void AutoSave();

// The restoration file (it need not exist yet); the application-support
// folder is made when it is missing. Nothing, with error set, when there is
// no such folder.
std::optional<QString> windowDataFile(QString &error);

// The document AutoSave writes: one member per taking-part window, keyed
// "0", "1", ... front to back, each with "fileURL" (when the window
// represents an item), "dimensions" ("left top width height" of its frame),
// "title", "classIdentifier" and "contents" (null when storeData gives
// nothing).
QJsonObject restorationDocument();

} // namespace ZBWindowRestoration
