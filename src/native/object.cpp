#include "native/object.h"

#include "native/autorelease_pool.h"
#include "native/class_registry.h"

#include <mutex>
#include <unordered_set>

namespace native {

namespace {

struct LiveSet {
    std::mutex mutex;
    std::unordered_set<const NSObject *> objects;
};

LiveSet &live()
{
    static auto *set = new LiveSet; // outlives every static object
    return *set;
}

} // namespace

NSObject::NSObject()
{
    std::lock_guard lock(live().mutex);
    live().objects.insert(this);
}

NSObject::~NSObject()
{
    std::lock_guard lock(live().mutex);
    live().objects.erase(this);
}

NSObject *NSObject::retain()
{
    m_refs.fetch_add(1);
    return this;
}

void NSObject::release()
{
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
    return QStringLiteral("<%1: 0x%2>").arg(className()).arg(handleOf(this), 0, 16);
}

bool NSObject::isKindOfClass(ClassHandle cls) const
{
    const ClassInfo *info = classOf(cls);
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
    return static_cast<Handle>(reinterpret_cast<std::uintptr_t>(obj));
}

NSObject *objectOf(Handle h)
{
    if (h == 0)
        return nullptr;
    auto *p = reinterpret_cast<NSObject *>(static_cast<std::uintptr_t>(h));
    std::lock_guard lock(live().mutex);
    return live().objects.count(p) ? p : nullptr;
}

std::size_t liveObjectCount()
{
    std::lock_guard lock(live().mutex);
    return live().objects.size();
}

} // namespace native
