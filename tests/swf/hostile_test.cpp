// Small movies that ask for hours of work get a bounded amount: each loads, answers
// what "info" asks, goes to its last frame and draws, within the case's time limit
// (the ctest TIMEOUT of this binary), and a drawing cut short by the budget says so.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "tests/support/hostile_movies.h"
#include "tests/swf/swf_test_util.h"

namespace fwtest {
namespace {

class Hostile : public ::testing::TestWithParam<int> {};

TEST_P(Hostile, LoadsAndDrawsInBoundedTime) {
  const HostileMovie h = HostileMovies().at(static_cast<size_t>(GetParam()));
  SCOPED_TRACE(h.name);
  QTemporaryDir dir;
  const std::string path = dir.filePath("movie.swf").toStdString();
  write_file(path, h.make());
  fw::swf::MovieSummary summary;
  std::string error;
  ASSERT_TRUE(fw::swf::Movie::ReadSummary(path, summary, &error)) << error;
  EXPECT_EQ(summary.header.frame_count, 1);

  auto movie = fw::swf::Movie::FromFile(path, &error);
  ASSERT_TRUE(movie) << error;
  fw::swf::Player p(movie);
  p.GotoFrame(p.TotalFrames() - 1);
  QImage img = RenderPlayer(p, 550, 400);
  EXPECT_NE(Rgb(img, 0, 0), 0xff00ffu);  // the background at least was drawn
  p.Render(img);  // a second drawing reuses what the first one built
}

// A movie that defines the million-edge shape and never shows it pays nothing for it:
// the shape is never read, the picture is the small square alone.
TEST(HostileUnused, AHugeShapeNeverShownIsNeverRead) {
  auto movie = LoadMovie(UnusedManyEdgeShapeMovie(1'000'000));
  ASSERT_TRUE(movie);
  fw::swf::Player p(movie);
  p.GotoFrame(p.TotalFrames() - 1);
  QImage img = RenderPlayer(p, 550, 400);
  EXPECT_FALSE(p.LastPictureCut());
  EXPECT_FALSE(p.LastPictureDamaged());
  EXPECT_EQ(movie->dict.Waiting(), 1u);
  EXPECT_EQ(movie->dict.KindOf(1), fw::swf::CharKind::Shape);
  EXPECT_PIXEL(img, 150, 150, 0xc82828u, 0);
  EXPECT_PIXEL(img, 50, 50, 0xffffffu, 0);
  EXPECT_PIXEL(img, 400, 300, 0xffffffu, 0);
}

INSTANTIATE_TEST_SUITE_P(Movies, Hostile, ::testing::Range(0, static_cast<int>(HostileMovies().size())),
                         [](const auto& info) { return HostileMovies().at(static_cast<size_t>(info.param)).name; });

}  // namespace
}  // namespace fwtest
