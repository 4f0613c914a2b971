#include "macos_bridge/os_object.h"

OSObject::OSObject(native::Handle handle)
{
    if (handle != 0)
        setHandle(handle);
}

OSObject::~OSObject()
{
    if (native::NSObject *obj = native::objectOf(m_handle))
        obj->release();
    m_handle = 0;
}

void OSObject::setHandle(native::Handle handle)
{
    // Retain first, so storing the handle already held never frees it.
    native::NSObject *incoming = native::objectOf(handle);
    if (incoming)
        incoming->retain();
    if (native::NSObject *old = native::objectOf(m_handle))
        old->release();
    m_handle = incoming ? handle : 0;
}
