// What the local windows share: their new-window hook and their opening over "main".
#include "config/local_window_hooks.h"

#include "config/window_labels.h"

namespace config {

void deny_new_window_hook(const fw::Url&) {}

void build_over_main(const fw::AppHandle& app, fw::WebviewWindowBuilder builder) {
    std::optional<fw::Window> main = fw::get_webview_window(app, labels::MAIN);
    if (!main)
        return;
    if (!fw::set_window_parent(builder, *main))
        return;
    (void)fw::build_webview_window(std::move(builder));
}

}  // namespace config
