// Where the running program lives, and the platform's executable naming.
#pragma once

#include <string>

namespace fw::platform {

// The folder of the running executable, always ending in exactly one '/'.
std::string executable_dir();

// Appends exactly one '/' to a folder path (none added when one is there).
std::string with_trailing_slash(std::string dir);

// Whether a program in `dir` keeps its files beside itself: the folder is the
// running user's own (owned by the effective user) and not part of the system's
// hierarchy (/usr, /etc, /bin, ...), where a package manager owns every file and
// expects to find nothing written at run time. A folder that cannot be examined
// is not the user's.
bool program_folder_is_users(const std::string& dir);

// Executables carry no extension here; code compares names against this constant.
inline constexpr const char* kExecutableSuffix = "";

}  // namespace fw::platform
