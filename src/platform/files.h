// Files that the program creates itself: a name is claimed only when nothing of that name
// exists, so nothing of anyone else's is ever replaced.
#pragma once

#include <cstddef>
#include <string>

#include "framework/result.h"

namespace platform {

enum class NewFileOutcome {
    Created,  // the empty file now exists and is ours
    Exists,   // an entry of that name exists (file, folder, link, even a dangling one)
    Failed,   // could not be created for another reason; `error` says why
};

struct NewFile {
    NewFileOutcome outcome = NewFileOutcome::Failed;
    std::string error;
};

// Creates `path` as an empty file only if no entry of that name exists, in one step.
NewFile create_new_file(const std::string& path);

}  // namespace platform

namespace platform {

// The whole content of `path` when it is a regular file of at most `max_bytes`, opened
// without blocking (a FIFO or a device is refused, never waited on); else the reason.
fw::Result<std::string> read_small_regular_file(const std::string& path, std::size_t max_bytes);

}  // namespace platform
