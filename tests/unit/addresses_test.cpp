// The pure address rules, and the local windows' navigation hooks built on them.
#include "config/addresses.h"

#include <gtest/gtest.h>

#include "desktop/about_window.h"
#include "download_notifications/status_window_hooks.h"
#include "startup_updates/update_window.h"
#include "url_fixture.h"

namespace {

// The service's origin and bare host, given by the build, so the rows below follow whatever host
// is configured.
const std::string SERVICE = TALVERIN_SERVICE_ORIGIN;
const std::string HOST = TALVERIN_SERVICE_HOST;

using testing_support::url;

// One address with the expected answers of is_service_url and is_openable_external.
struct AddressCase {
    std::string text;
    bool service;
    bool openable;
};

// The service is https at its exact host, in any letter case, on the default port 443 and with no
// user part; a trailing dot or "%2e" on the host, another port, http, a subdomain or the host
// appearing only in the path are not the service.
TEST(AddressTests, ServiceAndExternalTable) {
    // Openable means http or https without a user part, or mailto; tel, javascript, file, ftp and
    // the local scheme are never opened outside.
    const AddressCase cases[] = {
        {SERVICE + "/app", true, true},
        {SERVICE, true, true},
        {"https://" + HOST + ":443/x", true, true},
        {"HTTPS://" + HOST + "/", true, true},
        {"https://" + std::string(HOST).replace(0, 1, "T") + "/app", true, true},
        {"https://" + HOST + ":8443/", false, true},
        {"http://" + HOST + "/", false, true},
        {"https://user@" + HOST + "/", false, false},
        {"https://:pw@" + HOST + "/", false, false},
        {"https://" + HOST + "./", false, true},
        {"https://" + HOST + "%2e/", false, true},
        {"https://" + HOST + "\\@evil.example/", true, true},
        {"https://" + HOST + ":443@evil.example/", false, false},
        {"https://evil.example#@" + HOST + "/", false, true},
        {"https://evil.example/" + HOST, false, true},
        {"https://" + HOST + ".evil.example/", false, true},
        {"https://sub." + HOST + "/", false, true},
        {"mailto:a@b", false, true},
        {"MAILTO:a@b", false, true},
        {"tel:1", false, false},
        {"javascript:alert(1)", false, false},
        {"file:///etc/passwd", false, false},
        {"marindel://localhost/index.html", false, false},
        {"ftp://" + HOST + "/", false, false},
    };
    for (const AddressCase& c : cases) {
        fw::Url u = url(c.text);
        EXPECT_EQ(config::is_service_url(u), c.service) << c.text;
        EXPECT_EQ(config::is_openable_external(u), c.openable) << c.text;
    }
}

// One address with the expected answer of each of the three local windows' hooks.
struct LocalCase {
    std::string text;
    bool update, about, downloads;
};

// Each hook takes only its own page, with query and fragment allowed, on localhost under the local
// scheme or on marindel.localhost under http or https at the default port; another port, another
// host, a trailing slash or another letter case is refused by all three.
TEST(LocalWindowHooks, EachWindowStaysOnItsOwnPage) {
    const LocalCase cases[] = {
        {"marindel://localhost/update.html", true, false, false},
        {"marindel://localhost/update.html?x=1#y", true, false, false},
        {"marindel://localhost/about.html", false, true, false},
        {"marindel://localhost/about.html?lang=de#top", false, true, false},
        {"marindel://localhost/about.html/", false, false, false},
        {"marindel://localhost/About.html", false, false, false},
        {"marindel://localhost/download-status.html", false, false, true},
        {"http://marindel.localhost/about.html", false, true, false},
        {"https://marindel.localhost/update.html", true, false, false},
        {"https://marindel.localhost:443/download-status.html", false, false, true},
        {"https://marindel.localhost:8443/download-status.html", false, false, false},
        {"http://marindel.localhost:81/about.html", false, false, false},
        {"marindel://localhost:1/about.html", false, false, false},
        {"https://user@marindel.localhost/about.html", false, false, false},
        {"https://user@marindel.localhost/download-status.html", false, false, true},
        {"https://u:p@marindel.localhost/update.html", false, false, false},
        {"marindel://other/about.html", false, false, false},
        {"https://localhost/about.html", false, false, false},
        {"http://marindel.localhost.evil.example/about.html", false, false, false},
        {SERVICE + "/about.html", false, false, false},
    };
    for (const LocalCase& c : cases) {
        fw::Url u = url(c.text);
        EXPECT_EQ(startup_updates::update_navigation_hook(u), c.update) << c.text;
        EXPECT_EQ(desktop::about_navigation_hook(u), c.about) << c.text;
        EXPECT_EQ(download_notifications::downloads_navigation_hook(u), c.downloads) << c.text;
    }
}

// The download page is the service's origin followed by "/download".
TEST(AddressTests, DownloadPageIsOnTheService) {
    EXPECT_EQ(config::download_page_url(), SERVICE + "/download");
}

}  // namespace
