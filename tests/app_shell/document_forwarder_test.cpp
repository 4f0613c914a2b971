// One program per desktop session: on the session's bus, or else on a socket
// for the display in a folder private to the user, created without following
// links; a peer of another user id is never talked to.
#include "app_shell/document_forwarder.h"

#include "app_shell/private_bus.h"
#include "common/fixture.h"
#include "common/wait.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDir>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Sets an environment variable for the test's lifetime.
struct scopedEnv {
    // Records whether the variable existed, and its old text, before setting it or, for a null
    // value, removing it, so the destructor can bring back exactly one of the two states.
    scopedEnv(const char *name, const char *value) : m_name(name)
    {
        // The comma expression stores the old text and the flag together; an absent variable
        // leaves m_had false and the old text empty.
        if (const char *old = std::getenv(name))
            m_old = old, m_had = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Scopes in a test end in reverse order, so each one restores the value that was in place when
    // it began.
    ~scopedEnv()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }
    // Only the caller's pointer is kept; every caller in this file passes a string literal, which
    // outlives the object.
    const char *m_name;
    std::string m_old;
    bool m_had = false;
};

// Paths as the forwarder carries them.
QList<pcore::BytePath> paths(std::initializer_list<const char *> list)
{
    // Keeps the order given, because the tests compare received lists with operator== and order
    // matters there.
    QList<pcore::BytePath> result;
    for (const char *path : list)
        result << pcore::BytePath(path);
    return result;
}

} // namespace

TEST(DocumentForwarderSocket, LivesInAPrivateFolderOrNowhere)
{
    // Making the scratch folder writable by everyone turns it into a shared temporary folder, so
    // only the per-user folder beneath it can count as private.
    tmtest::ScratchDir dir;
    ::chmod(dir.path().c_str(), 0777);
    // The per-user folder the forwarder is expected to use under TMPDIR; its name carries the
    // numeric uid.
    const std::string own = dir / ("tallowmere-" + std::to_string(::getuid()));
    scopedEnv tmp("TMPDIR", dir.path().c_str());
    // With DISPLAY unset the socket name has no display part, as the last row of the table in the
    // display test also shows.
    scopedEnv noDisplay("DISPLAY", nullptr);

    // A shared runtime folder is not used.
    scopedEnv runtime("XDG_RUNTIME_DIR", dir.path().c_str());
    // XDG_RUNTIME_DIR points at the world-writable scratch folder, so defaultName falls back to
    // the per-user folder under TMPDIR, and the checks below expect it to exist there as a
    // directory of mode 0700.
    EXPECT_EQ(DocumentForwarder::defaultName(), tmtest::q(own + "/tallowmere.socket"));
    struct stat st {};
    // lstat is used rather than stat so that a link standing where the folder should be is not
    // counted as a directory.
    ASSERT_EQ(::lstat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A private runtime folder is.
    const std::string mine = dir / "runtime";
    // A runtime folder with mode 0700 is accepted as it is, with no per-user folder added.
    ASSERT_EQ(::mkdir(mine.c_str(), 0700), 0);
    {
        // Leaving the inner scope restores the shared value; the unsetenv that follows then
        // removes XDG_RUNTIME_DIR entirely.
        scopedEnv privateRuntime("XDG_RUNTIME_DIR", mine.c_str());
        EXPECT_EQ(DocumentForwarder::defaultName(), tmtest::q(mine + "/tallowmere.socket"));
    }

    // Squatted: a link, a folder open to others, another user's folder.
    unsetenv("XDG_RUNTIME_DIR");
    ASSERT_EQ(::rmdir(own.c_str()), 0);
    // The per-user folder is replaced by a link to a private folder; the name must still be
    // refused, even though the link's target is private.
    ASSERT_EQ(::symlink(mine.c_str(), own.c_str()), 0);
    EXPECT_EQ(DocumentForwarder::defaultName(), QString());
    // With an empty name, neither listening nor forwarding succeeds.
    DocumentForwarder none(DocumentForwarder::defaultName());
    EXPECT_FALSE(none.listen());
    EXPECT_FALSE(none.forward(paths({"/srv/site"})));
    ASSERT_EQ(::unlink(own.c_str()), 0);
    // A folder that others may read and enter (0755) is refused as well.
    ASSERT_EQ(::mkdir(own.c_str(), 0755), 0);
    EXPECT_EQ(DocumentForwarder::defaultName(), QString());
    // Only root can give the folder to another owner, so this last case is skipped for other
    // users.
    if (tmtest::isRoot()) {
        ASSERT_EQ(::chmod(own.c_str(), 0700), 0);
        // The mode is 0700, but the owner is uid 65534 instead of the test's user, and the name is
        // still refused.
        ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
        EXPECT_EQ(DocumentForwarder::defaultName(), QString());
    }
}

// Started as uid 65534 by the test below: a raw client that sends a path,
// then the forwarder's own client.
TEST(DocumentForwarderSocket, DISABLED_ChildOfAnotherUser)
{
    // Runs only when the test below starts it and sets TM_SOCKET; the DISABLED_ prefix keeps it
    // out of normal runs.
    const QByteArray name = qgetenv("TM_SOCKET");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // At most one byte less than sun_path is copied, so the zeroed address always keeps a
    // terminating NUL.
    std::strncpy(address.sun_path, name.constData(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const char message[] = "/from/another/user";
    // sizeof message counts the trailing NUL, so the raw client also sends that byte.
    ASSERT_GT(::write(fd, message, sizeof message), 0);
    ::close(fd);
    DocumentForwarder client(QString::fromLocal8Bit(name));
    // The outcome is printed rather than asserted, because the parent reads it from the child's
    // output; the parent expects 0, meaning forward failed.
    std::printf("FORWARDED %d\n", client.forward(paths({"/forwarded/by/another/user"})) ? 1 : 0);
}

TEST(DocumentForwarderSocket, PeersOfAnotherUserAreNeitherHeardNorAnswered)
{
    TM_ROOT_ONLY() << "needs root to run a child as uid 65534";
    tmtest::ScratchDir dir;
    ::chmod(dir.path().c_str(), 0777);
    const QString name = QString::fromStdString(dir / "open.socket");
    DocumentForwarder server(name);
    // After listen, the next line makes the socket writable by everyone so that the child can
    // connect at all; any refusal then has to come from the forwarder, not from file permissions.
    ASSERT_TRUE(server.listen());
    ::chmod((dir / "open.socket").c_str(), 0777);
    QList<pcore::BytePath> received;
    QObject::connect(&server, &DocumentForwarder::documentReceived, [&](const pcore::BytePath &p) { received << p; });

    // Runs this same test binary again, filtered to the disabled child test above, and passes it
    // the socket name through TM_SOCKET.
    const tmtest::ProgramResult child = tmtest::runProgram(
        {QCoreApplication::applicationFilePath().toStdString(), "--gtest_also_run_disabled_tests",
         "--gtest_filter=DocumentForwarderSocket.DISABLED_ChildOfAnotherUser"},
        true, {"TM_SOCKET=" + name.toStdString()});
    EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("FORWARDED 0"), std::string::npos) << child.out;
    // Twenty passes of at most 20 ms each give the server time to read and drop whatever the child
    // sent before the test checks that nothing arrived.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(received.isEmpty()) << received.size();

    // This user's own paths get through, every byte kept.
    DocumentForwarder second(name);
    // The byte 0xff is not valid UTF-8, so a path containing it shows whether every byte reaches
    // the listener unchanged.
    const pcore::BytePath odd("/tmp/pick\xff");
    EXPECT_TRUE(second.forward({odd}));
    EXPECT_TRUE(tmtest::waitFor([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QList<pcore::BytePath>{odd});
}

TEST(DocumentForwarderSocket, EachDisplayHasASocketOfItsOwn)
{
    tmtest::ScratchDir dir;
    const std::string runtime = dir / "runtime";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    scopedEnv privateRuntime("XDG_RUNTIME_DIR", runtime.c_str());
    // With no session bus address the forwarder uses the socket, which the usesBus check below
    // confirms.
    scopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    // Traced from the rows: a screen suffix is dropped, ":" and "/" become "_", and the host is
    // kept. So "host:10.0" gives "host_10", and "../x/:3" gives ".._x__3", which contains no
    // slash. "unix:1" and "unix/:1" map to the same "_1" as ":1", while "localhost:1" keeps its
    // own name.
    const struct {
        const char *display;
        const char *socket;
    } cases[] = {
        {":1", "tallowmere-x11-_1.socket"},
        {":1.0", "tallowmere-x11-_1.socket"},  // the same display, another screen
        {"unix:1", "tallowmere-x11-_1.socket"}, // the same local socket, named
        {"unix:1.0", "tallowmere-x11-_1.socket"},
        {"unix/:1", "tallowmere-x11-_1.socket"},
        {":12", "tallowmere-x11-_12.socket"},
        {"localhost:1", "tallowmere-x11-localhost_1.socket"}, // over TCP: maybe another server
        {":2", "tallowmere-x11-_2.socket"},
        {"host:10.0", "tallowmere-x11-host_10.socket"},
        {"../x/:3", "tallowmere-x11-.._x__3.socket"},
        {nullptr, "tallowmere.socket"},
    };
    for (const auto &c : cases) {
        // Labels each failure with the display being tested, or with "no display" for the null
        // row.
        SCOPED_TRACE(c.display ? c.display : "no display");
        scopedEnv display("DISPLAY", c.display);
        EXPECT_EQ(DocumentForwarder::defaultName(), tmtest::q(runtime + "/" + c.socket));
        // A default-constructed forwarder picks its bus or socket from the environment; with no
        // bus address set it reports false.
        EXPECT_FALSE(DocumentForwarder().usesBus()) << "no session bus named: the socket stands in";
    }

    // Two displays keep their programs apart; a start on one reaches its own.
    scopedEnv displayOne("DISPLAY", ":1");
    DocumentForwarder one;
    ASSERT_TRUE(one.listen());
    QList<pcore::BytePath> toOne, toTwo;
    QObject::connect(&one, &DocumentForwarder::documentReceived, [&](const pcore::BytePath &p) { toOne << p; });
    {
        scopedEnv displayTwo("DISPLAY", ":2");
        DocumentForwarder two;
        // Nothing listens on display :2 yet, so forwarding fails even though display :1 has a
        // listener.
        EXPECT_FALSE(two.forward(paths({"/srv/two"})));
        ASSERT_TRUE(two.listen());
        QObject::connect(&two, &DocumentForwarder::documentReceived, [&](const pcore::BytePath &p) { toTwo << p; });
        // A fresh default forwarder made while DISPLAY is ":2" reaches two and not one.
        EXPECT_TRUE(DocumentForwarder().forward(paths({"/srv/two"})));
        EXPECT_TRUE(tmtest::waitFor([&] { return !toTwo.isEmpty(); }));
    }
    // The inner scope has ended, so DISPLAY is ":1" again and two has been destroyed; a new
    // default forwarder reaches one.
    EXPECT_TRUE(DocumentForwarder().forward(paths({"/srv/one"})));
    EXPECT_TRUE(tmtest::waitFor([&] { return !toOne.isEmpty(); }));
    // Each listener received only the path that was sent on its own display.
    EXPECT_EQ(toOne, paths({"/srv/one"}));
    EXPECT_EQ(toTwo, paths({"/srv/two"}));
}

TEST(DocumentForwarderBus, EachSessionBusHasItsProgramAndASecondStartHandsOver)
{
    // Two private dbus-daemon instances play the part of two separate sessions.
    tmtest::PrivateBus sessionOne, sessionTwo;
    ASSERT_FALSE(sessionOne.address().isEmpty()) << "dbus-daemon did not start";
    ASSERT_FALSE(sessionTwo.address().isEmpty()) << "dbus-daemon did not start";
    // Combines a byte that is not UTF-8 with a literal "%41", which must arrive as written and not
    // be percent-decoded.
    const pcore::BytePath odd("/tmp/pick\xff and %41");
    {
        // Each start has its own connection to its session's bus.
        DocumentForwarder running(QDBusConnection::connectToBus(sessionOne.address(), "running"));
        // Each forwarder has its own named connection, so second competes with running for the
        // service name as a separate client.
        DocumentForwarder second(QDBusConnection::connectToBus(sessionOne.address(), "second"));
        DocumentForwarder elsewhere(QDBusConnection::connectToBus(sessionTwo.address(), "elsewhere"));
        ASSERT_TRUE(running.usesBus());
        QList<pcore::BytePath> received, receivedElsewhere;
        int activations = 0;
        QObject::connect(&running, &DocumentForwarder::documentReceived, [&](const pcore::BytePath &p) { received << p; });
        QObject::connect(&running, &DocumentForwarder::activationRequested, [&] { ++activations; });
        QObject::connect(&elsewhere, &DocumentForwarder::documentReceived,
                         [&](const pcore::BytePath &p) { receivedElsewhere << p; });

        // Before listen nobody owns the service name on this bus, so forward has no one to reach.
        EXPECT_FALSE(running.forward(paths({"/srv/site"}))) << "nobody runs yet";
        ASSERT_TRUE(running.listen());
        // The other session runs a program of its own.
        EXPECT_FALSE(elsewhere.forward(paths({"/srv/site"})));
        // The same name on the other session's bus is still free, so elsewhere can take it.
        EXPECT_TRUE(elsewhere.listen());
        // In this session the name is taken: a second start hands over.
        EXPECT_FALSE(second.listen());
        // Both paths reach running in the order sent, and this forward call raises
        // activationRequested once.
        EXPECT_TRUE(second.forward({odd, pcore::BytePath("/srv/site")}));
        ASSERT_TRUE(tmtest::waitFor([&] { return activations == 1; }));
        EXPECT_EQ(received, (QList<pcore::BytePath>{odd, pcore::BytePath("/srv/site")}));
        // An empty list still counts as an activation (the count reaches 2) but adds no document.
        EXPECT_TRUE(second.forward({}));
        EXPECT_TRUE(tmtest::waitFor([&] { return activations == 2; }));
        EXPECT_EQ(received.size(), 2) << "Activate opens nothing";

        // Any caller of the standard interface: only files of this computer
        // are taken (not a web address, not a file of another computer). A
        // NUL byte is handed on whole, never cut: the program refuses it.
        QDBusConnection caller = QDBusConnection::connectToBus(sessionOne.address(), "caller");
        // Calls the standard Open method directly, as any other program on the session bus could.
        QDBusMessage open = QDBusMessage::createMethodCall(DocumentForwarder::serviceName(), DocumentForwarder::objectPath(),
                                                           "org.freedesktop.Application", "Open");
        open << QStringList{"https://example.com/x", "file://otherhost/srv/q", "file:///srv/a%20b", "not a uri",
                            "file:///usr%00x"}
             << QVariantMap();
        EXPECT_EQ(caller.call(open, QDBus::BlockWithGui).type(), QDBusMessage::ReplyMessage);
        ASSERT_TRUE(tmtest::waitFor([&] { return activations == 3; }));
        EXPECT_EQ(received, (QList<pcore::BytePath>{odd, pcore::BytePath("/srv/site"), pcore::BytePath("/srv/a b"),
                                                    pcore::BytePath(std::string("/usr\0x", 6))}));
        QDBusMessage action = QDBusMessage::createMethodCall(DocumentForwarder::serviceName(), DocumentForwarder::objectPath(),
                                                             "org.freedesktop.Application", "ActivateAction");
        // ActivateAction with "quit" is answered with an error reply, not a normal reply.
        action << QString("quit") << QVariantList() << QVariantMap();
        EXPECT_EQ(caller.call(action, QDBus::BlockWithGui).type(), QDBusMessage::ErrorMessage);
        // Nothing sent on the first session's bus reached the program running on the other bus.
        EXPECT_TRUE(receivedElsewhere.isEmpty());
    }
    // QtDBus keeps named connections registered until they are disconnected; this happens after
    // the scope above has destroyed the forwarders that used them.
    for (const char *name : {"running", "second", "elsewhere", "caller"})
        QDBusConnection::disconnectFromBus(name);
}
