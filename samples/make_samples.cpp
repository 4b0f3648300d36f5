// Writes the demo movies into the folder given (default: the current folder).
#include <cstdio>
#include <exception>
#include <string>

#include "samples/demo_movie.h"

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : ".";
  try {
    fwtest::write_file(dir + "/demo.swf", fwsamples::demo_movie());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fw-make-samples: %s\n", e.what());
    return 1;
  }
  std::printf("%s/demo.swf\n", dir.c_str());
  return 0;
}
