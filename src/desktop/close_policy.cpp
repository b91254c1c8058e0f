/*
 * Decides what a close request does, by the window's label: About and update close as usual,
 * downloads only hides, the launcher hides while "main" exists, and any other window's close ends
 * the program.
 */
#include "desktop/close_policy.h"

namespace desktop {

namespace {

constexpr int EXIT_NORMALLY = 0;

void hide_instead_of_closing(const fw::Window& window, fw::WindowEvent& event) {
    fw::prevent_close(event);
    (void)fw::hide_window(window);
}

}  // namespace

void handle_window_event(const fw::Window& window, fw::WindowEvent& event) {
    if (event.kind != fw::WindowEventKind::CloseRequested)
        return;

    const std::string& label = window.label;
    if (label == "about" || label == "update")
        return;
    if (label == "downloads") {
        hide_instead_of_closing(window, event);
        return;
    }
    if (label == "launcher" && fw::get_webview_window(window.app, "main")) {
        hide_instead_of_closing(window, event);
        return;
    }
    // Reached by "main", or by the launcher when no "main" exists; the program exits with code 0.
    fw::exit_app(window.app, EXIT_NORMALLY);
}

}  // namespace desktop
