/*
 * Checks how stored page files are found, decoded and served, against two tables: a small one
 * built here from Brotli-compressed strings, and the one generated into the program. The helpers
 * compress with Brotli, turn bytes into the policy's SHA-256 source text and split a policy header
 * into its directives. Together the tests pin asset_get, asset_iterate, asset_digests_for_page and
 * serve_local_request. serve_local_request is checked for how it turns request paths into table
 * keys with a fallback to "/index.html", for its MIME types and for the policy header it builds
 * for HTML pages from the configured text, the script digests, a page's own digests and fresh
 * nonces. The last tests hold the generated table to a fixed list of files and script digests, and
 * skip with a named list while the pending files are still absent.
 */
#include "framework/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/asset_table.h"
#include "config/context.h"

namespace {

using Policy = std::map<std::string, std::vector<std::string>>;

// The configured policy; HTML responses are expected to carry it with the script digests added to
// script-src.
const std::string kPolicyText =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src ipc: http://ipc.localhost";

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The buffer is sized for the worst case, and size goes in as its capacity and comes back as the
// real length, which then trims the string; a failed encode fails the test.
std::string compress(std::string_view bytes) {
    size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    std::string out(size, '\0');
    const int ok =
        BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                              bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                              reinterpret_cast<uint8_t*>(out.data()));
    EXPECT_TRUE(ok);
    out.resize(size);
    return out;
}

// Builds the policy source for some bytes: the 32 digest bytes take 44 base64 characters with
// padding, so with the 8 of "'sha256-" and the closing quote the text is 53 long, as the embedded
// table's check expects.
std::string digest_source(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    // EVP_EncodeBlock also writes a closing zero byte, and 64 leaves room for it after the 44
    // characters.
    unsigned char base64[64];
    const int length = EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(base64), length) + "'";
}

// Directive name -> sources, in the order the header lists them.
Policy parse_policy(std::string_view text) {
    // The result is keyed by a map, so directive names come out sorted and comparisons ignore
    // their order; only each directive's sources keep the header's order.
    Policy policy;
    size_t start = 0;
    // Looping while start is at most the size makes the last piece count even without a closing
    // ";". For "a b;;c" the pieces are "a b", "" and "c", giving a with b, nothing for the empty
    // piece, and c with no sources.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::vector<std::string> words;
        std::string word;
        for (char c : text.substr(start, end - start)) {
            // Only the blank separates words, and runs of blanks give no empty words.
            if (c != ' ') {
                word += c;
                continue;
            }
            if (!word.empty()) {
                words.push_back(std::move(word));
                word.clear();
            }
        }
        if (!word.empty()) {
            words.push_back(std::move(word));
        }
        if (!words.empty()) {
            // A directive named twice fails the test, since the map would keep only the later one.
            EXPECT_EQ(policy.count(words.front()), 0u) << "directive twice: " << words.front();
            policy[words.front()].assign(words.begin() + 1, words.end());
        }
        start = end + 1;
    }
    return policy;
}

// 'self' goes first, the place the server gives it in a script-src it creates.
std::vector<std::string> self_and(std::vector<std::string> sources) {
    sources.insert(sources.begin(), "'self'");
    return sources;
}

// ---------------------------------------------------------------------------------------------
// A small table built here: a few readable files, one in a folder, and stored streams that do
// not decode.

const std::string kIndex = "<!doctype html><title>launcher</title>";
const std::string kAbout = "<!doctype html><title>about</title>";
const std::string kDocs = "<!doctype html><title>docs</title>";
const std::string kApp = "document.title = 'app';\n";
const std::string kUtil = "export const answer = 42;\n";
const std::string kStyle = "body { margin: 0 }\n";
// The explicit length keeps the bytes after the first zero byte, which a plain literal would cut
// off.
const std::string kIcon = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\0", 18);
// Two script placeholders and one style placeholder; the nonce test expects two distinct script
// nonces and one style nonce in return.
const std::string kNonces =
    "<script nonce=\"__MARINDEL_SCRIPT_NONCE__\"></script>"
    "<script nonce=\"__MARINDEL_SCRIPT_NONCE__\"></script>"
    "<style nonce=\"__MARINDEL_STYLE_NONCE__\"></style>";
// The about page's own style digest, used only as a source that must land in style-src.
const std::string kStyleDigest = "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='";

// Declared ahead because the fixture's tables name it before its body.
const fw::EmbeddedFile* fixture_find(std::string_view path);

// Built in place once and never moved, so the views into its strings stay valid.
struct Fixture {
    // Owns the stored bytes; the file entries below hold views into these strings.
    std::vector<std::pair<std::string, std::string>> streams;  // path, stored stream
    std::vector<fw::EmbeddedFile> files;
    // Owns the digest texts that script_digests points into.
    std::vector<std::string> digest_texts = {digest_source(kApp), digest_source(kUtil)};
    std::vector<fw::PolicyDigest> script_digests;
    std::vector<fw::PolicyDigest> about_digests = {{fw::DigestKind::Style, kStyleDigest}};
    std::vector<fw::PageDigests> pages;
    fw::AssetTable table;
    fw::AssetTable table_without_digests;

    Fixture() {
        // Half of a longer stream, so it ends mid-stream and cannot decode.
        const std::string cut = compress(kAbout + kAbout);
        // Besides the readable files, four streams must fail to decode: not Brotli, cut short,
        // followed by extra bytes, and empty.
        streams = {
            {"/index.html", compress(kIndex)},
            {"/about.html", compress(kAbout)},
            {"/app.js", compress(kApp)},
            {"/style.css", compress(kStyle)},
            {"/util.js", compress(kUtil)},
            {"/icon.png", compress(kIcon)},
            {"/docs/index.html", compress(kDocs)},
            {"/nonces.html", compress(kNonces)},
            {"/broken.html", "this is not a Brotli stream"},
            {"/cut.html", cut.substr(0, cut.size() / 2)},
            {"/trailing.html", compress(kAbout) + "junk"},
            {"/empty.html", ""},
        };
        // Entries are made only after streams is final; changing streams later would leave the
        // views dangling.
        for (const auto& [path, stream] : streams) {
            files.push_back({path, stream});
        }
        for (const auto& text : digest_texts) {
            script_digests.push_back({fw::DigestKind::Script, text});
        }
        // The launcher has no digests of its own and the about page has one style digest; other
        // files have no entry at all.
        pages = {{"/index.html", {}}, {"/about.html", about_digests}};
        // Both tables share the files, and the second has neither script nor page digests.
        table = {fixture_find, files, script_digests, pages};
        table_without_digests = {fixture_find, files, {}, {}};
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;
};

// Built on first use and kept for the whole run; its address never changes, which fixture_find
// relies on.
const Fixture& fixture() {
    static const Fixture f;
    return f;
}

// A straight exact comparison, so case and the leading "/" both matter; it returns the entry
// inside the fixture.
const fw::EmbeddedFile* fixture_find(std::string_view path) {
    for (const auto& file : fixture().files) {
        if (file.path == path) {
            return &file;
        }
    }
    return nullptr;
}

const fw::AssetTable& table() {
    return fixture().table;
}

// asset_get gives the decoded bytes only for an exact key whose stream decodes completely; an
// extra tail, a cut stream or an empty one gives nothing.
TEST(AssetGet, DecodesKnownFilesAndAnswersNothingOtherwise) {
    const struct {
        std::string path;
        std::optional<std::string> expected;
    } cases[] = {
        {"/index.html", kIndex},
        {"/app.js", kApp},
        {"/icon.png", kIcon},
        {"/docs/index.html", kDocs},
        {"/missing.html", std::nullopt},
        {"index.html", std::nullopt},  // keys are exact, with their leading "/"
        {"/INDEX.HTML", std::nullopt},
        {"/broken.html", std::nullopt},
        {"/cut.html", std::nullopt},
        {"/trailing.html", std::nullopt},
        {"/empty.html", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fw::asset_get(table(), c.path), c.expected) << c.path;
    }
}

TEST(AssetGet, GrowsPastTheStreamLength) {
    // A tiny stream of a large output: the buffer has to grow many times over.
    std::string big;
    // Each line is 7 bytes, so the output is 1,400,000 bytes, while the repeating text compresses
    // to less than a hundredth of that.
    for (int i = 0; i < 200000; ++i) {
        big += "line " + std::to_string(i % 7) + "\n";
    }
    const std::string stream = compress(big);
    ASSERT_LT(stream.size() * 100, big.size());
    const fw::EmbeddedFile file{"/big.txt", stream};
    // The lambda captures nothing so it can stand where fixture_find stands; it reaches the file
    // through this static pointer instead.
    static const fw::EmbeddedFile* only = nullptr;
    only = &file;
    const fw::AssetTable one{
        [](std::string_view path) { return path == only->path ? only : nullptr; },
        {&file, 1},
        {},
        {}};
    EXPECT_EQ(fw::asset_get(one, "/big.txt"), big);
}

// asset_iterate gives each path with its still-compressed stream, in the table's order.
TEST(AssetTable, IteratesStreamsInStoredOrder) {
    std::vector<std::pair<std::string, std::string>> seen;
    fw::asset_iterate(table(), [&](std::string_view path, std::string_view brotli) {
        seen.emplace_back(path, brotli);
    });
    EXPECT_EQ(seen, fixture().streams);
}

// A page gets every script digest first and then its own; a file with no page entry, such as a
// script, gets the script digests alone.
TEST(AssetTable, DigestsForPageAreTheScriptDigestsThenThePagesOwn) {
    const auto sources = [](const std::vector<fw::PolicyDigest>& digests) {
        std::vector<std::string> out;
        for (const auto& d : digests) {
            out.push_back((d.kind == fw::DigestKind::Script ? "script " : "style ") +
                          std::string(d.source));
        }
        return out;
    };
    const std::string app = "script " + digest_source(kApp);
    const std::string util = "script " + digest_source(kUtil);
    EXPECT_EQ(sources(fw::asset_digests_for_page(table(), "/about.html")),
              (std::vector<std::string>{app, util, "style " + kStyleDigest}));
    EXPECT_EQ(sources(fw::asset_digests_for_page(table(), "/index.html")),
              (std::vector<std::string>{app, util}));
    EXPECT_EQ(sources(fw::asset_digests_for_page(table(), "/app.js")),
              (std::vector<std::string>{app, util}));
}

// Requests become keys by decoding percent escapes, treating backslashes as slashes, folding
// repeated slashes and adding ".html" or "/index.html" to names without an extension.
TEST(ServeLocalRequest, ResolvesRequestPathsToKeys) {
    // Any request that finds no decodable file of its own, whether from a bad escape, a broken
    // stream or a "..", is served the launcher page.
    const struct {
        std::string request;
        std::string key;
    } cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/about", "/about.html"},
        {"/about/", "/about.html"},
        {"/about.html", "/about.html"},
        {"about.html", "/about.html"},
        {"//about.html", "/about.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/docs/index.html"},
        {"/docs//index.html", "/docs/index.html"},
        {"/docs\\index.html", "/docs/index.html"},
        {"\\about.html", "/about.html"},
        {"/docs%2Findex.html", "/docs/index.html"},
        {"/docs%5cindex.html", "/docs/index.html"},
        {"/%61bout", "/about.html"},
        {"/about%2ehtml", "/about.html"},
        {"/app.js", "/app.js"},
        {"/style.css", "/style.css"},
        {"/icon.png", "/icon.png"},
        // Nothing of its own, or a stream that does not decode: the fallbacks go on.
        {"/missing.js", "/index.html"},
        {"/about%", "/index.html"},
        {"/about%zz", "/index.html"},
        {"/broken", "/index.html"},
        {"/broken.html", "/index.html"},
        {"/cut", "/index.html"},
        {"/trailing.html", "/index.html"},
        // ".." is never resolved, so it cannot reach outside the table.
        {"/../about.html", "/index.html"},
        {"/docs/../about.html", "/index.html"},
        {"/%2e%2e/about.html", "/index.html"},
    };
    for (const auto& c : cases) {
        const auto served = fw::serve_local_request(table(), kPolicyText, c.request);
        ASSERT_TRUE(served) << c.request;
        EXPECT_EQ(served->key, c.key) << c.request;
        // The bytes served are the decoded file of the key, not the raw stream.
        EXPECT_EQ(served->bytes, fw::asset_get(table(), c.key)) << c.request;
    }
}

// The type follows the key's extension; text types carry the UTF-8 charset.
TEST(ServeLocalRequest, SetsTheMimeTypeByExtension) {
    const struct {
        std::string request;
        std::string mime_type;
    } cases[] = {
        {"/", "text/html; charset=utf-8"},
        {"/app.js", "text/javascript; charset=utf-8"},
        {"/style.css", "text/css; charset=utf-8"},
        {"/icon.png", "image/png"},
    };
    for (const auto& c : cases) {
        const auto served = fw::serve_local_request(table(), kPolicyText, c.request);
        ASSERT_TRUE(served) << c.request;
        EXPECT_EQ(served->mime_type, c.mime_type) << c.request;
    }
}

// When even the fallback page fails to decode there is nothing to serve, for "/" and for the page
// named directly.
TEST(ServeLocalRequest, NothingWhenNotEvenTheLauncherDecodes) {
    const fw::EmbeddedFile broken{"/index.html", "not a stream"};
    static const fw::EmbeddedFile* only = nullptr;
    only = &broken;
    const fw::AssetTable one{
        [](std::string_view path) { return path == only->path ? only : nullptr; },
        {&broken, 1},
        {},
        {}};
    EXPECT_FALSE(fw::serve_local_request(one, kPolicyText, "/"));
    EXPECT_FALSE(fw::serve_local_request(one, kPolicyText, "/index.html"));
}

// Scripts come back unchanged, so digests of their served bytes must be the ones in the header.
TEST(ServeLocalRequest, HtmlPagesGetTheScriptDigestsInScriptSrc) {
    // The digests are recomputed from what the server sends for the scripts.
    const auto app = fw::serve_local_request(table(), kPolicyText, "/app.js");
    const auto util = fw::serve_local_request(table(), kPolicyText, "/util.js");
    ASSERT_TRUE(app && util);
    const std::vector<std::string> digests = {digest_source(app->bytes),
                                              digest_source(util->bytes)};

    // A missing script falls back to the launcher page, and that response carries the page's
    // header.
    const auto index = fw::serve_local_request(table(), kPolicyText, "/missing.js");
    ASSERT_TRUE(index && index->content_security_policy);
    EXPECT_EQ(index->key, "/index.html");
    const Policy expected = {
        {"default-src", {"'self'"}},
        {"script-src", self_and(digests)},
        {"style-src", {"'self'"}},
        {"img-src", {"'self'", "data:"}},
        {"connect-src", {"ipc:", "http://ipc.localhost"}},
    };
    EXPECT_EQ(parse_policy(*index->content_security_policy), expected);

    // A page's own style digest goes to style-src only.
    const auto about = fw::serve_local_request(table(), kPolicyText, "/about");
    ASSERT_TRUE(about && about->content_security_policy);
    Policy about_expected = expected;
    about_expected["style-src"] = {"'self'", kStyleDigest};
    EXPECT_EQ(parse_policy(*about->content_security_policy), about_expected);
}

// Only HTML responses get a header, and with no configured policy none does, HTML or not.
TEST(ServeLocalRequest, OtherFilesAndUnconfiguredPolicyGiveNoHeader) {
    for (const char* request : {"/app.js", "/style.css", "/icon.png"}) {
        const auto served = fw::serve_local_request(table(), kPolicyText, request);
        ASSERT_TRUE(served) << request;
        EXPECT_FALSE(served->content_security_policy) << request;
    }
    const auto page = fw::serve_local_request(table(), std::nullopt, "/");
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->content_security_policy);
}

// Blanks and empty directives are dropped, the configured sources keep their place, and 'self' and
// each digest are added only when absent. In the fourth row the header already holds app, so it
// stays first, 'self' follows and only util is added after it.
TEST(ServeLocalRequest, ExtendsTheConfiguredPolicy) {
    const std::string app = digest_source(kApp);
    const std::string util = digest_source(kUtil);
    const struct {
        std::string configured;
        Policy expected;
    } cases[] = {
        {"script-src 'self'", {{"script-src", {"'self'", app, util}}}},
        {"  script-src   https://cdn.example ;;default-src 'none' ",
         {{"script-src", {"https://cdn.example", "'self'", app, util}},
          {"default-src", {"'none'"}}}},
        {"default-src 'self'",
         {{"default-src", {"'self'"}}, {"script-src", {"'self'", app, util}}}},
        {"script-src " + app, {{"script-src", {app, "'self'", util}}}},
        {"upgrade-insecure-requests; script-src 'self'",
         {{"upgrade-insecure-requests", {}}, {"script-src", {"'self'", app, util}}}},
    };
    for (const auto& c : cases) {
        const auto served = fw::serve_local_request(table(), c.configured, "/");
        ASSERT_TRUE(served && served->content_security_policy) << c.configured;
        EXPECT_EQ(parse_policy(*served->content_security_policy), c.expected) << c.configured;
    }
}

// With no digests to add, the configured text is returned exactly, extra blanks and all.
TEST(ServeLocalRequest, WithoutDigestsThePolicyStaysAsConfigured) {
    const std::string configured = "default-src 'none'; script-src https://cdn.example";
    const auto served =
        fw::serve_local_request(fixture().table_without_digests, configured, "/index.html");
    ASSERT_TRUE(served && served->content_security_policy);
    EXPECT_EQ(*served->content_security_policy, configured);
}

// Takes sources of the form 'nonce-X' and keeps X: substr from 7 skips "'nonce-", and a length of
// size minus 8 also drops the closing quote.
std::vector<std::string> nonces_in(const std::vector<std::string>& sources) {
    std::vector<std::string> nonces;
    for (const auto& source : sources) {
        if (source.rfind("'nonce-", 0) == 0) {
            nonces.push_back(source.substr(7, source.size() - 8));
        }
    }
    return nonces;
}

// Every placeholder is replaced, each script tag gets its own nonce, the header lists the same
// nonces, and a second request gets new ones.
TEST(ServeLocalRequest, ReplacesEveryNoncePlaceholderWithAFreshNonce) {
    const auto first = fw::serve_local_request(table(), kPolicyText, "/nonces.html");
    const auto second = fw::serve_local_request(table(), kPolicyText, "/nonces.html");
    ASSERT_TRUE(first && first->content_security_policy && second);
    EXPECT_EQ(first->bytes.find(fw::SCRIPT_NONCE_PLACEHOLDER), std::string::npos);
    EXPECT_EQ(first->bytes.find(fw::STYLE_NONCE_PLACEHOLDER), std::string::npos);

    Policy policy = parse_policy(*first->content_security_policy);
    const auto script_nonces = nonces_in(policy["script-src"]);
    const auto style_nonces = nonces_in(policy["style-src"]);
    ASSERT_EQ(script_nonces.size(), 2u);
    ASSERT_EQ(style_nonces.size(), 1u);
    EXPECT_NE(script_nonces[0], script_nonces[1]);
    EXPECT_EQ(policy["script-src"].front(), "'self'");
    EXPECT_EQ(policy["style-src"].front(), "'self'");

    // The nonces stand in the page in the order the header lists them.
    const std::string expected_page =
        "<script nonce=\"" + script_nonces[0] + "\"></script><script nonce=\"" + script_nonces[1] +
        "\"></script><style nonce=\"" + style_nonces[0] + "\"></style>";
    EXPECT_EQ(first->bytes, expected_page);
    EXPECT_NE(second->bytes, first->bytes);
}

// ---------------------------------------------------------------------------------------------
// The table generated from ui/ at build time. Whatever files it holds, it must be consistent.

const fw::AssetTable& real() {
    return config::embedded_asset_table();
}

// Paths are unique and start with "/", find gives back the very entry, every file decodes with no
// build placeholder left in it, and find matches neither a longer path nor one without its slash.
TEST(EmbeddedAssetTable, EveryFileIsFoundAndDecodes) {
    std::set<std::string_view> paths;
    for (const auto& file : real().files) {
        EXPECT_TRUE(paths.insert(file.path).second) << "twice: " << file.path;
        ASSERT_FALSE(file.path.empty());
        EXPECT_EQ(file.path.front(), '/');
        EXPECT_EQ(real().find(file.path), &file) << file.path;
        const auto bytes = fw::asset_get(real(), file.path);
        ASSERT_TRUE(bytes) << file.path;
        EXPECT_EQ(bytes->find("@SERVICE_HOST@"), std::string::npos) << file.path;
        EXPECT_EQ(real().find(std::string(file.path) + "x"), nullptr);
        EXPECT_EQ(real().find(file.path.substr(1)), nullptr);
    }
    for (const char* absent : {"", "/", "/no-such-file.js", "index.html"}) {
        EXPECT_EQ(real().find(absent), nullptr) << absent;
    }
}

// The stored script digests are exactly those of the .js files, counted with repeats, each of the
// script kind and 53 characters long.
TEST(EmbeddedAssetTable, ScriptDigestsMatchTheScriptsOnce) {
    std::multiset<std::string> expected;
    for (const auto& file : real().files) {
        if (ends_with(file.path, ".js")) {
            const auto bytes = fw::asset_get(real(), file.path);
            ASSERT_TRUE(bytes) << file.path;
            expected.insert(digest_source(*bytes));
        }
    }
    std::multiset<std::string> stored;
    for (const auto& digest : real().script_digests) {
        EXPECT_EQ(digest.kind, fw::DigestKind::Script);
        EXPECT_EQ(digest.source.size(), 53u);
        stored.emplace(digest.source);
    }
    EXPECT_EQ(stored, expected);
}

// page_digests lists the .html files in file order, and none has digests of its own.
TEST(EmbeddedAssetTable, EveryPageHasAnEmptyOwnDigestList) {
    std::vector<std::string_view> html;
    for (const auto& file : real().files) {
        if (ends_with(file.path, ".html")) {
            html.push_back(file.path);
        }
    }
    std::vector<std::string_view> pages;
    for (const auto& page : real().page_digests) {
        pages.push_back(page.page);
        EXPECT_TRUE(page.digests.empty()) << page.page;
    }
    EXPECT_EQ(pages, html);
}

// Every file is served under its own key; HTML gets the configured policy with all script digests,
// anything else no header.
TEST(EmbeddedAssetTable, EveryPageIsServedWithTheScriptDigests) {
    std::vector<std::string> digests;
    for (const auto& digest : real().script_digests) {
        digests.emplace_back(digest.source);
    }
    const Policy expected = {
        {"default-src", {"'self'"}},
        {"script-src", self_and(digests)},
        {"style-src", {"'self'"}},
        {"img-src", {"'self'", "data:"}},
        {"connect-src", {"ipc:", "http://ipc.localhost"}},
    };
    for (const auto& file : real().files) {
        const auto served = fw::serve_local_request(real(), kPolicyText, file.path);
        ASSERT_TRUE(served) << file.path;
        EXPECT_EQ(served->key, file.path);
        if (!ends_with(file.path, ".html")) {
            EXPECT_FALSE(served->content_security_policy) << file.path;
            continue;
        }
        ASSERT_TRUE(served->content_security_policy) << file.path;
        EXPECT_EQ(parse_policy(*served->content_security_policy), expected) << file.path;
    }
}

// ---------------------------------------------------------------------------------------------
// The complete page table: its sixteen files in stored order, and the seven script digests that
// every page is served with, in their own stored order.

const char* const PAGE_TABLE[] = {
    "/icon.png",
    "/about.html",
    "/app.js",
    "/version.js",
    "/update.css",
    "/download-status.html",
    "/style.css",
    "/update.js",
    "/eula.js",
    "/about.js",
    "/update.html",
    "/i18n.js",
    "/download-status.js",
    "/index.html",
    "/about.css",
    "/download-status.css",
};
// The order the script digests are expected to take in script-src, which differs from the files'
// stored order.
const char* const DIGESTED_SCRIPTS[] = {"/update.js", "/eula.js", "/version.js",
                                        "/about.js",  "/i18n.js", "/download-status.js",
                                        "/app.js"};
// The download status page is still to come. Until its files are in ui/ the tests check what is
// there and then skip, naming what they wait for.
const std::set<std::string_view> PENDING = {"/download-status.html", "/download-status.js",
                                            "/download-status.css"};

// Presence by exact key in the generated table.
bool in_table(std::string_view path) {
    return real().find(path) != nullptr;
}

// Fails for a missing file that should be there already; names the pending ones still missing.
std::string pending_files_missing() {
    // Lists the absent pending files as one text; two absent give "ui/download-status.html,
    // ui/download-status.js", since each path already starts with "/".
    std::string missing;
    for (const char* path : PAGE_TABLE) {
        if (in_table(path))
            continue;
        EXPECT_TRUE(PENDING.count(path)) << "ui" << path << " is missing from the page table";
        missing += missing.empty() ? "ui" : ", ui";
        missing += path;
    }
    return missing;
}

// The files present must follow the list's order with nothing extra; the count of sixteen is
// checked only once no pending file is missing.
TEST(EmbeddedAssetTable, HoldsTheSixteenFilesInStoredOrder) {
    std::vector<std::string_view> paths, expected;
    for (const auto& file : real().files) {
        paths.push_back(file.path);
    }
    for (const char* path : PAGE_TABLE) {
        if (in_table(path))
            expected.push_back(path);
    }
    EXPECT_EQ(paths, expected);
    if (const std::string missing = pending_files_missing(); !missing.empty())
        GTEST_SKIP() << "sixteen files only once these are in ui/: " << missing;
    EXPECT_EQ(paths.size(), 16u);
}

// The digests are gathered in the expected order from the scripts present, and each page present
// is checked with the program's own policy text.
TEST(EmbeddedAssetTable, PagesCarrySevenScriptDigestsAndNoStyleDigest) {
    std::vector<std::string> expected;
    for (const char* script : DIGESTED_SCRIPTS) {
        if (const auto bytes = fw::asset_get(real(), script))
            expected.push_back(digest_source(*bytes));
    }
    for (const char* page :
         {"/about.html", "/download-status.html", "/update.html", "/index.html"}) {
        if (!in_table(page))
            continue;
        const auto served =
            fw::serve_local_request(real(), config::content_security_policy_text(), page);
        ASSERT_TRUE(served && served->content_security_policy) << page;
        Policy policy = parse_policy(*served->content_security_policy);
        EXPECT_EQ(policy["script-src"], self_and(expected)) << page;
        EXPECT_EQ(policy["style-src"], std::vector<std::string>{"'self'"}) << page;
    }
    if (const std::string missing = pending_files_missing(); !missing.empty())
        GTEST_SKIP() << "seven digests only once these are in ui/: " << missing;
    // Reached only when all pending files are present, so every listed script then adds its
    // digest.
    EXPECT_EQ(expected.size(), 7u);
}

}  // namespace
