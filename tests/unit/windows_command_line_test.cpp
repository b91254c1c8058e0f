// The Windows command line for Explorer, read back by the rules CommandLineToArgvW follows.
#include <gtest/gtest.h>

#include <vector>

#include "platform/reveal.h"

namespace {

// CommandLineToArgvW: the program's token ends at the closing quote (or the first blank when
// unquoted) with no escapes; in the arguments 2n backslashes before a quote give n and the
// quote toggles quoting, 2n+1 give n and a literal quote, other backslashes are literal, and
// "" inside quotes gives a literal quote.
std::vector<std::string> command_line_to_argv(const std::string& line) {
    std::vector<std::string> argv;
    size_t i = 0;
    std::string program;
    // A quoted program token runs to the next quote with no escapes. If the closing quote is
    // missing, end is npos and the rest of the line becomes the program.
    if (i < line.size() && line[i] == '"') {
        size_t end = line.find('"', i + 1);
        program = line.substr(i + 1, end - i - 1);
        i = end == std::string::npos ? line.size() : end + 1;
    } else {
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') program += line[i++];
    }
    argv.push_back(program);
    // Blanks are skipped before each argument and the line's end returns, so trailing blanks add
    // no argument. A quoted "" still yields one empty argument.
    for (;;) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size())
            return argv;
        std::string arg;
        bool quoted = false;
        // A blank ends the argument only outside quotes.
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            // A run of backslashes is counted first. Before a quote, three backslashes give one
            // backslash and a literal quote, while four give two backslashes and the quote toggles
            // quoting on the next pass.
            if (line[i] == '\\') {
                size_t n = 0;
                while (i < line.size() && line[i] == '\\') ++n, ++i;
                if (i < line.size() && line[i] == '"') {
                    arg.append(n / 2, '\\');
                    if (n % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    // Not followed by a quote, the whole run is literal, as in the "\\server"
                    // prefix of a network path.
                    arg.append(n, '\\');
                }
            } else if (line[i] == '"') {
                // Inside quotes, "" gives one literal quote and stays quoted.
                if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += line[i++];
            }
        }
        argv.push_back(arg);
    }
}

struct CommandLineCase {
    std::string path;
    std::string line;
};

class ExplorerCommandLine : public testing::TestWithParam<CommandLineCase> {};

// The built line must equal the table's line and read back to exactly the program and the one
// argument, so quoting and escaping round-trip.
TEST_P(ExplorerCommandLine, CarriesTheArgumentWhole) {
    const std::string program = R"(C:\Windows\explorer.exe)";
    std::string argument = "/select," + GetParam().path;
    std::string line = platform::windows_command_line(program, argument);
    EXPECT_EQ(line, GetParam().line);
    EXPECT_EQ(command_line_to_argv(line), (std::vector<std::string>{program, argument}));
}

// A plain path stays unquoted, as does a trailing backslash without a space. A space or tab quotes
// the whole argument, and inner quotes gain an escaping backslash. A backslash run before a quote,
// or before the closing quote, is doubled: "C:\my folder\" ends in two backslashes and then the
// quote.
INSTANTIATE_TEST_SUITE_P(
    Paths, ExplorerCommandLine,
    testing::Values(
        CommandLineCase{R"(C:\Users\a\Downloads\report.pdf)",
                        R"("C:\Windows\explorer.exe" /select,C:\Users\a\Downloads\report.pdf)"},
        CommandLineCase{
            R"(C:\Users\Ann Lee\Downloads\report (1).pdf)",
            R"("C:\Windows\explorer.exe" "/select,C:\Users\Ann Lee\Downloads\report (1).pdf")"},
        CommandLineCase{"C:\\D\\tab\there.txt",
                        "\"C:\\Windows\\explorer.exe\" \"/select,C:\\D\\tab\there.txt\""},
        CommandLineCase{R"(C:\D\say "hi".txt)",
                        R"("C:\Windows\explorer.exe" "/select,C:\D\say \"hi\".txt")"},
        CommandLineCase{R"(C:\D\odd\"name)",
                        R"("C:\Windows\explorer.exe" "/select,C:\D\odd\\\"name")"},
        CommandLineCase{R"(C:\my folder\)",
                        R"("C:\Windows\explorer.exe" "/select,C:\my folder\\")"},
        CommandLineCase{R"(C:\my folder\\)",
                        R"("C:\Windows\explorer.exe" "/select,C:\my folder\\\\")"},
        CommandLineCase{R"(\\server\share\x y\)",
                        R"("C:\Windows\explorer.exe" "/select,\\server\share\x y\\")"},
        CommandLineCase{R"(C:\nospace\)", R"("C:\Windows\explorer.exe" /select,C:\nospace\)"}));

TEST(ExplorerCommandLine, EmptyArgumentsStayArguments) {
    // An empty argument is written as "" so it survives as an empty argv entry instead of
    // vanishing.
    EXPECT_EQ(platform::windows_command_line("p.exe", ""), "\"p.exe\" \"\"");
    EXPECT_EQ(command_line_to_argv(platform::windows_command_line("p.exe", "")),
              (std::vector<std::string>{"p.exe", ""}));
}

// A separator is added only when the folder lacks a trailing one, and a trailing '/' counts, so
// "C:/Windows/" keeps its own style.
TEST(ExplorerPath, OneSeparatorBetweenFolderAndProgram) {
    EXPECT_EQ(platform::explorer_path(R"(C:\Windows)"), R"(C:\Windows\explorer.exe)");
    EXPECT_EQ(platform::explorer_path(R"(C:\Windows\)"), R"(C:\Windows\explorer.exe)");
    EXPECT_EQ(platform::explorer_path("C:/Windows/"), "C:/Windows/explorer.exe");
}

}  // namespace
