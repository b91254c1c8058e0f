// Fuzzes the local-page server's path lookup against the program's own page table: whatever the
// request path, what is served is a file of the table, with that file's bytes, and a lookup by
// key finds only the key itself.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "config/asset_table.h"
#include "framework/assets.h"

namespace {

// Prints only the path's length, since the fuzzed path may hold any bytes, then aborts so the
// fuzzer keeps the input.
[[noreturn]] void fail(const char* what, std::string_view path) {
    std::fprintf(stderr, "invariant broken: %s (path of %zu bytes)\n", what, path.size());
    std::abort();
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Every file of the table, decoded once.
const std::map<std::string, std::string>& table_contents() {
    // Built once per process by decoding every table entry through asset_get. This gives a
    // key-to-bytes map, made apart from find and serve_local_request, to compare their answers
    // against.
    static const std::map<std::string, std::string> contents = [] {
        std::map<std::string, std::string> decoded;
        const fw::AssetTable& table = config::embedded_asset_table();
        for (const fw::EmbeddedFile& file : table.files) {
            std::optional<std::string> bytes = fw::asset_get(table, file.path);
            if (!bytes) {
                fail("a stored page does not decode", file.path);
            }
            decoded.emplace(std::string(file.path), std::move(*bytes));
        }
        return decoded;
    }();
    return contents;
}

void check_lookup(std::string_view path) {
    const fw::AssetTable& table = config::embedded_asset_table();
    const fw::EmbeddedFile* file = table.find(path);
    // `known` comes from the decoded file list, not from find, so the two sides of the comparison
    // have separate sources.
    bool known = table_contents().count(std::string(path)) != 0;
    if (file != nullptr && file->path != path) {
        fail("the table's lookup answers another key", path);
    }
    // Fails both on a null result for a listed key and on a hit for an unlisted one.
    if ((file != nullptr) != known) {
        fail("the table's lookup disagrees with its file list", path);
    }
}

void check_served(std::string_view path) {
    // A fixed policy handed to the server. The check below expects it back on .html files and on
    // no others.
    static const std::optional<std::string> POLICY = "default-src 'self'; img-src 'self' data:";
    const fw::AssetTable& table = config::embedded_asset_table();
    std::optional<fw::ServedAsset> served = fw::serve_local_request(table, POLICY, path);
    // Getting nothing back fails for any path, however malformed.
    if (!served) {
        fail("nothing served although the launcher page is the last fallback", path);
    }
    // Whatever key was served, including a fallback for an unknown path, must be a table key with
    // identical bytes.
    auto it = table_contents().find(served->key);
    if (it == table_contents().end()) {
        fail("served a key that is not in the table", path);
    }
    if (served->bytes != it->second) {
        fail("served bytes that are not the file's", path);
    }
    if (served->content_security_policy.has_value() != ends_with(served->key, ".html")) {
        fail("a policy header on a file that is not a page, or none on a page", path);
    }
    // A path that is itself a table key must get exactly that file, not a fallback.
    if (table_contents().count(std::string(path)) != 0 && served->key != path) {
        fail("a request for a key of the table served another file", path);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The raw input, any bytes including none, is the request path.
    std::string_view path(reinterpret_cast<const char*>(data), size);
    check_lookup(path);
    check_served(path);
    return 0;
}
