// The script wrapper: results, error information, the main-thread rule.
#include "macos_bridge/apple_script.h"

#include "native/autorelease_pool.h"
#include "native/ns_exception.h"

#include <gtest/gtest.h>

#include <thread>

TEST(AppleScriptWrapper, ResultsAndErrorInformation)
{
    native::AutoreleasePool pool;
    // A plain shellScript has no privileges clause. Its result is text (descriptor type utxt) that
    // also reads as the integer 42, and success leaves info at 0.
    auto ok = NSAppleScript::shellScript("echo 42");
    native::Handle info = 0;
    auto result = ok->execute(info);
    ASSERT_TRUE(result);
    EXPECT_EQ(info, 0u);
    EXPECT_EQ(result->stringValue(), "42");
    EXPECT_EQ(result->int32Value(), 42);
    EXPECT_EQ(result->descriptorType(), "utxt");
    EXPECT_EQ(ok->source(), "do shell script \"echo 42\"");

    // A nonzero exit status fails the run, and info becomes a dictionary whose
    // NSAppleScriptErrorNumber is the exit status, 3.
    auto failing = NSAppleScript::shellScript("exit 3");
    EXPECT_FALSE(failing->execute(info));
    auto *dict = native::cast<native::NSDictionary>(info);
    ASSERT_NE(dict, nullptr);
    auto *number = native::cast<native::NSNumber>(dict->objectForKey(native::NSAppleScriptErrorNumber));
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->longLongValue(), 3);
}

TEST(AppleScriptWrapper, DescriptorsOutsideAListAreEmptyWrappers)
{
    native::AutoreleasePool pool;
    native::Handle info = 0;
    auto result = NSAppleScript::shellScript("printf x")->execute(info);
    ASSERT_TRUE(result);
    // A text result is not a list, so each tested index, in range or not, gives a wrapper around
    // handle 0 whose accessors return empty, false or 0.
    for (std::int64_t index : {0, 1, 5}) {
        auto item = result->descriptorAtIndex(index);
        ASSERT_TRUE(item) << index;
        EXPECT_EQ(item->handle(), 0u);
        EXPECT_EQ(item->stringValue(), "");
        EXPECT_FALSE(item->booleanValue());
        EXPECT_EQ(item->int32Value(), 0);
        EXPECT_EQ(item->numberOfItems(), 0);
    }
}

TEST(AppleScriptWrapper, RefusesToRunOffTheMainThread)
{
    // The script is made on the main thread and run on a worker, where execute must throw
    // NSException instead of running the command. The worker opens its own pool.
    auto script = NSAppleScript::shellScriptWithAuthorization("touch /nonexistent/never", "");
    bool raised = false;
    QString message, reason;
    std::thread worker([&] {
        native::AutoreleasePool pool;
        native::Handle info = 0;
        try {
            script->execute(info);
        } catch (const native::NSException &e) {
            raised = true;
            message = e.message();
            reason = e.reason();
        }
    });
    worker.join();
    EXPECT_TRUE(raised);
    EXPECT_EQ(message, "NSAppleScript can not be called from a thread in macOS 10.15");
    EXPECT_EQ(reason, "Executing NSAppleScript on a thread in macOS 10.15, can lead to application crashes.");
}
