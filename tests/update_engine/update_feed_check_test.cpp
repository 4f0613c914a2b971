// The description's side of a check on its own: which faults end the check
// (stopped) and which let it go on (failed), and the match it brings back.
#include "engine_fixture.h"
#include "test_env.h"
#include "test_pki.h"
#include "test_server.h"

#include "common/wait.h"
#include "update_engine/update_feed_check.h"

#include <QDir>

using namespace updtest;

namespace {

UpdateFeedCheck::Settings feedSettings(const UpdateCheck::Settings &s)
{
    return {s.descriptionURL, s.signingPublicKey, s.additionalCaCertificates, s.now, s.transferTimeoutMs,
            UpdateCheck::kDescriptionDeadlineMs};
}

// What the feed check said, in order: "failed <title>", "stopped <title>",
// "read", "matched <version or none>".
struct Heard {
    explicit Heard(UpdateFeedCheck &feed)
    {
        QObject::connect(&feed, &UpdateFeedCheck::failed, [this](const QString &t, const QString &) {
            said << "failed " + t;
        });
        QObject::connect(&feed, &UpdateFeedCheck::stopped, [this](const QString &t, const QString &) {
            said << "stopped " + t;
        });
        QObject::connect(&feed, &UpdateFeedCheck::descriptionRead, [this, &feed] {
            said << "read";
            feed.match(interactive);
        });
        QObject::connect(&feed, &UpdateFeedCheck::matched, [this](const UpdateWork::MatchOutcome &outcome) {
            said << "matched " + (outcome.item ? outcome.item->value("v").toString() : QStringLiteral("none"));
        });
    }
    QStringList said;
};

} // namespace

TEST_F(UpdateEngine, FeedCheckEndsOnlyWhereNothingIsLeftToMatch)
{
    struct Case {
        const char *name;
        QString address;
        int status;
        QStringList said;
    };
    const QString plain = server.url().replace("https:", "http:");
    const std::vector<Case> cases{
        {"found", server.url(), 200, {"read", "matched 2.1"}},
        {"no address", QString(), 200, {"failed Unable to check for upates"}},
        {"not https", plain, 200, {"stopped Unable to check for new version"}},
        // The fetch's error is shown; the missing copy after it only ends the check.
        {"refused, nothing cached", server.url(), 404, {"failed Unable to check for new version", "stopped "}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(updtest::cachesFolder()).removeRecursively();
        server.status = c.status;
        UpdateCheck::Settings s = settings();
        s.descriptionURL = c.address;
        UpdateFeedCheck feed(feedSettings(s), nullptr);
        Heard heard(feed);
        feed.run();
        ASSERT_TRUE(waitFor([&] { return !feed.isChecking(); }, 10000));
        EXPECT_EQ(heard.said, c.said);
        EXPECT_EQ(feed.fetchFailed(), c.status != 200);
    }
}
