/*
 * Decides which folder the picture files are named into and checks an export destination before
 * any picture is made. A folder to write into must already exist or be creatable in one step; a
 * refusal carries a reason worked out from the path. WritableProblem and ReplaceProblem answer in
 * text, empty meaning no problem.
 */
#include "app/export/destination.h"

#include <filesystem>
#include <system_error>

#include "platform/spool_file.h"

namespace fw::exporter {

std::string MovieFolder(const std::string& movie_path) {
  // Only '/' is looked for: "a/b/m.swf" gives "a/b/", and a bare "m.swf" gives an empty folder.
  size_t slash = movie_path.rfind('/');
  return slash == std::string::npos ? std::string() : movie_path.substr(0, slash + 1);
}

std::string NamingFolder(const ExportSettings& settings, const std::string& movie_path) {
  std::string folder = settings.output_option == OutputOption::kToFolder ? settings.output_dir : MovieFolder(movie_path);
  // The slash is added only to a non-empty folder, so names are built by plain concatenation.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

namespace {

// Why a folder could not be made, in the user's terms.
std::string FolderProblem(const std::filesystem::path& dir, const std::error_code& made) {
  // The causes are tried in order: the path is a file, its parent is missing, its parent is a
  // file, then the creation error's own message.
  std::error_code ec;
  if (std::filesystem::exists(dir, ec)) return "it is a file, not a folder";
  std::filesystem::path named = dir.lexically_normal();
  if (!named.has_filename()) named = named.parent_path();  // "out/" names "out"
  const std::filesystem::path parent = named.parent_path();
  if (!parent.empty() && !std::filesystem::exists(parent, ec))
    return "its parent folder " + parent.string() + " does not exist";
  if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) return "its parent " + parent.string() + " is a file";
  return made ? made.message() : "it cannot be made";
}

}  // namespace

DestinationCheck CheckDestination(const ExportSettings& settings) {
  // Every option other than kToFolder writes beside the movie and needs no check here.
  if (settings.output_option != OutputOption::kToFolder) return {true, {}};
  if (settings.output_dir.empty()) return {false, kSelectFolderText};
  std::error_code ec;
  std::filesystem::path dir(settings.output_dir);
  // An existing folder is accepted as it is; whether it takes files is WritableProblem's test.
  if (std::filesystem::is_directory(dir, ec)) return {true, {}};
  ec.clear();
  // create_directory, not create_directories: a missing parent refuses the folder.
  if (std::filesystem::create_directory(dir, ec) && !ec) return {true, {}};
  return {false, kPathDisabledText, FolderProblem(dir, ec)};
}

std::string WritableProblem(const std::string& folder) {
  try {
    // An empty folder name probes the current directory.
    platform::SpoolFile probe(folder.empty() ? std::string(".") : folder);
    const char byte = 0;
    probe.Write(&byte, 1);
    probe.Rewind();  // hands the byte to the file system: a full disk answers here
    return {};
  } catch (const std::exception& e) {
    // The exception's text becomes the problem; an empty return means the byte was accepted.
    return e.what();
  }
}

std::string ReplaceProblem(const std::string& path) {
  std::error_code ec;
  // Only a folder standing at the path is a problem; a missing path or an existing file returns
  // empty.
  if (std::filesystem::is_directory(path, ec)) return "\"" + path + "\" is a folder and cannot be replaced by a file";
  return {};
}

}  // namespace fw::exporter
