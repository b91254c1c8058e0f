// The start-up update check: started once per run by the wiring when the service page loads.
#pragma once

#include <functional>

#include "framework/app.h"
#include "platform/platform.h"

namespace startup_updates {

inline constexpr long UPDATE_TIMEOUT_SECONDS = 10;
inline constexpr size_t UPDATE_PAGE_LIMIT = 2 * 1024 * 1024;

// Starts the update check on the first call of the run; later calls do nothing.
void start_update_check(const fw::AppHandle& app);

// The body of the check thread: fetch the download page, store a newer version, open the
// prompt. Every failure ends it quietly, except a poisoned update state, which it reports
// on standard error.
void run_update_check(fw::AppHandle app);

// The same with the download page fetched by `fetch` instead of over the network.
using DownloadPageFetch = std::function<fw::Result<platform::HttpResponse>()>;
void run_update_check(fw::AppHandle app, const DownloadPageFetch& fetch);

// The newer version named by a fetched download page, or none when the answer must not be
// examined (error status, over the limit, not UTF-8) or names nothing newer.
std::optional<std::string> version_offered(long status, std::string_view body, bool over_limit);

}  // namespace startup_updates
