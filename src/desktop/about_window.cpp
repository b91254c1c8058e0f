// The About window: show or create it, its hooks, and the commands of its page. The commands
// and show_about_window run on the user-interface thread, create_about_window on a short-lived
// thread of its own.
#include "desktop/about_window.h"

#include <array>

#include "config/addresses.h"
#include "config/local_window_hooks.h"
#include "config/product.h"
#include "config/stored_language.h"
#include "config/window_labels.h"
#include "desktop/maker_links.h"
#include "framework/tasks.h"

namespace desktop {

namespace {

struct AboutTitle {
    const char* language;
    const char* title;
};

constexpr std::array<AboutTitle, 6> ABOUT_TITLES = {{
    {"en", "About " TALVERIN_PRODUCT_NAME},
    {"de", "\u00DCber " TALVERIN_PRODUCT_NAME},
    {"fr", "\u00C0 propos de " TALVERIN_PRODUCT_NAME},
    {"es", "Acerca de " TALVERIN_PRODUCT_NAME},
    {"it", "Informazioni su " TALVERIN_PRODUCT_NAME},
    {"ru", "\u041E \u043F\u0440\u043E\u0433\u0440\u0430\u043C\u043C\u0435 " TALVERIN_PRODUCT_NAME},
}};

}  // namespace

std::string_view about_window_title(const std::optional<std::string>& language) {
    if (language) {
        for (const AboutTitle& row : ABOUT_TITLES) {
            if (*language == row.language)
                return row.title;
        }
    }
    return ABOUT_TITLES[0].title;
}

void show_about_window(const fw::AppHandle& app) {
    if (std::optional<fw::Window> about = fw::get_webview_window(app, config::labels::ABOUT)) {
        (void)fw::show_window(*about);
        (void)fw::focus_window(*about);
        return;
    }
    // Two requests before the first window is built both start a thread; the second build is
    // refused for its label and dropped like any other failure.
    // A thread that cannot start, or a build that throws, ends the program: the About window
    // has no caller to answer.
    fw::spawn_essential_task("the About window's thread",
                             [app = fw::clone_app_handle(app)] { create_about_window(app); });
}

void create_about_window(fw::AppHandle app) {
    fw::WebviewWindowBuilder b = fw::new_webview_window_builder(app, config::labels::ABOUT,
                                                                fw::WindowUrl::local("about.html"));
    fw::set_window_title(b, std::string(about_window_title(config::read_launcher_language())));
    fw::set_inner_size(b, ABOUT_WIDTH, ABOUT_HEIGHT);
    fw::set_min_inner_size(b, ABOUT_MIN_WIDTH, ABOUT_MIN_HEIGHT);
    fw::set_window_centered(b, true);
    fw::set_navigation_handler(b, about_navigation_hook);
    fw::set_new_window_handler(b, config::deny_new_window_hook);
    config::build_over_main(app, std::move(b));
}

bool about_navigation_hook(const fw::Url& url) {
    return config::is_local_page(url, "/about.html");
}

std::string about_info_json(const std::optional<std::string>& language) {
    // Keys in ascending order, as in every object the program builds.
    return "{\"language\":" + (language ? fw::json_string(*language) : fw::json_null()) +
           ",\"version\":" + fw::json_string(config::DESKTOP_VERSION) + "}";
}

void about_info_command(fw::InvokeCall& call) {
    fw::resolve_invoke(call, about_info_json(config::read_launcher_language()));
}

void close_about_command(fw::InvokeCall& call) {
    // The page is told nothing of a failed close: it answers null either way.
    if (fw::Result<fw::Window> window = fw::command_window(call))
        (void)fw::close_window(window.value());
    fw::resolve_invoke(call, fw::json_null());
}

void open_about_link_command(fw::InvokeCall& call) {
    fw::Result<std::string> target = fw::command_text_argument(call, "target");
    if (!target) {
        fw::resolve_invoke(call, target.failure());
        return;
    }
    if (fw::Status opened = about_link_url(target.value()); !opened) {
        fw::resolve_invoke(call, opened.failure());
        return;
    }
    fw::resolve_invoke(call, fw::json_null());
}

}  // namespace desktop
