/*
 * Tests the command dispatcher and the argument readers. A direct call path records whether the
 * dispatcher claimed a command name and what answer its responder received. Unknown names stay
 * unhandled with no answer, and launcher_language ignores its arguments and answers the stored
 * code as JSON. Table tests pin the exact rejection texts for bad connect arguments sent through
 * the mock. They also cover the readers on missing keys, null, bytes payloads and very deep
 * nesting, the last read on a separate thread.
 */
#include "program/dispatcher.h"

#include <gtest/gtest.h>

#include <thread>

#include "app_fixture.h"
#include "config/window_labels.h"

namespace labels = config::labels;

namespace {

using testing_support::LanguageFile;
using testing_support::StartedApp;

// Calls the dispatcher directly, as the framework does after the access check.
struct DirectCall {
    // The dispatcher's return value: whether it claimed the command name.
    bool handled = false;
    // Stays empty unless the responder was called.
    std::optional<fw::InvokeAnswer> answer;
};

DirectCall dispatch(const fw::AppHandle& app, const std::string& command,
                    std::variant<std::string, fw::Bytes> args) {
    // Held by shared_ptr because the responder's callback keeps it alive. The callback writes into
    // the same object that is copied out below.
    auto result = std::make_shared<DirectCall>();
    auto responder = std::make_shared<fw::InvokeResponder>();
    responder->deliver = [result](fw::InvokeAnswer a) { result->answer = std::move(a); };
    fw::InvokeCall call{command,          std::move(args),        app,      labels::LAUNCHER,
                        labels::LAUNCHER, "marindel://localhost", responder};
    result->handled = program::dispatch_command(call);
    // Answers reach the page through the user-interface thread.
    fw::mock::runtime_of(app).drain();
    return *result;
}

TEST(Dispatcher, UnknownNamesAreNotHandledAndGetNoAnswer) {
    StartedApp started;
    // Names must match exactly: a different case, a trailing space or newline, or an empty name
    // leaves the call unhandled and unanswered.
    for (const char* name : {"Connect", "connect ", "about", "", "launcher_language\n"}) {
        DirectCall r = dispatch(started.app.handle, name, std::string("{}"));
        EXPECT_FALSE(r.handled) << name;
        EXPECT_FALSE(r.answer) << name;
    }
}

TEST(Dispatcher, LauncherLanguageIgnoresArgumentsAndAnswersTheStoredCode) {
    StartedApp started;
    {
        LanguageFile none;
        // With no stored file the answer is JSON null, whatever shape the arguments have.
        for (std::string args : {"{}", "{\"x\":1}", "[1,2]", "null"}) {
            DirectCall r = dispatch(started.app.handle, "launcher_language", args);
            ASSERT_TRUE(r.handled);
            ASSERT_TRUE(r.answer && r.answer->ok());
            EXPECT_EQ(r.answer->value(), "null");
        }
    }
    // The file holds a trailing newline, yet the answer is the bare code as a JSON string. The
    // bytes payload is ignored like any text argument.
    LanguageFile stored("ru\n");
    DirectCall r = dispatch(started.app.handle, "launcher_language", fw::Bytes{{1, 2, 3}});
    ASSERT_TRUE(r.answer && r.answer->ok());
    EXPECT_EQ(r.answer->value(), "\"ru\"");
}

struct ArgumentCase {
    const char* name;
    std::variant<std::string, fw::Bytes> args;
    // The exact text the page receives: the argument and command names, then the reader's own
    // message.
    const char* rejection;
};

TEST(Dispatcher, ConnectArgumentFailuresUseTheExactTexts) {
    StartedApp started;
    const ArgumentCase cases[] = {
        {"number", std::string(R"({"language":5})"),
         "invalid args `language` for command `connect`: [json.exception.type_error.302] type "
         "must be string, but is number"},
        {"object", std::string(R"({"language":{"code":"en"}})"),
         "invalid args `language` for command `connect`: [json.exception.type_error.302] type "
         "must be string, but is object"},
        {"bytes", fw::Bytes{{0x7b, 0x7d}},
         "invalid args `language` for command `connect`: command connect expected a value for "
         "key language but the IPC call used a bytes payload"},
        // JSON.stringify writes a lone surrogate as an escape that the reader refuses: the page
        // hears that, not that it sent bytes, and not what it had written.
        {"lone surrogate", std::string(R"({"language":"\ud800"})"),
         "invalid args `language` for command `connect`: command connect expected a value for "
         "key language but the arguments are not valid JSON: [json.exception.parse_error.101] "
         "parse error at line 1, column 20: syntax error while parsing value - invalid string: "
         "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
        {"not JSON", std::string(R"({"language":"en")"),
         "invalid args `language` for command `connect`: command connect expected a value for "
         "key language but the arguments are not valid JSON: [json.exception.parse_error.101] "
         "parse error at line 1, column 17: syntax error while parsing object - unexpected end "
         "of input; expected '}'"},
        // The reader refuses a number beyond a double's range with an error of another kind,
        // which must be answered like the others rather than escape the call.
        {"number overflow", std::string(R"({"language":1e999})"),
         "invalid args `language` for command `connect`: command connect expected a value for "
         "key language but the arguments are not valid JSON: [json.exception.out_of_range.406] "
         "number overflow parsing '1e999'"},
    };
    // Text arguments go through invoke and bytes through invoke_bytes, both sent from the launcher
    // page.
    for (const ArgumentCase& c : cases) {
        fw::mock::InvokeResult r =
            std::holds_alternative<std::string>(c.args)
                ? started.mock.invoke(labels::LAUNCHER, "marindel://localhost", "connect",
                                      std::get<std::string>(c.args))
                : started.mock.invoke_bytes(labels::LAUNCHER, "marindel://localhost", "connect",
                                            std::get<fw::Bytes>(c.args).data);
        ASSERT_TRUE(r.answered) << c.name;
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.value, c.rejection) << c.name;
    }
    // An argument failure touches no window: the launcher stays hidden, main is not built.
    EXPECT_FALSE(started.mock.window(labels::LAUNCHER)->visible);
    EXPECT_FALSE(started.mock.window(labels::MAIN));
}

TEST(CommandArguments, RequiredTextMissingBytesAndWrongType) {
    StartedApp started;
    auto call_with = [&](std::variant<std::string, fw::Bytes> args) {
        return fw::InvokeCall{"reveal_download",
                              std::move(args),
                              started.app.handle,
                              labels::DOWNLOADS,
                              labels::DOWNLOADS,
                              "marindel://localhost",
                              nullptr};
    };
    // Both {} and [] count as a missing key. Only a present key with a non-string value gives the
    // type error, as null does below.
    EXPECT_EQ(fw::command_text_argument(call_with(std::string("{}")), "token").error(),
              "invalid args `token` for command `reveal_download`: command reveal_download "
              "missing required key token");
    EXPECT_EQ(fw::command_text_argument(call_with(std::string("[]")), "token").error(),
              "invalid args `token` for command `reveal_download`: command reveal_download "
              "missing required key token");
    EXPECT_EQ(
        fw::command_text_argument(call_with(std::string(R"({"token":null})")), "token").error(),
        "invalid args `token` for command `reveal_download`: "
        "[json.exception.type_error.302] type must be string, but is null");
    EXPECT_EQ(fw::command_text_argument(call_with(fw::Bytes{{1}}), "token").error(),
              "invalid args `token` for command `reveal_download`: command reveal_download "
              "expected a value for key token but the IPC call used a bytes payload");
    // Extra keys are ignored, and the value comes back without its JSON quotes.
    EXPECT_EQ(fw::command_text_argument(call_with(std::string(R"({"token":"7","x":1})")), "token")
                  .value(),
              "7");
}

// Arguments nested far deeper than any real call are an argument error, read on a thread of
// its own as connect's worker reads them, never a stack overflow.
TEST(CommandArguments, DeepNestingIsAnArgumentErrorNotACrash) {
    StartedApp started;
    // Builds levels copies of open, then a 0, then levels copies of close. For example, nested(2,
    // "[", "]") gives [[0]].
    auto nested = [](size_t levels, const std::string& open, const std::string& close) {
        std::string text;
        // Reserving the bracket bytes up front avoids repeated growth at a million levels.
        text.reserve(levels * (open.size() + close.size()));
        for (size_t i = 0; i < levels; ++i) text += open;
        text += "0";
        for (size_t i = 0; i < levels; ++i) text += close;
        return text;
    };
    const std::string too_deep =
        "invalid args `language` for command `connect`: arguments nested deeper than 32 levels";
    const std::string not_text =
        "invalid args `language` for command `connect`: "
        "[json.exception.type_error.302] type must be string, but is array";
    // The outer object plus 31 arrays makes 32 levels. That is still read, so the reader gets as
    // far as the type error. Deeper nesting is refused even under a key other than language, and
    // brackets inside a string are plain text.
    struct Case {
        const char* name;
        std::string args;
        std::string want;
    } cases[] = {
        {"100,000 arrays", R"({"language":)" + nested(100000, "[", "]") + "}", too_deep},
        {"10^6 objects", R"({"language":)" + nested(1000000, R"({"a":)", "}") + "}", too_deep},
        {"deep elsewhere", R"({"language":"de","x":)" + nested(100000, "[", "]") + "}", too_deep},
        {"at the limit", R"({"language":)" + nested(31, "[", "]") + "}", not_text},
        {"brackets in a string", R"({"language":")" + std::string(100, '[') + "\"}",
         std::string(100, '[')},
    };
    for (const Case& c : cases) {
        fw::InvokeCall call{"connect",  c.args,     started.app.handle,
                            "launcher", "launcher", "marindel://localhost",
                            nullptr};
        // Starts as an error, so a thread that never assigned it would show "not run".
        fw::Result<std::optional<std::string>> got = fw::Error{"not run"};
        // join comes before the check, so got is fully written before it is read.
        std::thread([&] { got = fw::command_optional_text_argument(call, "language"); }).join();
        // Compares the text read (or "(none)" when the key is absent), or else the error text,
        // against one expected string.
        EXPECT_EQ(got ? got.value().value_or("(none)") : got.error(), c.want) << c.name;
    }
}

}  // namespace
