// The streamed GIF against the in-memory one: for the frames an export makes, the
// screen must show the same pictures for the same time, whatever the frames look
// like; and the film's shared palette must be the one a single tall picture would
// give.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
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

// The screen shows the same pictures with the same delays as from the in-memory
// image (given the pictures as the stream reduces them, dithered areas that hold
// still keeping their indexes). Where more than 256 colours must be merged into one
// table, the two may keep different ones: each counts the pixels its own choice of
// transparent ones leaves, so there only the timing is compared.
TEST_P(StreamMatchesImage, SameFileOrSamePictures) {
  const StreamCase& c = GetParam();
  QTemporaryDir dir;
  const std::string ref_path = dir.path().toStdString() + "/ref.gif";
  const std::string out_path = dir.path().toStdString() + "/out.gif";
  const std::vector<QImage> film = Film(c.frames, 23, 17, c.seed);

  TGIFImage image;
  image.Reduction = c.reduction;
  image.Dither = c.dither;
  TAnimationReducer reducer(c.reduction, c.dither, 8);
  TGIFStream stream(dir.path().toStdString());
  stream.Reduction = c.reduction;
  stream.Dither = c.dither;
  for (std::size_t i = 0; i < film.size(); ++i) {
    const bool indexed = film[i].format() == QImage::Format_Indexed8;
    TGIFSubImage& a = image.Images()[image.AppendFrame(indexed ? film[i] : reducer.Reduce(film[i]))];
    TGIFSubImage& b = stream.AppendFrame(film[i]);
    for (TGIFSubImage* f : {&a, &b}) {
      if (i == 0 && c.loop) f->ExtList().Add(std::make_unique<TGIFAppExtNSLoop>(*f)).LoopCount = 0;
      f->ExtList().Add(std::make_unique<TGIFGraphicControlExtension>(*f)).DelayCs =
          static_cast<uint16_t>(c.delay + (i % 3 == 1 ? 7 : 0));
    }
  }
  image.CompactFrames();
  std::set<uint32_t> colours;  // what the frames' tables hold, before they become one
  for (int i = 0; i < image.FrameCount(); ++i) {
    const TGIFColorMap& table = image.Images()[i].ActiveColors();
    for (int e = 0; e < table.EntryCount(); ++e)
      colours.insert((uint32_t{table[e].Red} << 16) | (uint32_t{table[e].Green} << 8) | table[e].Blue);
  }
  const bool merged = c.unify && colours.size() > 255;
  if (c.unify) image.UnifyColorTables();
  image.WriteToFile(ref_path);
  stream.CompactFrames();
  EXPECT_EQ(stream.FrameCount(), image.FrameCount());
  ASSERT_TRUE(stream.WriteToFile(out_path, c.unify));

  const std::vector<uint8_t> ref = FileBytes(ref_path), out = FileBytes(out_path);
  ASSERT_FALSE(ref.empty());
  fwtest::DecodedGif g = fwtest::DecodeGif(out);
  ASSERT_TRUE(g.ok) << g.error;
  const fwtest::DecodedGif r = fwtest::DecodeGif(ref);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(g.frames.size(), r.frames.size());
  if (!merged) {
    EXPECT_EQ(fwtest::ShownPictures(g), fwtest::ShownPictures(r));
  }
  for (std::size_t i = 0; i < g.frames.size(); ++i) {
    EXPECT_EQ(g.frames[i].delay_cs, r.frames[i].delay_cs) << "frame " << i;
    EXPECT_EQ(g.frames[i].has_loop, r.frames[i].has_loop) << "frame " << i;
  }
  EXPECT_FALSE(g.global_colors.empty());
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
    if (unify) {
      EXPECT_EQ(FileBytes(path), fwtest::WriteGif(image));
      continue;
    }
    // The colour goes into the global table; the frame keeps no table of its own.
    const fwtest::DecodedGif g = fwtest::DecodeGif(FileBytes(path));
    ASSERT_TRUE(g.ok) << g.error;
    ASSERT_EQ(g.frames.size(), 1u);
    EXPECT_FALSE(g.frames[0].has_control);
    EXPECT_FALSE(g.frames[0].has_loop);
    EXPECT_TRUE(g.frames[0].local_colors.empty());
    EXPECT_EQ(fwtest::ShownPictures(g), fwtest::ShownPictures(fwtest::DecodeGif(fwtest::WriteGif(image))));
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

// A rectangle of (250, 40, 60) gliding over white by 0.35 pixel a picture, its left
// and right edges blended with the white by coverage, as anti-aliased drawing makes
// them, and a faint shadow under it: a few dozen colours, the shadow sharing white's
// cache cell.
std::vector<QImage> GlidingRectangle(int count, int w, int h) {
  std::vector<QImage> film;
  for (int i = 0; i < count; ++i) {
    QImage p(w, h, QImage::Format_RGB888);
    p.fill(qRgb(255, 255, 255));
    const double left = 4 + 0.35 * i, right = left + w / 3.0;
    for (int x = 0; x < w; ++x) {
      const double cover = std::clamp(std::min(x + 1 - left, right - x), 0.0, 1.0);
      const auto mix = [cover](int c) { return static_cast<int>(std::lround(255 * (1 - cover) + c * cover)); };
      for (int y = h / 4; y < h * 3 / 4; ++y) p.setPixel(x, y, qRgb(mix(250), mix(40), mix(60)));
      // A faint shadow under it, in white's cache cell and before white in the tree.
      if (cover > 0) p.setPixel(x, h * 3 / 4, qRgb(253, 248, 248));
    }
    film.push_back(p);
  }
  return film;
}

// 256 greys, one a column, shifting by a column a picture: exactly 256 colours,
// eight to a cache cell.
std::vector<QImage> AllGreys(int count) {
  std::vector<QImage> film;
  for (int i = 0; i < count; ++i) {
    QImage p(256, 6, QImage::Format_RGB888);
    for (int y = 0; y < p.height(); ++y)
      for (int x = 0; x < 256; ++x) {
        const int v = (x + (y < 3 ? i : 0)) % 256;
        p.setPixel(x, y, qRgb(v, v, v));
      }
    film.push_back(p);
  }
  return film;
}

// The film of "Best" as the export makes it: every picture through TGIFFilm, each
// reduced picture a frame of the stream with a delay, the frames' colours kept.
std::vector<uint8_t> BestGif(const std::vector<QImage>& film, const QString& dir) {
  TGIFFilm pictures(dir.toStdString());
  for (const QImage& p : film) pictures.Add(p);
  TGIFStream stream(dir.toStdString());
  stream.Reduction = rdOctree;
  bool first = true;
  EXPECT_TRUE(pictures.Reduce({}, [&](const QImage& slot) {
    TGIFSubImage& f = stream.AppendFrame(slot);
    if (first) f.ExtList().Add(std::make_unique<TGIFAppExtNSLoop>(f));
    f.ExtList().Add(std::make_unique<TGIFGraphicControlExtension>(f)).DelayCs = 10;
    first = false;
  }));
  const std::string path = dir.toStdString() + "/best.gif";
  EXPECT_TRUE(stream.WriteToFile(path, /*unify=*/false));
  return FileBytes(path);
}

// The drawn pictures as 0xRRGGBB, consecutive repeats collapsed (the GIF drops a
// frame that shows nothing new).
std::vector<std::vector<uint32_t>> Drawn(const std::vector<QImage>& film) {
  std::vector<std::vector<uint32_t>> out;
  for (const QImage& p : film) {
    std::vector<uint32_t> px;
    for (int y = 0; y < p.height(); ++y)
      for (int x = 0; x < p.width(); ++x) px.push_back(p.pixel(x, y) & 0xFFFFFFu);
    if (out.empty() || out.back() != px) out.push_back(std::move(px));
  }
  return out;
}

std::vector<std::vector<uint32_t>> Collapsed(std::vector<std::vector<uint32_t>> shown) {
  shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
  return shown;
}

std::size_t Colours(const std::vector<QImage>& film) {
  std::set<QRgb> all;
  for (const QImage& p : film)
    for (int y = 0; y < p.height(); ++y)
      for (int x = 0; x < p.width(); ++x) all.insert(p.pixel(x, y));
  return all.size();
}

struct BestCase {
  const char* name;
  std::vector<QImage> (*film)();
  bool one_table;  // every frame shares the global table
};

class BestQuality : public ::testing::TestWithParam<BestCase> {};

// A film of at most 256 colours comes out lossless: every pixel on the screen is
// the drawn one. When the colours leave room for the transparent entry, the one
// palette is stored once, as the global table, and no frame has its own.
TEST_P(BestQuality, FilmOfFewColoursIsLossless) {
  const BestCase& c = GetParam();
  QTemporaryDir dir;
  const std::vector<QImage> film = c.film();
  ASSERT_LE(Colours(film), 256u);
  const fwtest::DecodedGif g = fwtest::DecodeGif(BestGif(film, dir.path()));
  ASSERT_TRUE(g.ok) << g.error;
  const auto drawn = Drawn(film);
  const auto shown = Collapsed(fwtest::ShownPictures(g));
  ASSERT_EQ(shown.size(), drawn.size());
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    std::size_t wrong = 0;
    for (std::size_t k = 0; k < drawn[i].size(); ++k) wrong += shown[i][k] != drawn[i][k];
    EXPECT_EQ(wrong, 0u) << "picture " << i;
  }
  EXPECT_FALSE(g.global_colors.empty());
  if (c.one_table) {
    EXPECT_LE(g.global_colors.size(), 256u);
    for (std::size_t i = 0; i < g.frames.size(); ++i) EXPECT_TRUE(g.frames[i].local_colors.empty()) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Films, BestQuality,
    ::testing::Values(BestCase{"gliding_rectangle", [] { return GlidingRectangle(40, 60, 20); }, true},
                      BestCase{"one_picture", [] { return GlidingRectangle(1, 30, 10); }, true},
                      BestCase{"held_still", [] { return std::vector<QImage>(5, GlidingRectangle(1, 30, 10)[0]); }, true},
                      BestCase{"all_256_greys", [] { return AllGreys(4); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The film's palette: a film of few colours gets exactly the palette one tall
// picture of it would (every colour a leaf, and each maps to its own entry); a film
// of many colours is folded to at most 255 entries, all of them from the film.
TEST(FilmReducer, FewColoursExactlyManyFoldedTo255) {
  std::vector<QImage> few = GlidingRectangle(12, 40, 9);
  few[4] = few[4].copy(0, 0, 30, 9);  // the output size changed while the export ran
  int width = 0;
  for (const QImage& p : few) width = std::max(width, p.width());
  TFilmReducer reducer(width);
  for (const QImage& p : few) reducer.Insert(p);
  for (std::size_t i = 0; i < few.size(); ++i) {
    const QImage slot = reducer.Map(few[i]);
    ASSERT_EQ(slot.size(), few[i].size());
    ASSERT_EQ(slot.colorCount(), 256);
    for (int y = 0; y < slot.height(); ++y)
      for (int x = 0; x < slot.width(); ++x)
        ASSERT_EQ(slot.pixel(x, y), few[i].pixel(x, y)) << "picture " << i << " at " << x << "," << y;
  }

  const std::vector<QImage> many = Film(12, 31, 9, 11);
  ASSERT_GT(Colours(many), 256u);
  TFilmReducer folded(31);
  for (const QImage& p : many) folded.Insert(p);
  std::set<int> used;
  QList<QRgb> table;
  for (const QImage& p : many) {
    const QImage slot = folded.Map(p);
    if (table.isEmpty()) table = slot.colorTable();
    EXPECT_EQ(slot.colorTable(), table);
    for (int y = 0; y < slot.height(); ++y)
      for (int x = 0; x < slot.width(); ++x) used.insert(slot.pixelIndex(x, y));
  }
  EXPECT_LE(*used.rbegin(), 254) << "the last entry stays free for the transparent index";
  EXPECT_GT(used.size(), 200u);
}

// A photograph-like film: a soft two-tone gradient drifting by a little each picture,
// with a fine grain; thousands of close colours, as in a scanned picture.
std::vector<QImage> SoftGradient(int count, int w, int h) {
  std::vector<QImage> film;
  for (int i = 0; i < count; ++i) {
    QImage p(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int t = (x + i) * 255 / (w + count), grain = ((x * 37 + y * 91 + i * 13) % 7) - 3;
        p.setPixel(x, y,
                   qRgb(std::clamp(90 + t / 2 + grain, 0, 255), std::clamp(70 + t / 3 + grain, 0, 255),
                        std::clamp(50 + t / 4 + y / 4, 0, 255)));
      }
    film.push_back(p);
  }
  return film;
}

// Every "Best" film whose colours fit stores its palette once, as the global
// table: no frame writes a table of its own, whether the film has fewer than 256
// colours, exactly 256 (frames whose new pixels need every entry are drawn opaque)
// or more (folded to 255, one entry left for transparency).
TEST(BestQuality, OneGlobalTableForEveryFilm) {
  const struct {
    const char* name;
    std::vector<QImage> film;
  } cases[] = {
      {"gliding rectangle", GlidingRectangle(30, 60, 20)},
      {"all 256 greys, changing everywhere", AllGreys(6)},
      {"many colours", Film(16, 31, 9, 5)},
      {"soft gradient", SoftGradient(8, 120, 40)},
  };
  for (const auto& c : cases) {
    QTemporaryDir dir;
    const fwtest::DecodedGif g = fwtest::DecodeGif(BestGif(c.film, dir.path()));
    ASSERT_TRUE(g.ok) << c.name << ": " << g.error;
    EXPECT_FALSE(g.global_colors.empty()) << c.name;
    for (std::size_t i = 0; i < g.frames.size(); ++i)
      EXPECT_TRUE(g.frames[i].local_colors.empty()) << c.name << ", frame " << i;
  }
}

double MeanSquaredError(const QImage& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      const int d[3] = {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)};
      sum += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    }
  return sum / (3.0 * a.width() * a.height());
}

// A film of many close colours: the palette follows its pixels, so each picture is
// much nearer to the drawn one than through the octree's palette alone (the same
// film as one tall picture through ReduceToIndexed); with error diffusion, a pixel
// that holds still from one picture to the next keeps its index.
TEST(FilmReducer, ManyColoursFollowThePixelsAndHoldStill) {
  const std::vector<QImage> film = SoftGradient(6, 160, 48);
  ASSERT_GT(Colours(film), 1000u);
  QImage tall(160, 48 * 6, QImage::Format_RGB888);
  for (int i = 0; i < 6; ++i)
    for (int y = 0; y < 48; ++y) std::memcpy(tall.scanLine(i * 48 + y), film[i].constScanLine(y), 160 * 3);
  const QImage octree = ReduceToIndexed(tall, rdOctree, dkNearest, 8);
  double octree_error = 0, refined_error = 0;
  TFilmReducer nearest(160);
  for (const QImage& p : film) nearest.Insert(p);
  for (int i = 0; i < 6; ++i) {
    octree_error += MeanSquaredError(octree.copy(0, i * 48, 160, 48), film[i]);
    refined_error += MeanSquaredError(nearest.Map(film[static_cast<std::size_t>(i)]), film[i]);
  }
  EXPECT_LT(refined_error, octree_error / 2);

  // The second picture changes only in its left half.
  std::vector<QImage> moving = {film[0], film[0]};
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 80; ++x) moving[1].setPixel(x, y, film[3].pixel(x, y));
  TFilmReducer diffused(160, dkFloydSteinberg);
  for (const QImage& p : moving) diffused.Insert(p);
  const QImage a = diffused.Map(moving[0]), b = diffused.Map(moving[1]);
  EXPECT_LT(MeanSquaredError(a, moving[0]), octree_error / 6);
  for (int y = 0; y < 48; ++y)
    for (int x = 80; x < 160; ++x) ASSERT_EQ(a.pixelIndex(x, y), b.pixelIndex(x, y)) << x << "," << y;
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

namespace {

// Streams `film` (each picture shown 0.1 s) into a GIF in `dir` and reads it back.
fwtest::DecodedGif StreamFilm(const QTemporaryDir& dir, const std::vector<QImage>& film, bool unify,
                              ReductionMethod reduction = DefaultReduction) {
  TGIFStream stream(dir.path().toStdString());
  stream.Reduction = reduction;
  for (const QImage& p : film) {
    TGIFSubImage& f = stream.AppendFrame(p);
    f.ExtList().Add(std::make_unique<TGIFGraphicControlExtension>(f)).DelayCs = 10;
  }
  const std::string path = dir.path().toStdString() + "/film.gif";
  if (!stream.WriteToFile(path, unify)) return {};
  return fwtest::DecodeGif(FileBytes(path));
}

// Each picture the screen shows is the film's, exactly.
void ExpectShowsTheFilm(const fwtest::DecodedGif& g, const std::vector<QImage>& film) {
  const auto shown = fwtest::ShownPictures(g);
  ASSERT_EQ(shown.size(), film.size());
  for (std::size_t k = 0; k < film.size(); ++k) {
    std::vector<uint32_t> want;
    for (int y = 0; y < film[k].height(); ++y)
      for (int x = 0; x < film[k].width(); ++x) want.push_back(film[k].pixel(x, y) & 0xFFFFFFu);
    EXPECT_EQ(shown[k], want) << "picture " << k;
  }
}

}  // namespace

// The largest index a frame shows sets the bits of all its codes: frames that need
// only two rare colours of a 120-colour film (a chequered square that flips) find
// them at the start of the table, and the pictures stay exactly as given.
TEST(GifStream, FramesThatNeedFewColoursFindThemFirst) {
  QTemporaryDir dir;
  QList<QRgb> table;
  for (int c = 0; c < 120; ++c) table.push_back(qRgb(c * 2, 255 - c * 2, (c * 37) & 255));
  std::vector<QImage> film;
  for (int k = 0; k < 5; ++k) {
    QImage p(40, 30, QImage::Format_Indexed8);
    p.setColorTable(table);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) p.setPixel(x, y, static_cast<uint>((x + 40 * y) % 116));
    for (int y = 4; y < 6; ++y)
      for (int x = 5; x < 7; ++x) p.setPixel(x, y, (x + y + k) % 2 ? 117u : 118u);
    film.push_back(p);
  }
  const fwtest::DecodedGif g = StreamFilm(dir, film, /*unify=*/false);
  ASSERT_TRUE(g.ok) << g.error;
  ASSERT_EQ(g.frames.size(), film.size());
  for (std::size_t k = 1; k < g.frames.size(); ++k) {
    const auto& px = g.frames[k].indexes;
    EXPECT_LE(*std::max_element(px.begin(), px.end()), 3) << "frame " << k;
  }
  ExpectShowsTheFilm(g, film);
}

// An element that shows for a frame, then goes, over a busy picture: the frame that
// shows it restores the canvas afterwards (disposal 3), so the frame after it draws
// nothing new; every picture shows as given, for as long as given.
TEST(GifStream, ABlinkRestoresTheCanvasInsteadOfRedrawingIt) {
  QTemporaryDir dir;
  std::vector<QImage> film;
  for (int k = 0; k < 6; ++k) {
    QImage p(40, 30, QImage::Format_RGB888);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) p.setPixel(x, y, qRgb(x % 6 * 51, y % 6 * 51, (x + 2 * y) % 6 * 51));  // web colours, kept as they are
    if (k % 2 == 1)
      for (int y = 10; y < 14; ++y)
        for (int x = 10 + k; x < 14 + k; ++x) p.setPixel(x, y, qRgb(255, 255, 255));
    film.push_back(p);
  }
  const fwtest::DecodedGif g = StreamFilm(dir, film, /*unify=*/true, rdWeb216);
  ASSERT_TRUE(g.ok) << g.error;
  ASSERT_EQ(g.frames.size(), film.size());
  int restoring = 0, delay = 0;
  for (std::size_t k = 0; k < g.frames.size(); ++k) {
    delay += g.frames[k].delay_cs;
    restoring += g.frames[k].disposal == 3;
    if (k > 0) {
      EXPECT_LE(g.frames[k].width * g.frames[k].height, 16) << "frame " << k;
    }
  }
  EXPECT_EQ(restoring, 2);  // the last one has nothing after it
  EXPECT_EQ(delay, 60);
  ExpectShowsTheFilm(g, film);
}

// --- Threads and work files ------------------------------------------------------------

struct ThreadCase {
  const char* name;
  ReductionMethod reduction;
  DitherKind dither;
  bool unify;
  int kind;  // 0: the mixed film, 1: the gliding rectangle
};

class SameBytesWhateverTheThreads : public ::testing::TestWithParam<ThreadCase> {};

// The frames are coded by a few threads at once and written in order: one, two,
// three or eight threads write the very same file, and every picture's time is
// kept (the delays add up to what was given).
TEST_P(SameBytesWhateverTheThreads, OneToEight) {
  const ThreadCase& c = GetParam();
  QTemporaryDir dir;
  const std::vector<QImage> film = c.kind == 0 ? Film(48, 40, 30, 11) : GlidingRectangle(40, 90, 40);
  std::vector<uint8_t> first;
  for (int threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(threads);
    TGIFStream stream(dir.path().toStdString());
    stream.Reduction = c.reduction;
    stream.Dither = c.dither;
    stream.Threads = threads;
    int given = 0;
    for (std::size_t i = 0; i < film.size(); ++i) {
      TGIFSubImage& f = stream.AppendFrame(film[i]);
      const auto delay = static_cast<uint16_t>(5 + i % 4);
      f.ExtList().Add(std::make_unique<TGIFGraphicControlExtension>(f)).DelayCs = delay;
      given += delay;
    }
    const std::string path = dir.path().toStdString() + "/t" + std::to_string(threads) + ".gif";
    ASSERT_TRUE(stream.WriteToFile(path, c.unify));
    const std::vector<uint8_t> bytes = FileBytes(path);
    const fwtest::DecodedGif g = fwtest::DecodeGif(bytes);
    ASSERT_TRUE(g.ok) << g.error;
    int shown = 0;
    for (const auto& f : g.frames) shown += f.delay_cs;
    EXPECT_EQ(shown, given);
    if (first.empty()) {
      first = bytes;
    } else {
      EXPECT_TRUE(bytes == first) << "a different file with " << threads << " threads";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Films, SameBytesWhateverTheThreads,
                         ::testing::Values(ThreadCase{"general", rdWeb216, dkNearest, true, 0},
                                           ThreadCase{"good", rdWeb216, dkFloydSteinberg, true, 0},
                                           ThreadCase{"octree_local", rdOctree, dkNearest, false, 0},
                                           ThreadCase{"gliding_octree", rdOctree, dkNearest, false, 1},
                                           ThreadCase{"gliding_good", rdWeb216, dkFloydSteinberg, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });
