// The start-up update check: one thread per run fetches the download page and, when it
// offers a newer installer, stores the version and opens the prompt.
#include "startup_updates/update_check.h"

#include <cstdio>
#include <stdexcept>

#include "common/utf8.h"
#include "config/addresses.h"
#include "config/product.h"
#include "framework/tasks.h"
#include "platform/platform.h"
#include "startup_updates/update_state.h"
#include "startup_updates/update_window.h"
#include "update_policy/update_policy.h"

namespace startup_updates {

namespace {

// The one failure of the check that is told: the update state's lock was left by a thread
// that failed while holding it. It ends the check thread with a line on standard error.
struct PoisonedUpdateState : std::runtime_error {
    PoisonedUpdateState() : std::runtime_error("update state lock poisoned") {}
};

void store_version(const fw::AppHandle& app, const std::string& version) {
    UpdateState& state = fw::get_managed_state<UpdateState>(app);
    auto slot = state.available_version.lock();
    if (slot.poisoned()) {
        // Fatal to this thread only: it ends here with nothing stored and no window.
        throw PoisonedUpdateState();
    }
    *slot = version;
}

fw::Result<platform::HttpResponse> fetch_download_page() {
    return platform::http_get(config::download_page_url(), UPDATE_PAGE_LIMIT,
                              UPDATE_TIMEOUT_SECONDS);
}

}  // namespace

std::optional<std::string> version_offered(long status, std::string_view body, bool over_limit) {
    if (status >= 400 && status <= 599)
        return std::nullopt;
    if (over_limit || body.size() > UPDATE_PAGE_LIMIT)
        return std::nullopt;
    if (!common::is_valid_utf8(body))
        return std::nullopt;
    return update_policy::newest_version(body, update_policy::INSTALLER_SUFFIX,
                                         config::DESKTOP_VERSION);
}

static void check_for_update(const fw::AppHandle& app, const DownloadPageFetch& fetch) {
    fw::Result<platform::HttpResponse> response = fetch();
    if (!response)
        return;
    std::optional<std::string> version =
        version_offered(response->status, response->body, response->over_limit);
    response = fw::Error{""};  // the page is not needed any more
    if (!version)
        return;
    store_version(app, *version);
    open_update_prompt(app);
}

void run_update_check(fw::AppHandle app) {
    run_update_check(std::move(app), fetch_download_page);
}

void run_update_check(fw::AppHandle app, const DownloadPageFetch& fetch) {
    try {
        check_for_update(app, fetch);
    } catch (const PoisonedUpdateState& e) {
        std::fprintf(stderr, "update check failed: %s\n", e.what());
    } catch (...) {
        // Any other failure ends the check as a failed request does: without a trace.
    }
}

void start_update_check(const fw::AppHandle& app) {
    UpdateState& state = fw::get_managed_state<UpdateState>(app);
    if (state.check_started.exchange(true))
        return;
    // A blocking task of its own: the request may wait up to its time-out. The check keeps
    // its own failures to itself, so only a thread that cannot start ends the program.
    fw::spawn_essential_task("the update check's thread",
                             [app = fw::clone_app_handle(app)] { run_update_check(app); });
}

}  // namespace startup_updates
