// The configuration record: the framework's settings, the launcher window, the icon and the
// permissions. Built once at start-up on the configuration thread.
#include "config/context.h"

#include <stdexcept>

#include "config/builtin_manifests.h"
#include "config/permissions.h"
#include "config/product.h"
#include "config/window_labels.h"
#include "framework/image.h"
#include "framework/local_origins.h"

namespace config {

namespace {

constexpr double LAUNCHER_WIDTH = 640, LAUNCHER_HEIGHT = 580;
constexpr double LAUNCHER_MIN_WIDTH = 420, LAUNCHER_MIN_HEIGHT = 480;
// The largest image of the product's icon set; the window manager scales it down.
constexpr int WINDOW_ICON_SIZE = 256;

fw::WindowDefinition launcher_window() {
    fw::WindowDefinition w;
    w.label = labels::LAUNCHER;
    w.page = "index.html";
    w.title = std::string(WINDOW_TITLE);
    w.inner_size = {LAUNCHER_WIDTH, LAUNCHER_HEIGHT};
    w.min_inner_size = fw::LogicalSize{LAUNCHER_MIN_WIDTH, LAUNCHER_MIN_HEIGHT};
    w.centered = true;
    w.visible = false;
    w.create_at_start = true;
    // Once hidden (a connect succeeded, or it was closed while main exists) nothing shows the
    // launcher again: only its own page could, by a connect that takes a click on it. Its page
    // and web process go; were it shown all the same, its page would load afresh.
    w.discard_page_when_hidden = true;
    return w;
}

fw::AppConfiguration configuration() {
    fw::AppConfiguration c;
    c.product_name = std::string(PRODUCT_NAME);
    c.executable_name = std::string(PACKAGE_NAME);
    c.version = std::string(DESKTOP_VERSION);
    c.identifier = std::string(IDENTIFIER);
    c.windows.push_back(launcher_window());
    c.security_policy = fw::ContentSecurityPolicy{content_security_policy_text()};
    c.forbid_policy_extension = false;
    c.global_page_api = true;
    c.frontend_folder = "../ui";
    c.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                      "icons/icon.icns", "icons/icon.ico"};
    c.bundle.licence_file = "EULA.txt";
    c.bundle.webview_install_mode = "system";
    return c;
}

// The product icon from the page table; without it the windows simply get no icon.
std::optional<fw::Image> default_window_icon(const fw::AssetTable& assets) {
    std::optional<std::string> png = fw::asset_get(assets, "/icon.png");
    if (!png)
        return std::nullopt;
    return fw::decode_png_icon(*png, WINDOW_ICON_SIZE);
}

fw::ProductInfo product_info() {
    std::optional<fw::SemanticVersion> version = fw::parse_semantic_version(DESKTOP_VERSION);
    if (!version)
        throw std::runtime_error("invalid desktop version");
    return fw::ProductInfo{std::string(PRODUCT_NAME), *version, "",
                           std::string(PRODUCT_DESCRIPTION), std::string(PACKAGE_NAME)};
}

}  // namespace

std::string content_security_policy_text() {
    return "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
           "connect-src ipc: " +
           std::string(fw::IPC_HTTP_ORIGIN);
}

fw::AppContext build_context(const fw::AssetTable& assets) {
    fw::AppContext context;
    context.configuration = configuration();
    context.assets = assets;
    context.default_window_icon = default_window_icon(assets);
    context.product = product_info();
    context.manifests.emplace(APP_ACL_MANIFEST, app_acl_manifest());
    add_builtin_manifests(context.manifests);
    context.allow_list = resolve_allow_list(context.manifests);
    context.global_page_scripts.push_back(fw::global_page_api_script());
    return context;
}

}  // namespace config
