// Scripts run by the platform layer and their results.
#include "native/apple_script.h"
#include "native/autorelease_pool.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

using namespace native;

namespace {

QString errorText(NSDictionary *info, const QString &key)
{
    NSObject *value = info ? info->objectForKey(key) : nullptr;
    return value ? value->description() : QString();
}

} // namespace

TEST(NativeAppleScript, AScriptAnswersItsOutputAsText)
{
    AutoreleasePool pool;
    // The raw string keeps the doubled backslash, so the shell's printf gets the tab and newline
    // escapes itself; the expected text has no trailing newline although printf writes one.
    auto script = make<NSAppleScript>(R"(do shell script "printf 'a\\tb\n'")");
    // Starting at 0 lets a successful run be recognised by info staying 0.
    Handle info = 0;
    NSAppleEventDescriptor *result = script->executeAndReturnError(&info);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(info, 0u);
    EXPECT_EQ(result->descriptorType(), fourCharCode("utxt"));
    EXPECT_EQ(result->stringValue(), "a\tb");
}

TEST(NativeAppleScript, FailuresAnswerNilAndTheErrorInformation)
{
    struct Case {
        QString source;
        qint64 number;
        QString message;
        // The expected error range; a length of -1 is replaced by the source's size before the
        // comparison.
        qsizetype location, length; // -1: the whole source
    } cases[] = {
        {R"(do shell script "echo no >&2; exit 4")", 4, "no", 0, -1},
        {"Tell Application \"Finder\"\ractivate\rEnd Tell", -2740, {}, 0, -1},
        {R"(do shell script "x" with prompt)", -2740, {}, 31, 0},
    };
    for (const auto &c : cases) {
        // Each case gets its own pool, so objects autoreleased during one run are released before
        // the next starts.
        AutoreleasePool pool;
        SCOPED_TRACE(c.source.toStdString());
        auto script = make<NSAppleScript>(c.source);
        Handle info = 0;
        // A failed run answers null and hands back an error dictionary through info.
        EXPECT_EQ(script->executeAndReturnError(&info), nullptr);
        auto *dict = cast<NSDictionary>(info);
        ASSERT_NE(dict, nullptr);
        auto *number = dynamic_cast<NSNumber *>(dict->objectForKey(NSAppleScriptErrorNumber));
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(number->longLongValue(), c.number);
        QString message = errorText(dict, NSAppleScriptErrorMessage);
        EXPECT_FALSE(message.isEmpty());
        // An empty expected message only requires that some message exists; the exact text is
        // compared when one is given.
        if (!c.message.isEmpty()) {
            EXPECT_EQ(message.toStdString(), c.message.toStdString());
        }
        // For the third case the range text must read "NSRange: {31, 0}"; the other two cases
        // expect {0, size of their source}.
        qsizetype length = c.length < 0 ? c.source.size() : c.length;
        EXPECT_EQ(errorText(dict, NSAppleScriptErrorRange).toStdString(),
                  QStringLiteral("NSRange: {%1, %2}").arg(c.location).arg(length).toStdString());
    }
}

TEST(NativeAppleScript, BackgroundRunsReportFromTheEventLoop)
{
    auto script = make<NSAppleScript>(R"(do shell script "echo done")");
    auto run = script->executeInBackground();
    bool finished = false;
    QEventLoop loop;
    QObject::connect(run.get(), &NSAppleScriptRun::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    // Checked before the loop runs, so a finished signal sent synchronously from
    // executeInBackground would fail here.
    EXPECT_FALSE(finished) << "never reports from inside the start";
    // If finished never arrives, this timer ends the loop and the assertion below fails instead of
    // hanging.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(finished);
    ASSERT_NE(run->result(), nullptr);
    EXPECT_EQ(run->result()->stringValue(), "done");
    EXPECT_EQ(run->errorInfo(), nullptr);

    auto bad = make<NSAppleScript>("display dialog \"hi\"")->executeInBackground();
    QObject::connect(bad.get(), &NSAppleScriptRun::finished, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(bad->result(), nullptr);
    ASSERT_NE(bad->errorInfo(), nullptr);
}

TEST(NativeAppleScript, DroppingABackgroundRunEndsEveryCommandItStarted)
{
    tmtest::ScratchDir dir;
    const std::string mark = dir / "still running";
    QElapsedTimer clock;
    clock.start();
    {
        // The shell starts a sleep-then-touch in the background and waits for it; the run is
        // dropped at the end of this block after about 100 ms.
        auto run = make<NSAppleScript>(QString::fromStdString(
                                           "do shell script \"(sleep 2; touch '" + mark + "') & wait\""))
                       ->executeInBackground();
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Dropping the run must not block until the two-second command finishes.
    EXPECT_LT(clock.elapsed(), 2000);
    QEventLoop wait;
    QTimer::singleShot(2500, &wait, &QEventLoop::quit);
    wait.exec();
    // After 2.5 s, longer than the sleep, the mark file must still be absent, so the background
    // command was ended along with the run.
    EXPECT_NE(access(mark.c_str(), F_OK), 0) << "a command of the run outlived it";
}

TEST(NativeAppleEventDescriptor, ListsAndTextsAnswerLikeTheirKind)
{
    auto list = NSAppleEventDescriptor::listDescriptor();
    auto one = NSAppleEventDescriptor::descriptorWithString("1");
    auto yes = NSAppleEventDescriptor::descriptorWithString("true");
    // Both inserts use index 0, yet one ends up at 1 and yes at 2: index 0 appends, and item
    // indexes start at 1.
    list->insertDescriptor(one.get(), 0);
    list->insertDescriptor(yes.get(), 0);
    EXPECT_EQ(list->numberOfItems(), 2);
    EXPECT_EQ(list->descriptorAtIndex(1), one.get());
    EXPECT_EQ(list->descriptorAtIndex(2), yes.get());
    EXPECT_EQ(list->descriptorAtIndex(0), nullptr);
    EXPECT_EQ(list->descriptorAtIndex(3), nullptr);
    // A list gives an empty string and false.
    EXPECT_EQ(list->stringValue(), "");
    EXPECT_FALSE(list->booleanValue());

    // "1" reads as 1 and true, while "true" reads as true but 0; a text descriptor has no items.
    EXPECT_EQ(one->int32Value(), 1);
    EXPECT_TRUE(one->booleanValue());
    EXPECT_TRUE(yes->booleanValue());
    EXPECT_EQ(yes->int32Value(), 0);
    EXPECT_EQ(yes->numberOfItems(), 0);
    EXPECT_EQ(yes->descriptorAtIndex(1), nullptr);
}
