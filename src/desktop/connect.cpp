// The connect command: an asynchronous task that opens "main" on a blocking task and answers.
#include "desktop/connect.h"

#include "config/window_labels.h"
#include "framework/tasks.h"

namespace desktop {

namespace {

// Brings the hidden launcher forward so that the user sees its error message.
void show_launcher(const fw::AppHandle& app) {
    std::optional<fw::Window> launcher = fw::get_webview_window(app, config::labels::LAUNCHER);
    if (!launcher)
        return;
    (void)fw::show_window(*launcher);
    (void)fw::focus_window(*launcher);
}

void run_connect(fw::InvokeCall call, const MainWindowAddOns& add_ons) {
    fw::AppHandle app = fw::command_app(call);
    fw::Result<std::optional<std::string>> language =
        fw::command_optional_text_argument(call, "language");
    if (!language) {
        fw::resolve_invoke(call, language.failure());
        return;
    }

    fw::AppHandle worker_app = fw::clone_app_handle(app);
    std::optional<std::string> code = language.value();
    fw::spawn_blocking_task(
        [worker_app, code, add_ons] { return open_main_window(worker_app, code, add_ons); },
        [app, call](fw::Status outcome) {
            if (!outcome) {
                show_launcher(app);
                fw::resolve_invoke(call, outcome.failure());
                return;
            }
            fw::resolve_invoke(call, fw::json_null());
        });
}

}  // namespace

void connect_command(fw::InvokeCall& call, const MainWindowAddOns& add_ons) {
    fw::spawn_async_task([call, add_ons] { run_connect(call, add_ons); });
}

}  // namespace desktop
