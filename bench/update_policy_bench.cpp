// Throughput of the download-page scan beside memchr over the same bytes, on a generated page
// of the largest size the update check accepts.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "update_policy/update_policy.h"

namespace {

// 2 * 1024 * 1024 = 2,097,152 bytes. make_page pads to exactly this length, so both benchmarks
// report their bytes processed over the same count.
constexpr std::size_t kPageSize = 2 * 1024 * 1024;

// A fixed-seed generator, so every run measures the same page.
class Words {
  public:
    // One 64-bit linear congruential step, then the upper 31 bits of the state reduced modulo
    // `bound`, which must be nonzero. Each call advances the state, so the order of calls fixes
    // the whole page.
    std::size_t below(std::size_t bound) {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>((state_ >> 33) % bound);
    }

    // Picks one of the fixed words by an index from below. The list holds "the" twice, so that
    // word comes up more often than the others.
    std::string_view word() {
        static constexpr std::string_view kWords[] = {
            "the",      "desktop", "client",   "Talverin", "release",  "notes",    "download",
            "Windows",  "install", "update",   "faster",   "messages", "channel",  "servers",
            "settings", "Fixed",   "crash",    "when",     "opening",  "a",        "link",
            "Improved", "startup", "time",     "on",       "older",    "machines", "and",
            "language", "support", "for",      "German",   "French",   "Spanish",  "Italian",
            "Russian",  "with",    "new",      "icons",    "dark",     "mode",     "is",
            "now",      "default", "security", "fixes",    "in",       "the",      "renderer",
        };
        return kWords[below(std::size(kWords))];
    }

    // Appends `words` words separated by single spaces and closes with ". ". With words = 3 it
    // might give "dark mode is. ". With zero words only ". " is appended.
    void sentence(std::string& out, std::size_t words) {
        for (std::size_t i = 0; i < words; ++i) {
            if (i != 0) {
                out += ' ';
            }
            out += word();
        }
        out += ". ";
    }

  private:
    std::uint64_t state_ = 0x2545F4914F6CDD1DULL;
};

// Prefix, version text, then suffix: the same shape of installer name the scan looks for on the
// page.
std::string installer(std::string_view version) {
    std::string name(update_policy::INSTALLER_PREFIX);
    name += version;
    name += update_policy::INSTALLER_SUFFIX;
    return name;
}

// The head holds text that must not count. A style block has CSS comments containing "<p>". Script
// lines hold bare '<' and '>' in comparisons. A script variable names installer 9.9.9, newer than
// every other on the page, and the check in BM_NewestVersion fails if the scan reports it.
void add_head(std::string& page, Words& words) {
    page +=
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Download Talverin for desktop</title>\n"
        "<link rel=\"stylesheet\" href=\"/static/site.css\">\n<style>\n";
    for (int i = 0; i < 40; ++i) {
        page += ".release-" + std::to_string(i) +
                " > a:hover { color: #33a; margin: 0 4px; } /* <p> in a comment */\n";
    }
    page += "</style>\n<script>\nwindow.dataLayer = window.dataLayer || [];\n";
    for (int i = 0; i < 30; ++i) {
        page += "if (a < " + std::to_string(i) + " && b > 2) { track('" +
                std::string(words.word()) + "'); }\n";
    }
    page += "var latest = '" + installer("9.9.9") + "';\n</script>\n</head>\n";
}

// Offers 0.3.0 and 0.1.9 near the top. With 0.2.0 installed, 0.3.0 is already newer, so a scan for
// the newest has to keep going to the footer's 0.4.1.
void add_download_box(std::string& page) {
    page += "<section id=\"download\" class=\"hero\">\n<h1>Talverin for Windows</h1>\n";
    page += "<p><a class=\"button\" href=\"/files/" + installer("0.3.0") + "\">" +
            installer("0.3.0") + "</a></p>\n";
    page += "<p>Older: <a href=\"/files/" + installer("0.1.9") + "\">" + installer("0.1.9") +
            "</a></p>\n</section>\n";
}

// Each sentence's length is drawn from the generator in a fixed order; for example, 6 + below(10)
// gives 6 to 15 words. The link address uses the release number and paragraph index, so links
// differ across the page.
void add_paragraph(std::string& page, Words& words, std::size_t number, int index) {
    page += "<p>";
    words.sentence(page, 6 + words.below(10));
    page += "<strong>";
    words.sentence(page, 1 + words.below(3));
    page += "</strong> ";
    words.sentence(page, 4 + words.below(8));
    page += "<a href=\"https://talverin.de/blog/" + std::to_string(number) + "-" +
            std::to_string(index) + "\" class=\"more\">";
    words.sentence(page, 2 + words.below(3));
    page += "</a> <span class=\"note\">";
    words.sentence(page, 3 + words.below(5));
    page += "</span></p>\n";
}

// Each release takes a CSS class cycling through the head's 40 styles. Every 4th release gets an
// HTML comment and every 16th a JSON-LD script block, so the scan meets comments and script tags
// throughout the body.
void add_release(std::string& page, Words& words, std::size_t number) {
    page += "<section class=\"release release-" + std::to_string(number % 40) + "\">\n";
    page +=
        "<h2 id=\"r" + std::to_string(number) + "\">Release " + std::to_string(number) + "</h2>\n";
    if (number % 4 == 0) {
        page += "<!-- release notes generated from the changelog -->\n";
    }
    for (int p = 0; p < 3; ++p) {
        add_paragraph(page, words, number, p);
    }
    page += "<ul>\n";
    for (int li = 0; li < 4; ++li) {
        page += "<li><a href=\"/changelog#" + std::to_string(number * 4 + li) + "\">";
        words.sentence(page, 3 + words.below(6));
        page += "</a></li>\n";
    }
    page += "</ul>\n";
    if (number % 16 == 0) {
        page +=
            "<script type=\"application/ld+json\">{\"@type\": \"SoftwareApplication\"}"
            "</script>\n";
    }
    page += "</section>\n";
}

// A download page as the service serves it: head with style and script, a download box, many
// release notes with links, and a footer whose archive list names the newest installer, so the
// scan has to walk the whole page to find it.
std::string make_page() {
    // One generator for the whole page, so every call of make_page returns the same bytes.
    Words words;
    std::string page;
    page.reserve(kPageSize);
    add_head(page, words);
    page +=
        "<body>\n<header><nav><a href=\"/\">Home</a> <a href=\"/app\">Open</a></nav></header>\n";
    add_download_box(page);
    // The footer is built before the loop so the loop can leave room for it.
    const std::string footer = "<footer><p>Archive: " + installer("0.4.1") +
                               "</p><p>&copy; Talverin</p></footer>\n</body>\n</html>\n";
    // Adds releases while page plus footer stay below kPageSize minus 4096. The check comes before
    // each release, so the last one may cross that mark.
    for (std::size_t number = 1; page.size() + footer.size() < kPageSize - 4096; ++number) {
        add_release(page, words, number);
    }
    // Pads with newlines so page plus footer come to kPageSize. For example, with 2,094,000 bytes
    // of page and a 100-byte footer, 3,052 newlines are added.
    page.append(kPageSize - page.size() - footer.size(), '\n');
    page += footer;
    return page;
}

void BM_NewestVersion(benchmark::State& state) {
    // Built once on first use, outside the timed loop, and shared by every repetition of this
    // benchmark.
    static const std::string page = make_page();
    const auto scan = [] {
        // Installed version 0.2.0, so only versions above it count.
        return update_policy::newest_version(page, update_policy::INSTALLER_SUFFIX, "0.2.0");
    };
    // The footer's installer is the newest; the one in the head's script is not text.
    if (scan() != "0.4.1") {
        // Timing is refused when the answer is wrong, so a fast but wrong scan never reports a
        // throughput.
        state.SkipWithError("the scan did not find the footer's installer");
        return;
    }
    for (auto _ : state) {
        auto found = scan();
        // Keeps the result alive so the call is not optimised away.
        benchmark::DoNotOptimize(found);
    }
    // Throughput is iterations times page size, the same measure BM_Memchr reports.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_NewestVersion);

// The baseline: memchr for a byte the page does not hold, so it reads every byte.
void BM_Memchr(benchmark::State& state) {
    static const std::string page = make_page();
    // Checked once: if the byte were present, memchr would stop early and read fewer bytes than
    // the reported count.
    if (std::memchr(page.data(), '\x01', page.size()) != nullptr) {
        state.SkipWithError("the page holds the byte searched for");
        return;
    }
    for (auto _ : state) {
        const void* found = std::memchr(page.data(), '\x01', page.size());
        benchmark::DoNotOptimize(found);
        // Makes the compiler treat memory as changed, so the search of the unchanged page is not
        // hoisted out of the loop.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_Memchr);

}  // namespace

BENCHMARK_MAIN();
