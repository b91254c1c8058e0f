// Status delivery and reveal tokens: each status recorded by the download hook is shown in
// the status window at once, or queued until its page is ready; a finished file directly in
// the Downloads folder gets a short-lived token that the page may trade, once, for a reveal.
// Everything here runs on the user-interface thread, under the Downloads lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "download_notifications/download_status.h"
#include "download_notifications/downloads.h"
#include "framework/app.h"
#include "platform/reveal.h"

namespace download_notifications {

using Clock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds REVEAL_TOKEN_LIFETIME{6};
inline constexpr int32_t STATUS_WINDOW_MARGIN = 20;
inline constexpr const char* NO_LONGER_AVAILABLE = "Download no longer available";

// ---- the registry's rules, on a locked Downloads ----

// Drops every reveal entry whose time is up (expires at or before `now`).
void purge_expired_reveals(Downloads& downloads, Clock::time_point now);

// The grant test: `path` is a file, and its canonical parent folder is the canonical
// Downloads folder (a file in a subfolder, or anywhere else, earns nothing).
bool may_reveal(const std::string& path, const std::string& downloads_folder);

// Counts the next token and records `path` under it until now + REVEAL_TOKEN_LIFETIME.
RevealToken grant_reveal(Downloads& downloads, const std::string& path, Clock::time_point now);

// Spends `token` whatever follows, and answers its path while it is valid and still a file.
fw::Result<std::string> take_reveal(Downloads& downloads, const std::string& token,
                                    Clock::time_point now);

// ---- delivery ----

// Where the status window goes: main's client area's lower right corner, less the window's
// outer size and the margin (saturated to the 32-bit range).
fw::PhysicalPosition status_window_position(fw::PhysicalPosition main_inner,
                                            fw::PhysicalSize main_inner_size,
                                            fw::PhysicalSize status_outer);

// The outer size that places the status window: never less than its client area in either
// direction. A window the toolkit has not sized yet may report a frame of 1x1, which would
// put the window beside main's corner instead of inside it.
fw::PhysicalSize status_window_extent(fw::PhysicalSize outer, fw::PhysicalSize inner);

// The script that hands `status` to the status page as its talverin-download-status event.
std::string status_event_script(const DownloadStatus& status);

// Takes a status from the download hook; `path` only for a finished download that reported
// one. Grants a token when the file qualifies, then shows the status or queues it.
void record_download_status(const fw::AppHandle& app, DownloadStatus record,
                            const std::optional<std::string>& path,
                            Clock::time_point now = Clock::now());

// The status page is ready: shows what waited, oldest first, and every later status at once.
void downloads_ready(const fw::AppHandle& app);

// The status page has gone with its web process: statuses wait again until the fresh page
// says it is ready, and the window hides meanwhile, so that no empty panel stays on screen.
void downloads_page_lost(const fw::AppHandle& app);

// Moves the status window to main's lower right corner, dispatches the status into its page
// and shows it without focus. The caller holds the Downloads lock. A missing window drops it.
void show_download_status(const fw::AppHandle& app, const DownloadStatus& status);

// ---- reveal ----

using Revealer = std::function<void(const std::string& path, platform::RevealDone done)>;

// The body of reveal_download: spends the token and, when it still stands for a file, asks
// the file manager to show it. `done` hears the outcome: a rejection text, or success.
void reveal_download(const fw::AppHandle& app, const std::string& token, platform::RevealDone done,
                     const Revealer& reveal = platform::reveal_in_file_manager,
                     Clock::time_point now = Clock::now());

}  // namespace download_notifications
