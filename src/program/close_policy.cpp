// The close policy: about and update close, downloads and a launcher behind "main" hide, any
// other window ends the program.
#include "program/close_policy.h"

#include "config/window_labels.h"

namespace program {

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

    namespace labels = config::labels;
    const std::string& label = window.label;
    if (label == labels::ABOUT || label == labels::UPDATE)
        return;
    if (label == labels::DOWNLOADS) {
        hide_instead_of_closing(window, event);
        return;
    }
    if (label == labels::LAUNCHER && fw::get_webview_window(window.app, labels::MAIN)) {
        hide_instead_of_closing(window, event);
        return;
    }
    fw::exit_app(window.app, EXIT_NORMALLY);
}

}  // namespace program
