// The one web context that every webview shares.
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <string>

#include "framework/local_origins.h"
#include "gtk_runtime.h"

namespace fw::gtk_backend {

namespace {

bool is_socket(const std::string& path) {
    GStatBuf info;
    return g_stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Whether a session bus can be found without starting one: the accessibility bus is only
// ever announced there (or named directly in the environment).
bool accessibility_bus_reachable() {
    if (g_getenv("AT_SPI_BUS_ADDRESS") != nullptr)
        return true;
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr)
        return true;
    const char* runtime_dir = g_getenv("XDG_RUNTIME_DIR");
    return runtime_dir != nullptr && is_socket(std::string(runtime_dir) + "/bus");
}

// A sandboxed web process is always pointed at WebKit's accessibility proxy, even when
// there is no accessibility bus behind it; it then warns on standard error that it cannot
// connect. Without a session bus no assistive technology can be listening, so telling
// WebKit that there is no such bus loses nothing and keeps the web process quiet.
void settle_accessibility_bus() {
    if (g_getenv("WEBKIT_A11Y_BUS_ADDRESS") != nullptr)
        return;
    if (accessibility_bus_reachable())
        return;
    g_setenv("WEBKIT_A11Y_BUS_ADDRESS", "", TRUE);
}

// Cookies, local storage and caches live in folders of this application alone.
GObjectPtr<WebKitWebsiteDataManager> data_manager(const AppContext& context) {
    const std::string& id = context.configuration.identifier;
    if (id.empty())
        return nullptr;
    GCharPtr data_dir(g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr));
    GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr));
    return adopt(WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.get(),
                     "base-cache-directory", cache_dir.get(), nullptr)));
}

void mark_schemes(WebKitWebContext* context) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    std::string local(LOCAL_SCHEME);
    std::string ipc(IPC_SCHEME);
    // Local pages are a secure context. Only pages of the same scheme may show them, so a
    // remote page can neither frame a local page nor load its files.
    webkit_security_manager_register_uri_scheme_as_secure(security, local.c_str());
    webkit_security_manager_register_uri_scheme_as_display_isolated(security, local.c_str());
    // Any page may send command calls (the access check judges them by origin), also from
    // https pages, hence secure and open to cross-origin fetch.
    webkit_security_manager_register_uri_scheme_as_secure(security, ipc.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, ipc.c_str());
}

}  // namespace

Result<GObjectPtr<WebKitWebContext>> create_web_context(GtkRuntime& runtime,
                                                        const AppContext& context) {
    settle_accessibility_bus();
    GObjectPtr<WebKitWebsiteDataManager> data = data_manager(context);
    GObjectPtr<WebKitWebContext> web_context =
        data ? adopt(webkit_web_context_new_with_website_data_manager(data.get()))
             : adopt(webkit_web_context_new());
    if (!web_context)
        return Error{"cannot create the web context"};

    // Must precede the first webview: the setting is fixed once a web process has started.
    webkit_web_context_set_sandbox_enabled(web_context.get(), TRUE);
    mark_schemes(web_context.get());
    register_local_scheme(runtime, web_context.get());
    register_ipc_scheme(runtime, web_context.get());
    watch_downloads(runtime, web_context.get());
    return web_context;
}

}  // namespace fw::gtk_backend
