// Ordered containers: NSArray, NSMutableArray, NSDictionary, NSMutableDictionary.
//
// Containers hold one reference on each element (and key) and give it back
// when the element leaves or the container dies. Elements are never nil: a
// nil element or key is refused (the change is not made and false is
// answered). Reading outside the bounds answers nullptr. Dictionaries keep
// insertion order; setting an existing key keeps its place. Keys compare with
// isEqual (NSString keys by text).
#pragma once

#include "native/values.h"

#include <QHash>

#include <vector>

namespace native {

class NSArray : public NSObject {
    NATIVE_DECLARE_CLASS
public:
    static constexpr std::uint64_t NSNotFound = 0x7fffffffffffffffULL;

    NSArray() = default;
    explicit NSArray(std::vector<Ref<NSObject>> items);

    std::uint64_t count() const { return m_items.size(); }
    NSObject *objectAtIndex(std::uint64_t index) const; // borrowed; nullptr outside
    std::uint64_t indexOfObject(const NSObject *obj) const; // isEqual; NSNotFound
    bool containsObject(const NSObject *obj) const { return indexOfObject(obj) != NSNotFound; }
    const std::vector<Ref<NSObject>> &items() const { return m_items; }

    QString description() const override;
    bool isEqual(const NSObject *other) const override;
    std::size_t hash() const override;
    NSObject *copy() const override;        // a new NSArray, same elements
    NSObject *mutableCopy() const override; // a new NSMutableArray, same elements

protected:
    std::vector<Ref<NSObject>> m_items;
};

class NSMutableArray : public NSArray {
    NATIVE_DECLARE_CLASS
public:
    using NSArray::NSArray;
    static Ref<NSMutableArray> arrayWithCapacity(std::uint64_t capacity);

    bool addObject(NSObject *obj);
    bool insertObject(NSObject *obj, std::uint64_t index);
    bool removeObjectAtIndex(std::uint64_t index);
    bool replaceObjectAtIndex(std::uint64_t index, NSObject *obj);
    void removeAllObjects();
};

class NSDictionary : public NSObject {
    NATIVE_DECLARE_CLASS
public:
    struct Entry {
        Ref<NSObject> key;
        Ref<NSObject> value;
    };

    NSDictionary() = default;

    std::uint64_t count() const { return m_entries.size(); }
    NSObject *objectForKey(const NSObject *key) const; // borrowed; nullptr when missing
    NSObject *objectForKey(const QString &key) const;
    NSObject *valueForKey(const QString &key) const { return objectForKey(key); }
    Ref<NSArray> allKeys() const;
    Ref<NSArray> allValues() const;
    const std::vector<Entry> &entries() const { return m_entries; }

    QString description() const override;
    bool isEqual(const NSObject *other) const override;
    std::size_t hash() const override;
    NSObject *copy() const override;        // a new NSDictionary, same entries
    NSObject *mutableCopy() const override; // a new NSMutableDictionary, same entries

protected:
    qsizetype indexOf(const NSObject *key) const;
    qsizetype indexOf(const QString &key) const;
    void set(NSObject *value, NSObject *key);
    void removeAt(qsizetype i);
    void reindex();

    std::vector<Entry> m_entries;
    QHash<QString, qsizetype> m_stringIndex; // positions of NSString keys
};

class NSMutableDictionary : public NSDictionary {
    NATIVE_DECLARE_CLASS
public:
    NSMutableDictionary() = default;
    static Ref<NSMutableDictionary> dictionaryWithCapacity(std::uint64_t capacity);

    bool setObject(NSObject *value, NSObject *key);
    bool setObject(NSObject *value, const QString &key);
    void removeObjectForKey(const NSObject *key);
    void removeObjectForKey(const QString &key);
    void removeAllObjects();
    // Entries of the other dictionary replace those with equal keys.
    void addEntriesFromDictionary(const NSDictionary *other);
};

} // namespace native
