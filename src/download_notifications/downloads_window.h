// The status window "downloads": frameless, hidden until a status arrives, owned by main,
// with its hooks; and the commands of its page.
#pragma once

#include "config/product.h"
#include "framework/app.h"

namespace download_notifications {

inline constexpr const char* DOWNLOADS_PAGE = "download-status.html";
inline constexpr const char* DOWNLOADS_TITLE = TALVERIN_PRODUCT_NAME " downloads";
inline constexpr double DOWNLOADS_WIDTH = 380, DOWNLOADS_HEIGHT = 100;

// Creates the hidden status window, owned by `owner` (the window "main"). Runs on a worker
// thread; the framework builds the window on the user-interface thread.
fw::Status create_downloads_window(const fw::AppHandle& app, const fw::Window& owner);

// Command bodies, user-interface thread. downloads_ready and hide_downloads answer null
// whatever happens; reveal_download answers null or the rejection text, possibly later.
void downloads_ready_command(fw::InvokeCall& call);
void hide_downloads_command(fw::InvokeCall& call);
void reveal_download_command(fw::InvokeCall& call);

}  // namespace download_notifications
