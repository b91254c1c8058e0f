// The local-page server: lookup in the embedded page table, decompression, content types and
// the security policy with fresh nonces per response.
#include "assets.h"

#include <brotli/decode.h>
#include <sys/random.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>

namespace fw {

namespace {

// True for an empty suffix. The match is case-sensitive, so "PAGE.HTML" does not count as HTML for
// mime_type_for or for the policy.
bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

using Decoder = std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)>;

// Decodes a whole stream in one pass into a growing buffer. Returns none if the decoder cannot be
// created, if the stream is malformed or truncated, or if bytes follow its end.
std::optional<std::string> brotli_decode(std::string_view stream) {
    Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr),
                    &BrotliDecoderDestroyInstance);
    if (!decoder) {
        return std::nullopt;
    }
    // Starts at the stream's length (never zero) and doubles whenever the decoder runs out.
    std::string out(std::max<size_t>(stream.size(), 1), '\0');
    size_t used = 0;
    size_t available_in = stream.size();
    auto next_in = reinterpret_cast<const uint8_t*>(stream.data());
    for (;;) {
        size_t available_out = out.size() - used;
        auto next_out = reinterpret_cast<uint8_t*>(out.data() + used);
        const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                          &available_out, &next_out, nullptr);
        // available_out is what the decoder left unwritten in this round, so used counts every
        // byte written across all rounds, and the next round writes after them.
        used = out.size() - available_out;
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            // Example: a 10-byte stream that inflates to 100 bytes grows the buffer through 10,
            // 20, 40, 80 and 160 bytes, and the final resize trims it to 100.
            out.resize(out.size() * 2);
            continue;
        }
        // Anything else is the end: done, malformed, or input that stops short of the end.
        // Bytes after a complete stream mean the stored data is not what was compressed.
        if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) {
            return std::nullopt;
        }
        out.resize(used);
        return out;
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A "%" that does not start a valid escape stays as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs two characters after the "%", so "%4" at the end stays literal. "a%41b"
        // becomes "aAb", and "%zz" stays as typed.
        const bool escape = text[i] == '%' && i + 2 < text.size();
        const int high = escape ? hex_value(text[i + 1]) : -1;
        const int low = escape ? hex_value(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
            out.push_back(text[i]);
            continue;
        }
        out.push_back(static_cast<char>(high * 16 + low));
        // Together with the loop's own increment, this moves past the whole three-character
        // escape.
        i += 2;
    }
    return out;
}

// "/" followed by the non-empty components, "/" and "\" both separating. ".." stays a plain
// component: keys are looked up in the table only, never on a file system.
std::string normalise_key(std::string_view path) {
    std::string key;
    size_t start = 0;
    // "<=" lets the component after the last separator be handled, and an empty one is then
    // dropped. Example: "a//b/./c/" gives "/a/b/c", and "" gives "/".
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            key += '/';
            key += part;
        }
        start = end + 1;
    }
    return key.empty() ? "/" : key;
}

// Turns a request path into a relative, decoded path: "/docs/" becomes "docs", and "/" or ""
// becomes "index.html". The trailing "/" is removed before decoding, so an encoded "%2F" survives
// that step and only later acts as a separator in normalise_key.
std::string request_to_path(std::string_view request_path) {
    if (ends_with(request_path, "/")) {
        request_path.remove_suffix(1);
    }
    std::string path = percent_decode(request_path);
    if (path.empty()) {
        return "index.html";
    }
    if (path.front() == '/') {
        path.erase(0, 1);
    }
    return path;
}

// Chooses the type by the key's suffix, in table order. Any extension that is not listed, or is
// listed in another case, gets application/octet-stream.
std::string mime_type_for(std::string_view key) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".svg", "image/svg+xml"},
        {".ico", "image/vnd.microsoft.icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".wasm", "application/wasm"},
    };
    for (const auto& [suffix, type] : types) {
        if (ends_with(key, suffix)) {
            return std::string(type);
        }
    }
    return "application/octet-stream";
}

uint64_t random_u64() {
    uint64_t value = 0;
    // A short or failed read from getrandom falls back to two draws from std::random_device,
    // joined into 64 bits.
    if (getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value)) {
        return value;
    }
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) | device();
}

// Replaces every placeholder by a fresh random number and answers the numbers used.
std::vector<std::string> replace_nonces(std::string& page, std::string_view placeholder) {
    std::vector<std::string> nonces;
    size_t pos = 0;
    while ((pos = page.find(placeholder, pos)) != std::string::npos) {
        nonces.push_back(std::to_string(random_u64()));
        page.replace(pos, placeholder.size(), nonces.back());
        // Resumes after the inserted number. A decimal number cannot contain the placeholder, so
        // scanning continues without re-matching it, and each occurrence gets its own nonce.
        pos += nonces.back().size();
    }
    return nonces;
}

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = text.find_first_not_of(" \t\r\n\f", pos);
        if (start == std::string_view::npos) {
            break;
        }
        size_t end = text.find_first_of(" \t\r\n\f", start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        words.emplace_back(text.substr(start, end - start));
        pos = end;
    }
    return words;
}

// Splits on ";" and then on whitespace, dropping empty directives. Example: "default-src 'self';;
// script-src a b" gives default-src ['self'] and script-src [a, b]. Repeated names stay separate
// entries.
std::vector<Directive> parse_policy(std::string_view text) {
    std::vector<Directive> directives;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::vector<std::string> words = split_words(text.substr(start, end - start));
        if (!words.empty()) {
            Directive directive{words.front(), {}};
            directive.sources.assign(words.begin() + 1, words.end());
            directives.push_back(std::move(directive));
        }
        start = end + 1;
    }
    return directives;
}

// Joins the directives back as "name src src; name src", so the output carries no empty directives
// or stray whitespace from the configured text.
std::string format_policy(const std::vector<Directive>& directives) {
    std::string text;
    for (const auto& directive : directives) {
        if (!text.empty()) {
            text += "; ";
        }
        text += directive.name;
        for (const auto& source : directive.sources) {
            text += ' ';
            text += source;
        }
    }
    return text;
}

// Returns the first directive with exactly that name, or a new empty one appended at the end. The
// append can reallocate the vector, so a reference from an earlier call must not be kept across a
// later one.
Directive& directive_named(std::vector<Directive>& directives, std::string_view name) {
    for (auto& directive : directives) {
        if (directive.name == name) {
            return directive;
        }
    }
    directives.push_back(Directive{std::string(name), {}});
    return directives.back();
}

// Keeps sources unique, so a configured 'self' or a repeated nonce is not written twice.
void add_source(Directive& directive, const std::string& source) {
    for (const auto& existing : directive.sources) {
        if (existing == source) {
            return;
        }
    }
    directive.sources.push_back(source);
}

// Nonces and digests only narrow what runs if 'self' stays allowed beside them, so it is
// added along with them.
void extend_directive(std::vector<Directive>& directives, std::string_view name,
                      const std::vector<std::string>& nonces,
                      const std::vector<std::string>& digests) {
    if (nonces.empty() && digests.empty()) {
        return;
    }
    // A policy that has only default-src gains a new script-src or style-src here, holding 'self'
    // plus the nonces and digests. Browsers then use that list instead of default-src for that
    // kind of content.
    Directive& directive = directive_named(directives, name);
    add_source(directive, "'self'");
    for (const auto& nonce : nonces) {
        add_source(directive, "'nonce-" + nonce + "'");
    }
    for (const auto& digest : digests) {
        add_source(directive, digest);
    }
}

// Rewrites the page's placeholders in place, so the returned policy allows exactly the nonces now
// in the page. Each digest goes to script-src or style-src according to its kind.
std::string page_policy(const AssetTable& table, std::string_view key, std::string& page,
                        std::string_view configured) {
    std::vector<Directive> directives = parse_policy(configured);
    std::vector<std::string> script_digests;
    std::vector<std::string> style_digests;
    for (const auto& digest : asset_digests_for_page(table, key)) {
        auto& list = digest.kind == DigestKind::Script ? script_digests : style_digests;
        list.emplace_back(digest.source);
    }
    extend_directive(directives, "script-src", replace_nonces(page, SCRIPT_NONCE_PLACEHOLDER),
                     script_digests);
    extend_directive(directives, "style-src", replace_nonces(page, STYLE_NONCE_PLACEHOLDER),
                     style_digests);
    return format_policy(directives);
}

}  // namespace

// Does nothing, because the table needs no preparation before the other calls.
void asset_setup(const AssetTable&) {}

std::optional<std::string> asset_get(const AssetTable& table, std::string_view path) {
    // A table without a find function serves nothing.
    const EmbeddedFile* file = table.find ? table.find(path) : nullptr;
    if (!file) {
        return std::nullopt;
    }
    // Decodes afresh on each call, so each caller gets its own copy of the page, which it may
    // rewrite.
    return brotli_decode(file->brotli);
}

void asset_iterate(const AssetTable& table,
                   const std::function<void(std::string_view path, std::string_view brotli)>& fn) {
    // Hands over the stored compressed streams without decoding them, in the table's stored order.
    for (const auto& file : table.files) {
        fn(file.path, file.brotli);
    }
}

// The table-wide digests come first, followed by those of the first page entry whose name equals
// path exactly.
std::vector<PolicyDigest> asset_digests_for_page(const AssetTable& table, std::string_view path) {
    std::vector<PolicyDigest> digests(table.script_digests.begin(), table.script_digests.end());
    for (const auto& page : table.page_digests) {
        if (page.page == path) {
            digests.insert(digests.end(), page.digests.begin(), page.digests.end());
            break;
        }
    }
    return digests;
}

std::optional<ServedAsset> serve_local_request(const AssetTable& table,
                                               const std::optional<std::string>& policy,
                                               std::string_view request_path) {
    const std::string path = request_to_path(request_path);
    // The candidates are tried in this order. "/about" gives "/about", "/about.html",
    // "/about/index.html" and then "/index.html", so any unknown path falls back to the index
    // page, and none comes back only if that page is absent too.
    const std::string candidates[] = {
        normalise_key(path),
        normalise_key(path + ".html"),
        normalise_key(path + "/index.html"),
        normalise_key("index.html"),
    };
    for (const auto& key : candidates) {
        std::optional<std::string> bytes = asset_get(table, key);
        if (!bytes) {
            continue;
        }
        ServedAsset served{key, mime_type_for(key), std::move(*bytes), std::nullopt};
        // Only HTML keys get a policy header, and only when a policy is configured. Other types,
        // and apps without a configured policy, get none.
        if (policy && ends_with(key, ".html")) {
            served.content_security_policy = page_policy(table, key, served.bytes, *policy);
        }
        return served;
    }
    return std::nullopt;
}

}  // namespace fw
