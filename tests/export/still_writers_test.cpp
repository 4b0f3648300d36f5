// The still writers, read back with decoders that share no code with them: libjpeg,
// libpng, libtiff and libexif in process, ImageMagick for BMP, TGA, PCX and ICO.
// Pictures have odd sizes so row padding and run ends are exercised.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <libexif/exif-data.h>

#include <cstring>
#include <set>
#include <string>

#include "app/export/still_writers.h"
#include "tests/export/decoders.h"
#include "tests/gif/gif_decode.h"

namespace fw::exporter {
namespace {

using fwtest::Decoded;

// Six flat blocks: few colours, long runs, and a lone odd pixel at the end of
// each row so that run-length coders must close their packets at the row's end.
QImage Blocks(int w, int h) {
  static const QRgb kColours[] = {qRgb(255, 0, 0), qRgb(0, 128, 0), qRgb(0, 0, 255),
                                  qRgb(250, 250, 20), qRgb(0, 0, 0), qRgb(255, 255, 255)};
  QImage img(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Picks one of six blocks: three columns by x*3/w and two rows by y*2/h, giving 0 to 5. With
      // w = 37, x = 12 gives 36/37 = 0 and x = 13 gives 39/37 = 1. The last column is always
      // overwritten with qRgb(17, 34, 51), so the picture holds exactly seven colours.
      int block = (x * 3 / w) + 3 * (y * 2 / h);
      img.setPixel(x, y, x == w - 1 ? qRgb(17, 34, 51) : kColours[block]);
    }
  }
  return img;
}

// Smooth ramps: red follows x, green follows y, and blue follows x + y at half strength. Almost
// every pixel is distinct, so palette formats cannot hold it exactly and lossy coders keep it
// well.
QImage Gradient(int w, int h) {
  QImage img(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x + y) * 127 / (w + h)));
  }
  return img;
}

// Fine grey detail that a low JPEG quality visibly loses.
QImage Speckle(int w, int h) {
  QImage img(w, h, QImage::Format_RGB888);
  // A fixed seed with a linear congruential step makes the noise the same on every run, so sizes
  // and PSNR compare between runs. Bits 16 to 23 of the state become the grey level.
  uint32_t state = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      state = state * 1103515245u + 12345u;
      int v = static_cast<int>((state >> 16) & 255);
      img.setPixel(x, y, qRgb(v, v, v));  // grey: chroma subsampling would cap any quality
    }
  }
  return img;
}

// An indexed picture of five colours, as a palette step leaves it.
QImage FiveColours(int w, int h) {
  QImage img(w, h, QImage::Format_Indexed8);
  img.setColorTable({qRgb(10, 20, 30), qRgb(200, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 200), qRgb(255, 255, 255)});
  for (int y = 0; y < h; ++y) {
    // The index is (x / 3 + y) % 5: runs of three equal pixels that shift by one colour per row.
    // All five palette entries are used once the picture is at least five rows or fifteen columns
    // large.
    for (int x = 0; x < w; ++x) img.setPixel(x, y, static_cast<uint>((x / 3 + y) % 5));
  }
  return img;
}

// Each test gets a fresh temporary folder, and every file it writes goes there.
class StillWritersTest : public ::testing::Test {
 protected:
  // Builds the full path of `name` inside the temporary folder.
  std::string Path(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }
  // Files in the folder other than the test's own: a writer must leave no
  // temporary file behind.
  QStringList Entries() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot); }

  // The folder is removed with its contents when the fixture is destroyed.
  QTemporaryDir dir_;
};

// Reads a little-endian 16-bit value at byte offset `at`. The caller must make sure that `at + 1`
// lies inside `b`.
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// Every true-colour writer must give back the source pixel for pixel. Header fields are also read
// straight from the bytes, so a decoder that quietly converts cannot hide a wrong depth or wrong
// compression.
TEST_F(StillWritersTest, TrueColourFilesReadBackExactly) {
  const QImage source = Blocks(37, 23);
  struct Case {
    const char* label;
    int format;
    ExportSettings options;
    const char* file;
  };
  ExportSettings bmp24, tga24, tga24rle, tif_none, tif_lzw, tif_zip;
  tga24rle.tga_compression = true;
  tif_lzw.tiff_compression = TiffCompression::kLzw;
  tif_zip.tiff_compression = TiffCompression::kZip;
  // The format numbers follow the ExtensionOf table below: 3 BMP, 4 TGA, 5 TIFF. Each case has its
  // own file name, so no case reads a file left by another.
  const Case cases[] = {
      {"BMP 24", 3, bmp24, "a.bmp"},         {"TGA 24", 4, tga24, "a.tga"},
      {"TGA 24 RLE", 4, tga24rle, "b.tga"},  {"TIFF 24 none", 5, tif_none, "a.tif"},
      {"TIFF 24 LZW", 5, tif_lzw, "b.tif"},  {"TIFF 24 Deflate", 5, tif_zip, "c.tif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WorkImage image;
    image.Assign(source);
    const std::string path = Path(c.file);
    // An empty note means the writer reports no substitution for what the settings asked.
    StillWriteReport report = SaveStill(image, c.format, c.options, path);
    EXPECT_EQ(report.note, "");
    const std::vector<uint8_t> bytes = fwtest::ReadAll(path);
    Decoded d;
    if (c.format == 5) {
      fwtest::TiffInfo info;
      d = fwtest::LibTiffDecode(path, &info);
      // The expected TIFF compression tag follows the setting: 5 for kLzw, 32946 for kZip, 1
      // otherwise.
      EXPECT_EQ(info.compression, c.options.tiff_compression == TiffCompression::kLzw       ? 5
                                  : c.options.tiff_compression == TiffCompression::kZip ? 32946
                                                                                            : 1);
      EXPECT_EQ(info.bits, 8);
      EXPECT_EQ(info.samples, 3);
    } else {
      d = fwtest::MagickDecode(path);
      if (c.format == 3) {
        EXPECT_EQ(Le16(bytes, 28), 24);  // biBitCount
      }
      if (c.format == 4) {
        // In a TGA header, byte 2 holds the image type: 10 for run-length true colour, 2 for
        // plain. Byte 16 holds the pixel depth.
        EXPECT_EQ(bytes[2], c.options.tga_compression ? 10 : 2);
        EXPECT_EQ(bytes[16], 24);
      }
    }
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(fwtest::CountColourDifferences(d, source), 0);
  }
}

// An indexed work image must keep its exact five colours in every palette format. The BMP, TGA and
// TIFF checks also confirm the palette depth and compression written into the header.
TEST_F(StillWritersTest, IndexedPicturesKeepTheirColoursInPaletteFiles) {
  const QImage source = FiveColours(29, 11);
  struct Case {
    const char* label;
    int format;
    ExportSettings options;
    const char* file;
  };
  ExportSettings bmp16, bmp256, tga256, tga256rle, tif256, tif256lzw, tif256zip, plain;
  bmp16.bmp_colors = BmpColors::k16;
  bmp256.bmp_colors = BmpColors::k256;
  tga256.tga_colors = tga256rle.tga_colors = DepthChoice::k256;
  tga256rle.tga_compression = true;
  tif256.tiff_colors = tif256lzw.tiff_colors = tif256zip.tiff_colors = DepthChoice::k256;
  tif256lzw.tiff_compression = TiffCompression::kLzw;
  tif256zip.tiff_compression = TiffCompression::kZip;
  const Case cases[] = {
      {"BMP 16", 3, bmp16, "a.bmp"},         {"BMP 256", 3, bmp256, "b.bmp"},
      {"TGA 256", 4, tga256, "a.tga"},       {"TGA 256 RLE", 4, tga256rle, "b.tga"},
      {"TIFF 256", 5, tif256, "a.tif"},      {"TIFF 256 LZW", 5, tif256lzw, "b.tif"},
      {"TIFF 256 Deflate", 5, tif256zip, "c.tif"}, {"PCX", 6, plain, "a.pcx"},
      {"PNG", 7, plain, "a.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WorkImage image;
    // AssignIndexed loads the picture as indexed, unlike Assign, so the writers start from a
    // palette rather than from true colour.
    image.AssignIndexed(source);
    const std::string path = Path(c.file);
    SaveStill(image, c.format, c.options, path);
    const std::vector<uint8_t> bytes = fwtest::ReadAll(path);
    Decoded d;
    switch (c.format) {
      case 3:
        EXPECT_EQ(Le16(bytes, 28), c.options.bmp_colors == BmpColors::k16 ? 4 : 8);
        d = fwtest::MagickDecode(path);
        break;
      case 4:
        EXPECT_EQ(bytes[1], 1);  // colour map present
        EXPECT_EQ(bytes[2], c.options.tga_compression ? 9 : 1);
        EXPECT_EQ(bytes[16], 8);
        d = fwtest::MagickDecode(path);
        break;
      case 5: {
        fwtest::TiffInfo info;
        d = fwtest::LibTiffDecode(path, &info);
        EXPECT_EQ(info.photometric, PHOTOMETRIC_PALETTE);
        EXPECT_EQ(info.bits, 8);
        EXPECT_EQ(info.samples, 1);
        EXPECT_EQ(info.compression, c.options.tiff_compression == TiffCompression::kLzw       ? 5
                                    : c.options.tiff_compression == TiffCompression::kZip ? 32946
                                                                                              : 1);
        break;
      }
      case 6:
        // The PCX header holds 10 at byte 0, 5 at byte 1 and 8 bits per pixel at byte 3.
        EXPECT_EQ(bytes[0], 10);
        EXPECT_EQ(bytes[1], 5);
        EXPECT_EQ(bytes[3], 8);
        // 769 bytes from the end is one marker byte followed by 256 × 3 palette bytes. So the
        // writer always appends a full 256-entry palette, even for five colours.
        EXPECT_EQ(bytes[bytes.size() - 769], 0x0C);  // palette marker
        d = fwtest::MagickDecode(path);
        break;
      case 7: {
        fwtest::PngInfo info;
        d = fwtest::LibPngDecode(path, &info);
        // PNG colour type 3 is palette. The PLTE chunk must hold exactly the five used entries,
        // not a padded table.
        EXPECT_EQ(info.colour_type, 3);
        EXPECT_EQ(info.bit_depth, 8);
        EXPECT_EQ(info.palette_entries, 5);
        break;
      }
    }
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(fwtest::CountColourDifferences(d, source), 0);
  }
}

// Looks only in IFD 0. A missing entry gives "<missing>", so the test can tell an absent tag from
// an empty one. The zeroed 128-byte buffer keeps the result terminated when the library writes
// nothing.
std::string ExifText(ExifData* exif, ExifTag tag) {
  ExifEntry* e = exif_content_get_entry(exif->ifd[EXIF_IFD_0], tag);
  if (!e) return "<missing>";
  char buf[128] = {};
  exif_entry_get_value(e, buf, sizeof buf);
  return buf;
}

TEST_F(StillWritersTest, JpegCarriesTheExifTagsAndReadsBackClose) {
  const QImage source = Gradient(61, 37);
  WorkImage image;
  image.Assign(source);
  const std::string path = Path("a.jpg");
  SaveStill(image, 2, ExportSettings{}, path);

  Decoded d = fwtest::LibJpegDecode(path);
  ASSERT_EQ(d.width, 61);
  ASSERT_EQ(d.height, 37);
  // Quality 80 on a smooth gradient: lossy, but well above 35 dB.
  EXPECT_GT(fwtest::Psnr(d, source), 35.0);

  // APP1 with the Exif header.
  const std::vector<uint8_t> bytes = fwtest::ReadAll(path);
  const char kExif[] = {'E', 'x', 'i', 'f', 0, 0};
  bool found = false;
  // Scans for an FF E1 marker, skips its two length bytes, then matches the six-byte "Exif\0\0"
  // header. The scan starts after the two SOI bytes. `i + 10 < size` keeps the memcmp over bytes
  // i+4 to i+9 inside the buffer.
  for (size_t i = 2; i + 10 < bytes.size() && !found; ++i) {
    found = bytes[i] == 0xFF && bytes[i + 1] == 0xE1 && std::memcmp(&bytes[i + 4], kExif, 6) == 0;
  }
  EXPECT_TRUE(found);

  ExifData* exif = exif_data_new_from_file(path.c_str());
  ASSERT_NE(exif, nullptr);
  // With default parameters the writer fills Make, Model and Software with its own texts.
  EXPECT_EQ(ExifText(exif, EXIF_TAG_MAKE), "Orv");
  EXPECT_EQ(ExifText(exif, EXIF_TAG_MODEL), "Tarrow Digital Studio");
  EXPECT_EQ(ExifText(exif, EXIF_TAG_SOFTWARE), "Framewell");
  exif_data_unref(exif);

  // The texts are filled only while Make is empty: set otherwise, they are kept.
  WorkImage other;
  other.Assign(source);
  other.Params().exif_make = "Someone";
  other.Params().exif_present = true;
  // Here Make is already set, so none of the writer's texts are filled in. Model stays absent
  // rather than taking the default.
  SaveStill(other, 2, ExportSettings{}, Path("b.jpg"));
  exif = exif_data_new_from_file(Path("b.jpg").c_str());
  ASSERT_NE(exif, nullptr);
  EXPECT_EQ(ExifText(exif, EXIF_TAG_MAKE), "Someone");
  EXPECT_EQ(ExifText(exif, EXIF_TAG_MODEL), "<missing>");
  exif_data_unref(exif);
}

// Both qualities write the same q.jpg in turn. Each size and PSNR is taken before the next write
// replaces the file.
TEST_F(StillWritersTest, JpegQualityIsApplied) {
  const QImage source = Speckle(64, 48);
  size_t sizes[2] = {};
  double psnr[2] = {};
  int qualities[2] = {10, 95};
  for (int i = 0; i < 2; ++i) {
    WorkImage image;
    image.Assign(source);
    ExportSettings o;
    o.jpeg_quality = qualities[i];
    SaveStill(image, 2, o, Path("q.jpg"));
    sizes[i] = fwtest::ReadAll(Path("q.jpg")).size();
    psnr[i] = fwtest::Psnr(fwtest::LibJpegDecode(Path("q.jpg")), source);
  }
  // Quality 10 must give less than half the bytes of quality 95, and at least 5 dB less PSNR. The
  // grey speckle keeps chroma subsampling from levelling the two.
  EXPECT_LT(sizes[0] * 2, sizes[1]);
  EXPECT_LT(psnr[0] + 5, psnr[1]);
}

TEST_F(StillWritersTest, TiffJpegCompressionForColourAndItsFallback) {
  WorkImage image;
  image.Assign(Gradient(40, 24));
  ExportSettings o;
  o.tiff_compression = TiffCompression::kJpeg;
  EXPECT_EQ(SaveStill(image, 5, o, Path("j.tif")).note, "");
  fwtest::TiffInfo info;
  Decoded d = fwtest::LibTiffDecode(Path("j.tif"), &info);
  ASSERT_EQ(d.error, "");
  // TIFF compression 7 is JPEG. A colour picture keeps it, and no note is reported.
  EXPECT_EQ(info.compression, 7);
  EXPECT_GT(fwtest::Psnr(d, Gradient(40, 24)), 35.0);

  // A palette cannot be JPEG-coded: LZW instead, and the report says so.
  WorkImage indexed;
  indexed.AssignIndexed(FiveColours(9, 7));
  o.tiff_colors = DepthChoice::k256;
  StillWriteReport r = SaveStill(indexed, 5, o, Path("k.tif"));
  // The indexed picture asks for kJpeg. The file comes out with compression 5, which matches the
  // LZW the note names, and the palette colours stay exact.
  EXPECT_NE(r.note.find("LZW"), std::string::npos) << r.note;
  d = fwtest::LibTiffDecode(Path("k.tif"), &info);
  EXPECT_EQ(info.compression, 5);
  EXPECT_EQ(fwtest::CountColourDifferences(d, FiveColours(9, 7)), 0);
}

TEST_F(StillWritersTest, TrueColourIconIsStretchedWithExactColourTransparency) {
  // White is the transparent colour; a near-white pixel must stay opaque.
  QImage source = Blocks(32, 32);
  // (3, 3) is exactly white and becomes transparent. (4, 3) differs by one in red and must stay
  // opaque with its own colour, so the mask compares colours exactly.
  source.setPixel(3, 3, qRgb(255, 255, 255));
  source.setPixel(4, 3, qRgb(254, 255, 255));
  WorkImage image;
  image.Assign(source);
  ExportSettings o;
  o.ico_colors = IcoColors::k16M;
  o.ico_transparent = true;
  SaveStill(image, 8, o, Path("a.ico"));
  Decoded d = fwtest::MagickDecode(Path("a.ico"));
  ASSERT_EQ(d.error, "");
  ASSERT_EQ(d.width, 32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const bool white = source.pixel(x, y) == qRgb(255, 255, 255);
      ASSERT_EQ(d.A(x, y), white ? 0 : 255) << x << "," << y;
      if (!white) {
        ASSERT_EQ(qRgb(d.R(x, y), d.G(x, y), d.B(x, y)), source.pixel(x, y)) << x << "," << y;
      }
    }
  }
  // ImageMagick's "%z" reports the depth, here 8 per channel for a true-colour icon.
  EXPECT_EQ(fwtest::Identify(Path("a.ico"), "%z"), "8");

  // A 64 x 64 icon from a 320 x 240 picture: stretched to the square.
  WorkImage wide;
  wide.Assign(Blocks(320, 240));
  // The 320 × 240 source is stretched to 64 × 64 without keeping its aspect. The red block covers
  // x < 107 and y < 120 in the source, about x < 21 and y < 32 in the icon, so (10, 10) lies
  // inside it.
  o.ico_size = 64;
  o.ico_transparent = false;
  SaveStill(wide, 8, o, Path("b.ico"));
  EXPECT_EQ(fwtest::Identify(Path("b.ico"), "%w %h"), "64 64");
  d = fwtest::MagickDecode(Path("b.ico"));
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.A(0, 0), 255);
  // The block at the top left (red) fills the upper left third, also after stretching.
  EXPECT_EQ(qRgb(d.R(10, 10), d.G(10, 10), d.B(10, 10)), qRgb(255, 0, 0));
}

// Decodes `path` with the reader that fits its format.
const char* ExtensionOf(int format) {
  // Maps a format number to a file extension. Formats 0 and 1 and any value outside 0 to 8 give
  // "gif".
  static const char* kExt[] = {"gif", "gif", "jpg", "bmp", "tga", "tif", "pcx", "png", "ico"};
  return format >= 0 && format <= 8 ? kExt[format] : "gif";
}

// TIFF, PNG and JPEG are read in process. Everything else goes through ImageMagick.
Decoded DecodeAny(const std::string& path, int format) {
  if (format == 5) return fwtest::LibTiffDecode(path);
  if (format == 7) return fwtest::LibPngDecode(path);
  if (format == 2) return fwtest::LibJpegDecode(path);
  return fwtest::MagickDecode(path);
}

TEST_F(StillWritersTest, PalettesFromTrueColourKeepFewColoursExactly) {
  // Seven colours: the octree keeps each as a leaf, so every palette format holds
  // the picture exactly, at 16 entries as at 256.
  const QImage source = Blocks(41, 27);
  struct Case {
    const char* label;
    int format;
    ExportSettings settings;
    int bits;  // BMP bit count, ICO bit count; 0 where not checked
  };
  ExportSettings bmp16, bmp256, tga256, tif256, ico16, ico256, plain;
  bmp16.bmp_colors = BmpColors::k16;
  bmp256.bmp_colors = BmpColors::k256;
  tga256.tga_colors = DepthChoice::k256;
  tif256.tiff_colors = DepthChoice::k256;
  ico16.ico_colors = IcoColors::k16;
  ico256.ico_colors = IcoColors::k256;
  ico16.ico_size = ico256.ico_size = 64;  // the picture is made 64 x 64 below
  const Case cases[] = {
      {"BMP 16", 3, bmp16, 4}, {"BMP 256", 3, bmp256, 8}, {"TGA 256", 4, tga256, 0},
      {"TIFF 256", 5, tif256, 0}, {"PCX", 6, plain, 0}, {"PNG", 7, plain, 0},
      {"ICO 16", 8, ico16, 4}, {"ICO 256", 8, ico256, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Icons use a 64 × 64 picture that matches ico_size, so no stretching blurs the seven colours.
    const QImage expected = c.format == 8 ? Blocks(64, 64) : source;
    WorkImage image;
    image.Assign(expected);
    // Names come from the bit count and extension: p4.bmp, p8.bmp, p0.tga, p0.tif, p0.pcx, p0.png,
    // p4.ico and p8.ico. Every case therefore writes its own file.
    const std::string path =
        Path(std::string("p") + std::to_string(c.bits) + "." + ExtensionOf(c.format));
    SaveStill(image, c.format, c.settings, path);
    const std::vector<uint8_t> bytes = fwtest::ReadAll(path);
    if (c.format == 3) {
      EXPECT_EQ(Le16(bytes, 28), c.bits);
    }
    if (c.format == 8) {
      EXPECT_EQ(Le16(bytes, 12), c.bits);  // the directory entry's bit count
    }
    Decoded d = DecodeAny(path, c.format);
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(fwtest::CountColourDifferences(d, expected), 0);
  }
}

// A gradient has far more colours than 16. The quantiser must use between 8 and 16 distinct
// colours and still stay above 20 dB.
TEST_F(StillWritersTest, SixteenColoursFromAGradient) {
  const QImage source = Gradient(64, 40);
  WorkImage image;
  image.Assign(source);
  ExportSettings s;
  s.bmp_colors = BmpColors::k16;
  SaveStill(image, 3, s, Path("g.bmp"));
  Decoded d = fwtest::MagickDecode(Path("g.bmp"));
  ASSERT_EQ(d.error, "");
  std::set<QRgb> colours;
  for (int y = 0; y < d.height; ++y) {
    for (int x = 0; x < d.width; ++x) colours.insert(qRgb(d.R(x, y), d.G(x, y), d.B(x, y)));
  }
  EXPECT_LE(colours.size(), 16u);
  EXPECT_GE(colours.size(), 8u);
  EXPECT_GT(fwtest::Psnr(d, source), 20.0);
}

// True only for pure black or pure white: all three channels equal, and red either 0 or 255.
bool BlackOrWhite(const Decoded& d, int x, int y) {
  return (d.R(x, y) == 0 || d.R(x, y) == 255) && d.R(x, y) == d.G(x, y) && d.G(x, y) == d.B(x, y);
}

// The weights add up to 256, so white scores 65280 and the threshold 32512 is 127 × 256. Grey 100
// scores 25600 and turns black.
int Luminance(QRgb c) { return 77 * qRed(c) + 150 * qGreen(c) + 29 * qBlue(c); }

TEST_F(StillWritersTest, BlackAndWhiteFilesFollowTheLuminanceThreshold) {
  // A grey ramp with a flat area of 100: thresholded files are white exactly where
  // the luminance is above 32512.
  QImage source(50, 20, QImage::Format_RGB888);
  for (int y = 0; y < 20; ++y) {
    // The top ten rows ramp by 5 per column. Column 25 is grey 125, scores 32000 and stays black.
    // Column 26 is grey 130, scores 33280 and turns white. The bottom rows are flat grey 100,
    // which is black.
    for (int x = 0; x < 50; ++x) source.setPixel(x, y, y < 10 ? qRgb(x * 5, x * 5, x * 5) : qRgb(100, 100, 100));
  }
  struct Case {
    const char* label;
    int format;
    ExportSettings settings;
  };
  ExportSettings bmp, tga, tif, tif_lzw, tif_jpeg;
  bmp.bmp_colors = BmpColors::kBlackWhite;
  tga.tga_colors = DepthChoice::kMonochrome;
  tga.tga_compression = true;  // ignored: black and white is written plain
  tif.tiff_colors = tif_lzw.tiff_colors = tif_jpeg.tiff_colors = DepthChoice::kMonochrome;
  tif_lzw.tiff_compression = TiffCompression::kLzw;
  tif_jpeg.tiff_compression = TiffCompression::kJpeg;
  const Case cases[] = {{"BMP B/W", 3, bmp},
                        {"TGA mono", 4, tga},
                        {"TIFF mono", 5, tif},
                        {"TIFF mono LZW", 5, tif_lzw},
                        {"TIFF mono JPEG falls back", 5, tif_jpeg}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WorkImage image;
    image.Assign(source);
    const std::string path =
        Path(std::string("bw") + std::to_string(static_cast<int>(&c - cases)) + "." + ExtensionOf(c.format));
    StillWriteReport report = SaveStill(image, c.format, c.settings, path);
    // Only the JPEG-compressed TIFF reports a note, because 1-bit data falls back to LZW. Every
    // other case reports nothing.
    EXPECT_EQ(report.note.empty(), c.settings.tiff_compression != TiffCompression::kJpeg) << report.note;
    const std::vector<uint8_t> bytes = fwtest::ReadAll(path);
    if (c.format == 3) {
      EXPECT_EQ(Le16(bytes, 28), 1);
    }
    if (c.format == 4) {
      EXPECT_EQ(bytes[2], 3);  // grey, uncompressed
    }
    if (c.format == 5) {
      fwtest::TiffInfo info;
      fwtest::LibTiffDecode(path, &info);
      EXPECT_EQ(info.bits, 1);
      // Expects compression 1 without compression and 5 for both LZW and the JPEG fallback.
      EXPECT_EQ(info.compression, c.settings.tiff_compression == TiffCompression::kNone ? 1 : 5);
    }
    Decoded d = DecodeAny(path, c.format);
    ASSERT_EQ(d.error, "");
    ASSERT_EQ(d.width, 50);
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 50; ++x) {
        ASSERT_TRUE(BlackOrWhite(d, x, y)) << x << "," << y;
        ASSERT_EQ(d.R(x, y) == 255, Luminance(source.pixel(x, y)) > 32512) << x << "," << y;
      }
    }
  }
}

TEST_F(StillWritersTest, DitheredBlackAndWhiteSpreadsGreyIntoAPattern) {
  WorkImage image;
  QImage grey(60, 40, QImage::Format_RGB888);
  grey.fill(QColor(100, 100, 100));
  image.Assign(grey);
  ExportSettings s;
  s.bmp_colors = BmpColors::kBlackWhiteDithering;
  SaveStill(image, 3, s, Path("d.bmp"));
  // The reduced picture also replaces the work image's, as a 1-bit picture.
  EXPECT_TRUE(image.IsIndexed());
  // Saving with a reduction also changes the work image itself: afterwards it is indexed at 1 bit
  // per sample.
  EXPECT_EQ(image.Params().bits_per_sample, 1);
  Decoded d = fwtest::MagickDecode(Path("d.bmp"));
  ASSERT_EQ(d.error, "");
  int white = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 60; ++x) {
      ASSERT_TRUE(BlackOrWhite(d, x, y));
      white += d.R(x, y) == 255;
    }
  }
  // Grey 100 is 39 % of white; plain thresholding would give none at all.
  EXPECT_NEAR(white / 2400.0, 100.0 / 255.0, 0.05);
}

TEST_F(StillWritersTest, StillGifHoldsThePictureWithItsPalette) {
  const QImage source = Blocks(33, 21);
  // Format 1, kOutputFormatCount and -1 must all give a one-frame GIF with the full picture.
  for (int format : {1, kOutputFormatCount, -1}) {  // a format list with nothing selected writes a still GIF too
    SCOPED_TRACE(format);
    WorkImage image;
    image.Assign(source);
    SaveStill(image, format, ExportSettings{}, Path("s.gif"));
    const std::vector<uint8_t> bytes = fwtest::ReadAll(Path("s.gif"));
    ASSERT_GE(bytes.size(), 6u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "GIF");
    fwtest::DecodedGif gif = fwtest::DecodeGif(bytes);
    ASSERT_TRUE(gif.ok) << gif.error;
    ASSERT_EQ(gif.frames.size(), 1u);
    const fwtest::DecodedFrame& f = gif.frames[0];
    ASSERT_EQ(f.width, 33);
    ASSERT_EQ(f.height, 21);
    // A frame's own table takes precedence. The global table is used only when the frame has none.
    const auto& table = f.local_colors.empty() ? gif.global_colors : f.local_colors;
    // Seven colours need a table of at most 8 entries.
    EXPECT_LE(table.size(), 8u);  // seven colours, padded to a power of two
    for (int y = 0; y < 21; ++y) {
      for (int x = 0; x < 33; ++x) {
        // Each index is looked up in the table, and the colour must match the source exactly at
        // every pixel.
        const fwtest::DecodedColor& c = table[f.indexes[static_cast<size_t>(y * 33 + x)]];
        ASSERT_EQ(qRgb(c.r, c.g, c.b), source.pixel(x, y)) << x << "," << y;
      }
    }
  }
}

// Repeats the exact-white mask check for 16- and 256-colour icons. After quantising, the
// near-white pixel at (4, 3) must still not share the mask.
TEST_F(StillWritersTest, PaletteIconsMaskTheExactTransparentColour) {
  QImage source = Blocks(32, 32);
  source.setPixel(3, 3, qRgb(255, 255, 255));
  source.setPixel(4, 3, qRgb(254, 255, 255));
  for (IcoColors colours : {IcoColors::k16, IcoColors::k256}) {
    SCOPED_TRACE(static_cast<int>(colours));
    WorkImage image;
    image.Assign(source);
    ExportSettings s;
    s.ico_colors = colours;
    s.ico_transparent = true;
    SaveStill(image, 8, s, Path("t.ico"));
    Decoded d = fwtest::MagickDecode(Path("t.ico"));
    ASSERT_EQ(d.error, "");
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        const bool white = source.pixel(x, y) == qRgb(255, 255, 255);
        ASSERT_EQ(d.A(x, y), white ? 0 : 255) << x << "," << y;
      }
    }
  }
}

TEST_F(StillWritersTest, CaptureWritesTheFormatOfTheExtension) {
  struct Case {
    const char* name;
    std::vector<uint8_t> magic;  // first bytes of the file
  };
  // The extension decides the format, whatever its case. The first bytes are compared with each
  // format's signature: "II*\0" for little-endian TIFF, FF D8 for JPEG, "BM", P6/P5/P4 for the
  // portable maps, and so on.
  const Case cases[] = {
      {"a.tif", {'I', 'I', 42, 0}}, {"a.TIFF", {'I', 'I', 42, 0}}, {"a.xif", {'I', 'I', 42, 0}},
      {"a.gif", {'G', 'I', 'F'}},   {"a.jpg", {0xFF, 0xD8}},       {"a.JPEG", {0xFF, 0xD8}},
      {"a.jif", {0xFF, 0xD8}},      {"a.pcx", {10, 5, 1, 8}},      {"a.bmp", {'B', 'M'}},
      {"a.dib", {'B', 'M'}},        {"a.ico", {0, 0, 1, 0}},       {"a.png", {0x89, 'P', 'N', 'G'}},
      {"a.tga", {0, 0, 2}},         {"a.targa", {0, 0, 2}},        {"a.ppm", {'P', '6'}},
      {"a.pxm", {'P', '6'}},        {"a.pgm", {'P', '5'}},         {"a.pbm", {'P', '4'}},
  };
  WorkImage image;
  image.Assign(Blocks(21, 13));  // save parameters at their initial values: 24-bit
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    // One image is written under every name. SaveByExtension must not change its parameters in a
    // way that alters a later case.
    SaveByExtension(image, path);
    std::vector<uint8_t> bytes = fwtest::ReadAll(path);
    ASSERT_GE(bytes.size(), c.magic.size());
    EXPECT_TRUE(std::equal(c.magic.begin(), c.magic.end(), bytes.begin()));
  }
  // A 24-bit TIFF read back exactly; no EXIF block before an export has set one.
  EXPECT_EQ(fwtest::CountColourDifferences(fwtest::LibTiffDecode(Path("a.tif")), Blocks(21, 13)), 0);
  // The JPEG written by capture, before any export, carries no EXIF block that libexif can load.
  ExifData* exif = exif_data_new_from_file(Path("a.jpg").c_str());
  EXPECT_EQ(exif, nullptr);
  if (exif) exif_data_unref(exif);

  for (const char* name : {"a.psd", "a.jp2", "noextension"}) {
    SCOPED_TRACE(name);
    // An unknown or missing extension throws StillWriteError before any file is created.
    EXPECT_THROW(SaveByExtension(image, Path(name)), StillWriteError);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path(name))));
  }
}

TEST_F(StillWritersTest, SaveParametersOutliveThePictureAndTheExport) {
  // The parameters belong to the work image: a later capture writes with what the
  // last export left (here 1 bit from a "B/W" BMP, then the EXIF texts of a JPEG).
  WorkImage image;
  image.Assign(Gradient(30, 20));
  ExportSettings s;
  s.bmp_colors = BmpColors::kBlackWhite;
  SaveStill(image, 3, s, Path("x.bmp"));
  image.Assign(Gradient(30, 20));  // the next grab
  // The fresh grab takes the 1-bit depth the B/W export left, so the PNG comes out as a palette at
  // depth 1.
  SaveByExtension(image, Path("x.png"));
  fwtest::PngInfo info;
  fwtest::LibPngDecode(Path("x.png"), &info);
  EXPECT_EQ(info.colour_type, 3);
  EXPECT_EQ(info.bit_depth, 1);

  // The JPEG export stores EXIF texts in the parameters. The following capture of a new grab still
  // writes Software.
  SaveStill(image, 2, s, Path("x.jpg"));
  image.Assign(Gradient(30, 20));
  SaveByExtension(image, Path("y.jpg"));
  ExifData* exif = exif_data_new_from_file(Path("y.jpg").c_str());
  ASSERT_NE(exif, nullptr);
  EXPECT_EQ(ExifText(exif, EXIF_TAG_SOFTWARE), "Framewell");
  exif_data_unref(exif);
}

TEST_F(StillWritersTest, FailuresReachTheCallerAndLeaveTheOldFile) {
  WorkImage image;
  image.Assign(Blocks(9, 5));

  // The target is a folder: nothing can replace it, and no temporary file stays.
  ASSERT_TRUE(QDir(QString::fromStdString(dir_.path().toStdString())).mkdir("taken.bmp"));
  for (int format : {2, 3, 4, 5, 6, 7, 8}) {
    SCOPED_TRACE(format);
    std::string name = std::string("taken.") + (format == 2 ? "jpg" : "bmp");
    // For the JPEG case a folder named taken.jpg is made. For the others taken.bmp already exists
    // and mkdir simply fails. Each save must throw and leave the folder in place.
    if (format != 3) QDir(dir_.path()).mkdir(QString::fromStdString(name));
    EXPECT_ANY_THROW(SaveStill(image, format, ExportSettings{}, Path(name)));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(Path(name))).isDir());
  }
  // Entries lists only files, so the folders made here do not count. Any file in the list would be
  // a temporary left by a failed write.
  EXPECT_TRUE(Entries().isEmpty()) << Entries().join(",").toStdString();

  // A folder that does not exist.
  EXPECT_ANY_THROW(SaveStill(image, 3, ExportSettings{}, Path("missing/a.bmp")));

  // A refused request leaves an existing file byte for byte.
  const std::string old = Path("old.png");
  {
    QFile f(QString::fromStdString(old));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("previous content");
  }
  // One sample of 2 bits is a layout that PNG, BMP and TIFF all refuse with StillWriteError. Each
  // refusal must happen before old.png is touched.
  image.Params().bits_per_sample = 2;
  image.Params().samples_per_pixel = 1;
  EXPECT_THROW(WritePng(image, old), StillWriteError);
  EXPECT_THROW(WriteBmp(image, old), StillWriteError);
  EXPECT_THROW(WriteTiff(image, old), StillWriteError);
  EXPECT_EQ(fwtest::ReadAll(old), (std::vector<uint8_t>{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's', ' ', 'c', 'o', 'n',
                                                         't', 'e', 'n', 't'}));
  // A work image that was never assigned must also fail without truncating the existing 16-byte
  // file.
  WorkImage empty;
  EXPECT_ANY_THROW(SaveStill(empty, 7, ExportSettings{}, old));
  EXPECT_EQ(fwtest::ReadAll(old).size(), 16u);
  // Format 0 is refused with StillWriteError, unlike 1, -1 and kOutputFormatCount, which write a
  // GIF.
  EXPECT_THROW(SaveStill(image, 0, ExportSettings{}, old), StillWriteError);
}

}  // namespace
}  // namespace fw::exporter
