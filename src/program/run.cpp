// Start-up on the main thread: registers the three managed states and the handlers, builds the
// configuration record on a large-stack thread, then the application.
#include "program/run.h"

#include <pthread.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "config/asset_table.h"
#include "config/context.h"
#include "config/product.h"
#include "desktop/connect_lock.h"
#include "download_notifications/downloads.h"
#include "framework/fatal.h"
#include "program/close_policy.h"
#include "program/dispatcher.h"
#include "startup_updates/update_state.h"

namespace program {

namespace {

struct ContextJob {
    std::function<fw::AppContext()> build;
    std::optional<fw::AppContext> context;
};

void* build_context_thread(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    try {
        job->context = job->build();
    } catch (const std::exception& e) {
        fw::fatal("creating the configuration record failed", e.what());
    } catch (...) {
        fw::fatal("creating the configuration record failed");
    }
    return nullptr;
}

}  // namespace

// The configuration record is built on a short-lived thread with a large stack, so that it
// does not depend on the main thread's stack; the main thread waits for it at once.
fw::AppContext build_context_on_large_stack(std::function<fw::AppContext()> build) {
    ContextJob job{std::move(build), std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, CONTEXT_STACK_SIZE);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, build_context_thread, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        fw::fatal("unable to create thread with 8MiB stack", std::strerror(rc));
    pthread_setname_np(thread, "app-context");
    pthread_join(thread, nullptr);
    return std::move(*job.context);
}

fw::App start_app() {
    fw::AppBuilder builder = fw::create_app_builder();
    fw::register_managed_state(builder, std::make_shared<download_notifications::DownloadsMutex>());
    fw::set_invoke_handler(builder, dispatch_command);
    fw::register_managed_state(builder, std::make_shared<startup_updates::UpdateState>());
    fw::register_managed_state(builder, std::make_shared<desktop::ConnectLock>());
    fw::add_window_event_listener(builder, handle_window_event);

    fw::AppContext context = build_context_on_large_stack(
        [] { return config::build_context(config::embedded_asset_table()); });

    fw::Result<fw::App> app = fw::build_app(std::move(builder), std::move(context));
    if (!app)
        fw::fatal(TALVERIN_PRODUCT_NAME " desktop could not start", app.error());
    return app.value();
}

void run() {
    fw::run_app(start_app());
}

}  // namespace program
