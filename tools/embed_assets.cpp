// embed_assets [--define NAME=VALUE]... [--digest-first NAME]... --output FILE [UI_FILE]...
//
// Writes a C++ source that defines config::embedded_asset_table(): every file Brotli-compressed
// under the key "/" + its base name, in the order given, a perfect-hash lookup over the keys,
// the CSP digests of the script files and an (empty) digest list per HTML page. The digests
// list the scripts named by --digest-first first, in that order, then the other scripts in file
// order; a name that is not among the files is passed over. Everything in the output is
// constant data, so the table costs nothing at start-up.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "framework/asset_hash.h"

namespace {

struct Options {
    std::string output;
    std::map<std::string, std::string> defines;
    std::vector<std::string> digest_first;  // base names of scripts
    std::vector<std::string> inputs;
};

struct Asset {
    std::string key;    // "/" + base name
    std::string bytes;  // as served: after substitution
    std::string brotli;
};

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool is_text_file(std::string_view key) {
    return ends_with(key, ".html") || ends_with(key, ".js") || ends_with(key, ".css");
}

bool is_define_name(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

void add_define(Options& options, std::string_view text) {
    const auto eq = text.find('=');
    if (eq == std::string_view::npos || !is_define_name(text.substr(0, eq))) {
        fail("--define expects NAME=VALUE with NAME of A-Z, 0-9 and _: " + std::string(text));
    }
    options.defines[std::string(text.substr(0, eq))] = std::string(text.substr(eq + 1));
}

Options parse_arguments(int argc, char** argv) {
    Options options;
    bool files_only = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (files_only || arg.empty() || arg[0] != '-') {
            options.inputs.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            files_only = true;
            continue;
        }
        if ((arg == "--output" || arg == "--define" || arg == "--digest-first") && i + 1 >= argc) {
            fail(std::string(arg) + " needs a value");
        }
        if (arg == "--output") {
            options.output = argv[++i];
        } else if (arg == "--define") {
            add_define(options, argv[++i]);
        } else if (arg == "--digest-first") {
            options.digest_first.emplace_back(argv[++i]);
        } else {
            fail("unknown option " + std::string(arg));
        }
    }
    if (options.output.empty()) {
        fail(
            "usage: embed_assets [--define NAME=VALUE]... [--digest-first NAME]... --output FILE "
            "[FILE]...");
    }
    return options;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail("cannot read " + path);
    }
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        fail("cannot read " + path);
    }
    return bytes;
}

// Replaces "@NAME@" for the defined names in one left-to-right pass, so a value is never
// itself searched for further names.
std::string substitute(std::string_view text, const std::map<std::string, std::string>& defines) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find('@', pos);
        if (open == std::string_view::npos) {
            break;
        }
        out.append(text.substr(pos, open - pos));
        const size_t close = text.find('@', open + 1);
        const auto it = close == std::string_view::npos
                            ? defines.end()
                            : defines.find(std::string(text.substr(open + 1, close - open - 1)));
        if (it == defines.end()) {
            out.push_back('@');
            pos = open + 1;
            continue;
        }
        out.append(it->second);
        pos = close + 1;
    }
    if (pos < text.size()) {
        out.append(text.substr(pos));
    }
    return out;
}

std::string compress(const std::string& bytes, bool text) {
    size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    if (size == 0) {
        fail("file too large to compress");
    }
    std::string out(size, '\0');
    const auto mode = text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC;
    const int ok =
        BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, bytes.size(),
                              reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                              reinterpret_cast<uint8_t*>(out.data()));
    if (!ok) {
        fail("Brotli compression failed");
    }
    out.resize(size);
    return out;
}

// "'sha256-<standard Base64 with padding>'"
std::string digest_source(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    unsigned char base64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    const int length = EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(base64), length) + "'";
}

std::vector<Asset> load_assets(const Options& options) {
    std::vector<Asset> assets;
    std::set<std::string> keys;
    for (const auto& input : options.inputs) {
        Asset asset;
        asset.key = "/" + std::filesystem::path(input).filename().string();
        if (asset.key == "/" || !keys.insert(asset.key).second) {
            fail("duplicate or empty file name: " + input);
        }
        const bool text = is_text_file(asset.key);
        asset.bytes = read_file(input);
        if (text) {
            asset.bytes = substitute(asset.bytes, options.defines);
        }
        asset.brotli = compress(asset.bytes, text);
        assets.push_back(std::move(asset));
    }
    return assets;
}

struct PerfectHash {
    uint32_t seed = 0;
    std::vector<int> slots;  // index into the files, -1 for an empty slot
};

std::optional<PerfectHash> try_seed(const std::vector<Asset>& assets, size_t size, uint32_t seed) {
    PerfectHash hash{seed, std::vector<int>(size, -1)};
    for (size_t i = 0; i < assets.size(); ++i) {
        int& slot = hash.slots[fw::asset_path_hash(assets[i].key, seed) & (size - 1)];
        if (slot >= 0) {
            return std::nullopt;
        }
        slot = static_cast<int>(i);
    }
    return hash;
}

// Slots are a power of two at least twice the key count, so a free seed turns up after a
// few dozen tries; a larger table is taken only if none does.
PerfectHash find_perfect_hash(const std::vector<Asset>& assets) {
    size_t size = 1;
    while (size < 2 * assets.size()) {
        size *= 2;
    }
    for (;; size *= 2) {
        for (uint32_t seed = 0; seed < (1u << 20); ++seed) {
            if (auto hash = try_seed(assets, size, seed)) {
                return *hash;
            }
        }
    }
}

// A C++ string literal, split over lines; octal escapes are always three digits long, so a
// following digit never joins them.
std::string literal(std::string_view bytes) {
    std::string out = "\"";
    size_t column = 0;
    for (unsigned char c : bytes) {
        if (column >= 96) {
            out += "\"\n        \"";
            column = 0;
        }
        if (c == '"' || c == '\\' || c == '?' || c < 0x20 || c > 0x7e) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            out += escape;
            column += 4;
        } else {
            out.push_back(static_cast<char>(c));
            column += 1;
        }
    }
    return out + "\"";
}

std::string view(std::string_view bytes) {
    return "std::string_view{" + literal(bytes) + ", " + std::to_string(bytes.size()) + "}";
}

void emit_files(std::ostream& out, const std::vector<Asset>& assets) {
    if (assets.empty()) {
        out << "const fw::EmbeddedFile* find_file(std::string_view) { return nullptr; }\n\n";
        return;
    }
    out << "constexpr fw::EmbeddedFile kFiles[] = {\n";
    for (const auto& asset : assets) {
        out << "    {" << view(asset.key) << ",\n        " << view(asset.brotli) << "},\n";
    }
    out << "};\n\n";

    const PerfectHash hash = find_perfect_hash(assets);
    out << "constexpr std::uint32_t kSeed = " << hash.seed << "u;\n";
    out << "constexpr std::uint32_t kSlotMask = " << hash.slots.size() - 1 << "u;\n";
    out << "constexpr std::int32_t kSlots[] = {";
    for (size_t i = 0; i < hash.slots.size(); ++i) {
        out << (i % 16 == 0 ? "\n    " : " ") << hash.slots[i] << ",";
    }
    out << "\n};\n\n";
    out << "const fw::EmbeddedFile* find_file(std::string_view path) {\n"
           "    const std::int32_t slot = kSlots[fw::asset_path_hash(path, kSeed) & kSlotMask];\n"
           "    if (slot < 0 || kFiles[slot].path != path) {\n"
           "        return nullptr;\n"
           "    }\n"
           "    return &kFiles[slot];\n"
           "}\n\n";
}

// The scripts named first, in that order, then the others in file order.
std::vector<const Asset*> scripts_in_digest_order(const std::vector<Asset>& assets,
                                                  const std::vector<std::string>& first) {
    std::vector<const Asset*> scripts;
    std::set<std::string> taken;
    for (const auto& name : first) {
        for (const auto& asset : assets) {
            if (asset.key == "/" + name && ends_with(asset.key, ".js") &&
                taken.insert(asset.key).second) {
                scripts.push_back(&asset);
            }
        }
    }
    for (const auto& asset : assets) {
        if (ends_with(asset.key, ".js") && taken.insert(asset.key).second) {
            scripts.push_back(&asset);
        }
    }
    return scripts;
}

size_t emit_script_digests(std::ostream& out, const std::vector<const Asset*>& scripts) {
    if (scripts.empty()) {
        return 0;
    }
    out << "constexpr fw::PolicyDigest kScriptDigests[] = {\n";
    for (const Asset* script : scripts) {
        out << "    {fw::DigestKind::Script, " << view(digest_source(script->bytes)) << "},\n";
    }
    out << "};\n\n";
    return scripts.size();
}

// No page carries an inline script or style, so every page's own list is empty.
size_t emit_page_digests(std::ostream& out, const std::vector<Asset>& assets) {
    size_t count = 0;
    for (const auto& asset : assets) {
        if (!ends_with(asset.key, ".html")) {
            continue;
        }
        if (count++ == 0) {
            out << "constexpr fw::PageDigests kPageDigests[] = {\n";
        }
        out << "    {" << view(asset.key) << ", {}},\n";
    }
    if (count > 0) {
        out << "};\n\n";
    }
    return count;
}

std::string generate(const std::vector<Asset>& assets,
                     const std::vector<std::string>& digest_first) {
    std::ostringstream out;
    out << "// Generated by embed_assets from the files of ui/. Do not edit.\n"
           "#include <cstdint>\n"
           "#include <string_view>\n\n"
           "#include \"config/asset_table.h\"\n#include \"framework/asset_hash.h\"\n\n"
           "namespace {\n\n";
    emit_files(out, assets);
    const size_t scripts = emit_script_digests(out, scripts_in_digest_order(assets, digest_first));
    const size_t pages = emit_page_digests(out, assets);
    out << "constexpr fw::AssetTable kTable{\n"
        << "    find_file,\n"
        << "    " << (assets.empty() ? "{}" : "kFiles") << ",\n"
        << "    " << (scripts == 0 ? "{}" : "kScriptDigests") << ",\n"
        << "    " << (pages == 0 ? "{}" : "kPageDigests") << ",\n"
        << "};\n\n"
           "}  // namespace\n\n"
           "namespace config {\n\n"
           "const fw::AssetTable& embedded_asset_table() { return kTable; }\n\n"
           "}  // namespace config\n";
    return out.str();
}

// Written beside the target and renamed, so a failed run never leaves a half-written
// source that make would take as up to date.
void write_output(const std::string& path, const std::string& text) {
    const std::filesystem::path target(path);
    if (target.has_parent_path()) {
        std::filesystem::create_directories(target.parent_path());
    }
    const std::string temp = path + "." + std::to_string(getpid()) + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            fail("cannot write " + temp);
        }
    }
    std::filesystem::rename(temp, target);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = parse_arguments(argc, argv);
        write_output(options.output, generate(load_assets(options), options.digest_first));
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "embed_assets: " << e.what() << "\n";
        return 1;
    }
}
