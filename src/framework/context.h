// The configuration record that the framework takes over when it builds the application.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "acl.h"
#include "assets.h"

namespace fw {

struct LogicalSize {
    double width = 0;
    double height = 0;
};

struct WindowDefinition {
    std::string label;
    std::string page;  // local page path, e.g. "index.html"
    std::string title;
    LogicalSize inner_size;
    std::optional<LogicalSize> min_inner_size;
    std::optional<LogicalSize> max_inner_size;
    bool centered = false;
    bool visible = true;
    bool create_at_start = true;
    bool discard_page_when_hidden = false;  // as the window builder's
};

struct ContentSecurityPolicy {
    std::string text;
};

// The program's own version as the configuration carries it: three numbers of an unsigned int
// and optional pre-release and build parts. Not update_policy::Version, which reads installer
// names on a download page (exactly three numbers of up to 64 bits, no other parts); both read
// each number with common::parse_version_number.
struct SemanticVersion {
    unsigned major = 0, minor = 0, patch = 0;
    std::string pre_release;
    std::string build_metadata;
};

std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct ProductInfo {
    std::string display_name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct BundleSettings {
    std::vector<std::string> icons;
    std::string licence_file;
    std::string webview_install_mode;  // how the browser engine reaches the user's machine
};

struct AppConfiguration {
    std::string product_name;
    std::string executable_name;
    std::string version;
    std::string identifier;
    std::vector<WindowDefinition> windows;
    std::optional<ContentSecurityPolicy> security_policy;
    bool forbid_policy_extension = false;
    bool global_page_api = true;
    std::string frontend_folder;
    BundleSettings bundle;
};

struct Image {
    std::vector<uint8_t> rgba;
    int width = 0;
    int height = 0;
};

struct AppContext {
    AppConfiguration configuration;
    ProductInfo product;
    std::optional<Image> app_icon;
    std::optional<Image> tray_icon;
    std::optional<Image> default_window_icon;
    ManifestTable manifests;
    CommandAllowList allow_list;
    AssetTable assets;
    std::vector<std::string> global_page_scripts;
};

// The script that gives every page `window.__HOST__.invoke(command, args)`.
const std::string& global_page_api_script();

}  // namespace fw
