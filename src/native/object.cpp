/*
 * Implements NSObject's life cycle and lookup. Each constructor takes the next id from a
 * process-wide table under its mutex and registers the object there, and each destructor
 * unregisters it, so objectOf finds only live objects. Reference counts are atomic. The release
 * that takes the count from 1 to 0 deletes the object, which also removes it from the table.
 */
#include "native/object.h"

#include "native/autorelease_pool.h"
#include "native/class_registry.h"

#include <mutex>
#include <unordered_map>

namespace native {

namespace {

struct LiveObjects {
    std::mutex mutex;
    // Ids start above 32 bits, so that neither a small number nor a handle
    // cut to 32 bits names an object.
    Handle next = Handle{1} << 32;
    std::unordered_map<Handle, NSObject *> objects;
};

LiveObjects &live()
{
    // Allocated and never deleted, so objects destroyed during static teardown still find the
    // table.
    static auto *objects = new LiveObjects; // outlives every static object
    return *objects;
}

} // namespace

NSObject::NSObject()
{
    std::lock_guard lock(live().mutex);
    // Ids only grow, so a freed object's id is never handed out again.
    m_handle = live().next++;
    live().objects.emplace(m_handle, this);
}

NSObject::~NSObject()
{
    std::lock_guard lock(live().mutex);
    live().objects.erase(m_handle);
}

NSObject *NSObject::retain()
{
    m_refs.fetch_add(1);
    return this;
}

void NSObject::release()
{
    // fetch_sub returns the count from before the decrement, so 1 means this was the last
    // reference.
    if (m_refs.fetch_sub(1) == 1)
        delete this;
}

NSObject *NSObject::autorelease()
{
    AutoreleasePool::add(this);
    return this;
}

const ClassInfo &NSObject::staticClass()
{
    static const ClassInfo &c = registerClass(QStringLiteral("NSObject"), nullptr,
                                              {"retain", "release", "autorelease", "retainCount",
                                               "className", "description", "isKindOfClass:",
                                               "respondsToSelector:", "isEqual:", "hash"},
                                              {"alloc", "new"});
    return c;
}

const ClassInfo &NSObject::objcClass() const
{
    return staticClass();
}

QString NSObject::className() const
{
    return objcClass().name();
}

QString NSObject::description() const
{
    // The object's address, in hexadecimal, follows the class name.
    return QStringLiteral("<%1: 0x%2>").arg(className()).arg(reinterpret_cast<quintptr>(this), 0, 16);
}

bool NSObject::isKindOfClass(ClassHandle cls) const
{
    const ClassInfo *info = classOf(cls);
    // When classOf gives no class info, the answer is false.
    return info && isKindOfClass(*info);
}

bool NSObject::isKindOfClass(const ClassInfo &cls) const
{
    return objcClass().isSubclassOf(cls);
}

bool NSObject::respondsToSelector(std::string_view selector) const
{
    return objcClass().instancesRespondToSelector(selector);
}

bool NSObject::isEqual(const NSObject *other) const
{
    return other == this;
}

std::size_t NSObject::hash() const
{
    return std::hash<const void *>()(this);
}

NSObject *NSObject::copy() const
{
    return nullptr;
}

NSObject *NSObject::mutableCopy() const
{
    return nullptr;
}

Handle handleOf(const NSObject *obj)
{
    return obj ? obj->m_handle : 0;
}

NSObject *objectOf(Handle h)
{
    // Nil needs no lock or lookup; 0 is never a registered id, because ids begin at 1 << 32.
    if (h == 0)
        return nullptr;
    std::lock_guard lock(live().mutex);
    const auto it = live().objects.find(h);
    return it == live().objects.end() ? nullptr : it->second;
}

std::size_t liveObjectCount()
{
    std::lock_guard lock(live().mutex);
    return live().objects.size();
}

} // namespace native
