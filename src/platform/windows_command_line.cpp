// Building a Windows command line: pure text work, compiled everywhere so that it is tested
// on every build, and used by the Windows form of the reveal.
#include <string>

#include "platform/reveal.h"

namespace platform {

namespace {

bool needs_quotes(std::string_view argument) {
    return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

// Inside quotes a run of backslashes is literal unless a quote follows it: before the
// argument's own quote each backslash is doubled and the quote escaped; before the closing
// quote each is doubled.
std::string quoted(std::string_view argument) {
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, '\\');
    out.push_back('"');
    return out;
}

}  // namespace

std::string windows_command_line(std::string_view program, std::string_view argument) {
    // The program's own token ends at the next quote and knows no escapes; a Windows path
    // holds no quote.
    std::string line = "\"" + std::string(program) + "\" ";
    if (needs_quotes(argument))
        return line + quoted(argument);
    return line + std::string(argument);
}

std::string explorer_path(std::string_view windir) {
    std::string path(windir);
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        path.push_back('\\');
    return path + "explorer.exe";
}

}  // namespace platform
