/*
 * Tests what the started program holds right after startup, and how configuration failures end the
 * process. A StartedApp fixture builds the app on the mock runtime; the tests then read its
 * managed states, its only window and its configuration record. The death tests run the failing
 * call in a re-run child and match exit code 101 and the text written to stderr.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "app_fixture.h"
#include "config/product.h"
#include "config/window_labels.h"
#include "desktop/connect_lock.h"
#include "download_notifications/downloads.h"
#include "framework/runtime.h"
#include "startup_updates/update_state.h"

namespace labels = config::labels;

namespace {

using testing_support::StartedApp;

TEST(Startup, RegistersThreeStatesOneHandlerAndOneListenerWithInitialValues) {
    StartedApp started;
    fw::Runtime& runtime = *started.app.handle.runtime;
    // The three states are the downloads mutex, the update state and the connect lock read below.
    EXPECT_EQ(runtime.state_count(), 3u);
    EXPECT_EQ(runtime.listener_count(), 1u);
    EXPECT_TRUE(runtime.has_invoke_handler());

    auto& downloads =
        fw::get_managed_state<download_notifications::DownloadsMutex>(started.app.handle);
    {
        // The guard is scoped so that the downloads lock is released before the other states are
        // read.
        auto registry = downloads.lock();
        EXPECT_FALSE(registry.poisoned());
        EXPECT_TRUE(registry->pending.empty());
        EXPECT_TRUE(registry->reveals.empty());
        EXPECT_EQ(registry->last_token, 0u);
        EXPECT_FALSE(registry->ready);
    }
    auto& update = fw::get_managed_state<startup_updates::UpdateState>(started.app.handle);
    EXPECT_FALSE(update.check_started.load());
    EXPECT_FALSE(update.available_version.lock()->has_value());
    auto& connect = fw::get_managed_state<desktop::ConnectLock>(started.app.handle);
    EXPECT_FALSE(connect.mutex.is_poisoned());
}

TEST(Startup, OnlyResultIsAHiddenCentredLauncher) {
    StartedApp started;
    EXPECT_EQ(started.mock.window_labels(), std::vector<std::string>{labels::LAUNCHER});
    auto launcher = started.mock.window(labels::LAUNCHER);
    ASSERT_TRUE(launcher);
    EXPECT_FALSE(launcher->visible);
    EXPECT_TRUE(launcher->options.centered);
    // The title joins the product name, a middle dot, "v" and the desktop version through string
    // literal concatenation.
    EXPECT_EQ(launcher->options.title, TALVERIN_PRODUCT_NAME " \u00B7 v" TALVERIN_DESKTOP_VERSION);
    ASSERT_TRUE(launcher->options.inner_size);
    EXPECT_EQ(launcher->options.inner_size->width, 640);
    EXPECT_EQ(launcher->options.inner_size->height, 580);
    ASSERT_TRUE(launcher->options.min_inner_size);
    EXPECT_EQ(launcher->options.min_inner_size->width, 420);
    EXPECT_EQ(launcher->options.min_inner_size->height, 480);
    EXPECT_EQ(launcher->url, "marindel://localhost/index.html");
    // No hooks: the configured window stays on its page through the policy alone.
    EXPECT_FALSE(launcher->options.on_navigation);
}

TEST(Startup, ConfigurationRecordCarriesProductAndPolicy) {
    StartedApp started;
    const fw::AppContext& context = started.app.handle.runtime->context();
    EXPECT_EQ(context.product.display_name, TALVERIN_PRODUCT_NAME);
    EXPECT_EQ(context.product.description, TALVERIN_PRODUCT_NAME " desktop client");
    EXPECT_EQ(context.product.authors, "");
    EXPECT_EQ(context.product.version.major, 0u);
    EXPECT_EQ(context.product.version.minor, 2u);
    EXPECT_EQ(context.product.version.patch, 0u);
    EXPECT_EQ(context.configuration.identifier, "de.talverin.marindel");
    ASSERT_TRUE(context.configuration.security_policy);
    EXPECT_EQ(context.configuration.security_policy->text,
              "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
              "connect-src ipc: http://ipc.localhost");
    EXPECT_EQ(context.global_page_scripts.size(), 1u);
    ASSERT_EQ(context.manifests.count("__app-acl__"), 1u);
    // With the key present once, begin() showing it confirms that the acl manifest comes first in
    // the container's order.
    EXPECT_EQ(context.manifests.begin()->first, "__app-acl__");
}

TEST(StartupDeathTest, LookingUpAnUnregisteredStateIsFatal) {
    // The mock runs a thread of its own: re-run the program for the child instead of forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    StartedApp started;
    // Declared locally, so nothing could have registered it as state.
    struct NeverRegistered {};
    // The third argument is a regular expression matched against the child's stderr.
    EXPECT_EXIT(fw::get_managed_state<NeverRegistered>(started.app.handle),
                testing::ExitedWithCode(101), "state not managed");
}

TEST(StartupDeathTest, AFailingConfigurationThreadEndsTheProcessWith101) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto failing = []() -> fw::AppContext { throw std::runtime_error("no room for the record"); };
    // The expected text contains the thrown message, so the failure reason must pass through to
    // the fatal report.
    EXPECT_EXIT(program::build_context_on_large_stack(failing), testing::ExitedWithCode(101),
                "fatal: creating the configuration record failed: no room for the record");
}

}  // namespace
