// The status window and the commands of its page. create_downloads_window runs on connect's
// worker thread; the hooks and command bodies on the user-interface thread.
#include "download_notifications/downloads_window.h"

#include "config/local_window_hooks.h"
#include "config/window_labels.h"
#include "download_notifications/download_registry.h"
#include "download_notifications/status_window_hooks.h"

namespace download_notifications {

// Settings only go into the builder; nothing exists until build_webview_window. The window starts
// hidden, unfocused and off the taskbar, so only a status shows it later.
fw::Status create_downloads_window(const fw::AppHandle& app, const fw::Window& owner) {
    fw::WebviewWindowBuilder b = fw::new_webview_window_builder(
        app, config::labels::DOWNLOADS, fw::WindowUrl::local(DOWNLOADS_PAGE));
    fw::set_window_title(b, DOWNLOADS_TITLE);
    fw::set_inner_size(b, DOWNLOADS_WIDTH, DOWNLOADS_HEIGHT);
    fw::set_window_skip_taskbar(b, true);
    fw::set_window_resizable(b, false);
    fw::set_window_visible(b, false);
    fw::set_window_decorations(b, false);
    fw::set_window_focused(b, false);
    fw::set_navigation_handler(b, downloads_navigation_hook);
    fw::set_new_window_handler(b, config::deny_new_window_hook);
    fw::set_page_lost_handler(b, downloads_page_lost_hook);
    // When the owner has gone, no window is built and that failure is returned; the built Window
    // value is then dropped, since later code finds the window by its label.
    if (fw::Status s = fw::set_window_parent(b, owner); !s)
        return s;
    fw::Result<fw::Window> window = fw::build_webview_window(std::move(b));
    if (!window)
        return window.failure();
    return fw::success();
}

// Answers null after downloads_ready has shown whatever statuses waited.
void downloads_ready_command(fw::InvokeCall& call) {
    downloads_ready(fw::command_app(call));
    fw::resolve_invoke(call, fw::json_null());
}

// The hide's own failure is ignored, and a call from a webview that is not its window's own hides
// nothing; both still answer null.
void hide_downloads_command(fw::InvokeCall& call) {
    if (fw::Result<fw::Window> window = fw::command_window(call))
        (void)fw::hide_window(window.value());
    fw::resolve_invoke(call, fw::json_null());
}

void reveal_download_command(fw::InvokeCall& call) {
    fw::Result<std::string> token = fw::command_text_argument(call, "token");
    if (!token) {
        fw::resolve_invoke(call, token.failure());
        return;
    }
    // The lambda holds a copy of the call, so its responder outlives this function and the answer
    // can come when the reveal reports back.
    reveal_download(fw::command_app(call), token.value(), [call](fw::Status revealed) {
        if (!revealed) {
            fw::resolve_invoke(call, revealed.failure());
            return;
        }
        fw::resolve_invoke(call, fw::json_null());
    });
}

}  // namespace download_notifications
