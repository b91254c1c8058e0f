/*
 * Sets up a private desktop in a fresh temporary folder, once per test binary and before any test
 * runs. In it a shell script is the default handler for http, https and mailto, and it appends
 * every address it receives as one line of a record file. opened_urls polls that file.
 * forget_opened_urls deletes it, so that the next test starts from an empty record. The static
 * PrivateDesktop builds everything at load and removes the folder at exit.
 */
#include "fake_browser.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace testing_support {

namespace {

namespace fs = std::filesystem;

fs::path root() {
    // The lambda runs once, on the first call: mkdtemp fills in the XXXXXX of the pattern's own
    // buffer, and every later call returns that same path.
    static fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "marindel-unit-XXXXXX").string();
        return fs::path(mkdtemp(pattern.data()));
    }();
    return dir;
}

fs::path record_file() {
    return root() / "opened.txt";
}

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Runs before any test touches GIO, which reads these variables once.
struct PrivateDesktop {
    PrivateDesktop() {
        fs::path data = root() / "data", config = root() / "config";
        fs::path script = root() / "fake-browser.sh";
        write(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record_file().string() + "'\n");
        // owner_all grants read, write and execute to the owner alone, enough for the Exec line to
        // run the script.
        fs::permissions(script, fs::perms::owner_all);
        write(data / "applications" / "fake-browser.desktop",
              "[Desktop Entry]\nType=Application\nName=Fake browser\nExec=" + script.string() +
                  " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;"
                  "x-scheme-handler/mailto;\n");
        write(config / "mimeapps.list",
              "[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\n"
              "x-scheme-handler/https=fake-browser.desktop\n"
              "x-scheme-handler/mailto=fake-browser.desktop\n");
        // Home and system directories both point into the private tree, so the machine's own
        // desktop files and mimeapps.list are never found.
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_DATA_DIRS", data.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("XDG_CONFIG_DIRS", config.c_str(), 1);
        setenv("GIO_USE_VFS", "local", 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    ~PrivateDesktop() {
        std::error_code ignored;
        fs::remove_all(root(), ignored);
    }
};
// A namespace-scope object is constructed during static initialisation, before main and so before
// every test.
PrivateDesktop private_desktop;

std::vector<std::string> read_lines() {
    std::vector<std::string> lines;
    std::ifstream in(record_file());
    // A missing record file gives a failed stream and so an empty list.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

std::vector<std::string> opened_urls(size_t expected, int wait_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    std::vector<std::string> lines = read_lines();
    // The file is re-read every 20 ms. With expected 0 the first read is returned at once. If too
    // few lines arrive by the deadline, those few are returned.
    while (lines.size() < expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lines = read_lines();
    }
    return lines;
}

void forget_opened_urls() {
    std::error_code ignored;
    fs::remove(record_file(), ignored);
}

}  // namespace testing_support
