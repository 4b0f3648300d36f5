// framewell-cli convert over many movies: the movies of several files and folders,
// each converted by its own process of this program, several at once, with a
// report of one JSON line per movie that a later run can resume from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fw::cli {

// Address space each movie's process may use, in MiB, unless --max-memory says
// otherwise; `--jobs N` bounds the run at N times this.
inline constexpr int64_t kDefaultMovieMemoryMib = 2048;

struct BatchOptions {
  std::vector<std::string> inputs;      // movies and folders, as given
  std::vector<std::string> movie_args;  // the options every movie's conversion gets, as written
  std::string dest;                     // --dest: empty writes beside each movie
  std::string report;                   // --report FILE.jsonl
  int jobs = 0;                         // 0: one per processor this process may use
  int64_t max_memory_mib = kDefaultMovieMemoryMib;
  bool resume = false;
  bool recursive = false;
  bool json = false;   // report lines on standard output
  bool quiet = false;  // no progress line or summary on standard error
  bool asked = false;  // an option only a batch has was given
  // How each movie's files are named: NAME.gif for an animated GIF, else NAME +
  // number + "." + extension; a report line counts as done only for files so named.
  bool animated = true;
  std::string extension = "gif";
};

// Runs the batch; returns the exit code (0 all converted, 1 any failed, 3 cancelled,
// 4 none failed but some ended early).
int RunBatch(const BatchOptions& options);

}  // namespace fw::cli
