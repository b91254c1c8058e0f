// Reveal on Windows: explorer.exe from the Windows directory, started with "/select," and
// the path as its one argument; it is not waited for. Built only for Windows.
#ifdef _WIN32
#include <windows.h>

#include <string>

#include "platform/reveal.h"

namespace platform {

namespace {

// Two calls: the first only measures the length in wide characters, the second fills a string of
// that length.
std::wstring wide(const std::string& text) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// Strict: a value with an unpaired surrogate is no text and gives none.
bool narrow(const std::wstring& text, std::string& out) {
    int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(),
                                static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    // Empty input also gives 0, which is not a failure, so it yields an empty string.
    if (n <= 0 && !text.empty())
        return false;
    out.assign(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        out.data(), n, nullptr, nullptr);
    return true;
}

bool windows_directory(std::string& out) {
    // Asked without a buffer, the size counts the terminating null, so a successful second call
    // writes fewer characters than size; written >= size means the value grew in between.
    DWORD size = GetEnvironmentVariableW(L"WINDIR", nullptr, 0);
    if (size == 0)
        return false;
    std::wstring value(size, L'\0');
    DWORD written = GetEnvironmentVariableW(L"WINDIR", value.data(), size);
    if (written == 0 || written >= size)
        return false;
    value.resize(written);
    return narrow(value, out);
}

std::string system_error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    // The system allocates the buffer itself, and LocalFree releases it.
    std::wstring message = n > 0 ? std::wstring(buffer, n) : std::wstring();
    LocalFree(buffer);
    // System messages end with a line break, removed so the code number can follow on the same
    // line.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r'))
        message.pop_back();
    std::string text;
    // Without a usable message only the number is given, as "system error 5"; otherwise "text (os
    // error 5)".
    if (message.empty() || !narrow(message, text))
        return "system error " + std::to_string(code);
    return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace

void reveal_in_file_manager(const std::string& path, RevealDone done) {
    std::string windir;
    if (!windows_directory(windir)) {
        done(fw::Error{"Windows directory unavailable"});
        return;
    }
    // The full program path is passed apart from the command line, so CreateProcessW searches for
    // no other explorer.exe.
    std::wstring program = wide(explorer_path(windir));
    std::wstring line = wide(windows_command_line(explorer_path(windir), "/select," + path));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // line.data() gives the writable buffer that CreateProcessW needs for its command line.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        done(fw::Error{system_error_text(GetLastError())});
        return;
    }
    // Both handles are closed at once because the new process is not waited for.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    done(fw::success());
}

}  // namespace platform

#endif  // _WIN32
