// Scripts run on the main thread and their results. The one script language
// is "do shell script" (native/shell_script.h); shellScriptWithAuthorization
// builds its administrator form.
#pragma once

#include "macos_bridge/os_object.h"
#include "native/apple_script.h"

#include <QString>

#include <cstdint>
#include <memory>

// A script's result; holds one retained native descriptor (or nothing).
class NSAppleEventDescriptor : public OSObject {
public:
    explicit NSAppleEventDescriptor(native::Handle handle = 0);

    // One-based; always a wrapper, an empty one outside the list.
    std::unique_ptr<NSAppleEventDescriptor> descriptorAtIndex(std::int64_t index) const;

    QString stringValue() const;     // "" when empty
    QString descriptorType() const;  // four characters, most significant byte first
    bool booleanValue() const;
    std::int32_t int32Value() const;
    std::int64_t numberOfItems() const;

private:
    native::NSAppleEventDescriptor *descriptor() const;
};

class NSAppleScript {
public:
    // Makes the native script from the source (kept as it is, UTF-8 included);
    // nothing is run or checked here.
    explicit NSAppleScript(const QString &source);
    ~NSAppleScript();
    NSAppleScript(const NSAppleScript &) = delete;
    NSAppleScript &operator=(const NSAppleScript &) = delete;

    native::Handle handle() const { return m_handle; }
    QString source() const;

    // Runs the script to its end on the main thread. Answers the result, or
    // nullptr with the error-information dictionary (autoreleased, not to be
    // released) stored in errorInfo; errorInfo is untouched otherwise. With no
    // native script: nullptr at once. Raises native::NSException off the main
    // thread, without running anything.
    std::unique_ptr<NSAppleEventDescriptor> execute(native::Handle &errorInfo);

    // Starts the script on the main thread without waiting for it (see
    // native::NSAppleScriptRun); nullptr with no native script. Raises like execute.
    std::unique_ptr<native::NSAppleScriptRun> executeInBackground();

    // Scripts made from the texts of apple_script_source.h.
    static std::unique_ptr<NSAppleScript> shellScriptWithAuthorization(const QString &command,
                                                                       const QString &prompt);
    static std::unique_ptr<NSAppleScript> shellScript(const QString &command);

private:
    void requireMainThread() const;
    native::Handle m_handle = 0;
};
