// Small movies that ask for hours of work get a bounded amount: each loads, answers
// what "info" asks, goes to its last frame and draws, within the case's time limit
// (the ctest TIMEOUT of this binary), and a drawing cut short by the budget says so.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>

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

// Decompression bombs and a huge sparse file: "info" inflates only up to the
// background, a load holds one step of the body however long it is, and the movie's
// first frame draws.
TEST(HostileBodies, AreInflatedOnlyAsFarAsNeeded) {
  QTemporaryDir dir;
  const std::string sparse_zeros = dir.filePath("zeros.swf").toStdString();
  {
    // A plain header declaring 1 GiB, then a gigabyte of nothing.
    write_file(sparse_zeros, {'F', 'W', 'S', 10, 0, 0, 0, 0x40});
    std::filesystem::resize_file(sparse_zeros, uint64_t{1} << 30);
  }
  const std::string sparse_movie = dir.filePath("sparse.swf").toStdString();
  {
    // A movie's first frame, then an unread tag claiming most of a sparse gigabyte.
    MovieBuilder m;
    m.size_px(550, 400).file_length(uint32_t{1} << 30);
    m.tags().background(255, 255, 255);
    ShapeBuilder square;
    square.set_styles(-1, square.add_solid_fill({200, 40, 40, 255}), -1);
    square.rect(100 * 20, 100 * 20, 200 * 20, 200 * 20);
    m.tags().define_shape(1, square).place({.depth = 1, .character = 1}).show_frame();
    m.tags().tag(777, Bytes(70, 0));
    Bytes bytes = m.build();
    const uint32_t claimed = 0x3ff00000;  // the unread tag's length, in place of 70
    for (int i = 0; i < 4; ++i) bytes[bytes.size() - 70 - 4 + i] = static_cast<uint8_t>(claimed >> (8 * i));
    write_file(sparse_movie, bytes);
    std::filesystem::resize_file(sparse_movie, uint64_t{1} << 30);
  }
  struct Case {
    const char* name;
    std::string path;
    bool shows_square;
  };
  const auto bomb = [&](const char* sig, uint64_t zeros) {
    const std::string path = dir.filePath(QString(sig) + ".swf").toStdString();
    write_file(path, DecompressionBombMovie(sig, zeros));
    return path;
  };
  const fw::swf::LoadLimits limits;
  const Case cases[] = {
      {"CWS bomb past the body cap", bomb("CWS", limits.max_body_bytes + (uint64_t{64} << 20)), true},
      {"ZWS bomb", bomb("ZWS", uint64_t{128} << 20), true},
      {"sparse gigabyte of zeros", sparse_zeros, false},
      {"sparse gigabyte after a frame", sparse_movie, true},
  };
  constexpr uint64_t kStep = uint64_t{1} << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fw::swf::MovieSummary summary;
    std::string error;
    ASSERT_TRUE(fw::swf::Movie::ReadSummary(c.path, summary, &error)) << error;
    EXPECT_LE(summary.body_read, kStep);
    auto movie = fw::swf::Movie::FromFile(c.path, &error);
    ASSERT_TRUE(movie) << error;
    EXPECT_LE(movie->body_held, kStep);
    EXPECT_LE(movie->body_read, limits.max_body_bytes);
    fw::swf::Player p(movie);
    QImage img = RenderPlayer(p, 550, 400);
    if (c.shows_square) {
      EXPECT_PIXEL(img, 150, 150, 0xc82828u, 0);
    }
    EXPECT_PIXEL(img, 50, 50, 0xffffffu, 0);
  }
}

// Millions of moves in a few hundred KB: each costs the few bytes of its tag, and
// the object ends where the last move puts it.
TEST(HostileCommands, MillionsOfMovesCostTheirBytes) {
  constexpr int kMoves = 2'000'000;
  auto movie = LoadMovie(PlacementBombMovie(kMoves));
  ASSERT_TRUE(movie);
  const fw::swf::FrameCommands& cmds = movie->root.frames.at(0).cmds;
  EXPECT_EQ(cmds.size(), static_cast<size_t>(kMoves) + 1);
  EXPECT_LE(cmds.bytes(), 16 * cmds.size());
  fw::swf::Player p(movie);
  QImage img = RenderPlayer(p, 550, 400);
  // The last move: ((kMoves - 1) % 400, (kMoves - 1) % 300) = (399, 199) pixels.
  EXPECT_PIXEL(img, 450, 250, 0xc82828u, 0);
  EXPECT_PIXEL(img, 350, 250, 0xffffffu, 0);
}

// A shape of more edges than one picture may draw is never drawn: its outline is
// counted, not built, and the picture says it was cut.
TEST(HostileShapes, AShapeNoPictureMayDrawIsNotBuilt) {
  auto movie = LoadMovie(ManyEdgeShapeMovie(static_cast<int>(fw::swf::kMaxDrawWork)));
  ASSERT_TRUE(movie);
  fw::swf::Player p(movie);
  QImage img = RenderPlayer(p, 550, 400);
  EXPECT_TRUE(p.LastPictureCut());
  const auto* shape = static_cast<const fw::swf::ShapeDef*>(movie->Find(1));
  ASSERT_NE(shape, nullptr);
  EXPECT_TRUE(shape->damaged);
  EXPECT_TRUE(shape->geometry.layers.empty());
  EXPECT_PIXEL(img, 50, 350, 0xffffffu, 0);
}

INSTANTIATE_TEST_SUITE_P(Movies, Hostile, ::testing::Range(0, static_cast<int>(HostileMovies().size())),
                         [](const auto& info) { return HostileMovies().at(static_cast<size_t>(info.param)).name; });

}  // namespace
}  // namespace fwtest
