// Files that the program creates itself: a name is claimed only when nothing of that name
// exists, so nothing of anyone else's is ever replaced.
#pragma once

#include <cstddef>
#include <string>

#include "framework/claimed_file.h"
#include "framework/result.h"

namespace platform {

// The folder at `path` (a link to a folder is followed), opened for the calls that work
// relative to it; or why it cannot be.
fw::Result<fw::UniqueFd> open_folder(const std::string& path);

// The longest file name, in bytes, that the file system of `folder` takes.
std::size_t longest_name(const fw::UniqueFd& folder);

enum class NewFileOutcome {
    Created,  // the empty file now exists and is ours: `file` holds it open
    Exists,   // an entry of that name exists (file, folder, link, even a dangling one)
    Failed,   // could not be created for another reason
};

struct NewFile {
    NewFileOutcome outcome = NewFileOutcome::Failed;
    fw::UniqueFd file;
};

// Creates `name` in `folder` as an empty file only if no entry of that name exists, in one
// step, and keeps it open, so that the file is known by its descriptor from then on.
NewFile create_new_file(const fw::UniqueFd& folder, const std::string& name);

}  // namespace platform

namespace platform {

// The whole content of `path` when it is a regular file of at most `max_bytes`, opened
// without blocking (a FIFO or a device is refused, never waited on); else the reason.
fw::Result<std::string> read_small_regular_file(const std::string& path, std::size_t max_bytes);

}  // namespace platform
