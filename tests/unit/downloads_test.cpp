// The download registry, the hook and the status window on the mock backend, with the
// Downloads folder pointed at a scratch folder for the whole test run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "app_fixture.h"
#include "config/window_labels.h"
#include "download_notifications/download_hook.h"
#include "download_notifications/download_registry.h"
#include "download_notifications/downloads_window.h"
#include "framework/mock/mock_runtime.h"
#include "url_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace download_notifications;
using namespace std::chrono_literals;
namespace labels = config::labels;

// The XDG configuration names a Downloads folder that does not exist yet; it must be set
// before anything asks GLib for the user's folders, which then keeps it.
class DownloadsFolderEnvironment : public testing::Environment {
  public:
    // Writes user-dirs.dirs under the new XDG_CONFIG_HOME with XDG_DOWNLOAD_DIR set to
    // root/Fetched. Fetched itself is not created, so tests begin with the folder missing. The
    // final 1 of setenv overwrites any inherited value.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "marindel-xdg-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        std::ofstream(root_ / "user-dirs.dirs")
            << "XDG_DOWNLOAD_DIR=\"" << (root_ / "Fetched").string() << "\"\n";
        ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
        folder = (root_ / "Fetched").string();
    }
    // Removes the whole scratch root, the Downloads folder included; the error_code overload keeps
    // a failure from throwing.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // The Downloads folder path, read by the helpers and tests below; it stays empty until gtest
    // has run SetUp.
    static inline std::string folder;

  private:
    fs::path root_;
};
// Registered during static initialization so the environment is in place before any test runs.
// gtest takes ownership of the object, and the pointer is never read.
[[maybe_unused]] testing::Environment* const downloads_environment =
    testing::AddGlobalTestEnvironment(new DownloadsFolderEnvironment);

// The default source URL of the helper events; status records use it as their id.
const std::string SERVICE_FILE = "https://talverin.de/files/report.pdf";

using testing_support::url;

// Ties the built app to its mock runtime so tests can drive the hook and read what the mock
// windows received.
struct DownloadsApp {
    fw::App app;
    fw::mock::MockRuntime& mock;
    fw::AppHandle handle() const { return app.handle; }

    // The DownloadsMutex that downloads_app registered, fetched from managed state by its type.
    DownloadsMutex& registry() { return fw::get_managed_state<DownloadsMutex>(app.handle); }
    // What the status page was sent; requests from the test's thread run on the mock's
    // user-interface thread, so they are waited for first.
    std::vector<std::string> scripts() {
        mock.drain();
        // The window may be missing, as when it was never created, and then no scripts are
        // reported.
        auto w = mock.window(labels::DOWNLOADS);
        return w ? w->evaluated_scripts : std::vector<std::string>{};
    }
};

// A started application with the registry, "main" on the service and, unless told
// otherwise, the status window; the Downloads folder starts missing.
DownloadsApp downloads_app(bool with_status_window = true) {
    std::error_code ec;
    fs::remove_all(DownloadsFolderEnvironment::folder, ec);
    fw::AppBuilder builder = fw::create_app_builder();
    fw::register_managed_state(builder, std::make_shared<DownloadsMutex>());
    fw::Result<fw::App> app = fw::build_app(std::move(builder), fw::AppContext{});
    EXPECT_TRUE(app);
    // runtime_of gives the mock behind the handle; DownloadsApp keeps only a reference to it.
    DownloadsApp a{app.value(), fw::mock::runtime_of(app.value().handle)};
    fw::Result<fw::Window> main = fw::build_webview_window(fw::new_webview_window_builder(
        a.handle(), labels::MAIN, fw::WindowUrl::external(url("https://talverin.de/app"))));
    EXPECT_TRUE(main);
    if (with_status_window) {
        EXPECT_TRUE(create_downloads_window(a.handle(), main.value()));
    }
    return a;
}

// A download request as the backend delivers it, carrying the proposed destination that the hook
// rewrites.
fw::DownloadEvent requested(const std::string& proposed, const std::string& from = SERVICE_FILE) {
    fw::DownloadEvent event;
    event.kind = fw::DownloadEventKind::Requested;
    event.url = url(from);
    event.destination = proposed;
    return event;
}

// A finished event. The path may be absent, and success picks between the finished and failed
// states, as the hook tests show.
fw::DownloadEvent finished(std::optional<std::string> path, bool success,
                           const std::string& from = SERVICE_FILE) {
    fw::DownloadEvent event;
    event.kind = fw::DownloadEventKind::Finished;
    event.url = url(from);
    event.path = std::move(path);
    event.success = success;
    return event;
}

// A plain string join, matching the destination strings that the hook writes.
std::string in_downloads(const std::string& name) {
    return DownloadsFolderEnvironment::folder + "/" + name;
}

void write_file(const std::string& path, const std::string& content = "data") {
    std::ofstream(path, std::ios::binary) << content;
}

// The exact script text the status page is sent for one record, with the JSON as the event's
// detail; tests compare whole strings against it.
std::string script_for(const std::string& json) {
    return "window.dispatchEvent(new CustomEvent('talverin-download-status', {detail:" + json +
           "}));";
}

// ---- the registry's rules ----

TEST(RevealTokens, CountFromOneAndExpireAfterSixSeconds) {
    // Tokens count from 1, last_token holds the highest issued, and each token expires 6 s after
    // its grant. Purging one nanosecond before expiry keeps both tokens. At exactly t0 + 6s, "1"
    // goes while "2", granted a second later, stays. The next grant is "3" because counting
    // continues from last_token.
    Downloads d;
    auto t0 = Clock::now();
    EXPECT_EQ(grant_reveal(d, "/a", t0), "1");
    EXPECT_EQ(grant_reveal(d, "/b", t0 + 1s), "2");
    EXPECT_EQ(d.last_token, 2u);
    EXPECT_EQ(d.reveals.at("1").expires, t0 + 6s);

    purge_expired_reveals(d, t0 + 6s - 1ns);
    EXPECT_EQ(d.reveals.size(), 2u);
    purge_expired_reveals(d, t0 + 6s);  // expiring exactly now is expired
    EXPECT_EQ(d.reveals.count("1"), 0u);
    EXPECT_EQ(d.reveals.count("2"), 1u);
    EXPECT_EQ(grant_reveal(d, "/c", t0 + 2s), "3") << "a token is never issued twice";
}

TEST(RevealTokens, AreSpentOnFirstUseWhateverFollows) {
    // take_reveal removes a token whatever the outcome. Each case here leaves reveals empty: a
    // success, a repeat, a take at the exact expiry, a file that is gone and a token never issued.
    // Only the first take of a live token whose file exists returns the path.
    std::string file = fs::temp_directory_path() / "marindel-reveal-test.txt";
    write_file(file);
    Downloads d;
    auto t0 = Clock::now();
    std::string fresh = grant_reveal(d, file, t0);
    std::string late = grant_reveal(d, file, t0);
    std::string gone = grant_reveal(d, "/no/such/file", t0);

    fw::Result<std::string> first = take_reveal(d, fresh, t0 + 5s);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.value(), file);
    EXPECT_EQ(take_reveal(d, fresh, t0 + 5s).error(), NO_LONGER_AVAILABLE);
    EXPECT_EQ(take_reveal(d, late, t0 + 6s).error(), NO_LONGER_AVAILABLE);
    EXPECT_EQ(take_reveal(d, gone, t0).error(), NO_LONGER_AVAILABLE);
    EXPECT_EQ(take_reveal(d, "42", t0).error(), NO_LONGER_AVAILABLE);
    EXPECT_TRUE(d.reveals.empty()) << "every token tried is spent";
    fs::remove(file);
}

TEST(RevealTokens, OnlyFilesDirectlyInTheDownloadsFolderQualify) {
    // may_reveal compares canonical paths. A path through a linked folder, or through "sub/..",
    // passes when it resolves to a regular file directly inside the Downloads folder. A nested
    // file, a file outside, a link whose target lies outside, a subfolder and a missing file all
    // fail. A Downloads folder that does not exist also fails.
    std::string pattern = (fs::temp_directory_path() / "marindel-grant-XXXXXX").string();
    fs::path root = ::mkdtemp(pattern.data());
    fs::create_directories(root / "Downloads/sub");
    write_file(root / "Downloads/direct.pdf");
    write_file(root / "Downloads/sub/nested.pdf");
    write_file(root / "elsewhere.pdf");
    fs::create_directory_symlink(root / "Downloads", root / "link-to-downloads");
    fs::create_symlink(root / "elsewhere.pdf", root / "Downloads/link.pdf");
    std::string downloads = root / "Downloads";

    EXPECT_TRUE(may_reveal(root / "Downloads/direct.pdf", downloads));
    EXPECT_TRUE(may_reveal(root / "link-to-downloads/direct.pdf", downloads)) << "canonical paths";
    EXPECT_TRUE(may_reveal(root / "Downloads/sub/../direct.pdf", downloads));
    EXPECT_FALSE(may_reveal(root / "Downloads/sub/nested.pdf", downloads));
    EXPECT_FALSE(may_reveal(root / "elsewhere.pdf", downloads));
    EXPECT_FALSE(may_reveal(root / "Downloads/link.pdf", downloads)) << "its file lies elsewhere";
    EXPECT_FALSE(may_reveal(root / "Downloads/sub", downloads)) << "a folder";
    EXPECT_FALSE(may_reveal(root / "Downloads/missing.pdf", downloads));
    EXPECT_FALSE(may_reveal(root / "Downloads/direct.pdf", root / "no-such-folder"));
    fs::remove_all(root);
}

TEST(StatusWindowPosition, LowerRightOfMainsClientAreaLessOuterSizeAndMargin) {
    // The arguments are main's position, main's client size and the status window's outer size. x
    // = 100 + 1180 − 380 − 20 = 880 and y = 50 + 820 − 100 − 20 = 750, a 20-pixel margin. Nothing
    // clamps to the screen: −3000 + 400 − 380 − 20 = −3000 and 0 + 90 − 100 − 20 = −30. Past the
    // int32 range the sums saturate at 2147483647 and −2147483648.
    EXPECT_EQ(status_window_position({100, 50}, {1180, 820}, {380, 100}).x, 880);
    EXPECT_EQ(status_window_position({100, 50}, {1180, 820}, {380, 100}).y, 750);
    EXPECT_EQ(status_window_position({-3000, 0}, {400, 90}, {380, 100}).x, -3000);
    EXPECT_EQ(status_window_position({0, 0}, {400, 90}, {380, 100}).y, -30);
    fw::PhysicalPosition far =
        status_window_position({2147483600, -2147483600}, {1000, 0}, {0, 1000});
    EXPECT_EQ(far.x, 2147483647);
    EXPECT_EQ(far.y, -2147483648);
}

// ---- delivery on the mock ----

TEST(StatusDelivery, WaitsForThePageThenShowsInArrivalOrder) {
    // Records made before downloads_ready are only queued: nothing is sent and the window stays
    // hidden. Ready sends the queue in recording order and shows the window without the focus.
    // After that each record goes out at once, and a second ready sends nothing again.
    DownloadsApp a = downloads_app();
    DownloadStatus one{"started", "https://talverin.de/1", "one.pdf", std::nullopt, std::nullopt};
    // An empty name and a set lang are passed through unchanged.
    DownloadStatus two{"failed", "https://talverin.de/2", "", "fr", std::nullopt};
    record_download_status(a.handle(), one, std::nullopt);
    record_download_status(a.handle(), two, std::nullopt);
    a.mock.drain();
    EXPECT_TRUE(a.scripts().empty());
    EXPECT_FALSE(a.mock.window(labels::DOWNLOADS)->visible);

    downloads_ready(a.handle());
    EXPECT_EQ(
        a.scripts(),
        (std::vector<std::string>{
            script_for(
                R"({"id":"https://talverin.de/1","lang":null,"name":"one.pdf","state":"started"})"),
            script_for(
                R"({"id":"https://talverin.de/2","lang":"fr","name":"","state":"failed"})")}));
    a.mock.drain();
    fw::mock::MockWindow shown = *a.mock.window(labels::DOWNLOADS);
    EXPECT_TRUE(shown.visible);
    EXPECT_FALSE(shown.focused) << "shown without the focus";

    downloads_ready(a.handle());
    EXPECT_EQ(a.scripts().size(), 2u) << "a second ready finds nothing queued";
    record_download_status(a.handle(), one, std::nullopt);
    EXPECT_EQ(a.scripts().size(), 3u) << "once ready, a status is shown at once";
    auto ops = a.mock.operations();
    // A "focus downloads" operation would mean the status window took the focus.
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "focus downloads"), 0);
}

TEST(StatusDelivery, MovesTheWindowToMainsLowerRightEachTime) {
    // set_geometry takes position, client size and frame size. Main at (100, 50) with a 1180×820
    // client area puts the window at (880, 750), and the window is placed again on every record.
    DownloadsApp a = downloads_app();
    a.mock.set_geometry(labels::MAIN, {100, 50}, {1180, 820}, {1180, 870});
    a.mock.set_geometry(labels::DOWNLOADS, {0, 0}, {380, 100}, {380, 100});
    downloads_ready(a.handle());
    record_download_status(a.handle(), {"started", "https://talverin.de/1", "x", {}, {}}, {});
    a.mock.drain();
    EXPECT_EQ(a.mock.window(labels::DOWNLOADS)->position.x, 880);
    EXPECT_EQ(a.mock.window(labels::DOWNLOADS)->position.y, 750);

    // Before the toolkit has sized the window, its frame may read 1x1: the window is placed
    // from its client area all the same, inside main's corner.
    a.mock.set_geometry(labels::DOWNLOADS, {0, 0}, {380, 100}, {1, 1});
    record_download_status(a.handle(), {"started", "https://talverin.de/1", "x", {}, {}}, {});
    a.mock.drain();
    EXPECT_EQ(a.mock.window(labels::DOWNLOADS)->position.x, 880);
    EXPECT_EQ(a.mock.window(labels::DOWNLOADS)->position.y, 750);
    // A frame larger than the client area (a border, a title bar) counts whole.
    a.mock.set_geometry(labels::DOWNLOADS, {0, 0}, {380, 100}, {384, 130});
    record_download_status(a.handle(), {"started", "https://talverin.de/1", "x", {}, {}}, {});
    a.mock.drain();
    // x = 100 + 1180 − 384 − 20 = 876 and y = 50 + 820 − 130 − 20 = 720. With the 1×1 frame above,
    // the 380×100 client size was used instead, so the figures match the larger of client and
    // frame on each axis.
    EXPECT_EQ(a.mock.window(labels::DOWNLOADS)->position.x, 876);
    EXPECT_EQ(a.mock.window(labels::DOWNLOADS)->position.y, 720);

    // A failed query leaves the window where it is; the status is delivered all the same.
    a.mock.set_geometry(labels::MAIN, {0, 0}, {800, 600}, {800, 650});
    a.mock.close_request(labels::MAIN);  // on the mock, closing main only removes it
    // Once main is gone the count stays at 3, so this record is not delivered, and the ready call
    // below does not bring it back from the queue.
    record_download_status(a.handle(), {"started", "https://talverin.de/2", "y", {}, {}}, {});
    EXPECT_EQ(a.scripts().size(), 3u) << "without main the status is dropped";
    downloads_ready(a.handle());
    EXPECT_EQ(a.scripts().size(), 3u) << "and not queued again";
}

TEST(StatusDelivery, AFinishedFileInDownloadsGetsATokenAndAFailedOneNever) {
    // Only finished records whose path passes may_reveal get a "reveal" key. The started record
    // and the nested file get none and use no token number, so the next grant is "2". Recording at
    // t0 + 6s purges "1", which expires exactly then.
    DownloadsApp a = downloads_app();
    downloads_ready(a.handle());
    fs::create_directories(DownloadsFolderEnvironment::folder + "/sub");
    write_file(in_downloads("report.pdf"));
    write_file(in_downloads("sub/nested.pdf"));
    auto t0 = Clock::now();
    record_download_status(a.handle(), {"finished", "u1", "report.pdf", {}, {}},
                           in_downloads("report.pdf"), t0);
    record_download_status(a.handle(), {"started", "u2", "n", {}, {}}, std::nullopt, t0);
    record_download_status(a.handle(), {"finished", "u3", "nested.pdf", {}, {}},
                           in_downloads("sub/nested.pdf"), t0);
    record_download_status(a.handle(), {"finished", "u4", "report.pdf", {}, {}},
                           in_downloads("report.pdf"), t0 + 6s);
    std::vector<std::string> s = a.scripts();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(
        s[0],
        script_for(
            R"({"id":"u1","lang":null,"name":"report.pdf","reveal":"1","state":"finished"})"));
    EXPECT_EQ(s[1], script_for(R"({"id":"u2","lang":null,"name":"n","state":"started"})"));
    EXPECT_EQ(s[2],
              script_for(R"({"id":"u3","lang":null,"name":"nested.pdf","state":"finished"})"));
    EXPECT_EQ(
        s[3],
        script_for(
            R"({"id":"u4","lang":null,"name":"report.pdf","reveal":"2","state":"finished"})"));
    // The guard keeps the registry locked until the end of the test.
    auto downloads = a.registry().lock();
    EXPECT_EQ(downloads->reveals.count("1"), 0u) << "purged when the next status came";
    EXPECT_EQ(downloads->reveals.at("2").path, in_downloads("report.pdf"));
}

TEST(StatusDelivery, APoisonedRegistryIsFatalToRecording) {
    // The exception thrown while the guard holds the lock poisons it. The next
    // record_download_status then ends the process with code 101 and a message containing
    // "poisoned lock". The threadsafe death-test style re-runs the test binary for the child
    // process, which suits an app whose mock runs its own user-interface thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            DownloadsApp a = downloads_app();
            try {
                auto guard = a.registry().lock();
                throw std::runtime_error("inside");
            } catch (const std::runtime_error&) {
            }
            record_download_status(a.handle(), {"started", "u", "n", {}, {}}, std::nullopt);
        },
        testing::ExitedWithCode(101), "poisoned lock");
}

// ---- reveal ----

struct RevealOutcome {
    // Set by the answer callback; it stays empty if no answer was given.
    std::optional<fw::Status> answer;
    // Each path handed to the revealer, in call order.
    std::vector<std::string> revealed;
};

// Wraps reveal_download with a revealer that records the path and then completes with success, or
// with failure's text as an error. The outcome is read as soon as the call returns, so the tests
// rely on both callbacks having run by then.
RevealOutcome reveal(DownloadsApp& a, const std::string& token, Clock::time_point now,
                     std::optional<std::string> failure = std::nullopt) {
    RevealOutcome out;
    reveal_download(
        a.handle(), token, [&](fw::Status s) { out.answer = s; },
        [&](const std::string& path, platform::RevealDone done) {
            out.revealed.push_back(path);
            done(failure ? fw::Status(fw::Error{*failure}) : fw::success());
        },
        now);
    return out;
}

TEST(RevealDownload, TradesAFreshTokenOnceForTheFile) {
    // Tokens 1 to 4 go to the four records in order. "1" at 5999 ms is live and reveals its file
    // once, and a second use fails. "2" at exactly 6 s has expired, "3" names a deleted file, and
    // "" was never issued. A revealer failure becomes the answer, yet token "4" is spent anyway:
    // retried, it fails without reaching the revealer.
    DownloadsApp a = downloads_app();
    fs::create_directories(DownloadsFolderEnvironment::folder);
    write_file(in_downloads("a b.pdf"));
    write_file(in_downloads("later.pdf"));
    write_file(in_downloads("deleted.pdf"));
    auto t0 = Clock::now();
    for (const char* name : {"a b.pdf", "later.pdf", "deleted.pdf", "a b.pdf"})
        record_download_status(a.handle(), {"finished", "u", name, {}, {}}, in_downloads(name), t0);
    fs::remove(in_downloads("deleted.pdf"));

    RevealOutcome ok = reveal(a, "1", t0 + 5999ms);
    ASSERT_TRUE(ok.answer && ok.answer->ok());
    EXPECT_EQ(ok.revealed, std::vector<std::string>{in_downloads("a b.pdf")});
    EXPECT_EQ(reveal(a, "1", t0 + 1s).answer->error(), NO_LONGER_AVAILABLE);
    EXPECT_EQ(reveal(a, "2", t0 + 6s).answer->error(), NO_LONGER_AVAILABLE);
    EXPECT_EQ(reveal(a, "3", t0 + 1s).answer->error(), NO_LONGER_AVAILABLE);
    EXPECT_EQ(reveal(a, "", t0).answer->error(), NO_LONGER_AVAILABLE);

    RevealOutcome refused = reveal(a, "4", t0 + 1s, "Windows directory unavailable");
    EXPECT_EQ(refused.answer->error(), "Windows directory unavailable");
    RevealOutcome again = reveal(a, "4", t0 + 1s);
    EXPECT_EQ(again.answer->error(), NO_LONGER_AVAILABLE);
    EXPECT_TRUE(again.revealed.empty());
}

TEST(RevealDownload, APoisonedRegistryAnswersWithATextAndChangesNothing) {
    // A poisoned registry is reported as an error answer rather than ending the process as
    // recording does. The revealer is not called, and token "1" is still in reveals.
    DownloadsApp a = downloads_app();
    fs::create_directories(DownloadsFolderEnvironment::folder);
    write_file(in_downloads("r.pdf"));
    auto t0 = Clock::now();
    record_download_status(a.handle(), {"finished", "u", "r.pdf", {}, {}}, in_downloads("r.pdf"),
                           t0);
    try {
        auto guard = a.registry().lock();
        throw std::runtime_error("inside");
    } catch (const std::runtime_error&) {
    }
    RevealOutcome out = reveal(a, "1", t0);
    EXPECT_EQ(out.answer->error(), "poisoned lock: another task failed inside");
    EXPECT_TRUE(out.revealed.empty());
    EXPECT_EQ(a.registry().lock()->reveals.count("1"), 1u);
}

// ---- the hook ----

TEST(DownloadHook, SavesIntoDownloadsUnderAFreshNameAndReportsStartAndEnd) {
    // Only the proposed file name is used, in a Downloads folder created on demand. The second
    // request finds report.pdf held by the first claim and gets "report (1).pdf". The nameless
    // proposal gets the default name, and with no lang it records null.
    DownloadsApp a = downloads_app();
    fw::DownloadEvent first = requested("/var/tmp/elsewhere/report.pdf");
    ASSERT_TRUE(handle_download_event(a.handle(), first, "de"));
    EXPECT_TRUE(fs::is_directory(DownloadsFolderEnvironment::folder)) << "created when missing";
    EXPECT_EQ(first.destination, in_downloads("report.pdf"));
    ASSERT_TRUE(first.claim);
    EXPECT_EQ(first.claim->path(), in_downloads("report.pdf"));

    fw::DownloadEvent second = requested("report.pdf");
    ASSERT_TRUE(handle_download_event(a.handle(), second, "de"));
    EXPECT_EQ(second.destination, in_downloads("report (1).pdf"));

    // The backend's proposal for a download without a usable name: the folder and a "/".
    fw::DownloadEvent nameless = requested(DownloadsFolderEnvironment::folder + "/");
    ASSERT_TRUE(handle_download_event(a.handle(), nameless, std::nullopt));
    EXPECT_EQ(nameless.destination, in_downloads("talverin-download"));

    // Writing real content into Downloads lets the finished file qualify for a token. The success
    // event records "finished" with reveal "1", and the failure records "failed" with no token.
    // The event without a path records "finished" with an empty name and no token.
    write_file(in_downloads("report.pdf"), "the download");
    fw::DownloadEvent done = finished(in_downloads("report.pdf"), true);
    fw::DownloadEvent failed = finished(in_downloads("report (1).pdf"), false);
    fw::DownloadEvent pathless = finished(std::nullopt, true);
    EXPECT_TRUE(handle_download_event(a.handle(), done, "de"));
    EXPECT_TRUE(handle_download_event(a.handle(), failed, "de"));
    EXPECT_TRUE(handle_download_event(a.handle(), pathless, std::nullopt));

    downloads_ready(a.handle());
    const std::string id = "\"id\":\"" + SERVICE_FILE + "\"";
    EXPECT_EQ(
        a.scripts(),
        (std::vector<std::string>{
            script_for("{" + id + R"(,"lang":"de","name":"report.pdf","state":"started"})"),
            script_for("{" + id + R"(,"lang":"de","name":"report (1).pdf","state":"started"})"),
            script_for("{" + id + R"(,"lang":null,"name":"talverin-download","state":"started"})"),
            script_for("{" + id +
                       R"(,"lang":"de","name":"report.pdf","reveal":"1","state":"finished"})"),
            script_for("{" + id + R"(,"lang":"de","name":"report (1).pdf","state":"failed"})"),
            script_for("{" + id + R"(,"lang":null,"name":"","state":"finished"})"),
        }));
}

TEST(DownloadHook, ANameTooLongForTheFolderIsShortenedAndItsNumberedNamesToo) {
    // The 255-byte name fits, and its second request is numbered and cut to 247 'n'. In 400 'x' +
    // ".tar.gz", only "gz" is the extension, so ".tar" belongs to the stem and is cut with it: 252
    // 'x' + ".gz" is 255 bytes. names(2) numbers the same shortened stem.
    DownloadsApp a = downloads_app();
    std::string longest = std::string(251, 'n') + ".pdf";
    fw::DownloadEvent first = requested(longest);
    fw::DownloadEvent second = requested(longest);
    fw::DownloadEvent longer = requested(std::string(400, 'x') + ".tar.gz");
    for (fw::DownloadEvent* event : {&first, &second, &longer}) {
        ASSERT_TRUE(handle_download_event(a.handle(), *event, std::nullopt));
        ASSERT_TRUE(event->claim) << event->destination.size();
        EXPECT_TRUE(fs::is_regular_file(event->destination));
    }
    EXPECT_EQ(first.destination, in_downloads(longest));
    EXPECT_EQ(second.destination, in_downloads(std::string(247, 'n') + " (1).pdf"));
    EXPECT_EQ(longer.destination, in_downloads(std::string(252, 'x') + ".gz"));
    EXPECT_EQ(second.claim->names(2), std::string(247, 'n') + " (2).pdf");

    downloads_ready(a.handle());
    std::vector<std::string> s = a.scripts();
    ASSERT_EQ(s.size(), 3u);
    // The status record names the file by its shortened, numbered name.
    EXPECT_NE(s[1].find("\"name\":\"" + std::string(247, 'n') + " (1).pdf\""), std::string::npos);
}

TEST(DownloadHook, RefusesWhenTheDownloadsFolderCannotBeMade) {
    // A regular file where the Downloads folder should be makes creating the folder fail, so the
    // hook refuses and records nothing. The parent is made first so that file can be written.
    DownloadsApp a = downloads_app();
    fs::create_directories(fs::path(DownloadsFolderEnvironment::folder).parent_path());
    write_file(DownloadsFolderEnvironment::folder, "a file where the folder should be");
    fw::DownloadEvent event = requested("report.pdf");
    EXPECT_FALSE(handle_download_event(a.handle(), event, std::nullopt));
    downloads_ready(a.handle());
    EXPECT_TRUE(a.scripts().empty()) << "a refused download yields no record";
    fs::remove(DownloadsFolderEnvironment::folder);
}

TEST(DownloadHook, ABurstOfFiftyKeepsEveryStatusInOrderAndEveryNameUnique) {
    // Each event gets its own URL and so its own id. All requests come before any finish, so the
    // 100 scripts are 50 started records in request order, then 50 outcomes. i % 7 == 3 fails i =
    // 3, 10, 17, 24, 31, 38 and 45. Names run from "report.pdf" to "report (49).pdf".
    DownloadsApp a = downloads_app();
    std::vector<std::string> destinations;
    for (int i = 0; i < 50; ++i) {
        fw::DownloadEvent event = requested("report.pdf", SERVICE_FILE + "?n=" + std::to_string(i));
        ASSERT_TRUE(handle_download_event(a.handle(), event, {}));
        destinations.push_back(event.destination);
    }
    for (int i = 0; i < 50; ++i) {
        fw::DownloadEvent event =
            finished(destinations[i], i % 7 != 3, SERVICE_FILE + "?n=" + std::to_string(i));
        EXPECT_TRUE(handle_download_event(a.handle(), event, {}));
    }
    std::set<std::string> unique(destinations.begin(), destinations.end());
    EXPECT_EQ(unique.size(), 50u);
    EXPECT_EQ(destinations[0], in_downloads("report.pdf"));
    EXPECT_EQ(destinations[49], in_downloads("report (49).pdf"));

    downloads_ready(a.handle());
    std::vector<std::string> s = a.scripts();
    ASSERT_EQ(s.size(), 100u);
    for (int i = 0; i < 50; ++i) {
        std::string id = "\"id\":\"" + SERVICE_FILE + "?n=" + std::to_string(i) + "\"";
        EXPECT_NE(s[i].find(id), std::string::npos) << i;
        EXPECT_NE(s[i].find("\"state\":\"started\""), std::string::npos) << i;
        EXPECT_NE(s[50 + i].find(id), std::string::npos) << i;
        EXPECT_NE(s[50 + i].find(i % 7 != 3 ? "\"state\":\"finished\"" : "\"state\":\"failed\""),
                  std::string::npos)
            << i;
    }
}

// ---- the status window ----

TEST(DownloadsWindow, IsHiddenFramelessUnfocusedAndOwnedByMain) {
    // The creation options as the mock recorded them. There is no download handler, since
    // downloads are handled on main, whose on_download the wiring test checks.
    DownloadsApp a = downloads_app();
    fw::mock::MockWindow w = *a.mock.window(labels::DOWNLOADS);
    EXPECT_EQ(w.options.url.value, "download-status.html");
    EXPECT_EQ(w.options.title, TALVERIN_PRODUCT_NAME " downloads");
    ASSERT_TRUE(w.options.inner_size);
    EXPECT_EQ(w.options.inner_size->width, 380);
    EXPECT_EQ(w.options.inner_size->height, 100);
    EXPECT_FALSE(w.options.min_inner_size);
    EXPECT_TRUE(w.options.skip_taskbar);
    EXPECT_FALSE(w.options.resizable);
    EXPECT_FALSE(w.options.visible);
    EXPECT_FALSE(w.options.decorations);
    EXPECT_FALSE(w.options.retries_start_page);
    EXPECT_FALSE(w.options.reload_keys);
    EXPECT_FALSE(w.options.focused);
    EXPECT_FALSE(w.options.centered);
    EXPECT_EQ(w.options.parent, std::optional<std::string>(labels::MAIN));
    EXPECT_FALSE(w.visible);
    EXPECT_TRUE(w.options.on_navigation);
    EXPECT_TRUE(w.options.on_new_window);
    EXPECT_FALSE(w.options.on_download);
}

TEST(DownloadsWindow, FailsWhenItsOwnerHasGoneOrItExists) {
    // create_downloads_window fails while its label is in use, and fails when handed main from app
    // a after that main was closed.
    DownloadsApp a = downloads_app(false);
    fw::Window main = *fw::get_webview_window(a.handle(), labels::MAIN);
    ASSERT_TRUE(create_downloads_window(a.handle(), main));
    EXPECT_FALSE(create_downloads_window(a.handle(), main)) << "the label is in use";
    a.mock.close_request(labels::MAIN);
    DownloadsApp b = downloads_app(false);
    b.mock.close_request(labels::MAIN);
    EXPECT_FALSE(create_downloads_window(b.handle(), main));
}

// ---- wired into the program ----

fw::mock::InvokeResult connect(testing_support::StartedApp& s) {
    // Calls the launcher's connect command, which builds main and then the status window.
    return s.call(labels::LAUNCHER, "connect", R"({"language":"en"})");
}

TEST(DownloadsWiring, ConnectCreatesTheStatusWindowRightAfterMainWithMainsDownloadHook) {
    testing_support::StartedApp s;
    ASSERT_TRUE(connect(s).ok);
    s.mock.drain();
    std::vector<std::string> ops = s.mock.operations();
    auto at = [&](const std::string& op) {
        // Index of the first matching operation, or ops.size() when there is none.
        return std::find(ops.begin(), ops.end(), op) - ops.begin();
    };
    // Main is built first, then the status window, and only then is the launcher hidden.
    EXPECT_LT(at("build main"), at("build downloads"));
    EXPECT_LT(at("build downloads"), at("hide launcher"));
    EXPECT_TRUE(s.mock.window(labels::MAIN)->options.on_download);
    EXPECT_EQ(s.mock.window(labels::DOWNLOADS)->options.parent,
              std::optional<std::string>(labels::MAIN));
    // A second connect builds no second status window.
    ASSERT_TRUE(connect(s).ok);
    s.mock.drain();
    ops = s.mock.operations();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "build downloads"), 1) << "created once per run";
}

TEST(DownloadsWiring, DownloadsOnlyWhileMainShowsTheServiceAndCommandsReachTheRegistry) {
    // While main shows a page outside the service, a download request is refused and leaves no
    // file, and a finished event is not recorded. After navigating to the service, the same
    // request is accepted into Downloads.
    std::error_code ec;
    fs::remove_all(DownloadsFolderEnvironment::folder, ec);
    testing_support::StartedApp s;
    ASSERT_TRUE(connect(s).ok);
    fw::Window main = *fw::get_webview_window(s.app.handle, labels::MAIN);

    ASSERT_TRUE(fw::navigate_webview(main, url("https://example.org/elsewhere")));
    s.mock.drain();
    fw::DownloadEvent refused = requested("report.pdf");
    EXPECT_FALSE(s.mock.download(labels::MAIN, refused));
    fw::DownloadEvent unreported = finished(in_downloads("x.pdf"), true);
    s.mock.download(labels::MAIN, unreported);
    EXPECT_FALSE(fs::exists(in_downloads("report.pdf")));

    ASSERT_TRUE(fw::navigate_webview(main, url(testing_support::SERVICE + "/app/chat")));
    s.mock.drain();
    fw::DownloadEvent accepted = requested("report.pdf");
    EXPECT_TRUE(s.mock.download(labels::MAIN, accepted));
    EXPECT_EQ(accepted.destination, in_downloads("report.pdf"));

    // Only the accepted request was recorded, so ready delivers one script and shows the window.
    auto ready = s.call(labels::DOWNLOADS, "downloads_ready");
    EXPECT_EQ(ready.value, "null");
    s.mock.drain();
    std::vector<std::string> scripts = s.mock.window(labels::DOWNLOADS)->evaluated_scripts;
    ASSERT_EQ(scripts.size(), 1u) << "only the accepted download was recorded";
    EXPECT_NE(scripts[0].find("\"state\":\"started\""), std::string::npos);
    EXPECT_TRUE(s.mock.window(labels::DOWNLOADS)->visible);

    EXPECT_EQ(s.call(labels::DOWNLOADS, "hide_downloads").value, "null");
    s.mock.drain();
    EXPECT_FALSE(s.mock.window(labels::DOWNLOADS)->visible);

    // An unknown token is answered with the NO_LONGER_AVAILABLE text as the command's value. A
    // call without a token fails with an error naming the argument. Main, even on the service, may
    // not call reveal_download at all.
    EXPECT_EQ(s.call(labels::DOWNLOADS, "reveal_download", R"({"token":"9"})").value,
              NO_LONGER_AVAILABLE);
    auto no_token = s.call(labels::DOWNLOADS, "reveal_download", "{}");
    EXPECT_FALSE(no_token.ok);
    EXPECT_NE(no_token.value.find("token"), std::string::npos) << no_token.value;
    EXPECT_EQ(
        s.call(labels::MAIN, "reveal_download", R"({"token":"1"})", testing_support::SERVICE).value,
        "Command reveal_download not allowed by ACL");

    // Closing the status window only hides it, and the app does not exit.
    EXPECT_TRUE(s.mock.close_request(labels::DOWNLOADS)) << "closing only hides it";
    EXPECT_FALSE(s.mock.exit_code());
}

}  // namespace
