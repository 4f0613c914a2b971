// The classes of the native layer.
//
// A ClassInfo describes one class of the native layer: its name, its
// superclass, the instance selectors and class selectors it implements (for
// respondsToSelector) and its shared instances ("processInfo",
// "standardUserDefaults", ...). A class registers itself on first use (its
// staticClass()); other folders add theirs with registerClass (for example
// from an init function of src/native/appkit_*.cpp). Look a class up by name
// with classFromString (class_lookup.h), which knows the Foundation classes
// before their first use.
#pragma once

#include "native/object.h"

#include <QString>

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace native {

class ClassInfo {
public:
    using SharedInstanceFactory = std::function<NSObject *()>;

    ClassInfo(QString name, const ClassInfo *super, std::vector<std::string> instanceSelectors,
              std::vector<std::string> classSelectors = {});

    const QString &name() const { return m_name; }
    const ClassInfo *superclass() const { return m_super; }
    ClassHandle handle() const;

    bool isSubclassOf(const ClassInfo &other) const; // true for the class itself
    bool instancesRespondToSelector(std::string_view selector) const;
    bool respondsToSelector(std::string_view selector) const; // class selectors

    // Shared instances, answered by a class selector without arguments. The
    // object is made on first use and lives for the rest of the process.
    void addSharedInstance(const std::string &selector, SharedInstanceFactory factory);
    NSObject *sharedInstance(std::string_view selector) const;

private:
    QString m_name;
    const ClassInfo *m_super;
    std::vector<std::string> m_instanceSelectors;
    std::vector<std::string> m_classSelectors;
    std::map<std::string, SharedInstanceFactory, std::less<>> m_factories;
    mutable std::map<std::string, NSObject *, std::less<>> m_shared;
};

// Registers a class under its name and returns it; registering a name twice
// returns the first registration. The ClassInfo lives until the process ends.
const ClassInfo &registerClass(const QString &name, const ClassInfo *super,
                               std::vector<std::string> instanceSelectors,
                               std::vector<std::string> classSelectors = {});
ClassInfo &registerClassMutable(const QString &name, const ClassInfo *super,
                                std::vector<std::string> instanceSelectors,
                                std::vector<std::string> classSelectors = {});

// Registers a class with one shared instance; accessor answers the instance,
// which lives until the process ends.
const ClassInfo &registerClassWithSharedInstance(const QString &name, const ClassInfo *super,
                                                 std::vector<std::string> instanceSelectors,
                                                 const std::string &selector,
                                                 std::function<NSObject *()> accessor);

// The class registered under name so far, 0 when none is.
ClassHandle registeredClass(const QString &name);
const ClassInfo *classOf(ClassHandle cls); // nullptr for 0 or an unknown handle

// Sends a class selector without arguments that answers a shared instance;
// 0 when the class is 0 or has no such instance.
Handle sharedInstance(ClassHandle cls, std::string_view selector);

} // namespace native
