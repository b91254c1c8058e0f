/*
 * Tests the update policy's two functions. parse_version accepts only a strict dotted triple of
 * decimal parts that fit in 64 bits, and versions order part by part as numbers. newest_version
 * scans an HTML page for installer names made of INSTALLER_PREFIX, a version and the caller's
 * suffix, and returns the greatest version above the installed one. Only text between tags counts:
 * attributes, comments and script or style content are excluded. A parameterized suite runs each
 * page as written and again behind 1 to 130 leading spaces, so every alignment must give the same
 * answer.
 */
#include "update_policy/update_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The installed version the pages of these cases are measured against: a fixture of these
// tables, not the program's own version.
constexpr std::string_view INSTALLED = "0.2.0";
using update_policy::INSTALLER_PREFIX;
using update_policy::INSTALLER_SUFFIX;
using update_policy::newest_version;
using update_policy::parse_version;
using update_policy::Version;

// The greatest std::uint64_t value, 2^64 − 1. The cases check that a version part may reach it and
// that the next number is refused.
constexpr std::uint64_t kMax = 18446744073709551615ULL;

// The installer file name for a version, as the download page writes it.
std::string installer(const std::string& version) {
    // Prefix, version and suffix are joined with nothing between them, so installer("0.3.0") is a
    // name newest_version reports as "0.3.0".
    return std::string(INSTALLER_PREFIX) + version + std::string(INSTALLER_SUFFIX);
}

// The installer name prefix with its first character written as a character reference.
std::string prefix_with_reference() {
    const std::string prefix(INSTALLER_PREFIX);
    // Writes the prefix's first character as its decimal code between "&#" and ";". newest_version
    // matches raw bytes, so a prefix written this way must not be found.
    return "&#" + std::to_string(static_cast<int>(prefix[0])) + ";" + prefix.substr(1);
}

// One parse input, paired with the Version it must give or nullopt where the text must be refused.
struct VersionCase {
    std::string text;
    std::optional<Version> expected;
};

TEST(UpdatePolicyParseVersion, AcceptsOnlyTheStrictForm) {
    // The table pins the strict form: exactly three parts split by single dots, ASCII digits only,
    // and no leading zero except a lone "0". No sign, space, 'v' or pre-release tail is allowed,
    // and each part must be at most 2^64 − 1. "18446744073709551616.0.0" is one above that and is
    // refused.
    const std::vector<VersionCase> cases = {
        {"0.0.0", Version{0, 0, 0}},
        {"0.2.0", Version{0, 2, 0}},
        {"10.0.1", Version{10, 0, 1}},
        {"18446744073709551615.0.18446744073709551615", Version{kMax, 0, kMax}},
        {"18446744073709551616.0.0", std::nullopt},
        {"0.0.99999999999999999999", std::nullopt},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1.2.", std::nullopt},
        {".1.2", std::nullopt},
        {"1..2", std::nullopt},
        {"", std::nullopt},
        {"..", std::nullopt},
        {"01.2.3", std::nullopt},
        {"1.02.3", std::nullopt},
        {"1.2.00", std::nullopt},
        {"+1.2.3", std::nullopt},
        {"-1.2.3", std::nullopt},
        {"1.2.3-beta", std::nullopt},
        {"v1.2.3", std::nullopt},
        {"1.2.3 ", std::nullopt},
        {" 1.2.3", std::nullopt},
        {"1. 2.3", std::nullopt},
        {"1.2.\xd9\xa3", std::nullopt},      // ARABIC-INDIC DIGIT THREE is no ASCII digit
        {"1.2.\xef\xbc\x93", std::nullopt},  // FULLWIDTH DIGIT THREE neither
    };
    for (const VersionCase& c : cases) {
        // Quoting the text in the failure message makes a stray leading or trailing space visible.
        EXPECT_EQ(parse_version(c.text), c.expected) << '"' << c.text << '"';
    }
}

// Parts compare as numbers, major first, so "0.10.0" is above "0.9.9" although it sorts lower as
// text, and "1.0.0" beats any 0.x.
TEST(UpdatePolicyParseVersion, OrdersEachPartAsANumber) {
    EXPECT_GT(*parse_version("0.10.0"), *parse_version("0.9.9"));
    EXPECT_GT(*parse_version("1.0.0"), *parse_version("0.99.99"));
    EXPECT_GT(*parse_version("0.2.10"), *parse_version("0.2.9"));
    EXPECT_EQ(*parse_version("0.2.0"), (Version{0, 2, 0}));
}

// what names the case and becomes its test name, page is the HTML to scan, and expected is the
// version string newest_version must return.
struct PageCase {
    const char* what;
    std::string page;
    std::optional<std::string> expected;
};

class UpdatePolicyNewestVersion : public testing::TestWithParam<PageCase> {};

TEST_P(UpdatePolicyNewestVersion, FindsTheNewestInstallerInTheText) {
    const PageCase& c = GetParam();
    // INSTALLED is "0.2.0", so only names with a version strictly above it may be returned.
    EXPECT_EQ(newest_version(c.page, INSTALLER_SUFFIX, INSTALLED), c.expected) << c.page;
}

// The page is read in fixed-size blocks: leading white space, which changes nothing, moves every
// tag, comment and name across the block borders and into the padded end.
TEST_P(UpdatePolicyNewestVersion, SameAnswerWhereverThePageStarts) {
    const PageCase& c = GetParam();
    // ASSERT_EQ stops at the first shift that changes the answer, so one broken case reports once
    // instead of up to 130 times.
    for (std::size_t shift = 1; shift <= 130; ++shift) {
        const std::string page = std::string(shift, ' ') + c.page;
        ASSERT_EQ(newest_version(page, INSTALLER_SUFFIX, INSTALLED), c.expected)
            << "shifted by " << shift << ": " << c.page;
    }
}

// The usual newer installer name, version 0.3.0, one minor step above INSTALLED.
const std::string kNewer = installer("0.3.0");

// Each expected value encodes a scanner rule. A name counts only inside a run of text closed by a
// later '<': text after the last tag or with no tag at all gives nothing. The name must lie whole
// in one run, so a <br>, a comment or <b> inside it hides it. A tag without '>' or an unclosed
// comment ends the scan, keeping what was found before. Script and style names match in any ASCII
// case, and either closing tag ends either element.
INSTANTIATE_TEST_SUITE_P(
    Pages, UpdatePolicyNewestVersion,
    testing::Values(
        PageCase{"paragraph", "<p>" + kNewer + "</p>", "0.3.0"},
        PageCase{"only in a link's address", "<a href=\"/files/" + kNewer + "\">Download</a>",
                 std::nullopt},
        PageCase{"link text counts", "<a href=\"/x\">" + kNewer + "</a>", "0.3.0"},
        PageCase{"comment", "<p><!-- " + kNewer + " --></p>", std::nullopt},
        PageCase{"script", "<script>" + kNewer + "</script><p></p>", std::nullopt},
        PageCase{"style", "<style>" + kNewer + "</style><p></p>", std::nullopt},
        PageCase{"script in capitals", "<SCRIPT>" + kNewer + "</SCRIPT><p></p>", std::nullopt},
        PageCase{"style in mixed case", "<StYlE>" + kNewer + "</sTyLe><p></p>", std::nullopt},
        PageCase{"script with attributes",
                 "<script type=\"module\" src=\"a.js\">" + kNewer + "</script><p></p>",
                 std::nullopt},
        PageCase{"text after the script ends counts",
                 "<script>var a = 1;</script><p>" + kNewer + "</p>", "0.3.0"},
        PageCase{"greatest wins",
                 "<p>" + installer("0.3.0") + "</p><p>" + installer("0.10.0") + "</p><p>" +
                     installer("0.9.9") + "</p>",
                 "0.10.0"},
        PageCase{"several in one run",
                 "<p>" + installer("0.9.9") + " or " + installer("0.10.0") + "</p>", "0.10.0"},
        PageCase{"installed and older only",
                 "<p>" + installer("0.2.0") + installer("0.1.9") + installer("0.0.0") + "</p>",
                 std::nullopt},
        PageCase{"no installer at all", "<html><body><p>Nothing here</p></body></html>",
                 std::nullopt},
        PageCase{"no tag at all", kNewer, std::nullopt}, PageCase{"empty page", "", std::nullopt},
        PageCase{"version wrapped in bold",
                 "<p>" + std::string(INSTALLER_PREFIX) + "<b>0.3.0</b>" +
                     std::string(INSTALLER_SUFFIX) + "</p>",
                 std::nullopt},
        PageCase{"prefix in lower case",
                 "<p>talverin-marindel-edition_0.3.0" + std::string(INSTALLER_SUFFIX) + "</p>",
                 std::nullopt},
        PageCase{"suffix in capitals",
                 "<p>" + std::string(INSTALLER_PREFIX) + "0.3.0_X64-SETUP.EXE</p>", std::nullopt},
        PageCase{"pre-release version", "<p>" + installer("0.3.0-beta") + "</p>", std::nullopt},
        PageCase{"leading zero", "<p>" + installer("0.03.0") + "</p>", std::nullopt},
        PageCase{"space before the suffix", "<p>" + installer("0.3.0 ") + "</p>", std::nullopt},
        PageCase{"words around the name",
                 "<p>Get the installer " + kNewer + " for Windows today</p>", "0.3.0"},
        PageCase{"after the last tag", "<html><body></body></html>" + installer("9.9.9"),
                 std::nullopt},
        PageCase{"unclosed comment hides what follows",
                 "<p>" + installer("0.3.0") + "</p><!-- <p>" + installer("0.4.0") + "</p>",
                 "0.3.0"},
        PageCase{"version part beyond 64 bits",
                 "<p>" + installer("0.18446744073709551616.0") + "</p>", std::nullopt},
        PageCase{"version part at the 64-bit limit",
                 "<p>" + installer("0.18446744073709551615.0") + "</p>",
                 "0.18446744073709551615.0"},
        PageCase{"prefix twice", "<p>" + std::string(INSTALLER_PREFIX) + kNewer + "</p>", "0.3.0"},
        PageCase{"suffix only in the next piece",
                 "<p>" + std::string(INSTALLER_PREFIX) + "0.5.0 " + kNewer + "</p>", "0.3.0"},
        PageCase{"first suffix in the piece decides",
                 "<p>" + std::string(INSTALLER_PREFIX) + "0.3.0" + std::string(INSTALLER_SUFFIX) +
                     "0.4.0" + std::string(INSTALLER_SUFFIX) + "</p>",
                 "0.3.0"},
        PageCase{"character reference is not decoded",
                 "<p>" + prefix_with_reference() + "0.3.0" + std::string(INSTALLER_SUFFIX) + "</p>",
                 std::nullopt},
        PageCase{"'>' in an attribute ends the tag early", "<a title=\"a>" + kNewer + "\">x</a>",
                 "0.3.0"},
        PageCase{"tag without '>' ends the scan",
                 "<p>" + installer("0.3.0") + "<p " + installer("0.4.0"), "0.3.0"},
        PageCase{"comment closes on the dashes of its opening", "<!-->" + kNewer + "<p>", "0.3.0"},
        PageCase{"comment with a dash more", "<!--->" + kNewer + "<p>", "0.3.0"},
        PageCase{"'<!-' is a tag, not a comment", "<!- x >" + kNewer + "<p>", "0.3.0"},
        PageCase{"tag inside a comment does not start skipping",
                 "<!-- <script> -->" + kNewer + "<p>", "0.3.0"},
        PageCase{"comment inside a script hides its closing tag",
                 "<script><!-- </script> -->" + kNewer + "<p></p>", std::nullopt},
        PageCase{"'/style' ends a script", "<script></style>" + kNewer + "<p>", "0.3.0"},
        PageCase{"'/script' ends a style", "<style></script>" + kNewer + "<p>", "0.3.0"},
        PageCase{"a second script tag does not nest", "<script><script></script>" + kNewer + "<p>",
                 "0.3.0"},
        PageCase{"a comment opener inside a script is still a comment",
                 "<script>var s = '<!--';</script><p>" + kNewer + "</p>", std::nullopt},
        PageCase{"a closing tag inside a script string ends skipping",
                 "<script>var s = '</script>" + kNewer + "';</script><p>", "0.3.0"},
        PageCase{"'<' inside a tag opens nothing", "<a title=\"<script>\">" + kNewer + "<p>",
                 "0.3.0"},
        PageCase{"a closing tag inside the script tag itself",
                 "<script data-x=\"</style>\">" + kNewer + "</script><p>", std::nullopt},
        PageCase{"tags in a comment, after a '>'", "<!-- a > b <script> -->" + kNewer + "<p>",
                 "0.3.0"},
        PageCase{"a long script spans several blocks",
                 "<script>" + std::string(150, 'x') + "x = '<b>';" + kNewer +
                     std::string(100, 'y') + "</script><p>" + installer("0.3.1") + "</p>",
                 "0.3.1"},
        PageCase{"a long attribute spans several blocks",
                 "<a title=\"" + std::string(200, 'z') + kNewer + "\">x</a>", std::nullopt},
        PageCase{"a long comment spans several blocks",
                 "<!--" + std::string(150, '-') + kNewer + std::string(150, '>') + "-->" +
                     installer("0.3.1") + "<p>",
                 "0.3.1"},
        PageCase{"leading white space before the name", "< \t\nscript>" + kNewer + "</script><p>",
                 std::nullopt},
        PageCase{"white space between '<' and '/'", "<script>< /script>" + kNewer + "<p>", "0.3.0"},
        PageCase{"white space between '/' and the name", "<script></ script>" + kNewer + "<p>",
                 std::nullopt},
        PageCase{"no-break space before the name", "<\xc2\xa0script>" + kNewer + "</script><p>",
                 std::nullopt},
        PageCase{"ideographic space after the name",
                 "<script\xe3\x80\x80type=x>" + kNewer + "</script><p>", std::nullopt},
        PageCase{"line separator after the name",
                 "<style\xe2\x80\xa8media=x>" + kNewer + "</style><p>", std::nullopt},
        PageCase{"next line before the name", "<\xc2\x85style>" + kNewer + "</style><p>",
                 std::nullopt},
        PageCase{"ogham space after the name", "<script\xe1\x9a\x80x>" + kNewer + "</script><p>",
                 std::nullopt},
        PageCase{"information separator is no white space", "<script\x1f>" + kNewer + "<p>",
                 "0.3.0"},
        PageCase{"a longer name is another element", "<scripts>" + kNewer + "<p>", "0.3.0"},
        PageCase{"name followed by '/' is another name", "<script/>" + kNewer + "<p>", "0.3.0"},
        PageCase{"non-ASCII letter is not lowered",
                 "<\xc5\xbf"
                 "cript>" +
                     kNewer + "<p>",
                 "0.3.0"},
        PageCase{"name split by a tag",
                 "<p>" + std::string(INSTALLER_PREFIX) + "0.3.0<br>" +
                     std::string(INSTALLER_SUFFIX) + "</p>",
                 std::nullopt},
        PageCase{"name split by a comment",
                 "<p>" + std::string(INSTALLER_PREFIX) + "0.3<!-- -->.0" +
                     std::string(INSTALLER_SUFFIX) + "</p>",
                 std::nullopt}),
    [](const testing::TestParamInfo<PageCase>& info) {
        // gtest parameter names allow only letters, digits and '_'. Every other character, such as
        // a space, quote or '<', becomes '_'.
        std::string name;
        for (const char* p = info.param.what; *p != '\0'; ++p) {
            const char c = *p;
            const bool alnum =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            name += alnum ? c : '_';
        }
        // The index keeps names unique where two descriptions map to the same text, so "greatest
        // wins", the eleventh case, becomes "greatest_wins_10".
        return name + "_" + std::to_string(info.index);
    });

// The installed version and suffix come from the caller. An installed "0.3.0" equal to the page's
// version finds nothing, because the version must be strictly greater, while "0.2.99" finds it.
TEST(UpdatePolicyNewestVersionParameters, InstalledVersionAndSuffixAreTheCallers) {
    const std::string page = "<p>" + installer("0.3.0") + "</p>";
    EXPECT_EQ(newest_version(page, INSTALLER_SUFFIX, "0.3.0"), std::nullopt);
    EXPECT_EQ(newest_version(page, INSTALLER_SUFFIX, "0.2.99"), "0.3.0");
    // The suffix must follow the version directly. "_x64-setup.exe" and "_x64" both match right
    // after "0.3.0". With "-setup.exe" the text before the suffix is not a bare version, and an
    // empty suffix finds nothing.
    EXPECT_EQ(newest_version(page, "_x64-setup.exe", "0.0.0"), "0.3.0");
    EXPECT_EQ(newest_version(page, "-setup.exe", "0.0.0"), std::nullopt);
    EXPECT_EQ(newest_version(page, "_x64", "0.0.0"), "0.3.0");
    EXPECT_EQ(newest_version(page, "", "0.0.0"), std::nullopt);
}

// The installed text goes through the same strict parse. If it is refused, nothing is offered, not
// even 9.9.9.
TEST(UpdatePolicyNewestVersionParameters, InstalledTextThatIsNoVersionFindsNothing) {
    const std::string page = "<p>" + installer("9.9.9") + "</p>";
    // Each text breaks a rule of the first table: empty, two parts, a 'v', a pre-release tail, a
    // leading zero.
    for (const char* installed : {"", "0.2", "v0.2.0", "0.2.0-beta", "00.2.0"}) {
        EXPECT_EQ(newest_version(page, INSTALLER_SUFFIX, installed), std::nullopt) << installed;
    }
}

}  // namespace
