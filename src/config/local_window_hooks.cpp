// Hooks shared by the local windows.
#include "config/local_window_hooks.h"

namespace config {

void deny_new_window_hook(const fw::Url&) {}

}  // namespace config
