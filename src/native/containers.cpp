/*
 * Implements the four ordered containers over vectors of retained references. The arrays keep
 * elements in m_items. The dictionaries keep key/value pairs in m_entries, plus m_stringIndex, a
 * hash from the text of each NSString key to its position. Lookups by NSString key go through that
 * index, and other keys are found by a linear isEqual scan. Any change to entry positions must
 * therefore be followed by reindex or by a matching index insert. Each class also registers its
 * name, superclass and selectors with the class registry.
 */
#include "native/containers.h"

#include "native/class_registry.h"

#include <QStringList>

namespace native {

// ---- NSArray ----------------------------------------------------------------

NATIVE_DEFINE_CLASS(NSArray, NSObject,
                    {"count", "objectAtIndex:", "indexOfObject:", "containsObject:", "copy",
                     "mutableCopy"},
                    {"array", "arrayWithContentsOfURL:"})

NSArray::NSArray(std::vector<Ref<NSObject>> items)
{
    // Null items are dropped, so {a, nullptr, b} makes an array of count 2, and later code may
    // dereference every element.
    m_items.reserve(items.size());
    for (auto &item : items)
        if (item)
            m_items.push_back(std::move(item));
}

NSObject *NSArray::objectAtIndex(std::uint64_t index) const
{
    // The index is unsigned, so one comparison rejects every out-of-range value; the pointer is
    // borrowed and valid only while the array holds the element.
    return index < m_items.size() ? m_items[index].get() : nullptr;
}

std::uint64_t NSArray::indexOfObject(const NSObject *obj) const
{
    if (!obj)
        return NSNotFound;
    // Identity is tested before isEqual as a shortcut; elements are never null, so each can be
    // dereferenced.
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() == obj || m_items[i]->isEqual(obj))
            return i;
    return NSNotFound;
}

QString NSArray::description() const
{
    QStringList parts;
    for (const auto &item : m_items)
        parts << item->description();
    // Two elements printing as a and b give "(a, b)", and an empty array gives "()".
    return QStringLiteral("(") + parts.join(QStringLiteral(", ")) + QStringLiteral(")");
}

bool NSArray::isEqual(const NSObject *other) const
{
    auto *a = dynamic_cast<const NSArray *>(other);
    if (!a || a->m_items.size() != m_items.size())
        return false;
    // Elements are compared position by position, so the same elements in another order are
    // unequal.
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (!m_items[i]->isEqual(a->m_items[i].get()))
            return false;
    return true;
}

std::size_t NSArray::hash() const
{
    // Hashing by count keeps equal arrays hashing equally, since isEqual requires equal counts;
    // all arrays of one size collide.
    return m_items.size();
}

NSObject *NSArray::copy() const
{
    // Elements are shared, not copied; the caller takes over the new object's reference, as
    // errorWithDomain does by adopting a copy.
    return new NSArray(m_items);
}

NSObject *NSArray::mutableCopy() const
{
    return new NSMutableArray(m_items);
}

// ---- NSMutableArray ---------------------------------------------------------

NATIVE_DEFINE_CLASS(NSMutableArray, NSArray,
                    {"addObject:", "insertObject:atIndex:", "removeObjectAtIndex:",
                     "replaceObjectAtIndex:withObject:", "removeAllObjects"},
                    {"arrayWithCapacity:"})

Ref<NSMutableArray> NSMutableArray::arrayWithCapacity(std::uint64_t capacity)
{
    auto a = make<NSMutableArray>();
    // The capacity is only a reservation clamped to 65536: asking for 1000000 reserves 65536
    // slots, and the array still grows beyond that on demand.
    a->m_items.reserve(std::min<std::uint64_t>(capacity, 1 << 16));
    return a;
}

bool NSMutableArray::addObject(NSObject *obj)
{
    if (!obj)
        return false;
    m_items.push_back(Ref<NSObject>::retain(obj));
    return true;
}

bool NSMutableArray::insertObject(NSObject *obj, std::uint64_t index)
{
    // An index equal to count is accepted and appends.
    if (!obj || index > m_items.size())
        return false;
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(index), Ref<NSObject>::retain(obj));
    return true;
}

bool NSMutableArray::removeObjectAtIndex(std::uint64_t index)
{
    if (index >= m_items.size())
        return false;
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

bool NSMutableArray::replaceObjectAtIndex(std::uint64_t index, NSObject *obj)
{
    if (!obj || index >= m_items.size())
        return false;
    m_items[index] = Ref<NSObject>::retain(obj);
    return true;
}

void NSMutableArray::removeAllObjects()
{
    // Move out first: releasing may run code that looks at this array.
    std::vector<Ref<NSObject>> old;
    old.swap(m_items);
}

// ---- NSDictionary -----------------------------------------------------------

NATIVE_DEFINE_CLASS(NSDictionary, NSObject,
                    {"count", "allKeys", "allValues", "objectForKey:", "valueForKey:", "copy",
                     "mutableCopy"},
                    {"dictionary", "dictionaryWithContentsOfURL:", "dictionaryWithContentsOfURL:error:"})

qsizetype NSDictionary::indexOf(const QString &key) const
{
    // -1 marks text with no NSString key.
    return m_stringIndex.value(key, -1);
}

qsizetype NSDictionary::indexOf(const NSObject *key) const
{
    if (!key)
        return -1;
    // NSString keys are found by text through the hash; any other key scans every entry with
    // isEqual, so its lookup grows with the dictionary.
    if (auto *s = dynamic_cast<const NSString *>(key))
        return indexOf(s->string());
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].key->isEqual(key))
            return static_cast<qsizetype>(i);
    return -1;
}

NSObject *NSDictionary::objectForKey(const NSObject *key) const
{
    const qsizetype i = indexOf(key);
    return i < 0 ? nullptr : m_entries[i].value.get();
}

NSObject *NSDictionary::objectForKey(const QString &key) const
{
    const qsizetype i = indexOf(key);
    return i < 0 ? nullptr : m_entries[i].value.get();
}

Ref<NSArray> NSDictionary::allKeys() const
{
    std::vector<Ref<NSObject>> keys;
    keys.reserve(m_entries.size());
    for (const auto &e : m_entries)
        keys.push_back(e.key);
    return make<NSArray>(std::move(keys));
}

Ref<NSArray> NSDictionary::allValues() const
{
    std::vector<Ref<NSObject>> values;
    values.reserve(m_entries.size());
    for (const auto &e : m_entries)
        values.push_back(e.value);
    return make<NSArray>(std::move(values));
}

void NSDictionary::set(NSObject *value, NSObject *key)
{
    // An equal existing key keeps its place and its stored key object, and only the value is
    // replaced. The key must be non-null, because the new-key path dereferences it.
    const qsizetype i = indexOf(key);
    if (i >= 0) {
        m_entries[i].value = Ref<NSObject>::retain(value);
        return;
    }
    // Keys are copied so that a later change to a mutable key cannot move it.
    Ref<NSObject> ownKey = Ref<NSObject>::adopt(key->copy());
    // A key whose copy answers nullptr is stored itself, with one more reference.
    if (!ownKey)
        ownKey = Ref<NSObject>::retain(key);
    // The index records the position the entry is about to take, which is the current entry count.
    if (auto *s = dynamic_cast<NSString *>(ownKey.get()))
        m_stringIndex.insert(s->string(), static_cast<qsizetype>(m_entries.size()));
    m_entries.push_back({std::move(ownKey), Ref<NSObject>::retain(value)});
}

void NSDictionary::removeAt(qsizetype i)
{
    // The removed entry is moved into a local, so its key and value are released only at return,
    // after the vector and the index agree again.
    Entry gone = std::move(m_entries[i]);
    m_entries.erase(m_entries.begin() + i);
    // Erasing shifts later entries down, so every index position is rebuilt: removing entry 1 of 3
    // moves the old entry 2 to position 1.
    reindex();
}

void NSDictionary::reindex()
{
    m_stringIndex.clear();
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (auto *s = dynamic_cast<NSString *>(m_entries[i].key.get()))
            m_stringIndex.insert(s->string(), static_cast<qsizetype>(i));
}

QString NSDictionary::description() const
{
    QStringList parts;
    for (const auto &e : m_entries)
        parts << e.key->description() + QStringLiteral(" = ") + e.value->description();
    return QStringLiteral("{") + parts.join(QStringLiteral("; ")) + QStringLiteral("}");
}

bool NSDictionary::isEqual(const NSObject *other) const
{
    auto *d = dynamic_cast<const NSDictionary *>(other);
    if (!d || d->m_entries.size() != m_entries.size())
        return false;
    for (const auto &e : m_entries) {
        // Keys are matched through the other dictionary's own lookup, so entry order does not
        // affect equality here.
        NSObject *v = d->objectForKey(e.key.get());
        if (!v || !e.value->isEqual(v))
            return false;
    }
    return true;
}

std::size_t NSDictionary::hash() const
{
    return m_entries.size();
}

NSObject *NSDictionary::copy() const
{
    auto *d = new NSDictionary;
    // Keys and values are shared, and the index is copied unchanged, which stays correct because
    // positions are identical.
    d->m_entries = m_entries;
    d->m_stringIndex = m_stringIndex;
    return d;
}

NSObject *NSDictionary::mutableCopy() const
{
    auto *d = new NSMutableDictionary;
    // Each entry goes through setObject, so set copies every key again.
    for (const auto &e : m_entries)
        d->setObject(e.value.get(), e.key.get());
    return d;
}

// ---- NSMutableDictionary ----------------------------------------------------

NATIVE_DEFINE_CLASS(NSMutableDictionary, NSDictionary,
                    {"setObject:forKey:", "setValue:forKey:", "removeObjectForKey:",
                     "removeAllObjects", "addEntriesFromDictionary:"},
                    {"dictionaryWithCapacity:"})

Ref<NSMutableDictionary> NSMutableDictionary::dictionaryWithCapacity(std::uint64_t capacity)
{
    auto d = make<NSMutableDictionary>();
    // Same 65536 clamp as arrayWithCapacity.
    d->m_entries.reserve(std::min<std::uint64_t>(capacity, 1 << 16));
    return d;
}

bool NSMutableDictionary::setObject(NSObject *value, NSObject *key)
{
    if (!value || !key)
        return false;
    set(value, key);
    return true;
}

bool NSMutableDictionary::setObject(NSObject *value, const QString &key)
{
    if (!value)
        return false;
    // The text path avoids the dynamic_cast lookup and builds a fresh NSString key only when the
    // text is new.
    const qsizetype i = indexOf(key);
    if (i >= 0) {
        m_entries[i].value = Ref<NSObject>::retain(value);
        return true;
    }
    m_stringIndex.insert(key, static_cast<qsizetype>(m_entries.size()));
    m_entries.push_back({make<NSString>(key), Ref<NSObject>::retain(value)});
    return true;
}

void NSMutableDictionary::removeObjectForKey(const NSObject *key)
{
    const qsizetype i = indexOf(key);
    // A missing key leaves the dictionary unchanged.
    if (i >= 0)
        removeAt(i);
}

void NSMutableDictionary::removeObjectForKey(const QString &key)
{
    const qsizetype i = indexOf(key);
    if (i >= 0)
        removeAt(i);
}

void NSMutableDictionary::removeAllObjects()
{
    std::vector<Entry> old;
    old.swap(m_entries);
    m_stringIndex.clear();
}

void NSMutableDictionary::addEntriesFromDictionary(const NSDictionary *other)
{
    // Merging into itself is skipped, since every key is already present.
    if (!other || other == this)
        return;
    // Equal keys get the other dictionary's value in place, and new keys are appended in the other
    // dictionary's order.
    for (const auto &e : other->entries())
        set(e.value.get(), e.key.get());
}

} // namespace native
