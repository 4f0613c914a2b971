/*
 * Keeps one process-wide registry of ClassInfo records, found by name or by handle, under a mutex.
 * Registering a name twice answers the first record, so a class can register itself from whichever
 * use comes first. A handle is the address of its ClassInfo, which stays fixed because each record
 * lives in its own unique_ptr. Selector and subclass queries walk the superclass chain. Shared
 * instances are made by a per-selector factory on first request and then cached.
 */
#include "native/class_registry.h"

#include <QHashFunctions>

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace native {

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<QString, std::unique_ptr<ClassInfo>> byName;
    std::unordered_map<ClassHandle, const ClassInfo *> byHandle;
};

Registry &registry()
{
    // Allocated and never deleted, so look-ups still work while other static objects are being
    // destroyed.
    static auto *r = new Registry;
    return *r;
}

} // namespace

ClassInfo::ClassInfo(QString name, const ClassInfo *super, std::vector<std::string> instanceSelectors,
                     std::vector<std::string> classSelectors)
    : m_name(std::move(name)), m_super(super), m_instanceSelectors(std::move(instanceSelectors)),
      m_classSelectors(std::move(classSelectors))
{
}

ClassHandle ClassInfo::handle() const
{
    // The handle is the record's own address, so it is never 0 for a registered class and classOf
    // can map it back.
    return static_cast<ClassHandle>(reinterpret_cast<std::uintptr_t>(this));
}

bool ClassInfo::isSubclassOf(const ClassInfo &other) const
{
    for (const ClassInfo *c = this; c; c = c->m_super)
        if (c == &other)
            return true;
    return false;
}

bool ClassInfo::instancesRespondToSelector(std::string_view selector) const
{
    for (const ClassInfo *c = this; c; c = c->m_super)
        if (std::find(c->m_instanceSelectors.begin(), c->m_instanceSelectors.end(), selector)
            != c->m_instanceSelectors.end())
            return true;
    return false;
}

bool ClassInfo::respondsToSelector(std::string_view selector) const
{
    for (const ClassInfo *c = this; c; c = c->m_super) {
        if (std::find(c->m_classSelectors.begin(), c->m_classSelectors.end(), selector)
            != c->m_classSelectors.end())
            return true;
        // A selector with a shared-instance factory counts as a class selector even when it is not
        // listed.
        if (c->m_factories.find(selector) != c->m_factories.end())
            return true;
    }
    return false;
}

void ClassInfo::addSharedInstance(const std::string &selector, SharedInstanceFactory factory)
{
    m_factories[selector] = std::move(factory);
}

NSObject *ClassInfo::sharedInstance(std::string_view selector) const
{
    // Once an object is made for a selector, later calls answer the cached object without running
    // the factory again.
    auto made = m_shared.find(selector);
    if (made != m_shared.end())
        return made->second;
    auto f = m_factories.find(selector);
    if (f == m_factories.end())
        return nullptr;
    NSObject *obj = f->second(); // owned by the class for the rest of the process
    m_shared.emplace(std::string(selector), obj);
    return obj;
}

ClassInfo &registerClassMutable(const QString &name, const ClassInfo *super,
                                std::vector<std::string> instanceSelectors,
                                std::vector<std::string> classSelectors)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.byName.find(name);
    // A duplicate name answers the existing record unchanged; the new superclass and selectors are
    // ignored.
    if (it != r.byName.end())
        return *it->second;
    auto info = std::make_unique<ClassInfo>(name, super, std::move(instanceSelectors),
                                            std::move(classSelectors));
    ClassInfo &ref = *info;
    // The reference was taken before the unique_ptr is moved into the map, and the move leaves the
    // object where it is.
    r.byHandle.emplace(ref.handle(), &ref);
    r.byName.emplace(name, std::move(info));
    return ref;
}

const ClassInfo &registerClass(const QString &name, const ClassInfo *super,
                               std::vector<std::string> instanceSelectors,
                               std::vector<std::string> classSelectors)
{
    return registerClassMutable(name, super, std::move(instanceSelectors), std::move(classSelectors));
}

const ClassInfo &registerClassWithSharedInstance(const QString &name, const ClassInfo *super,
                                                 std::vector<std::string> instanceSelectors,
                                                 const std::string &selector,
                                                 std::function<NSObject *()> accessor)
{
    ClassInfo &info = registerClassMutable(name, super, std::move(instanceSelectors));
    // For an already registered name, the factory is added to the existing record, replacing any
    // factory under the same selector.
    info.addSharedInstance(selector, std::move(accessor));
    return info;
}

ClassHandle registeredClass(const QString &name)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.byName.find(name);
    return it == r.byName.end() ? 0 : it->second->handle();
}

const ClassInfo *classOf(ClassHandle cls)
{
    // 0 is what registeredClass answers for an unknown name, so it maps to nullptr without taking
    // the lock.
    if (cls == 0)
        return nullptr;
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.byHandle.find(cls);
    return it == r.byHandle.end() ? nullptr : it->second;
}

Handle sharedInstance(ClassHandle cls, std::string_view selector)
{
    const ClassInfo *info = classOf(cls);
    // An unregistered handle gives 0 without calling any factory.
    return info ? handleOf(info->sharedInstance(selector)) : 0;
}

} // namespace native
