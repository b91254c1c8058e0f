// The About window "about": its builder, its hooks and the three commands of its page. The
// commands and show_about_window run on the user-interface thread; the window is built on a
// short-lived thread of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"

namespace desktop {

inline constexpr double ABOUT_WIDTH = 520, ABOUT_HEIGHT = 460;
inline constexpr double ABOUT_MIN_WIDTH = 420, ABOUT_MIN_HEIGHT = 380;

// The window's title in a stored language; English when there is none or no row for it.
std::string_view about_window_title(const std::optional<std::string>& language);

// Shows and focuses the About window, or has it built on a detached thread when there is none.
void show_about_window(const fw::AppHandle& app);

// Builds the About window, owned by "main", titled in the stored language. Nothing happens when
// "main" has gone or the window cannot be built.
void create_about_window(fw::AppHandle app);

// The page stays on its own local page.
bool about_navigation_hook(const fw::Url& url);

// The reply of about_info: {"language": code or null, "version": DESKTOP_VERSION}.
std::string about_info_json(const std::optional<std::string>& language);

void about_info_command(fw::InvokeCall& call);
void close_about_command(fw::InvokeCall& call);
void open_about_link_command(fw::InvokeCall& call);

}  // namespace desktop
