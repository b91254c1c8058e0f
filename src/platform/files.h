// Files that the program creates itself: a name is claimed only when nothing of that name
// exists, so nothing of anyone else's is ever replaced.
#pragma once

#include <string>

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
