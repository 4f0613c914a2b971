// Process-wide notifications by name. Senders queue; a 1 ms single-shot timer
// delivers everything queued, in send order, from the main event loop. Listeners
// are held weakly: the centre never keeps one alive and skips one that has died.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTimer;

// A receiver of notifications. Any object can be one; the centre holds it by a
// weak reference that dies with the object.
class zbNotificationListener {
public:
    virtual void notificationReceived(const QString &name, const QVariant &value,
                                      const QVariant &sender) = 0;

protected:
    zbNotificationListener();
    zbNotificationListener(const zbNotificationListener &);
    zbNotificationListener &operator=(const zbNotificationListener &);
    virtual ~zbNotificationListener();

private:
    friend class zbNotificationHub;
    // Shared with the weak references; reset when the listener dies.
    std::shared_ptr<zbNotificationListener *> m_self;
};

// One notification centre: the registry by name, the queue and its timer. The
// application uses the shared one through the zbNotificationCenter functions.
class zbNotificationHub : public QObject {
    Q_OBJECT
public:
    explicit zbNotificationHub(QObject *parent = nullptr);
    ~zbNotificationHub() override;

    // Registers the listener under each name, at most once per name.
    void listen(zbNotificationListener &listener, const QStringList &names);
    // Removes the listener from every name.
    void stopListening(zbNotificationListener &listener);
    // Queues a notification. Dropped while nobody has ever registered.
    void send(const QString &name, const QVariant &value = {}, const QVariant &sender = {});

    // Delivers the whole queue now (the timer's action). An exception other than
    // std::out_of_range thrown by a listener ends the pass and is rethrown; the
    // rest of the queue stays queued and the timer is armed again for it.
    void deliver();

    bool isArmed() const;
    qsizetype queued() const { return qsizetype(m_queue.size()); }
    // Live listeners registered under a name, in registration order.
    std::vector<zbNotificationListener *> listeners(const QString &name) const;

    // Where the delivery error lines go (the system log by default).
    void setLogSink(std::function<void(const QString &)> sink) { m_log = std::move(sink); }

private:
    using WeakListener = std::weak_ptr<zbNotificationListener *>;
    struct Entry {
        QString name;
        QVariant value;
        QVariant sender;
    };

    static zbNotificationListener *target(const WeakListener &ref);
    bool isRegistered(const QString &name, const zbNotificationListener *listener) const;
    void arm();

    bool m_hasRegistry = false;
    std::map<QString, std::vector<WeakListener>> m_registry;
    QList<Entry> m_queue;
    QTimer *m_timer = nullptr;
    std::function<void(const QString &)> m_log;
};

// The shared centre of the application.
namespace zbNotificationCenter {

zbNotificationHub &shared();

void listen(zbNotificationListener &listener, const QStringList &names);
void stopListening(zbNotificationListener &listener);
void send(const QString &name, const QVariant &value = {}, const QVariant &sender = {});

} // namespace zbNotificationCenter
