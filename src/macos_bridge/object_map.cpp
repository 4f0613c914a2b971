/*
 * Keeps handle-to-object pairs in a list searched from the front, with a one-pair cache that
 * lookup and reverseLookup fill and unregisterObject clears.
 */
#include "macos_bridge/object_map.h"

#include "native/system_log.h"

void NSObjectToVornMap::registerObject(std::int64_t handle, const WeakReference &reference)
{
    m_map.append(Pair{handle, reference, m_nextSerial++});
}

void NSObjectToVornMap::unregisterObject(std::int64_t handle)
{
    // Scanning from the back removes the latest registration of a handle; the serial, not the
    // handle, decides whether the cached pair is the one removed, so a cached earlier duplicate
    // stays.
    for (qsizetype i = m_map.size() - 1; i >= 0; --i) {
        if (m_map[i].handle != handle)
            continue;
        // A removed pair must not answer later lookups from the cache.
        if (m_lastItem && m_lastItem->serial == m_map[i].serial)
            m_lastItem.reset();
        m_map.removeAt(i);
        return;
    }
    native::systemLog(QStringLiteral("NSObjectToVornMap.unregister No VornObject was found for NSObject(%1)").arg(handle));
}

std::optional<NSObjectToVornMap::WeakReference> NSObjectToVornMap::lookup(std::int64_t handle)
{
    // The cache answers only while its object lives; a dead one falls back to the scan, which may
    // still return the dead reference.
    if (m_lastItem && m_lastItem->handle == handle && m_lastItem->reference)
        return m_lastItem->reference;
    for (const Pair &pair : m_map) {
        if (pair.handle == handle) {
            m_lastItem = pair;
            return pair.reference;
        }
    }
    return std::nullopt;
}

std::int64_t NSObjectToVornMap::reverseLookup(const QObject *object)
{
    // A nullptr object never matches, so it ends in the log line and 0.
    if (m_lastItem && object && m_lastItem->reference.data() == object)
        return m_lastItem->handle;
    for (const Pair &pair : m_map) {
        if (object && pair.reference.data() == object) {
            m_lastItem = pair;
            return pair.handle;
        }
    }
    native::systemLog(QStringLiteral("NSObjectToVornMap.reverseLookup No NSObject was found for VornObject"));
    return 0;
}
