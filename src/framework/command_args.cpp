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

// Every argument a command takes is a value one level down; far deeper arguments are refused
// before they are parsed, so nothing later recurses through them.
constexpr size_t MAX_ARGUMENT_DEPTH = 32;

// Whether `text` nests arrays and objects deeper than `limit`: a scan that skips strings.
bool nests_deeper_than(std::string_view text, size_t limit) {
    size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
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

// The JSON reader's account of why the text does not parse (a lone surrogate escape, a
// missing brace, bytes that are not UTF-8), without the text it had read: that may be long.
std::string unparsable_detail(std::string_view command, std::string_view key,
                              const nlohmann::json::exception& e) {
    std::string reason = e.what();
    if (size_t read = reason.find("; last read: "); read != std::string::npos)
        reason.erase(read);
    std::string detail = "command ";
    detail.append(command)
        .append(" expected a value for key ")
        .append(key)
        .append(" but the arguments are not valid JSON: ")
        .append(reason);
    return detail;
}

// The call's JSON arguments, parsed for one extraction; a bytes payload, arguments nested
// too deep or a text that does not parse give the rejection text for `key`.
Result<nlohmann::json> parse_arguments(const InvokeCall& call, std::string_view key) {
    const auto* text = std::get_if<std::string>(&call.arguments);
    if (text == nullptr)
        return Error{invalid_args(call.command, key, bytes_detail(call.command, key))};
    if (nests_deeper_than(*text, MAX_ARGUMENT_DEPTH)) {
        return Error{invalid_args(
            call.command, key,
            "arguments nested deeper than " + std::to_string(MAX_ARGUMENT_DEPTH) + " levels")};
    }
    try {
        return nlohmann::json::parse(*text);
    } catch (const nlohmann::json::exception& e) {
        // Not only syntax: a number too large for a double ("1e999") is out_of_range.
        return Error{invalid_args(call.command, key, unparsable_detail(call.command, key, e))};
    }
}

// The member under `key`, read in place; none when the arguments are not an object or lack it.
const nlohmann::json* member(const nlohmann::json& args, std::string_view key) {
    if (!args.is_object())
        return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

}  // namespace

Result<std::string> command_text_argument(const InvokeCall& call, std::string_view key) {
    Result<nlohmann::json> args = parse_arguments(call, key);
    if (!args)
        return Error{args.error()};
    const nlohmann::json* value = member(args.value(), key);
    if (value == nullptr)
        return Error{missing_key(call.command, key)};
    return as_text(call, key, *value);
}

Result<std::optional<std::string>> command_optional_text_argument(const InvokeCall& call,
                                                                  std::string_view key) {
    Result<nlohmann::json> args = parse_arguments(call, key);
    if (!args)
        return Error{args.error()};
    const nlohmann::json* value = member(args.value(), key);
    if (value == nullptr || value->is_null())
        return std::optional<std::string>{};
    Result<std::string> text = as_text(call, key, *value);
    if (!text)
        return text.failure();
    return std::optional<std::string>{std::move(text.value())};
}

std::string json_null() {
    return "null";
}

std::string json_string(std::string_view text) {
    return nlohmann::json(std::string(text)).dump();
}

}  // namespace fw
