// Showing a file selected in the desktop's file manager.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "framework/result.h"

namespace platform {

// Hears whether the file manager took the request; the error is the system's own text.
using RevealDone = std::function<void(fw::Status)>;

// Asks the file manager to open the file's folder with the file selected, without waiting for
// the file manager itself. Linux: org.freedesktop.FileManager1.ShowItems on the session bus,
// `done` called later from the calling thread's GLib main loop. Windows: explorer.exe started
// with "/select," and the path, `done` called before the return.
void reveal_in_file_manager(const std::string& path, RevealDone done);

// The Windows command line that starts `program` with the single argument `argument`, quoted
// so that CommandLineToArgvW (and the C run time) reads them back unchanged: the program
// always in quotes, the argument in quotes when it is empty or holds a blank, a tab, a line
// feed, a vertical tab or a quote. UTF-8 in and out.
std::string windows_command_line(std::string_view program, std::string_view argument);

// "explorer.exe" in the Windows directory `windir`, with one separator between them.
std::string explorer_path(std::string_view windir);

}  // namespace platform
