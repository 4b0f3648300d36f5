// The streamed GIF against the in-memory one: for the frames an export makes, the
// file must be the same, byte for byte, whatever the frames look like; and the
// film's shared palette must be the one a single tall picture would give.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "app/gif/gif_stream.h"
#include "tests/gif/gif_decode.h"
#include "tests/gif/gif_test_util.h"

using namespace fw::gif;

namespace {

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  const std::string b = s.str();
  return {b.begin(), b.end()};
}

// A film with what the optimiser must handle: repeated frames (dropped, their delay
// handed on or not), small changes (trimmed), changes everywhere, many colours,
// and a picture that arrives indexed.
std::vector<QImage> Film(int count, int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<QImage> film;
  QImage current(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) current.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x * y) & 255));
  for (int i = 0; i < count; ++i) {
    switch (rng() % 6) {
      case 0: break;  // the same picture again
      case 1: {       // a small spot changes
        const int x0 = static_cast<int>(rng() % static_cast<unsigned>(w)), y0 = static_cast<int>(rng() % static_cast<unsigned>(h));
        for (int y = y0; y < std::min(h, y0 + 3); ++y)
          for (int x = x0; x < std::min(w, x0 + 4); ++x) current.setPixel(x, y, qRgb(rng() & 255, rng() & 255, rng() & 255));
        break;
      }
      case 2:  // everything changes, many colours
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) current.setPixel(x, y, qRgb(rng() & 255, (x * 7 + i) & 255, (y * 5) & 255));
        break;
      case 3:  // a band moves
        for (int y = 0; y < h; ++y) current.setPixel((i * 3) % w, y, qRgb(255, 255, 255));
        break;
      case 4: {  // only black pixels change to black: nothing visible
        break;
      }
      default:  // half the picture flat
        for (int y = 0; y < h / 2; ++y)
          for (int x = 0; x < w; ++x) current.setPixel(x, y, qRgb(20 * (i % 12), 40, 200));
        break;
    }
    if (i == count / 2) {
      film.push_back(current.convertToFormat(QImage::Format_Indexed8));
    } else {
      film.push_back(current.copy());
    }
  }
  return film;
}

struct StreamCase {
  const char* name;
  ReductionMethod reduction;
  DitherKind dither;
  bool unify;
  bool loop;
  int frames;
  uint16_t delay;
  unsigned seed;
};

class StreamMatchesImage : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamMatchesImage, ByteForByte) {
  const StreamCase& c = GetParam();
  QTemporaryDir dir;
  const std::string ref_path = dir.path().toStdString() + "/ref.gif";
  const std::string out_path = dir.path().toStdString() + "/out.gif";
  const std::vector<QImage> film = Film(c.frames, 23, 17, c.seed);

  TGIFImage image;
  image.Reduction = c.reduction;
  image.Dither = c.dither;
  TGIFStream stream(dir.path().toStdString());
  stream.Reduction = c.reduction;
  stream.Dither = c.dither;
  for (std::size_t i = 0; i < film.size(); ++i) {
    TGIFSubImage& a = image.Images()[image.AppendFrame(film[i])];
    TGIFSubImage& b = stream.AppendFrame(film[i]);
    for (TGIFSubImage* f : {&a, &b}) {
      if (i == 0 && c.loop) f->ExtList().Add(std::make_unique<TGIFAppExtNSLoop>(*f)).LoopCount = 0;
      f->ExtList().Add(std::make_unique<TGIFGraphicControlExtension>(*f)).DelayCs =
          static_cast<uint16_t>(c.delay + (i % 3 == 1 ? 7 : 0));
    }
  }
  image.CompactFrames();
  if (c.unify) image.UnifyColorTables();
  image.WriteToFile(ref_path);
  stream.CompactFrames();
  EXPECT_EQ(stream.FrameCount(), image.FrameCount());
  ASSERT_TRUE(stream.WriteToFile(out_path, c.unify));

  const std::vector<uint8_t> ref = FileBytes(ref_path), out = FileBytes(out_path);
  ASSERT_FALSE(ref.empty());
  EXPECT_EQ(out.size(), ref.size());
  EXPECT_TRUE(out == ref) << "the streamed file differs from the in-memory one";
  fwtest::DecodedGif g = fwtest::DecodeGif(out);
  EXPECT_TRUE(g.ok) << g.error;
}

INSTANTIATE_TEST_SUITE_P(
    Films, StreamMatchesImage,
    ::testing::Values(StreamCase{"general", rdWeb216, dkNearest, true, true, 40, 10, 1},
                      StreamCase{"good", rdWeb216, dkFloydSteinberg, true, false, 40, 5, 2},
                      StreamCase{"no_delay", rdWeb216, dkNearest, true, true, 30, 0, 3},
                      StreamCase{"octree_local", rdOctree, dkNearest, false, true, 30, 10, 4},
                      StreamCase{"octree_unified", rdOctree, dkNearest, true, true, 30, 10, 5},
                      StreamCase{"web_local", rdWeb216, dkNearest, false, false, 25, 0, 6},
                      StreamCase{"one_frame", rdWeb216, dkNearest, true, true, 1, 10, 7},
                      StreamCase{"one_frame_local", rdOctree, dkNearest, false, true, 1, 0, 8},
                      StreamCase{"long", rdWeb216, dkFloydSteinberg, true, true, 120, 3, 9}),
    [](const auto& info) { return std::string(info.param.name); });

// A film whose frames all repeat the first: one frame is left, with no looping
// and no control extension, as the in-memory image writes it.
TEST(GifStream, RepeatedFramesCollapseLikeTheImage) {
  QTemporaryDir dir;
  QImage p(8, 8, QImage::Format_RGB888);
  p.fill(qRgb(200, 10, 10));
  for (bool unify : {true, false}) {
    TGIFImage image;
    TGIFStream stream(dir.path().toStdString());
    for (int i = 0; i < 5; ++i) {
      for (TGIFSubImage* f : {&image.Images()[image.AppendFrame(p)], &stream.AppendFrame(p)}) {
        if (i == 0) f->ExtList().Add(std::make_unique<TGIFAppExtNSLoop>(*f));
        f->ExtList().Add(std::make_unique<TGIFGraphicControlExtension>(*f)).DelayCs = 10;
      }
    }
    image.CompactFrames();
    if (unify) image.UnifyColorTables();
    const std::string path = dir.path().toStdString() + "/one.gif";
    ASSERT_TRUE(stream.WriteToFile(path, unify));
    EXPECT_EQ(stream.FrameCount(), 1);
    EXPECT_EQ(FileBytes(path), fwtest::WriteGif(image));
  }
}

// Stopped while writing: nothing is written, an existing file keeps its bytes.
TEST(GifStream, StopLeavesTheTargetAsItWas) {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/keep.gif";
  std::ofstream(path) << "the user's own file";
  TGIFStream stream(dir.path().toStdString());
  for (int i = 0; i < 6; ++i) {
    QImage p(10, 10, QImage::Format_RGB888);
    p.fill(qRgb(i * 40, 0, 0));
    stream.AppendFrame(p);
  }
  int asked = 0;
  EXPECT_FALSE(stream.WriteToFile(path, true, [&] { return ++asked == 3; }));
  EXPECT_EQ(asked, 3);
  const std::vector<uint8_t> bytes = FileBytes(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "the user's own file");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path().toStdString()), {}), 1);
}

TEST(GifStream, RefusesWhatTheExportNeverMakes) {
  QTemporaryDir dir;
  TGIFStream stream(dir.path().toStdString());
  EXPECT_THROW(stream.AppendFrame(QImage()), std::invalid_argument);
  TGIFStream empty(dir.path().toStdString());
  EXPECT_THROW(empty.WriteToFile(dir.path().toStdString() + "/x.gif", true), GIFException);
  QImage p(4, 4, QImage::Format_RGB888);
  p.fill(Qt::red);
  stream.AppendFrame(p);
  stream.CompactFrames();
  EXPECT_THROW(stream.AppendFrame(p), std::logic_error);
}

TEST(GifStream, AFolderThatTakesNoFilesIsNamedWithTheReason) {
  TGIFStream stream("/proc/no-such-folder");
  QImage p(4, 4, QImage::Format_RGB888);
  p.fill(Qt::red);
  try {
    stream.AppendFrame(p);
    FAIL() << "no work file can be made there";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/proc/no-such-folder"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(": "), std::string::npos) << e.what();
  }
}

// The film reducer gives, picture for picture, what one tall picture gives: the
// same table and the same indexes, narrower pictures (black beside them) included.
TEST(FilmReducer, SameAsOneTallPicture) {
  std::vector<QImage> film = Film(12, 31, 9, 11);
  film[4] = film[4].copy(0, 0, 20, 9);  // the output size changed while the export ran
  film[7] = film[7].copy(0, 0, 31, 4);
  int width = 0, height = 0;
  for (const QImage& p : film) {
    width = std::max(width, p.width());
    height += p.height();
  }
  QImage tall(width, height, QImage::Format_RGB888);
  tall.fill(Qt::black);
  int y = 0;
  for (const QImage& p : film) {
    const QImage rgb = p.convertToFormat(QImage::Format_RGB888);
    for (int r = 0; r < rgb.height(); ++r) std::memcpy(tall.scanLine(y + r), rgb.constScanLine(r), static_cast<std::size_t>(rgb.width()) * 3);
    y += rgb.height();
  }
  const QImage whole = ReduceToIndexed(tall, rdOctree, dkNearest, 8);

  TFilmReducer reducer(width);
  for (const QImage& p : film) reducer.Insert(p);
  y = 0;
  for (std::size_t i = 0; i < film.size(); ++i) {
    const QImage slot = reducer.Map(film[i]);
    ASSERT_EQ(slot.size(), film[i].size());
    EXPECT_EQ(slot.colorTable(), whole.colorTable());
    for (int r = 0; r < slot.height(); ++r)
      ASSERT_EQ(std::memcmp(slot.constScanLine(r), whole.constScanLine(y + r), static_cast<std::size_t>(slot.width())), 0)
          << "picture " << i << " row " << r;
    y += slot.height();
  }
}

// The film through its work file: the same pictures back, and a stop ends it.
TEST(GifFilm, ReducesThroughItsWorkFile) {
  QTemporaryDir dir;
  std::vector<QImage> film = Film(9, 16, 12, 21);
  TGIFFilm spooled(dir.path().toStdString());
  TFilmReducer direct(16);
  for (const QImage& p : film) {
    spooled.Add(p);
    direct.Insert(p);
  }
  EXPECT_EQ(spooled.Count(), 9);
  std::size_t i = 0;
  ASSERT_TRUE(spooled.Reduce([] { return false; }, [&](const QImage& slot) {
    EXPECT_EQ(slot, direct.Map(film[i])) << "picture " << i;
    ++i;
  }));
  EXPECT_EQ(i, film.size());

  TGIFFilm again(dir.path().toStdString());
  for (const QImage& p : film) again.Add(p);
  int handed = 0, asked = 0;
  EXPECT_FALSE(again.Reduce([&] { return ++asked > 12; }, [&](const QImage&) { ++handed; }));
  EXPECT_EQ(handed, 3);  // 9 asks of the first pass, then 3 pictures of the second
}

}  // namespace
