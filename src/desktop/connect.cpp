#include "desktop/connect.h"

#include "desktop/main_window.h"
#include "framework/tasks.h"

namespace desktop {

namespace {

// Brings the hidden launcher forward so that the user sees its error message.
void show_launcher(const fw::AppHandle& app) {
    std::optional<fw::Window> launcher = fw::get_webview_window(app, "launcher");
    if (!launcher)
        return;
    (void)fw::show_window(*launcher);
    (void)fw::focus_window(*launcher);
}

void run_connect(fw::InvokeCall call) {
    fw::AppHandle app = fw::command_app(call);
    fw::Result<std::optional<std::string>> language =
        fw::command_optional_text_argument(call, "language");
    if (!language) {
        fw::resolve_invoke(call, fw::Error{language.error()});
        return;
    }

    fw::AppHandle worker_app = fw::clone_app_handle(app);
    std::optional<std::string> code = language.value();
    fw::spawn_blocking_task([worker_app, code] { return open_main_window(worker_app, code); },
                            [app, call](fw::Status outcome) {
                                if (!outcome) {
                                    show_launcher(app);
                                    fw::resolve_invoke(call, fw::Error{outcome.error()});
                                    return;
                                }
                                fw::resolve_invoke(call, fw::json_null());
                            });
}

}  // namespace

void connect_command(fw::InvokeCall& call) {
    fw::spawn_async_task([call] { run_connect(call); });
}

}  // namespace desktop
