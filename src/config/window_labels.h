// The labels of the program's windows, written once: config, permissions, the close policy and
// every window's builder and hooks name a window through these, so a typo fails to compile.
#pragma once

namespace config::labels {

inline constexpr const char* LAUNCHER = "launcher";
inline constexpr const char* MAIN = "main";
inline constexpr const char* UPDATE = "update";
inline constexpr const char* ABOUT = "about";
inline constexpr const char* DOWNLOADS = "downloads";

}  // namespace config::labels
