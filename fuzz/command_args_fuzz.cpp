// Fuzzes the readers of command arguments: for any arguments a page can send (JSON text or a
// byte payload), any command name and key, the text and optional-text readers give a value or
// the argument-error text for that key and command, and a value given is the page's own string.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"

namespace {

[[noreturn]] void fail(const char* what, const fw::InvokeCall& call) {
    std::fprintf(stderr, "invariant broken: %s (command of %zu bytes)\n", what,
                 call.command.size());
    std::abort();
}

std::string error_prefix(const fw::InvokeCall& call, std::string_view key) {
    return "invalid args `" + std::string(key) + "` for command `" + call.command + "`: ";
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The string under `key` of the arguments object, as an independent reading of the JSON sees it;
// none when there is no such string.
std::optional<std::string> page_string(const fw::InvokeCall& call, std::string_view key) {
    const std::string* text = std::get_if<std::string>(&call.arguments);
    if (text == nullptr) {
        return std::nullopt;
    }
    nlohmann::json args = nlohmann::json::parse(*text, nullptr, false);
    if (!args.is_object()) {
        return std::nullopt;
    }
    auto it = args.find(std::string(key));
    if (it == args.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

void check_error(const fw::InvokeCall& call, std::string_view key, const std::string& error) {
    if (!starts_with(error, error_prefix(call, key))) {
        fail("a rejection that is not the argument-error text", call);
    }
    if (std::holds_alternative<fw::Bytes>(call.arguments)) {
        std::string bytes = error_prefix(call, key) + "command " + call.command +
                            " expected a value for key " + std::string(key) +
                            " but the IPC call used a bytes payload";
        if (error != bytes) {
            fail("a byte payload rejected with another text", call);
        }
    }
}

void check_text(const fw::InvokeCall& call, std::string_view key) {
    fw::Result<std::string> text = fw::command_text_argument(call, key);
    if (!text) {
        check_error(call, key, text.error());
        return;
    }
    if (page_string(call, key) != text.value()) {
        fail("a text argument that is not the page's string", call);
    }
}

void check_optional_text(const fw::InvokeCall& call, std::string_view key) {
    fw::Result<std::optional<std::string>> text = fw::command_optional_text_argument(call, key);
    if (!text) {
        check_error(call, key, text.error());
        return;
    }
    if (text.value() && page_string(call, key) != *text.value()) {
        fail("an optional text argument that is not the page's string", call);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    fw::InvokeCall call;
    bool bytes = input.ConsumeBool();
    call.command = input.ConsumeRandomLengthString(40);
    std::string key = input.ConsumeRandomLengthString(20);
    std::string arguments = input.ConsumeRemainingBytesAsString();
    if (bytes) {
        call.arguments = fw::Bytes{std::vector<std::uint8_t>(arguments.begin(), arguments.end())};
    } else {
        call.arguments = std::move(arguments);
    }
    check_text(call, key);
    check_optional_text(call, key);
    return 0;
}
