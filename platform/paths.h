// Where the running program lives, and the platform's executable naming.
#pragma once

#include <string>

namespace fw::platform {

// The folder of the running executable, always ending in exactly one '/'.
std::string executable_dir();

// Appends exactly one '/' to a folder path (none added when one is there).
std::string with_trailing_slash(std::string dir);

// Executables carry no extension here; code compares names against this constant.
inline constexpr const char* kExecutableSuffix = "";

}  // namespace fw::platform
