// Taking a command's arguments out of the page's JSON, with the rejection texts pages see.
#include <nlohmann/json.hpp>

#include "app.h"

namespace fw {

namespace {

std::string invalid_args(std::string_view command, std::string_view key, std::string_view detail) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command).append("`: ").append(detail);
    return text;
}

std::string missing_key(std::string_view command, std::string_view key) {
    std::string detail = "command ";
    detail.append(command).append(" missing required key ").append(key);
    return invalid_args(command, key, detail);
}

// The member under `key`, or none when the arguments are not an object or lack the key.
// A bytes payload is reported through `bytes_payload`.
std::optional<nlohmann::json> member(const InvokeCall& call, std::string_view key,
                                     bool& bytes_payload) {
    bytes_payload = std::holds_alternative<Bytes>(call.arguments);
    if (bytes_payload)
        return std::nullopt;
    nlohmann::json args =
        nlohmann::json::parse(std::get<std::string>(call.arguments), nullptr, false);
    if (!args.is_object())
        return std::nullopt;
    auto it = args.find(std::string(key));
    if (it == args.end())
        return std::nullopt;
    return *it;
}

Result<std::string> as_text(const InvokeCall& call, std::string_view key,
                            const nlohmann::json& value) {
    try {
        return value.get<std::string>();
    } catch (const nlohmann::json::exception& e) {
        return Error{invalid_args(call.command, key, e.what())};
    }
}

std::string bytes_detail(std::string_view command, std::string_view key) {
    std::string detail = "command ";
    detail.append(command)
        .append(" expected a value for key ")
        .append(key)
        .append(" but the IPC call used a bytes payload");
    return detail;
}

}  // namespace

Result<std::string> command_text_argument(const InvokeCall& call, std::string_view key) {
    bool bytes_payload = false;
    std::optional<nlohmann::json> value = member(call, key, bytes_payload);
    if (bytes_payload)
        return Error{invalid_args(call.command, key, bytes_detail(call.command, key))};
    if (!value)
        return Error{missing_key(call.command, key)};
    return as_text(call, key, *value);
}

Result<std::optional<std::string>> command_optional_text_argument(const InvokeCall& call,
                                                                  std::string_view key) {
    bool bytes_payload = false;
    std::optional<nlohmann::json> value = member(call, key, bytes_payload);
    if (bytes_payload)
        return Error{invalid_args(call.command, key, bytes_detail(call.command, key))};
    if (!value || value->is_null())
        return std::optional<std::string>{};
    Result<std::string> text = as_text(call, key, *value);
    if (!text)
        return text.failure();
    return std::optional<std::string>{text.value()};
}

std::string json_null() {
    return "null";
}

std::string json_string(std::string_view text) {
    return nlohmann::json(std::string(text)).dump();
}

}  // namespace fw
