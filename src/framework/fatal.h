// Fatal exits of the framework and the program: exit code 101, nothing unwound.
#pragma once

#include <string_view>

namespace fw {

inline constexpr int FATAL_EXIT_CODE = 101;

// Writes a fatal report ("fatal: <message>[: <detail>]") to standard error and ends the
// process with exit code 101, without unwinding.
[[noreturn]] void fatal(std::string_view message, std::string_view detail = {});

}  // namespace fw
