// Opening a file the program reads or appends to without waiting on something that
// is not a file: a FIFO blocks open() until a writer comes, a device may never
// answer. These open without blocking and refuse anything but a regular file.
#pragma once

#include <string>

namespace fw::platform {

// Why `path` cannot be taken as a regular file ("a FIFO, not a regular file", a
// folder, a device), or the system's reason it cannot be looked at; empty when it
// is a regular file (a link to one counts as one).
std::string NotARegularFile(const std::string& path);

// Opens `path` with `flags` (O_RDONLY, or O_WRONLY | O_CREAT | O_APPEND, ...) without
// blocking on it, and keeps the descriptor only for a regular file; the descriptor
// then blocks as usual. Returns -1 with the reason in `error` otherwise.
int OpenRegularFile(const std::string& path, int flags, std::string& error);

}  // namespace fw::platform
