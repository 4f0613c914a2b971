/*
 * Wraps native scripts and their result descriptors. Every descriptor accessor casts the held
 * handle and answers a neutral value (empty string, false, 0, an empty wrapper) when it holds no
 * descriptor, so callers never test for nil themselves. NSAppleScript creates its native script in
 * the constructor and releases it in the destructor. Both run paths check for the native script
 * first, then the thread, and only then run, so a script-less object answers nullptr even off the
 * main thread.
 */
#include "macos_bridge/apple_script.h"

#include "macos_bridge/apple_script_source.h"
#include "native/ns_exception.h"

#include <sys/syscall.h>
#include <unistd.h>

// ---- NSAppleEventDescriptor ---------------------------------------------------

NSAppleEventDescriptor::NSAppleEventDescriptor(native::Handle handle) : OSObject(handle) {}

native::NSAppleEventDescriptor *NSAppleEventDescriptor::descriptor() const
{
    // nullptr when the handle is 0 or names no descriptor; every accessor below relies on this.
    return native::cast<native::NSAppleEventDescriptor>(handle());
}

std::unique_ptr<NSAppleEventDescriptor> NSAppleEventDescriptor::descriptorAtIndex(std::int64_t index) const
{
    auto *d = descriptor();
    // A missing descriptor and a missing item both give a wrapper around handle 0, never nullptr.
    return std::make_unique<NSAppleEventDescriptor>(d ? native::handleOf(d->descriptorAtIndex(index)) : 0);
}

QString NSAppleEventDescriptor::stringValue() const
{
    auto *d = descriptor();
    return d ? d->stringValue() : QString();
}

QString NSAppleEventDescriptor::descriptorType() const
{
    auto *d = descriptor();
    const std::uint32_t type = d ? d->descriptorType() : 0;
    QString text;
    // Each byte of the type becomes one character, bits 24–31 first and bits 0–7 last; with no
    // descriptor the type is 0 and the text is four NUL characters, not an empty string.
    for (int shift = 24; shift >= 0; shift -= 8)
        text += QChar(char16_t((type >> shift) & 0xff));
    return text;
}

bool NSAppleEventDescriptor::booleanValue() const
{
    auto *d = descriptor();
    return d && d->booleanValue();
}

std::int32_t NSAppleEventDescriptor::int32Value() const
{
    auto *d = descriptor();
    return d ? d->int32Value() : 0;
}

std::int64_t NSAppleEventDescriptor::numberOfItems() const
{
    auto *d = descriptor();
    return d ? d->numberOfItems() : 0;
}

// ---- NSAppleScript --------------------------------------------------------------

NSAppleScript::NSAppleScript(const QString &source)
{
    // The wrapper owns this object from here on; the release in the destructor balances this new.
    m_handle = native::handleOf(new native::NSAppleScript(source));
}

NSAppleScript::~NSAppleScript()
{
    if (auto *script = native::objectOf(m_handle))
        script->release();
}

QString NSAppleScript::source() const
{
    auto *script = native::cast<native::NSAppleScript>(m_handle);
    return script ? script->source() : QString();
}

void NSAppleScript::requireMainThread() const
{
    // The process's first thread carries the process id as its thread id.
    if (syscall(SYS_gettid) != getpid())
        throw native::NSException(
            QStringLiteral("NSAppleScript can not be called from a thread in macOS 10.15"),
            QStringLiteral("Executing NSAppleScript on a thread in macOS 10.15, can lead to "
                           "application crashes."));
}

std::unique_ptr<NSAppleEventDescriptor> NSAppleScript::execute(native::Handle &errorInfo)
{
    auto *script = native::cast<native::NSAppleScript>(m_handle);
    if (!script)
        return nullptr;
    requireMainThread();
    // errorInfo is passed by address so the native call can fill it on failure.
    native::NSAppleEventDescriptor *result = script->executeAndReturnError(&errorInfo);
    if (!result)
        return nullptr;
    return std::make_unique<NSAppleEventDescriptor>(native::handleOf(result));
}

std::unique_ptr<native::NSAppleScriptRun> NSAppleScript::executeInBackground()
{
    auto *script = native::cast<native::NSAppleScript>(m_handle);
    if (!script)
        return nullptr;
    requireMainThread();
    return script->executeInBackground();
}

std::unique_ptr<NSAppleScript> NSAppleScript::shellScriptWithAuthorization(const QString &command,
                                                                           const QString &prompt)
{
    // Nothing runs here; the built text decides what the script does once executed.
    return std::make_unique<NSAppleScript>(administratorShellScriptSource(command, prompt));
}

std::unique_ptr<NSAppleScript> NSAppleScript::shellScript(const QString &command)
{
    return std::make_unique<NSAppleScript>(shellScriptSource(command));
}
