// Where an export writes: the destination rules checked when an export starts, and
// the folder every file name is built from.
#pragma once

#include <string>

#include "app/export/export_settings.h"

namespace fw::exporter {

inline constexpr const char* kSelectFolderText = "          Please select output folder!";
inline constexpr const char* kPathDisabledText = "          Error! current path is disabled!";

// The folder of `movie_path`: everything up to and including its last "/"; empty
// when the path names no folder.
std::string MovieFolder(const std::string& movie_path);

// The folder file names are built from, without any check: the movie's folder or
// `output_dir`, with "/" appended unless it is empty or already ends with one.
std::string NamingFolder(const ExportSettings& settings, const std::string& movie_path);

struct DestinationCheck {
  bool accepted = false;
  std::string message;  // the notice to show when refused
  std::string reason;   // what the file system said, when it refused
};

// The check an export makes before it starts. The movie's own folder is taken as it
// is. A chosen folder must be named; when it does not exist it is created, one level
// only (a missing parent is not made), and refused when that fails, with the reason
// (a file of that name, a missing parent).
DestinationCheck CheckDestination(const ExportSettings& settings);

// Empty when files can be made in `folder` (the current folder when empty): a work
// file is made there, written a little and dropped. Otherwise the reason.
std::string WritableProblem(const std::string& folder);
// Empty when a file could be written as `path` (nothing there, or a file that can
// be replaced); otherwise the reason (a folder of that name, for example).
std::string ReplaceProblem(const std::string& path);

}  // namespace fw::exporter
