// A started application on the mock backend, and the language file beside the test binary.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>

#include "config/stored_language.h"
#include "framework/local_origins.h"
#include "framework/mock/mock_runtime.h"
#include "platform/platform.h"
#include "program/run.h"

namespace testing_support {

inline const std::string LOCAL_ORIGIN = "marindel://localhost";
inline const std::string SERVICE = TALVERIN_SERVICE_ORIGIN;

struct StartedApp {
    fw::App app = program::start_app();
    fw::mock::MockRuntime& mock = fw::mock::runtime_of(app.handle);

    StartedApp() { mock.start(); }

    fw::mock::InvokeResult call(const std::string& window, const std::string& command,
                                const std::string& args = "{}",
                                const std::string& origin = LOCAL_ORIGIN) {
        return mock.invoke(window, origin, command, args);
    }
};

// A thread starter for fw::set_blocking_thread_starter that fails as the system does when it
// has no thread to give.
inline void refuse_thread(std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// Writes "desktop-language.txt" beside the running test binary for the life of the object;
// without content it makes sure no such file exists.
class LanguageFile {
  public:
    LanguageFile() { std::filesystem::remove(path()); }
    explicit LanguageFile(const std::string& content) {
        std::ofstream(path(), std::ios::binary) << content;
    }
    ~LanguageFile() { std::filesystem::remove(path()); }
    LanguageFile(const LanguageFile&) = delete;
    LanguageFile& operator=(const LanguageFile&) = delete;

    static std::filesystem::path path() {
        return std::filesystem::path(platform::current_exe_path().value()).parent_path() /
               config::LANGUAGE_FILE_NAME;
    }
};

}  // namespace testing_support
