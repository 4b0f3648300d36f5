// Writes framewell-cli's manual page (roff) from its option table to standard
// output, at build time, so the page and --help cannot drift apart.
#include <cstdio>

#include "cli/options.h"

int main() {
  std::fputs(fw::cli::ManPage().c_str(), stdout);
  return std::ferror(stdout) ? 1 : 0;
}
