// NSObjectToVornMap: a registry from native handles to weak references of
// application objects, in registration order.
//
// register appends (a handle may be registered twice); unregister removes the
// latest pair of a handle; lookup answers the earliest pair's reference.
// lastItem remembers the pair the last successful search found, so a
// repeated lookup is answered at once; it is forgotten when its pair is
// removed. The map never keeps an object alive. Main thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <optional>

class NSObjectToVornMap {
public:
    using WeakReference = QPointer<QObject>;

    virtual ~NSObjectToVornMap() = default;

    void registerObject(std::int64_t handle, const WeakReference &reference);
    // Logs "NSObjectToVornMap.unregister No VornObject was found for
    // NSObject(<handle>)" when the handle is not registered.
    void unregisterObject(std::int64_t handle);
    // The reference of the first pair with the handle (its object may be
    // gone), or nothing.
    std::optional<WeakReference> lookup(std::int64_t handle);
    // The handle of the first pair whose object is this very object; 0 and a
    // log line when there is none.
    std::int64_t reverseLookup(const QObject *object);

    qsizetype count() const { return m_map.size(); }

private:
    struct Pair {
        std::int64_t handle;
        WeakReference reference;
        std::uint64_t serial; // tells pairs of the same handle apart
    };
    QList<Pair> m_map;
    std::optional<Pair> m_lastItem;
    std::uint64_t m_nextSerial = 1;
};
