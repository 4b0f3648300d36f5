/*
 * Decodes GIF bytes held in memory through giflib into plain structs, encodes index rasters with
 * giflib, and rebuilds the pictures a viewer would show frame by frame. DecodeGif hands giflib a
 * Reader cursor through the ReadBytes callback and loads the whole file at once. It then copies
 * the screen size, the colour tables, each frame's rectangle and indexes, its control-block
 * timing, disposal and transparency, and any NETSCAPE2.0 loop count. GiflibEncode writes through
 * WriteBytes into a vector. ShownPictures takes a DecodedGif and replays placement and disposal on
 * one shared canvas.
 */
#include "tests/gif/gif_decode.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

namespace fwtest {
namespace {

struct Reader {
  const std::vector<uint8_t>* bytes;
  std::size_t pos = 0;
};

// Copies at most n bytes from the cursor and advances it. It returns the count actually copied,
// which falls below n near the end and is 0 at the end.
int ReadBytes(GifFileType* gif, GifByteType* out, int n) {
  auto* r = static_cast<Reader*>(gif->UserData);
  std::size_t avail = r->bytes->size() - r->pos;
  std::size_t take = std::min<std::size_t>(avail, static_cast<std::size_t>(n));
  std::memcpy(out, r->bytes->data() + r->pos, take);
  r->pos += take;
  return static_cast<int>(take);
}

std::vector<DecodedColor> Colors(const ColorMapObject* map) {
  std::vector<DecodedColor> out;
  if (!map) return out;
  for (int i = 0; i < map->ColorCount; ++i)
    out.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
  return out;
}

}  // namespace

DecodedGif DecodeGif(const std::vector<uint8_t>& bytes) {
  DecodedGif out;
  // The header is three signature bytes followed by three version bytes, and bytes 3 to 5 become
  // the version. Shorter input leaves the version empty.
  if (bytes.size() >= 6) out.version.assign(reinterpret_cast<const char*>(bytes.data()) + 3, 3);
  Reader reader{&bytes};
  int err = 0;
  GifFileType* gif = DGifOpen(&reader, ReadBytes, &err);
  if (!gif) {
    out.error = GifErrorString(err);
    return out;
  }
  // On failure the error text comes from the open handle, which is closed before returning. `ok`
  // stays false.
  if (DGifSlurp(gif) != GIF_OK) {
    out.error = GifErrorString(gif->Error);
    DGifCloseFile(gif, &err);
    return out;
  }
  out.width = gif->SWidth;
  out.height = gif->SHeight;
  out.global_colors = Colors(gif->SColorMap);
  out.global_sorted = gif->SColorMap && gif->SColorMap->SortFlag;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& s = gif->SavedImages[i];
    DecodedFrame f;
    f.left = s.ImageDesc.Left;
    f.top = s.ImageDesc.Top;
    f.width = s.ImageDesc.Width;
    f.height = s.ImageDesc.Height;
    // Copies width × height bytes of RasterBits, one index per pixel, in rows.
    f.indexes.assign(s.RasterBits, s.RasterBits + static_cast<std::size_t>(f.width) * f.height);
    f.local_colors = Colors(s.ImageDesc.ColorMap);
    GraphicsControlBlock gcb;
    // has_control is set only when a graphics control block actually sits among the frame's
    // extensions. Without one, the timing, disposal and transparency fields keep their defaults.
    if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) {
      for (int e = 0; e < s.ExtensionBlockCount; ++e)
        if (s.ExtensionBlocks[e].Function == GRAPHICS_EXT_FUNC_CODE) f.has_control = true;
      if (f.has_control) {
        f.delay_cs = gcb.DelayTime;
        f.disposal = gcb.DisposalMode;
        f.transparent = gcb.TransparentColor;
      }
    }
    // A loop needs the NETSCAPE2.0 application block followed by a sub-block whose first byte is
    // 1. The count is little-endian, so bytes 05 00 give 5.
    for (int e = 0; e + 1 < s.ExtensionBlockCount; ++e) {
      const ExtensionBlock& a = s.ExtensionBlocks[e];
      const ExtensionBlock& b = s.ExtensionBlocks[e + 1];
      if (a.Function == APPLICATION_EXT_FUNC_CODE && a.ByteCount == 11 &&
          std::memcmp(a.Bytes, "NETSCAPE2.0", 11) == 0 && b.Function == CONTINUE_EXT_FUNC_CODE &&
          b.ByteCount >= 3 && b.Bytes[0] == 1) {
        f.has_loop = true;
        f.loop_count = b.Bytes[1] | (b.Bytes[2] << 8);
      }
    }
    out.frames.push_back(std::move(f));
  }
  DGifCloseFile(gif, &err);
  out.ok = true;
  return out;
}

}  // namespace fwtest

namespace fwtest {
namespace {
int WriteBytes(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}
}  // namespace

// Writes one unsorted frame with a grey table of 1 << bits entries, entry i being (i, i, i). For
// example, bits 3 gives 8 entries. `indexes` must hold at least width × height bytes. Any failure
// returns an empty vector.
std::vector<uint8_t> GiflibEncode(int width, int height, const std::vector<uint8_t>& indexes, int bits) {
  std::vector<uint8_t> out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, WriteBytes, &err);
  if (!gif) return {};
  ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
  for (int i = 0; i < (1 << bits); ++i) map->Colors[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(i), static_cast<GifByteType>(i)};
  bool ok = EGifPutScreenDesc(gif, width, height, bits, 0, nullptr) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, width, height, false, map) == GIF_OK;
  std::vector<GifPixelType> row(static_cast<std::size_t>(width));
  for (int y = 0; ok && y < height; ++y) {
    std::copy_n(indexes.begin() + static_cast<std::ptrdiff_t>(y) * width, width, row.begin());
    ok = EGifPutLine(gif, row.data(), width) == GIF_OK;
  }
  GifFreeMapObject(map);
  if (EGifCloseFile(gif, &err) != GIF_OK) ok = false;
  return ok ? out : std::vector<uint8_t>{};
}
}  // namespace fwtest

namespace fwtest {
// The canvas starts as kNothingShown. Each frame paints its non-transparent, on-screen pixels as
// 0xRRGGBB, and a copy is taken after each frame. Disposal 2 then clears the frame's rectangle and
// disposal 3 restores the canvas from before the frame. An index beyond the table throws from
// at().
std::vector<std::vector<uint32_t>> ShownPictures(const DecodedGif& d) {
  std::vector<std::vector<uint32_t>> shown;
  std::vector<uint32_t> canvas(static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height), kNothingShown);
  for (const DecodedFrame& f : d.frames) {
    const std::vector<uint32_t> saved = canvas;
    const auto& table = f.local_colors.empty() ? d.global_colors : f.local_colors;
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) {
        const int i = f.indexes[static_cast<std::size_t>(y * f.width + x)];
        if (i == f.transparent || f.left + x >= d.width || f.top + y >= d.height) continue;
        const DecodedColor& c = table.at(static_cast<std::size_t>(i));
        canvas[static_cast<std::size_t>((f.top + y) * d.width + f.left + x)] =
            (static_cast<uint32_t>(c.r) << 16) | (static_cast<uint32_t>(c.g) << 8) | static_cast<uint32_t>(c.b);
      }
    shown.push_back(canvas);
    if (f.disposal == 2) {
      for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
          if (f.left + x < d.width && f.top + y < d.height)
            canvas[static_cast<std::size_t>((f.top + y) * d.width + f.left + x)] = kNothingShown;
    } else if (f.disposal == 3) {
      canvas = saved;
    }
  }
  return shown;
}
}  // namespace fwtest
