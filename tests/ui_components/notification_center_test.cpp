/*
 * Tests the notification hub: listeners register for names, send queues a name with a value and
 * sender, and delivery happens in a later pass, either from the event loop or by calling deliver
 * directly. Recorder writes "id:name=value" lines into one shared journal, so the order across
 * listeners is checked as a single sequence, and its onReceive hook lets a test send, stop
 * listening, register or throw in the middle of a delivery. The fixture captures the hub's log
 * lines for comparison. A final test checks that the shared centre's module functions all reach
 * one instance.
 */
#include "ui_components/notification_center.h"

#include "common/wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Journal = std::vector<std::string>;

struct Recorder : zbNotificationListener {
    Recorder(std::string id, Journal &journal)
        : id(std::move(id))
        , journal(journal)
    {
    }

    void notificationReceived(const QString &name, const QVariant &value,
                              const QVariant &sender) override
    {
        // The value goes through QVariant::toString, so a send without a value leaves nothing
        // after "=", as in "A:resetLog=".
        journal.push_back(id + ":" + name.toStdString() + "=" + value.toString().toStdString());
        // Keeps only the sender of the most recent notification.
        lastSender = sender;
        if (onReceive)
            onReceive(name);
    }

    std::string id;
    // Held by reference, so the journal must outlive the recorder; in every test both are locals
    // of the same scope.
    Journal &journal;
    QVariant lastSender;
    std::function<void(const QString &)> onReceive;
};

class NotificationCenterTest : public ::testing::Test {
protected:
    NotificationCenterTest()
    {
        // Every line the hub logs is kept, so error reporting can be compared word for word.
        hub.setLogSink([this](const QString &line) { logged.push_back(line.toStdString()); });
    }

    zbNotificationHub hub;
    Journal journal;
    std::vector<std::string> logged;
};

TEST_F(NotificationCenterTest, SendBeforeAnyRegistrationIsDropped)
{
    // With no listener registered yet, the send is not queued and the hub is not armed, so the
    // later listener never sees it.
    hub.send("resetLog", "early");
    Recorder a("A", journal);
    hub.listen(a, {"resetLog"});
    EXPECT_EQ(hub.queued(), 0);
    EXPECT_FALSE(hub.isArmed());
    hub.deliver();
    EXPECT_TRUE(journal.empty());
}

TEST_F(NotificationCenterTest, ListenWithoutNamesDoesNotEnableSending)
{
    Recorder a("A", journal);
    // Registering with no names is expected to leave later sends unqueued.
    hub.listen(a, {});
    hub.send("resetLog");
    EXPECT_EQ(hub.queued(), 0);
}

TEST_F(NotificationCenterTest, OnePassDeliversEverythingInSendOrderFromTheEventLoop)
{
    Recorder a("A", journal);
    Recorder b("B", journal);
    // A names AddedLogEntry twice in one call and again in a second call, yet the journal shows
    // one delivery per send.
    hub.listen(a, {"AddedLogEntry", "resetLog", "AddedLogEntry"});
    hub.listen(a, {"AddedLogEntry"});
    hub.listen(b, {"AddedLogEntry"});

    hub.send("AddedLogEntry", "one", QStringLiteral("window"));
    hub.send("resetLog");
    hub.send("AddedLogEntry", "two");
    // send only queues and arms the hub; nothing reaches a listener inside send.
    EXPECT_TRUE(journal.empty()) << "send never delivers at once";
    EXPECT_TRUE(hub.isArmed());

    // waitFor runs the event loop until all five entries arrive, which shows the armed hub
    // delivers by itself.
    ASSERT_TRUE(tmtest::waitFor([&] { return journal.size() == 5; }));
    EXPECT_EQ(journal, (Journal{"A:AddedLogEntry=one", "B:AddedLogEntry=one", "A:resetLog=",
                                "A:AddedLogEntry=two", "B:AddedLogEntry=two"}));
    // The last send gave no sender, so the recorder ends with an empty QVariant.
    EXPECT_EQ(a.lastSender, QVariant()) << "sender of the last one";
    EXPECT_FALSE(hub.isArmed());
    EXPECT_EQ(hub.queued(), 0);
}

TEST_F(NotificationCenterTest, ValueAndSenderArePassedAsGiven)
{
    Recorder a("A", journal);
    hub.listen(a, {"QVUpdateEngineV9.updateAvailable"});
    hub.send("QVUpdateEngineV9.updateAvailable", true, QStringLiteral("engine"));
    hub.deliver();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0], "A:QVUpdateEngineV9.updateAvailable=true");
    EXPECT_EQ(a.lastSender.toString(), "engine");
}

TEST_F(NotificationCenterTest, ANotificationSentWhileReceivingComesAfterTheQueuedOnes)
{
    Recorder a("A", journal);
    hub.listen(a, {"resetLog", "AddedLogEntry"});
    // Sending from inside a delivery appends to the queue: it is delivered after "queued" in the
    // same deliver call, and the queue ends empty.
    a.onReceive = [&](const QString &name) {
        if (name == "resetLog")
            hub.send("AddedLogEntry", "from listener");
    };
    hub.send("resetLog");
    hub.send("AddedLogEntry", "queued");
    hub.deliver();
    EXPECT_EQ(journal, (Journal{"A:resetLog=", "A:AddedLogEntry=queued",
                                "A:AddedLogEntry=from listener"}));
    EXPECT_EQ(hub.queued(), 0);
    EXPECT_FALSE(hub.isArmed());
}

TEST_F(NotificationCenterTest, ADeadListenerIsSkippedAndKeepsNothingAlive)
{
    Recorder a("A", journal);
    auto b = std::make_unique<Recorder>("B", journal);
    Recorder c("C", journal);
    hub.listen(a, {"resetLog"});
    hub.listen(*b, {"resetLog"});
    hub.listen(c, {"resetLog"});
    hub.send("resetLog");
    // B is destroyed after the send is queued but before delivery: it is skipped, and the listener
    // count of 2 shows its entry was removed.
    b.reset();
    hub.deliver();
    EXPECT_EQ(journal, (Journal{"A:resetLog=", "C:resetLog="}));
    EXPECT_EQ(hub.listeners("resetLog").size(), 2u);
}

TEST_F(NotificationCenterTest, StoppingWhileReceivingDoesNotCostTheOthersTheirTurn)
{
    Recorder a("A", journal);
    Recorder b("B", journal);
    Recorder c("C", journal);
    for (Recorder *r : {&a, &b, &c})
        hub.listen(*r, {"resetLog"});
    // A removes itself while receiving the first message; B and C still get that message, the
    // second goes only to them, and nothing is logged.
    a.onReceive = [&](const QString &) { hub.stopListening(a); };
    hub.send("resetLog");
    hub.send("resetLog");
    hub.deliver();
    EXPECT_EQ(journal, (Journal{"A:resetLog=", "B:resetLog=", "C:resetLog=", "B:resetLog=",
                                "C:resetLog="}));
    EXPECT_TRUE(logged.empty());
}

TEST_F(NotificationCenterTest, TheListAtDeliveryTimeDecides)
{
    Recorder early("early", journal);
    Recorder late("late", journal);
    Recorder joiner("joiner", journal);
    hub.listen(early, {"resetLog"});
    hub.send("resetLog", "1");
    hub.stopListening(early);   // gone before delivery: gets nothing
    hub.listen(late, {"resetLog"}); // came before delivery: gets it
    late.onReceive = [&](const QString &) { hub.listen(joiner, {"resetLog"}); };
    hub.send("resetLog", "2");
    hub.deliver();
    // The joiner registered while "1" was delivered: it misses "1" only.
    EXPECT_EQ(journal, (Journal{"late:resetLog=1", "late:resetLog=2", "joiner:resetLog=2"}));
}

TEST_F(NotificationCenterTest, StopListeningForAStrangerChangesNothing)
{
    Recorder a("A", journal);
    Recorder stranger("S", journal);
    hub.stopListening(stranger); // before any registration
    hub.listen(a, {"resetLog"});
    hub.stopListening(stranger);
    hub.send("resetLog");
    hub.deliver();
    EXPECT_EQ(journal, (Journal{"A:resetLog="}));
}

TEST_F(NotificationCenterTest, AnIndexErrorOfOneListenerIsLoggedAndDeliveryGoesOn)
{
    Recorder a("A", journal);
    Recorder b("B", journal);
    hub.listen(a, {"resetLog"});
    hub.listen(b, {"resetLog"});
    // An out_of_range thrown by one listener is logged and delivery goes on to B.
    a.onReceive = [](const QString &) { throw std::out_of_range("index 7"); };
    hub.send("resetLog");
    hub.deliver();
    EXPECT_EQ(journal, (Journal{"A:resetLog=", "B:resetLog="}));
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "zbNotificationCenter.timerFired error while distributing message: index 7"}));
}

TEST_F(NotificationCenterTest, AnyOtherErrorEndsThePassButTheRestIsStillDelivered)
{
    Recorder a("A", journal);
    Recorder b("B", journal);
    hub.listen(a, {"resetLog", "AddedLogEntry"});
    hub.listen(b, {"resetLog", "AddedLogEntry"});
    bool failOnce = true;
    // std::exchange returns true only the first time, so only A's first receipt throws.
    a.onReceive = [&](const QString &) {
        if (std::exchange(failOnce, false))
            throw std::runtime_error("listener failed");
    };
    hub.send("resetLog");
    hub.send("AddedLogEntry", "later");
    // Any other exception escapes deliver after A's entry: B misses resetLog, the AddedLogEntry
    // stays queued, and the hub stays armed so the event loop delivers it without a new send.
    EXPECT_THROW(hub.deliver(), std::runtime_error);
    EXPECT_EQ(journal, (Journal{"A:resetLog="}));
    EXPECT_EQ(hub.queued(), 1);
    EXPECT_TRUE(hub.isArmed()) << "the queue must not wait for the next send";

    ASSERT_TRUE(tmtest::waitFor([&] { return hub.queued() == 0; }));
    // B never receives resetLog, because that pass ended at A's error.
    EXPECT_EQ(journal, (Journal{"A:resetLog=", "A:AddedLogEntry=later", "B:AddedLogEntry=later"}));
}

TEST_F(NotificationCenterTest, ANameWithoutListenersIsTakenFromTheQueue)
{
    Recorder a("A", journal);
    hub.listen(a, {"resetLog"});
    // A name nobody listens to is removed from the queue without any delivery.
    hub.send("nobody listens");
    hub.send("resetLog");
    hub.deliver();
    EXPECT_EQ(journal, (Journal{"A:resetLog="}));
    EXPECT_EQ(hub.queued(), 0);
}

TEST(NotificationCenterShared, TheModuleFunctionsUseOneCentre)
{
    Journal journal;
    Recorder window("log", journal);
    zbNotificationCenter::listen(window, {"AddedLogEntry", "resetLog"});
    zbNotificationCenter::send("AddedLogEntry", "line");
    zbNotificationCenter::send("resetLog");
    // shared returns the same instance on every call.
    EXPECT_EQ(&zbNotificationCenter::shared(), &zbNotificationCenter::shared());
    ASSERT_TRUE(tmtest::waitFor([&] { return journal.size() == 2; }));
    EXPECT_EQ(journal, (Journal{"log:AddedLogEntry=line", "log:resetLog="}));
    zbNotificationCenter::stopListening(window);
    zbNotificationCenter::send("resetLog");
    // Gives the event loop time to deliver; the unchanged journal size shows stopListening took
    // effect.
    tmtest::spin(20);
    EXPECT_EQ(journal.size(), 2u);
}

} // namespace
