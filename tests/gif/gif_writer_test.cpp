// The writer's byte layout, its LZW code stream, and read-back of every written file
// with giflib.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

#include "app/gif/gif_image.h"
#include "app/gif/gif_lzw.h"
#include "tests/gif/gif_decode.h"
#include "tests/gif/gif_test_util.h"

namespace {

using namespace fw::gif;
using fwtest::Hex;
using fwtest::ToHex;

// Adds a frame of w x h indexes and a local table of `colors` entries, entry i being (i * 10, i,
// 0), so entry 1 writes as 0A 01 00 in the layouts below; with 0 colors the frame has no local
// table. The returned reference points into the image's frame list.
TGIFSubImage& AddFrame(TGIFImage& gif, int w, int h, std::vector<uint8_t> idx, int colors) {
  auto& f = gif.Images().Add(std::make_unique<TGIFSubImage>(gif));
  f.SetPixels(static_cast<uint16_t>(w), static_cast<uint16_t>(h), std::move(idx));
  for (int i = 0; i < colors; ++i)
    f.LocalColors().AppendColor({static_cast<uint8_t>(i * 10), static_cast<uint8_t>(i), 0});
  return f;
}

// Creates a control extension tied to the frame and appends it to the frame's extension list,
// which owns it from then on.
TGIFGraphicControlExtension& AddControl(TGIFSubImage& f) {
  return f.ExtList().Add(std::make_unique<TGIFGraphicControlExtension>(f));
}

// --- Byte-exact layouts ---------------------------------------------------------------

struct LayoutCase {
  const char* name;
  void (*build)(TGIFImage&);
  // Read by Hex: hex byte pairs, with quoted text taken literally.
  const char* expected;  // the whole file
};

// A 1 x 1 frame of index 0 coded with minimum code size 2: clear (4), 0, end (5),
// three bits each, then the terminator.
#define PIXEL_M2 "02 02 44 01 00"
// The same with minimum code size 3: four bits each.
#define PIXEL_M3 "03 02 08 09 00"
// Image descriptor: separator, left 0, top 0, width 1 and height 1 as little-endian pairs; the
// packed byte follows in each case. In PIXEL_M2 the three-bit codes 4, 0, 5 are packed low bit
// first: 4 + (0 << 3) + ((5 & 3) << 6) = 0x44, then 5 >> 2 = 0x01.
#define FRAME_1x1 "2C 00 00 00 00 01 00 01 00"

// The screen descriptor's packed byte carries the resolution and size fields: 22 means both are 2,
// so the table has 2^(2+1) = 8 entries. The local packed byte 80 sets only the local-table flag
// with size 0, i.e. two entries; 82 gives eight. Across the cases, 89a appears exactly when a
// frame has an extension or a table is sorted.
const LayoutCase kLayouts[] = {
    {"one entry is written as two, code size 2, version 87a",
     [](TGIFImage& g) { AddFrame(g, 1, 1, {0}, 1); },
     "\"GIF87a\" 01 00 01 00 00 00 00 " FRAME_1x1 " 80 00 00 00 00 00 00 " PIXEL_M2 " 3B"},
    {"two entries, code size 2",
     [](TGIFImage& g) { AddFrame(g, 1, 1, {0}, 2); },
     "\"GIF87a\" 01 00 01 00 00 00 00 " FRAME_1x1 " 80 00 00 00 0A 01 00 " PIXEL_M2 " 3B"},
    {"five entries padded to eight with zero triples",
     [](TGIFImage& g) { AddFrame(g, 1, 1, {0}, 5); },
     "\"GIF87a\" 01 00 01 00 22 00 00 " FRAME_1x1 " 82 00 00 00 0A 01 00 14 02 00 1E 03 00 28 04 00"
     " 00 00 00 00 00 00 00 00 00 " PIXEL_M3 " 3B"},
    {"control extension as the export makes it; 89a",
     [](TGIFImage& g) { AddControl(AddFrame(g, 1, 1, {0}, 2)).DelayCs = 10; },
     "\"GIF89a\" 01 00 01 00 00 00 00 21 F9 04 00 0A 00 00 00 " FRAME_1x1 " 80 00 00 00 0A 01 00 " PIXEL_M2
     " 3B"},
    {"control extension with every field",
     [](TGIFImage& g) {
       auto& c = AddControl(AddFrame(g, 1, 1, {0}, 2));
       c.DelayCs = 65535;
       // Packed byte 0B: disposal 2 in bits 2 to 4 gives 8, the input flag adds 2 and the
       // transparency flag 1; the delay writes as FF FF and index 1 as 01.
       c.DisposalCode = 2;
       c.WaitInput = true;
       c.SetTransparentOn(true);
       c.SetTransparentIndex(1);
     },
     "\"GIF89a\" 01 00 01 00 00 00 00 21 F9 04 0B FF FF 01 00 " FRAME_1x1 " 80 00 00 00 0A 01 00 " PIXEL_M2
     " 3B"},
    {"looping extension before the control extension",
     [](TGIFImage& g) {
       auto& f = AddFrame(g, 1, 1, {0}, 2);
       // Written as one sub-block of size 3: id 01 and loop count 0 as 00 00.
       f.ExtList().Add(std::make_unique<TGIFAppExtNSLoop>(f)).LoopCount = 0;
       AddControl(f).DelayCs = 10;
     },
     "\"GIF89a\" 01 00 01 00 00 00 00 21 FF 0B \"NETSCAPE2.0\" 03 01 00 00 00 21 F9 04 00 0A 00 00 00 " FRAME_1x1
     " 80 00 00 00 0A 01 00 " PIXEL_M2 " 3B"},
    {"looping extension with a buffer hint",
     [](TGIFImage& g) {
       auto& f = AddFrame(g, 1, 1, {0}, 2);
       auto& ns = f.ExtList().Add(std::make_unique<TGIFAppExtNSLoop>(f));
       ns.LoopCount = 3;
       // The hint goes in a second sub-block of size 5, id 02, with the value little-endian: 04 03
       // 02 01.
       ns.BufferHint = 0x01020304;
     },
     "\"GIF89a\" 01 00 01 00 00 00 00 21 FF 0B \"NETSCAPE2.0\" 03 01 03 00 05 02 04 03 02 01 00 " FRAME_1x1
     " 80 00 00 00 0A 01 00 " PIXEL_M2 " 3B"},
    {"sorted global table: 89a, screen sort flag, no local table",
     [](TGIFImage& g) {
       // Three entries padded to four with one zero triple; screen byte 99 is the global flag,
       // resolution 1, the sort flag and size 1.
       g.GlobalColors().AppendColor({1, 2, 3});
       g.GlobalColors().AppendColor({4, 5, 6});
       g.GlobalColors().AppendColor({7, 8, 9});
       g.GlobalColors().SortedFlag = true;
       AddFrame(g, 1, 1, {0}, 0);
     },
     "\"GIF89a\" 01 00 01 00 99 00 00 01 02 03 04 05 06 07 08 09 00 00 00 " FRAME_1x1 " 00 " PIXEL_M2 " 3B"},
    {"sorted local table: 89a and the descriptor's sort flag",
     [](TGIFImage& g) { AddFrame(g, 1, 1, {0}, 2).LocalColors().SortedFlag = true; },
     "\"GIF89a\" 01 00 01 00 00 00 00 " FRAME_1x1 " A0 00 00 00 0A 01 00 " PIXEL_M2 " 3B"},
    {"no table anywhere: resolution field 7, size field 7",
     [](TGIFImage& g) { AddFrame(g, 1, 1, {0}, 0); },
     "\"GIF87a\" 01 00 01 00 77 00 00 " FRAME_1x1 " 00 " PIXEL_M2 " 3B"},
    {"an empty frame writes only its extensions",
     [](TGIFImage& g) {
       AddFrame(g, 1, 1, {0}, 2);
       // A frame with no pixels: only its control extension reaches the file, after the first
       // frame's data.
       auto& e = g.Images().Add(std::make_unique<TGIFSubImage>(g));
       AddControl(e).DelayCs = 5;
     },
     "\"GIF89a\" 01 00 01 00 00 00 00 " FRAME_1x1 " 80 00 00 00 0A 01 00 " PIXEL_M2
     " 21 F9 04 00 05 00 00 00 3B"},
};

TEST(GifLayout, WritesExactBytes) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    TGIFImage gif;
    c.build(gif);
    std::vector<uint8_t> bytes = fwtest::WriteGif(gif);
    // Comparing hex text makes a failure show the differing bytes; the next check runs the test
    // decoder on the same bytes.
    EXPECT_EQ(ToHex(bytes), ToHex(Hex(c.expected)));
    EXPECT_TRUE(fwtest::DecodeGif(bytes).ok) << fwtest::DecodeGif(bytes).error;
  }
}

// With no frames the writer throws before emitting any byte; the inner catch checks the message
// and rethrows so EXPECT_THROW still sees the type.
TEST(GifLayout, NoFramesIsRefused) {
  TGIFImage gif;
  std::ostringstream out;
  EXPECT_THROW(
      {
        try {
          gif.WriteToStream(out);
        } catch (const GIFException& e) {
          EXPECT_STREQ(e.what(), "Unsupported GIF version");
          throw;
        }
      },
      GIFException);
  EXPECT_TRUE(out.str().empty());
}

TEST(GifLayout, IndexBeyondTheTableIsRefused) {
  TGIFImage gif;
  AddFrame(gif, 2, 1, {0, 5}, 5);  // 5 entries: limit 5, table padded to 8
  try {
    fwtest::WriteGif(gif);
    FAIL() << "no exception";
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Color not in color table");
  }
  // Without a local table the limit is the power of two of the widest table.
  TGIFImage g2;
  // Three global entries give a four-entry table, so index 3 passes; the later 1 x 1 frame with
  // index 4 makes the whole write fail.
  for (int i = 0; i < 3; ++i) g2.GlobalColors().AppendColor({});
  AddFrame(g2, 2, 1, {3, 0}, 0);
  EXPECT_NO_THROW(fwtest::WriteGif(g2));
  AddFrame(g2, 1, 1, {4}, 0);
  EXPECT_THROW(fwtest::WriteGif(g2), GIFException);
}

// --- Object model ----------------------------------------------------------------------

TEST(GifModel, ColorMapSizeExponentAndOverflow) {
  TGIFColorMap* map = nullptr;
  TGIFImage gif;
  map = &gif.GlobalColors();
  // Each pair is (entries, exponent): the smallest e with 2^e >= entries, except that one entry
  // still yields 1; e.g. 5 entries give 3 since 8 >= 5, and 129 give 8.
  const std::pair<int, int> sizes[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3},
                                       {9, 4}, {128, 7}, {129, 8}, {256, 8}};
  for (auto [count, exponent] : sizes) {
    map->Clear();
    // AppendColor returns the index of the new entry, counting from 0 after Clear.
    for (int i = 0; i < count; ++i) EXPECT_EQ(map->AppendColor({}), i);
    EXPECT_EQ(map->SizeExponent(), exponent) << count;
  }
  // The map now holds 256 entries, so one more append throws and the count stays at 256.
  map->SortedFlag = true;
  try {
    map->AppendColor({});
    FAIL() << "no exception";
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Color table overflow");
  }
  EXPECT_EQ(map->EntryCount(), 256);
  // Truncate keeps the first three entries; both appending and Clear reset SortedFlag.
  map->Truncate(3);
  map->SortedFlag = true;
  map->AppendColor({});
  EXPECT_FALSE(map->SortedFlag);  // appending spoils the order
  map->SortedFlag = true;
  map->Clear();
  EXPECT_FALSE(map->SortedFlag);
  EXPECT_EQ(map->EntryCount(), 0);
}

// The canvas tracks the largest offset plus size over the frames: 3 x 2 at (10, 4) gives 13 x 6,
// and shrinking the frame later leaves it there. Offset 65535 plus width 1 exceeds 16 bits, so the
// setter throws and OffsetX stays at the 0 SetBounds gave.
TEST(GifModel, CanvasGrowsWithFramesAndNeverShrinks) {
  TGIFImage gif;
  EXPECT_EQ(gif.Header().CanvasWidth, 0);
  auto& a = AddFrame(gif, 3, 2, std::vector<uint8_t>(6), 2);
  EXPECT_EQ(gif.Header().CanvasWidth, 3);
  EXPECT_EQ(gif.Header().CanvasHeight, 2);
  a.SetOffsetX(10);
  a.SetOffsetY(4);
  EXPECT_EQ(gif.Header().CanvasWidth, 13);
  EXPECT_EQ(gif.Header().CanvasHeight, 6);
  a.SetBounds(0, 0, 1, 1);
  EXPECT_EQ(gif.Header().CanvasWidth, 13);
  EXPECT_THROW(a.SetOffsetX(65535), std::out_of_range);
  EXPECT_EQ(a.OffsetX(), 0);
}

// Constructing a control extension for a frame makes it that frame's control extension only if it
// has none, without adding it to the list. A transparent index must be below the local entry count
// or is stored as 0; destroying an unregistered extension changes nothing, while deleting the
// registered one from the list clears ControlExt and transparency.
TEST(GifModel, ControlExtensionOwnershipRules) {
  TGIFImage gif;
  auto& f = AddFrame(gif, 2, 1, {0, 1}, 3);
  auto made = std::make_unique<TGIFGraphicControlExtension>(f);
  EXPECT_EQ(f.ControlExt(), made.get());     // becomes the frame's control extension
  EXPECT_EQ(f.ExtList().Count(), 0);         // but the creator appends it
  auto second = std::make_unique<TGIFGraphicControlExtension>(f);
  EXPECT_EQ(f.ControlExt(), made.get());     // the first one stays
  auto& gce = f.ExtList().Add(std::move(made));
  gce.SetTransparentOn(true);
  EXPECT_TRUE(f.IsTransparent());
  gce.SetTransparentIndex(2);
  EXPECT_EQ(gce.TransparentIndex(), 2);
  gce.SetTransparentIndex(3);  // not below the 3 entries: stored as 0
  EXPECT_EQ(gce.TransparentIndex(), 0);
  second.reset();  // a foreign one going away leaves the frame alone
  EXPECT_EQ(f.ControlExt(), &gce);
  EXPECT_TRUE(f.IsTransparent());
  f.ExtList().Delete(0);
  EXPECT_EQ(f.ControlExt(), nullptr);
  EXPECT_FALSE(f.IsTransparent());
  // Destroying the image with extensions in place is clean (checked by ASan).
  AddControl(f);
  f.ExtList().Add(std::make_unique<TGIFAppExtNSLoop>(f));
}

TEST(GifModel, DefaultsAndAppendFrame) {
  TGIFImage gif;
  EXPECT_EQ(gif.Reduction, rdWeb216);
  EXPECT_EQ(gif.Dither, dkNearest);
  EXPECT_EQ(gif.PaletteBits, 8);

  QImage rgb(3, 2, QImage::Format_RGB888);
  rgb.fill(QColor(255, 0, 51));
  EXPECT_EQ(gif.AppendFrame(rgb), 0);
  const TGIFSubImage& f0 = gif.Images()[0];
  EXPECT_EQ(f0.LocalColors().EntryCount(), 256);  // the whole result table, unused too
  EXPECT_FALSE(f0.LocalColors().SortedFlag);
  // Each channel is one of six levels 0, 51, ..., 255; (255, 0, 51) is levels 5, 0, 1, so its
  // index is 5 * 36 + 0 * 6 + 1 = 181.
  EXPECT_EQ(f0.IndexData(), std::vector<uint8_t>(6, 5 * 36 + 0 + 1));
  EXPECT_EQ(gif.Header().CanvasWidth, 3);

  QImage mono(9, 1, QImage::Format_Mono);
  mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  mono.fill(0);
  mono.setPixel(8, 0, 1);
  EXPECT_EQ(gif.AppendFrame(mono), 1);
  const TGIFSubImage& f1 = gif.Images()[1];
  EXPECT_EQ(f1.LocalColors().EntryCount(), 2);
  // Index data holds one byte per pixel, so the one set pixel of the one-bit image reads as index
  // 1.
  EXPECT_EQ(f1.IndexData(), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(gif.Header().CanvasWidth, 9);

  EXPECT_EQ(gif.AppendFrame(QImage()), 2);  // an empty frame is still appended
  EXPECT_TRUE(gif.Images()[2].Empty());
  EXPECT_EQ(gif.FrameCount(), 3);
  // A width of 70000 does not fit 16 bits; the throw adds no frame.
  EXPECT_THROW(gif.AppendFrame(QImage(70000, 1, QImage::Format_Indexed8)), std::out_of_range);
  EXPECT_EQ(gif.FrameCount(), 3);
}

// --- The code stream ----------------------------------------------------------------

struct Code {
  // Code value as read.
  unsigned code;
  // Bit width the code was read with.
  unsigned width;
  unsigned next;  // the decoder's next free code when this one was read
};

// Frame image data (min code size byte + sub-blocks) of frame `index` of a file
// written by the writer, located by walking the file's structure.
struct ImageData {
  // Minimum code size byte that precedes the sub-blocks.
  unsigned min_code_size = 0;
  // Sub-block payloads concatenated in order.
  std::vector<uint8_t> data;
  // Length of each sub-block in order, the zero terminator excluded.
  std::vector<std::size_t> block_sizes;
};

ImageData FindImageData(const std::vector<uint8_t>& f, int index) {
  std::size_t p = 13;
  // The signature and screen descriptor take 13 bytes; a global table of size field n adds 3 *
  // 2^(n+1) bytes, e.g. packed 99 gives 12.
  if (f[10] & 0x80) p += 3u * (2u << (f[10] & 7));
  // Walks length-prefixed sub-blocks up to the zero terminator, copying their payloads when out is
  // given; f.at throws if the file ends first.
  auto skip_blocks = [&](ImageData* out) {
    while (f.at(p) != 0) {
      std::size_t n = f[p];
      if (out) {
        out->block_sizes.push_back(n);
        out->data.insert(out->data.end(), f.begin() + static_cast<std::ptrdiff_t>(p + 1),
                         f.begin() + static_cast<std::ptrdiff_t>(p + 1 + n));
      }
      p += n + 1;
    }
    ++p;
  };
  for (int seen = 0;;) {
    uint8_t b = f.at(p);
    if (b == 0x21) {
      // Skips the introducer and label, then the extension's sub-blocks.
      p += 2;
      skip_blocks(nullptr);
    } else if (b == 0x2C) {
      // The descriptor is 10 bytes with its packed byte last; a local table is skipped by the same
      // rule as the global one.
      uint8_t packed = f.at(p + 9);
      p += 10;
      if (packed & 0x80) p += 3u * (2u << (packed & 7));
      ImageData d;
      d.min_code_size = f.at(p++);
      // Only the wanted frame's blocks are collected; earlier frames are just skipped.
      skip_blocks(seen == index ? &d : nullptr);
      if (seen++ == index) return d;
    } else {
      // Any other byte, including the trailer before the wanted frame, fails the test and returns
      // empty data.
      ADD_FAILURE() << "unexpected byte " << int(b);
      return {};
    }
  }
}

// Reads the codes as a decoder does: width m + 1 after a clear, widened once the
// next free code reaches 2^width (up to 12).
std::vector<Code> ReadCodes(const ImageData& d) {
  // Bits are taken low bit first across bytes. For m = 2 the clear is 4, the end 5 and the first
  // free code 6; the first code after a clear adds no entry, each later one adds one until 4096,
  // and width 3 becomes 4 once next reaches 8.
  std::vector<Code> codes;
  const unsigned m = d.min_code_size, clear = 1u << m, eoi = clear + 1;
  unsigned width = m + 1, next = clear + 2;
  bool first = true;
  std::size_t bit = 0;
  // Stops at the end code or when fewer than width bits are left.
  while (bit + width <= d.data.size() * 8) {
    unsigned c = 0;
    for (unsigned i = 0; i < width; ++i, ++bit)
      c |= ((d.data[bit / 8] >> (bit % 8)) & 1u) << i;
    codes.push_back({c, width, next});
    if (c == eoi) break;
    if (c == clear) {
      width = m + 1;
      next = clear + 2;
      first = true;
      continue;
    }
    if (!first && next < 4096) ++next;
    first = false;
    if (next >= (1u << width) && width < 12) ++width;
  }
  return codes;
}

// Noise keeps the dictionary filling, so the writer must restart it; each clear in the middle must
// come when the decoder's next code is 4095, be sent at 12 bits like the code before it, and be
// followed by m + 1 bit codes. The 300 x 200 pixels must give at least three such restarts.
TEST(GifLzw, ClearAfterCode4094AndBackToNarrowCodes) {
  for (int colors : {4, 256}) {
    SCOPED_TRACE(colors);
    TGIFImage gif;
    const int w = 300, h = 200;
    AddFrame(gif, w, h, fwtest::Noise(static_cast<std::size_t>(w * h), colors), colors);
    std::vector<uint8_t> bytes = fwtest::WriteGif(gif);
    ImageData d = FindImageData(bytes, 0);
    const unsigned m = d.min_code_size;
    EXPECT_EQ(m, colors == 4 ? 2u : 8u);
    std::vector<Code> codes = ReadCodes(d);
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes.front().code, 1u << m);  // starts with a clear code
    EXPECT_EQ(codes.back().code, (1u << m) + 1);
    int clears = 0;
    for (std::size_t i = 1; i + 1 < codes.size(); ++i) {
      if (codes[i].code != (1u << m)) continue;
      ++clears;
      // The dictionary was full up to 4094; prefix and clear both at 12 bits.
      EXPECT_EQ(codes[i].next, 4095u);
      EXPECT_EQ(codes[i - 1].width, 12u);
      EXPECT_EQ(codes[i].width, 12u);
      EXPECT_EQ(codes[i + 1].width, m + 1);
    }
    EXPECT_GE(clears, 3);
    for (const Code& c : codes) EXPECT_LE(c.width, 12u);
    auto decoded = fwtest::DecodeGif(bytes);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.frames[0].indexes, gif.Images()[0].IndexData());
  }
}

// Searches widths 150 to 399 for a single noise row whose data is exactly 255 bytes, then checks
// that no empty block precedes the terminator.
TEST(GifLzw, DataEndingExactlyOnABlock) {
  // Find a row of noise whose coded data is exactly 255 bytes.
  for (int w = 150; w < 400; ++w) {
    TGIFImage gif;
    AddFrame(gif, w, 1, fwtest::Noise(static_cast<std::size_t>(w), 256, 7), 256);
    std::vector<uint8_t> bytes = fwtest::WriteGif(gif);
    ImageData d = FindImageData(bytes, 0);
    if (d.data.size() != 255) continue;
    EXPECT_EQ(d.block_sizes, std::vector<std::size_t>{255});  // one block, no empty one
    // The terminator follows the full block directly, then the trailer.
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[bytes.size() - 2], 0x00);
    // From the end: trailer at -1, terminator at -2, the 255 data bytes at -257 to -3, so their
    // size byte FF sits at -258.
    EXPECT_EQ(bytes[bytes.size() - 258], 0xFF);
    auto decoded = fwtest::DecodeGif(bytes);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.frames[0].indexes, gif.Images()[0].IndexData());
    return;
  }
  FAIL() << "no width gave 255 bytes of data";
}

// The test requires more than two blocks from 3000 bytes of 8-bit noise; every block but the last
// must be full and the last non-empty.
TEST(GifLzw, LongBlocksAreSplitAt255) {
  TGIFImage gif;
  AddFrame(gif, 100, 30, fwtest::Noise(3000, 256, 3), 256);
  ImageData d = FindImageData(fwtest::WriteGif(gif), 0);
  ASSERT_GT(d.block_sizes.size(), 2u);
  for (std::size_t i = 0; i + 1 < d.block_sizes.size(); ++i) EXPECT_EQ(d.block_sizes[i], 255u);
  EXPECT_GT(d.block_sizes.back(), 0u);
  EXPECT_LE(d.block_sizes.back(), 255u);
}

TEST(GifLzw, SameCodeStreamAsGiflib) {
  // The coder makes the same choices as giflib's encoder (clear first, widening,
  // the restart after 4094), so on the same indexes the image data is identical.
  struct Case {
    const char* name;
    int w, h, bits;
  } cases[] = {{"flat 2-bit", 64, 20, 2}, {"noise 4-bit", 200, 150, 4}, {"noise 8-bit", 211, 97, 8},
               {"1 x 1", 1, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t n = static_cast<std::size_t>(c.w * c.h);
    // Flat cases are all index 1, the others noise of 2^bits values.
    std::vector<uint8_t> idx = std::string(c.name).starts_with("flat")
                                   ? std::vector<uint8_t>(n, 1)
                                   : fwtest::Noise(n, 1 << c.bits, 99);
    for (std::size_t i = 0; i < idx.size(); i += 7) idx[i] = 0;  // some repetition
    TGIFImage gif;
    AddFrame(gif, c.w, c.h, idx, 1 << c.bits);
    ImageData ours = FindImageData(fwtest::WriteGif(gif), 0);
    // GiflibEncode writes the same indexes with giflib; only the minimum code size and the data
    // bytes are compared, not headers or tables.
    std::vector<uint8_t> theirs_file = fwtest::GiflibEncode(c.w, c.h, idx, c.bits);
    ASSERT_FALSE(theirs_file.empty());
    ImageData theirs = FindImageData(theirs_file, 0);
    EXPECT_EQ(ours.min_code_size, theirs.min_code_size);
    EXPECT_EQ(ours.data, theirs.data);
  }
}

// --- Read-back with giflib -------------------------------------------------------------

struct RoundTrip {
  // Per case: frame size, table entries, offset of the second frame, transparency, delay, looping
  // on the first frame, and whether the colours go in the global table.
  const char* name;
  int w, h, colors;
  int x, y;
  bool transparent;
  int delay;
  bool loop;
  bool global;
};

TEST(GifReadBack, EveryFileDecodesExactly) {
  const RoundTrip cases[] = {
      {"flat", 40, 30, 2, 0, 0, false, 10, true, false},
      {"noise 256", 97, 61, 256, 0, 0, false, 7, false, false},
      {"noise 3 colours at an offset", 31, 17, 3, 5, 9, true, 0, true, false},
      {"1 x 1", 1, 1, 1, 0, 0, false, 65535, false, false},
      {"global table", 50, 40, 200, 2, 3, true, 3, true, true},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    TGIFImage gif;
    const std::size_t n = static_cast<std::size_t>(c.w * c.h);
    std::vector<uint8_t> pixels = std::string(c.name) == "flat" ? std::vector<uint8_t>(n, 1)
                                                                : fwtest::Noise(n, c.colors);
    // Two frames per case: the first at (0, 0), the second at (x, y) with the pixels reversed so
    // the frames differ. Both get a control extension, so the file must be 89a.
    for (int k = 0; k < 2; ++k) {
      auto& f = AddFrame(gif, c.w, c.h, pixels, c.global ? 0 : c.colors);
      f.SetOffsetX(static_cast<uint16_t>(c.x * k));
      f.SetOffsetY(static_cast<uint16_t>(c.y * k));
      // Only the first frame carries the looping extension; its loop count is left as constructed
      // and checked as 0 below.
      if (k == 0 && c.loop) f.ExtList().Add(std::make_unique<TGIFAppExtNSLoop>(f));
      auto& gce = AddControl(f);
      gce.DelayCs = static_cast<uint16_t>(c.delay);
      if (c.transparent) {
        gce.SetTransparentOn(true);
        // The last table entry is made transparent, checked as colors - 1 below.
        gce.SetTransparentIndex(static_cast<uint8_t>(c.colors - 1));
      }
      std::reverse(pixels.begin(), pixels.end());
    }
    if (c.global)
      for (int i = 0; i < c.colors; ++i) gif.GlobalColors().AppendColor({static_cast<uint8_t>(i), 1, 2});
    auto d = fwtest::DecodeGif(fwtest::WriteGif(gif));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.version, "89a");
    EXPECT_EQ(d.width, gif.Header().CanvasWidth);
    EXPECT_EQ(d.height, gif.Header().CanvasHeight);
    // The 200 global entries give exponent 8, so the decoded table has 256 entries.
    EXPECT_EQ(d.global_colors.size(), c.global ? 256u : 0u);
    ASSERT_EQ(d.frames.size(), 2u);
    for (int k = 0; k < 2; ++k) {
      const TGIFSubImage& f = gif.Images()[k];
      const auto& df = d.frames[static_cast<std::size_t>(k)];
      EXPECT_EQ(df.indexes, f.IndexData());
      EXPECT_EQ(df.left, f.OffsetX());
      EXPECT_EQ(df.top, f.OffsetY());
      EXPECT_EQ(df.width, f.FrameWidth());
      EXPECT_EQ(df.height, f.FrameHeight());
      EXPECT_EQ(df.delay_cs, c.delay);
      EXPECT_EQ(df.transparent, c.transparent ? c.colors - 1 : -1);
      EXPECT_EQ(df.has_loop, k == 0 && c.loop);
      if (df.has_loop) {
        EXPECT_EQ(df.loop_count, 0);
      }
      // Only the first colors entries are compared; padding entries are not checked.
      const auto& table = c.global ? d.global_colors : df.local_colors;
      for (int i = 0; i < c.colors; ++i) {
        const TGIFColor& want = c.global ? gif.GlobalColors()[i] : f.LocalColors()[i];
        EXPECT_EQ(table[static_cast<std::size_t>(i)], (fwtest::DecodedColor{want.Red, want.Green, want.Blue}));
      }
    }
  }
}

// --- Writing a file -----------------------------------------------------------------

std::vector<uint8_t> ReadFile(const std::string& path) {
  // Reads the whole file as bytes; a missing file yields an empty vector.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts directory entries, so a leftover temporary file shows as an extra one.
std::size_t FilesIn(const QString& dir) {
  std::size_t n = 0;
  for (auto it = std::filesystem::directory_iterator(dir.toStdString()); it != std::filesystem::directory_iterator(); ++it) ++n;
  return n;
}

// A stream that takes `room` bytes and then fails, like a full disk.
class FullDisk : public std::streambuf {
 public:
  explicit FullDisk(std::size_t room) : room_(room) {}

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    // A write that does not fit is refused whole; returning less than n makes the ostream set
    // badbit.
    if (static_cast<std::size_t>(n) > room_) return 0;
    room_ -= static_cast<std::size_t>(n);
    return n;
  }
  // Single characters never fit, so put() fails too.
  int_type overflow(int_type) override { return traits_type::eof(); }

 private:
  std::size_t room_;
};

TEST(GifFile, AFailingStreamIsReported) {
  TGIFImage gif;
  // 90000 pixels of 8-bit noise code to far more than 1000 bytes, so the stream fails and the
  // writer must report it as a runtime_error.
  AddFrame(gif, 300, 300, fwtest::Noise(90000, 256), 256);
  FullDisk disk(1000);
  std::ostream out(&disk);
  EXPECT_THROW(gif.WriteToStream(out), std::runtime_error);
}

TEST(GifFile, WritesAndReplacesAFile) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("movie.gif").toStdString();
  { std::ofstream(path) << "old content"; }
  TGIFImage gif;
  AddFrame(gif, 5, 5, fwtest::Noise(25, 4), 4);
  // The old content must be replaced with exactly the bytes WriteToStream gives, and only the
  // target may remain in the directory.
  gif.WriteToFile(path);
  EXPECT_EQ(ReadFile(path), fwtest::WriteGif(gif));
  EXPECT_EQ(FilesIn(dir.path()), 1u);
}

TEST(GifFile, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("movie.gif").toStdString();
  { std::ofstream(path) << "old content"; }
  const std::vector<uint8_t> old = ReadFile(path);

  TGIFImage bad;
  AddFrame(bad, 50, 50, fwtest::Noise(2500, 4), 4);  // a valid first frame is written...
  // Index 9 exceeds this frame's four entries, so the failure comes after the first frame's data;
  // the old file must stay byte for byte and no temporary may remain.
  AddFrame(bad, 2, 1, {0, 9}, 4);                    // ...then this one fails
  try {
    bad.WriteToFile(path);
    FAIL() << "no exception";
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Color not in color table");
  }
  EXPECT_EQ(ReadFile(path), old);
  EXPECT_EQ(FilesIn(dir.path()), 1u);

  TGIFImage empty;
  const std::string fresh = dir.filePath("none.gif").toStdString();
  // The frameless image throws before any file is created.
  EXPECT_THROW(empty.WriteToFile(fresh), GIFException);
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(FilesIn(dir.path()), 1u);

  // A folder that does not exist: a file-system error naming the file.
  try {
    // Dropping the bad frame leaves the missing folder as the only cause of failure.
    bad.Images().Delete(1);
    bad.WriteToFile(dir.filePath("missing/movie.gif").toStdString());
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), testing::HasSubstr("movie.gif"));
  }
}

}  // namespace
