// The container and the tag stream: signatures, compression, header fields, and
// hostile input that must never crash, hang or load as a usable movie by accident.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <random>

#include "tests/swf/swf_test_util.h"

namespace fwtest {
namespace {

using fw::swf::Movie;
using fw::swf::Player;

MovieBuilder Simple(const std::string& sig) {
  MovieBuilder mb;
  mb.signature(sig).version(8).size_px(100, 80).frame_rate(12.5);
  mb.tags().background(10, 20, 30);
  mb.tags().define_shape(1, SolidSquare(1000, {255, 0, 0, 255}));
  mb.tags().place({.depth = 1, .character = 1});
  mb.tags().show_frame().show_frame().show_frame().end();
  return mb;
}

TEST(SwfContainer, EverySignatureLoadsTheSameMovie) {
  for (const char* sig : {"FWS", "CWS", "ZWS", "cws", "zWs"}) {
    SCOPED_TRACE(sig);
    auto m = LoadMovie(Simple(sig).build());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->header.version, 8);
    EXPECT_EQ(m->header.frame, QRectF(0, 0, 2000, 1600));
    EXPECT_DOUBLE_EQ(m->header.frame_rate, 12.5);
    EXPECT_EQ(m->header.frame_count, 3);
    EXPECT_EQ(m->root.frame_count(), 3);
    EXPECT_TRUE(m->has_background);
    EXPECT_EQ(m->background, (fw::swf::Rgba{10, 20, 30, 255}));
    EXPECT_FALSE(m->truncated);
    Player p(m);
    QImage img = RenderPlayer(p, 100, 80);
    EXPECT_PIXEL(img, 20, 20, 0xff0000u, 0);
    EXPECT_PIXEL(img, 80, 60, 0x0a141eu, 0);
  }
}

TEST(SwfContainer, LongTagHeadersAndUnknownTagsAreSkipped) {
  MovieBuilder mb;
  mb.size_px(50, 50);
  mb.tags().tag(777, Bytes(10, 0xAB)).tag(255, Bytes(3, 1), true);
  mb.tags().tag(9, {1, 2, 3}, true);  // background in a long header
  mb.tags().show_frame().end();
  auto m = LoadMovie(mb.build());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->background, (fw::swf::Rgba{1, 2, 3, 255}));
}

TEST(SwfContainer, HeaderFrameCountRulesTheTimeline) {
  // More frames declared than written: the last picture stays. Fewer: the extra
  // ShowFrames are not frames of the movie. None: one frame.
  struct Case {
    uint16_t declared;
    int shown, expect;
  } cases[] = {{5, 2, 5}, {2, 4, 2}, {0, 3, 1}, {0, 0, 1}};
  for (const Case& c : cases) {
    MovieBuilder mb;
    mb.frame_count(c.declared);
    for (int i = 0; i < c.shown; ++i) mb.tags().show_frame();
    mb.tags().end();
    auto m = LoadMovie(mb.build());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->root.frame_count(), c.expect) << c.declared << " declared, " << c.shown << " shown";
  }
}

TEST(SwfContainer, NotAMovieIsRefusedWithAReason) {
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"short", {'F', 'W', 'S'}},
      {"wrong signature", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}},
      {"CWS with garbage", {'C', 'W', 'S', 10, 100, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7}},
      {"ZWS without LZMA header", {'Z', 'W', 'S', 13, 100, 0, 0, 0, 1, 2}},
      {"FWS without a rectangle", {'F', 'W', 'S', 10, 9, 0, 0, 0, 0xff}},
  };
  for (const Case& c : cases) {
    std::string error;
    auto m = Movie::FromBytes(c.bytes, &error);
    EXPECT_FALSE(m) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(SwfContainer, DecompressionStopsAtTheDeclaredLengthAndTheCap) {
  MovieBuilder mb = Simple("CWS");
  // A huge declared length: the body is as long as the stream, no more.
  mb.file_length(0xffffffffu);
  auto m = LoadMovie(mb.build());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->root.frame_count(), 3);
  // A cap below the body: what fits is read, the rest is cut off.
  fw::swf::LoadLimits lim;
  lim.max_body_bytes = 20;
  std::string error;
  auto cut = Movie::FromBytes(Simple("CWS").build(), &error, lim);
  ASSERT_TRUE(cut) << error;
  EXPECT_TRUE(cut->truncated);
}

// The declared length is read the same way whatever the compression: a length that
// means nothing (0 to 8) limits nothing, a short one cuts the body alike; and the
// summary (what "info" reads) agrees with the full load.
TEST(SwfContainer, DeclaredLengthsReadAlikeForEveryCompression) {
  QTemporaryDir dir;
  for (uint32_t length : {0u, 5u, 8u}) {
    for (const char* sig : {"FWS", "CWS", "ZWS"}) {
      SCOPED_TRACE(std::string(sig) + " declaring " + std::to_string(length));
      MovieBuilder mb = Simple(sig);
      mb.file_length(length);
      auto m = LoadMovie(mb.build());
      ASSERT_TRUE(m);
      EXPECT_EQ(m->root.frame_count(), 3);
      EXPECT_FALSE(m->truncated);
      const std::string path = dir.filePath(QString(sig) + ".swf").toStdString();
      write_file(path, mb.build());
      fw::swf::MovieSummary summary;
      std::string error;
      ASSERT_TRUE(Movie::ReadSummary(path, summary, &error)) << error;
      EXPECT_EQ(summary.header.frame_count, 3);
      EXPECT_EQ(summary.background, (fw::swf::Rgba{10, 20, 30, 255}));
    }
  }
  const uint32_t full = static_cast<uint32_t>(Simple("FWS").body().size() + 8);
  for (const char* sig : {"FWS", "CWS", "ZWS"}) {
    SCOPED_TRACE(sig);
    MovieBuilder mb = Simple(sig);
    mb.file_length(full - 4);  // the End tag and the last frame cut away
    auto m = LoadMovie(mb.build());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->root.frame_count(), 3);  // the header's count still rules
    EXPECT_EQ(m->root.frames.back().cmds.size(), 0u);
  }
  fw::swf::MovieSummary none;
  std::string error;
  EXPECT_FALSE(Movie::ReadSummary(dir.filePath("missing.swf").toStdString(), none, &error));
  EXPECT_FALSE(error.empty());
}

// Every prefix of a movie and many bit-flipped copies load as "not a movie" or as a
// movie that draws without fault (the sanitizers watch the drawing).
TEST(SwfContainer, TruncatedAndCorruptedCopiesAreHarmless) {
  const Bytes sample = [] {
    std::string path = std::string(FW_SOURCE_DIR) + "/samples/demo.swf";
    FILE* f = std::fopen(path.c_str(), "rb");
    Bytes b;
    if (!f) return b;
    int ch;
    while ((ch = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(ch));
    std::fclose(f);
    return b;
  }();
  ASSERT_GT(sample.size(), 100u);
  // The sample is compressed; corrupt its plain body too, where the tags are.
  MovieBuilder plain = Simple("FWS");
  const Bytes fws = plain.build();
  auto exercise = [](const Bytes& b) {
    std::string error;
    auto m = Movie::FromBytes(b, &error);
    if (!m) {
      EXPECT_FALSE(error.empty());
      return;
    }
    Player p(m);
    p.GotoFrame(p.TotalFrames() - 1);
    p.GotoFrame(1);
    p.Tick();
    RenderPlayer(p, 32, 24);
  };
  for (size_t n = 0; n < sample.size(); n += std::max<size_t>(1, sample.size() / 60)) {
    exercise(Bytes(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(n)));
  }
  for (size_t n = 0; n < fws.size(); ++n) exercise(Bytes(fws.begin(), fws.begin() + static_cast<std::ptrdiff_t>(n)));
  std::mt19937 rng(1234);
  for (int i = 0; i < 300; ++i) {
    Bytes b = (i % 2) ? sample : fws;
    int flips = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < flips; ++k) {
      size_t at = 8 + rng() % (b.size() - 8);
      b[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
    }
    exercise(b);
  }
}

}  // namespace
}  // namespace fwtest
