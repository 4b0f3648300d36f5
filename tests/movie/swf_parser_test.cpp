#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "app/movie/movie_state.h"
#include "app/movie/swf_parser.h"
#include "tests/support/swf_builder.h"

namespace fs = std::filesystem;
using fw::movie::TSWFParser;
using fw::movie::TwipsRect;
using fwtest::Bytes;

namespace {

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() / ("fw-movie-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
  static inline int counter_ = 0;
};

Bytes header(const std::string& sig) {
  Bytes b(sig.begin(), sig.end());
  b.insert(b.end(), {10, 0, 0, 0, 0});
  return b;
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TwipsRect read(const TempDir& dir, const Bytes& file) {
  std::string path = dir.file("movie.swf");
  fwtest::write_file(path, file);
  return TSWFParser().ReadRect(path);
}

}  // namespace

TEST(TSWFParser, RectanglesFromHeaderBytes) {
  struct Case {
    const char* what;
    Bytes file;
    TwipsRect rect;
    int width, height;  // pixels as the program computes them
  };
  const Bytes body550 = {0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00};
  fwtest::MovieBuilder zws;
  zws.signature("ZWS").size_px(550, 400);
  zws.tags().show_frame().end();
  const Bytes zws550 = zws.build();
  const Bytes zws550_lower = zws.signature("zws").build();
  const Case cases[] = {
      {"nbits 15, 550 x 400", concat(header("FWS"), body550), {0, 0, 11000, 8000}, 550, 400},
      {"nbits 10, negative edges", concat(header("FWS"), {0x57, 0xD8, 0x64, 0x7D, 0x83, 0x20}), {-20, -20, 200, 100}, 11, 6},
      {"nbits 16, truncating division", concat(header("FWS"), {0x80, 0x00, 0x01, 0x58, 0x58, 0x00, 0x00, 0xFA, 0x98}),
       {0, 0, 11019, 8019}, 550, 400},
      {"nbits 0", concat(header("FWS"), {0x00, 0xFF, 0xFF}), {0, 0, 0, 0}, 478, 318},
      {"lower-case cws", concat(header("cws"), fwtest::zlib_compress(body550)), {0, 0, 11000, 8000}, 550, 400},
      {"mixed-case cWs", concat(header("cWs"), fwtest::zlib_compress(body550)), {0, 0, 11000, 8000}, 550, 400},
      // A compressed body far shorter than 256 bytes is inflated from what is there.
      {"short compressed body", concat(header("CWS"), fwtest::zlib_compress({0x57, 0xD8, 0x64, 0x7D, 0x83, 0x20})),
       {-20, -20, 200, 100}, 11, 6},
      // ZWS: the 4-byte compressed length, then the LZMA body, read after decoding.
      {"ZWS", zws550, {0, 0, 11000, 8000}, 550, 400},
      {"lower-case zws", zws550_lower, {0, 0, 11000, 8000}, 550, 400},
      // An LZMA header cut before its data gives no bits.
      {"ZWS cut in its properties", Bytes(zws550.begin(), zws550.begin() + 14), {0, 0, 0, 0}, 478, 318},
      // Any other signature is read as a plain body, compressed or not.
      {"unknown signature read as plain", concat(header("GWS"), body550), {0, 0, 11000, 8000}, 550, 400},
      {"fws lower case", concat(header("fws"), body550), {0, 0, 11000, 8000}, 550, 400},
      // Missing bits read as zero.
      {"shorter than the rectangle", concat(header("FWS"), {0x78, 0x00, 0x05}), {0, 0, 10240, 0}, 512, 318},
      {"shorter than 3 bytes", {'C', 'W'}, {0, 0, 0, 0}, 478, 318},
      {"signature only", {'C', 'W', 'S'}, {0, 0, 0, 0}, 478, 318},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwipsRect r = read(dir, c.file);
    EXPECT_EQ(r, c.rect) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    auto px = fw::movie::MovieSizeFromRect(r);
    EXPECT_EQ(px.width, c.width);
    EXPECT_EQ(px.height, c.height);
  }
}

TEST(TSWFParser, GetBitsAndSignExtension) {
  // 0b101 10011 0101 1100: 3 bits, 5 bits, then a signed 4-bit field, then 0 bits.
  TSWFParser p;
  const uint8_t body[] = {0b10110011, 0b01011100};
  // The rectangle reader is the only way bytes enter the stream; a 5-bit count of
  // 0b10110 = 22 makes it read 4 x 22 bits, all past the end but the first 11.
  TwipsRect r = p.ReadRectFromBody(body, sizeof body);
  // Xmin takes the remaining 3 + 8 bits 011 01011100 then 11 zero bits.
  EXPECT_EQ(r.left, 0b0110101110000000000000);
  EXPECT_EQ(r.right, 0);
  EXPECT_EQ(p.GetBits(0), 0u);
  EXPECT_EQ(p.GetSBits(0), 0);
}

TEST(TSWFParser, NothingPastByte263MattersForAnyFileSize) {
  std::mt19937 rng(7);
  TempDir dir;
  for (const char* sig : {"FWS", "CWS"}) {
    SCOPED_TRACE(sig);
    // A genuine movie whose header is followed by a long body.
    fwtest::MovieBuilder m;
    m.signature(sig).size_px(640, 480);
    for (int i = 0; i < 400; ++i) m.tags().tag(777, Bytes(50, static_cast<uint8_t>(i)));
    Bytes file = m.build();
    ASSERT_GT(file.size(), 600u);
    TwipsRect full = read(dir, file);
    EXPECT_EQ(full, (TwipsRect{0, 0, 12800, 9600}));
    Bytes head(file.begin(), file.begin() + 264);
    EXPECT_EQ(read(dir, head), full);
    // Scrambling everything from byte 264 on changes nothing.
    Bytes scrambled = file;
    for (size_t i = 264; i < scrambled.size(); ++i) scrambled[i] = static_cast<uint8_t>(rng());
    EXPECT_EQ(read(dir, scrambled), full);
  }
}

TEST(TSWFParser, FailuresNameTheFileAndTheReason) {
  TempDir dir;
  std::string missing = dir.file("no such movie.swf");
  try {
    TSWFParser().ReadRect(missing);
    FAIL() << "no error for a missing file";
  } catch (const fw::movie::SWFHeaderError& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
  }

  std::string broken = dir.file("broken.swf");
  // A zlib stream with a wrong check, and LZMA properties no decoder accepts.
  const Bytes cases[] = {concat(header("CWS"), Bytes{0x12, 0x34, 0x56, 0x78, 0x9a}),
                         concat(header("ZWS"), Bytes{9, 0, 0, 0, 0xff, 0, 0, 0x10, 0, 1, 2, 3, 4})};
  for (const Bytes& file : cases) {
    fwtest::write_file(broken, file);
    try {
      TSWFParser().ReadRect(broken);
      ADD_FAILURE() << "no error for a broken stream";
    } catch (const fw::movie::SWFHeaderError& e) {
      EXPECT_NE(std::string(e.what()).find(broken), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("invalid compressed data"), std::string::npos) << e.what();
    }
  }
}
