#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "samples/demo_movie.h"

// The committed demo movie is exactly what its maker writes today, so edits to the
// maker are never forgotten in the shipped file (regenerate with fw-make-samples).
TEST(Samples, CommittedDemoMatchesItsMaker) {
  std::ifstream f(std::string(FW_SOURCE_DIR) + "/samples/demo.swf", std::ios::binary);
  ASSERT_TRUE(f) << "samples/demo.swf is missing";
  fwtest::Bytes committed((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(committed == fwsamples::demo_movie()) << "run: build/<preset>/samples/fw-make-samples samples";
}
