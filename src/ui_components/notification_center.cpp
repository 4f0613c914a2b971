/*
 * Routes named notifications through a hub. The hub maps each name to weak references to
 * listeners. Each listener owns a shared pointer to its own address, so the hub's references
 * expire when the listener is destroyed. send queues an entry and arms a 1 ms single-shot timer.
 * deliver drains the queue in order, calling each live, still-registered listener from a snapshot
 * of the name's list. The shared hub is made lazily as a child of the application object.
 */
#include "ui_components/notification_center.h"

#include "native/system_log.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

// The hub's weak references observe this pointer and expire when the listener, and with it m_self,
// is destroyed.
zbNotificationListener::zbNotificationListener()
    : m_self(std::make_shared<zbNotificationListener *>(this))
{
}

// A copy is another listener with a reference of its own.
zbNotificationListener::zbNotificationListener(const zbNotificationListener &)
    : m_self(std::make_shared<zbNotificationListener *>(this))
{
}

zbNotificationListener &zbNotificationListener::operator=(const zbNotificationListener &)
{
    // Each object keeps its own m_self, so registrations stay with this object and are not taken
    // from the source.
    return *this;
}

zbNotificationListener::~zbNotificationListener() = default;

zbNotificationHub::zbNotificationHub(QObject *parent)
    : QObject(parent)
    , m_log([](const QString &line) { native::systemLog(line); })
{
}

zbNotificationHub::~zbNotificationHub() = default;

zbNotificationListener *zbNotificationHub::target(const WeakListener &ref)
{
    const auto self = ref.lock();
    return self ? *self : nullptr;
}

void zbNotificationHub::listen(zbNotificationListener &listener, const QStringList &names)
{
    const WeakListener ref = listener.m_self;
    for (const QString &name : names) {
        // Set only inside the loop, so listening with an empty name list does not enable send.
        m_hasRegistry = true;
        auto &list = m_registry[name];
        // Checked by live target, so listening twice under one name leaves one entry.
        const bool present = std::any_of(list.begin(), list.end(), [&](const WeakListener &r) {
            return target(r) == &listener;
        });
        if (!present)
            list.push_back(ref);
    }
}

void zbNotificationHub::stopListening(zbNotificationListener &listener)
{
    // Names stay in the map even when their lists become empty.
    for (auto &[name, list] : m_registry) {
        // Dead entries go on the way, as well as this listener's.
        std::erase_if(list, [&](const WeakListener &r) {
            const auto *t = target(r);
            return t == nullptr || t == &listener;
        });
    }
}

void zbNotificationHub::send(const QString &name, const QVariant &value, const QVariant &sender)
{
    // Before any registration, notifications are discarded. After one, they are queued even for
    // names nobody listens to.
    if (!m_hasRegistry)
        return;
    m_queue.append(Entry{name, value, sender});
    arm();
}

void zbNotificationHub::arm()
{
    // Made on first use as a child of the hub, so it is deleted with the hub.
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        m_timer->setInterval(1);
        connect(m_timer, &QTimer::timeout, this, &zbNotificationHub::deliver);
    }
    // A send while the timer is armed joins the pending pass instead of restarting the timer.
    if (!m_timer->isActive())
        m_timer->start();
}

bool zbNotificationHub::isArmed() const
{
    return m_timer && m_timer->isActive();
}

bool zbNotificationHub::isRegistered(const QString &name,
                                     const zbNotificationListener *listener) const
{
    const auto it = m_registry.find(name);
    if (it == m_registry.end())
        return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const WeakListener &r) { return target(r) == listener; });
}

void zbNotificationHub::deliver()
{
    // Lets the pass stop without touching members if a listener deletes the hub.
    QPointer<zbNotificationHub> alive(this);
    while (!m_queue.isEmpty()) {
        // Taken off the queue before delivery, so an entry whose listener throws is not delivered
        // again. Entries sent during the pass are drained in the same pass.
        const Entry entry = m_queue.takeFirst();
        const auto it = m_registry.find(entry.name);
        if (it == m_registry.end())
            continue;
        // The listeners as they stand now; one that registers during the pass
        // waits for the next notification, one that leaves is not called.
        const std::vector<WeakListener> snapshot = it->second;
        for (const WeakListener &ref : snapshot) {
            zbNotificationListener *listener = target(ref);
            // isRegistered checks the live registry, so a listener removed by an earlier callback
            // in this pass is skipped.
            if (!listener || !isRegistered(entry.name, listener))
                continue;
            try {
                listener->notificationReceived(entry.name, entry.value, entry.sender);
            } catch (const std::out_of_range &error) {
                m_log(QStringLiteral("zbNotificationCenter.timerFired error while distributing message: ")
                      + QString::fromUtf8(error.what()));
            } catch (...) {
                // The alive check keeps a destroyed hub's timer from being touched.
                if (alive && !m_queue.isEmpty())
                    arm();
                throw;
            }
            if (!alive)
                return;
        }
    }
    // A send from a listener during the pass restarts the finished single-shot timer; its entry
    // has already been drained, so the timer is stopped to avoid an empty pass.
    if (m_timer)
        m_timer->stop();
}

std::vector<zbNotificationListener *> zbNotificationHub::listeners(const QString &name) const
{
    std::vector<zbNotificationListener *> result;
    const auto it = m_registry.find(name);
    if (it == m_registry.end())
        return result;
    for (const WeakListener &ref : it->second)
        if (auto *listener = target(ref))
            result.push_back(listener);
    return result;
}

namespace zbNotificationCenter {

zbNotificationHub &shared()
{
    // A QPointer, so if the application object deletes the hub, the next call makes a new one with
    // no registrations.
    static QPointer<zbNotificationHub> hub;
    if (!hub)
        hub = new zbNotificationHub(QCoreApplication::instance());
    return *hub;
}

void listen(zbNotificationListener &listener, const QStringList &names)
{
    shared().listen(listener, names);
}

void stopListening(zbNotificationListener &listener)
{
    shared().stopListening(listener);
}

void send(const QString &name, const QVariant &value, const QVariant &sender)
{
    shared().send(name, value, sender);
}

} // namespace zbNotificationCenter
