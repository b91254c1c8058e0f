// The embedded page table: Brotli streams keyed by path, plus the policy digests, and the
// local-page server that answers requests from it.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

struct EmbeddedFile {
    std::string_view path;    // begins with "/"
    std::string_view brotli;  // a complete Brotli stream
};

enum class DigestKind { Script, Style };

struct PolicyDigest {
    DigestKind kind;
    std::string_view source;  // "'sha256-<base64>'"
};

struct PageDigests {
    std::string_view page;  // "/index.html"
    std::span<const PolicyDigest> digests;
};

// Constant data generated at build time; `find` is a perfect-hash lookup.
struct AssetTable {
    const EmbeddedFile* (*find)(std::string_view path) = nullptr;
    std::span<const EmbeddedFile> files;  // stored order
    std::span<const PolicyDigest> script_digests;
    std::span<const PageDigests> page_digests;
};

// The page-source operations.
void asset_setup(const AssetTable& table);
// Decodes on every call; none for an unknown path or a malformed stream.
std::optional<std::string> asset_get(const AssetTable& table, std::string_view path);
void asset_iterate(const AssetTable& table,
                   const std::function<void(std::string_view path, std::string_view brotli)>& fn);
std::vector<PolicyDigest> asset_digests_for_page(const AssetTable& table, std::string_view path);

// A page may hold these where a fresh nonce belongs; the server replaces each occurrence by its
// own random number and allows it in script-src or style-src.
inline constexpr std::string_view SCRIPT_NONCE_PLACEHOLDER = "__MARINDEL_SCRIPT_NONCE__";
inline constexpr std::string_view STYLE_NONCE_PLACEHOLDER = "__MARINDEL_STYLE_NONCE__";

struct ServedAsset {
    std::string key;  // the table key that was served, e.g. "/index.html"
    std::string mime_type;
    std::string bytes;
    std::optional<std::string> content_security_policy;  // HTML pages only
};

// Answers a request for a local page: trailing "/", percent-decoding, the fallbacks
// ".html", "/index.html" and "index.html", and the page's policy header.
// None when nothing can be served (the not-found error).
std::optional<ServedAsset> serve_local_request(const AssetTable& table,
                                               const std::optional<std::string>& policy,
                                               std::string_view request_path);

}  // namespace fw
