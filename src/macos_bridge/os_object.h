// OSObject: the root of the wrappers that hold a native object.
//
// A wrapper holds exactly one reference of its own on its handle: storing a
// handle (constructor or setHandle) retains it, replacing it or destroying the
// wrapper releases it. A handle read with handle() is borrowed: use it only
// while the wrapper lives. Wrappers are not copyable; share them through
// std::shared_ptr. Main thread only.
#pragma once

#include "native/object.h"

#include <QVariant>

class OSObject {
public:
    explicit OSObject(native::Handle handle = 0);
    virtual ~OSObject();
    OSObject(const OSObject &) = delete;
    OSObject &operator=(const OSObject &) = delete;

    native::Handle handle() const { return m_handle; }
    // Releases the old handle (when not 0) and retains the new one (when not 0).
    void setHandle(native::Handle handle);

    QVariant tag; // free for callers; never read by the wrappers

private:
    native::Handle m_handle = 0;
};
