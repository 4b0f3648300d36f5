// Each still writer on one 550 x 400 picture: the whole per-picture step of an
// export (SaveStill: parameters, colour reduction where the format needs it,
// encoding, the atomic write with its flush to disk) and, where the format has
// one, the encoding alone in memory.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <string>

#include "app/export/still_writers.h"
#include "bench/processing/bench_picture.h"

namespace {

using namespace fw::exporter;

// One row of the SaveStill table: the report label, the format number passed to SaveStill, and the
// settings it writes with.
struct Variant {
  const char* label;
  int format;
  ExportSettings options;
};

// The vector's order defines the benchmark argument: index 0 is "GIF" and index 20 is the
// transparent ICO, 21 rows in all.
std::vector<Variant> Variants() {
  std::vector<Variant> v;
  // Each row starts from a default ExportSettings, and the tweak changes only the fields that row
  // needs; rows given none keep every default.
  auto add = [&v](const char* label, int format, auto tweak) {
    ExportSettings o;
    tweak(o);
    v.push_back({label, format, o});
  };
  auto none = [](ExportSettings&) {};
  add("GIF", 1, none);
  add("JPEG q80", 2, none);
  add("BMP B/W", 3, [](ExportSettings& o) { o.bmp_colors = BmpColors::kBlackWhite; });
  add("BMP B/W Stucki", 3, [](ExportSettings& o) { o.bmp_colors = BmpColors::kBlackWhiteDithering; });
  add("BMP 16", 3, [](ExportSettings& o) { o.bmp_colors = BmpColors::k16; });
  add("BMP 256", 3, [](ExportSettings& o) { o.bmp_colors = BmpColors::k256; });
  add("BMP 24", 3, none);
  add("TGA mono", 4, [](ExportSettings& o) { o.tga_colors = DepthChoice::kMonochrome; });
  add("TGA 256 RLE", 4, [](ExportSettings& o) {
    o.tga_colors = DepthChoice::k256;
    o.tga_compression = true;
  });
  add("TGA 24", 4, none);
  add("TGA 24 RLE", 4, [](ExportSettings& o) { o.tga_compression = true; });
  add("TIFF 24", 5, none);
  add("TIFF 24 LZW", 5, [](ExportSettings& o) { o.tiff_compression = TiffCompression::kLzw; });
  add("TIFF 24 JPEG", 5, [](ExportSettings& o) { o.tiff_compression = TiffCompression::kJpeg; });
  add("TIFF 24 ZIP", 5, [](ExportSettings& o) { o.tiff_compression = TiffCompression::kZip; });
  add("TIFF mono LZW", 5, [](ExportSettings& o) {
    o.tiff_colors = DepthChoice::kMonochrome;
    o.tiff_compression = TiffCompression::kLzw;
  });
  add("TIFF 256 ZIP", 5, [](ExportSettings& o) {
    o.tiff_colors = DepthChoice::k256;
    o.tiff_compression = TiffCompression::kZip;
  });
  add("PCX", 6, none);
  add("PNG", 7, none);
  add("ICO 32 256", 8, none);
  add("ICO 64 16M transparent", 8, [](ExportSettings& o) {
    o.ico_size = 64;
    o.ico_colors = IcoColors::k16M;
    o.ico_transparent = true;
  });
  return v;
}

void BM_SaveStill(benchmark::State& state) {
  static const std::vector<Variant> variants = Variants();
  const Variant& v = variants[static_cast<size_t>(state.range(0))];
  QTemporaryDir dir;
  // Every pass writes to this one path in a temporary folder, so each pass replaces the file the
  // previous pass wrote.
  const std::string path = dir.filePath("bench.out").toStdString();
  const QImage src = BenchPicture();
  WorkImage image;
  for (auto _ : state) {
    // The image is reloaded from the source outside the timed span, so each SaveStill gets an
    // unchanged picture and the reload is not counted.
    state.PauseTiming();
    image.Assign(src);
    state.ResumeTiming();
    // If a writer throws, the run is marked failed with the exception's text and the loop stops,
    // but the label is still set afterwards.
    try {
      SaveStill(image, v.format, v.options, path);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
  }
  state.SetLabel(v.label);
}
BENCHMARK(BM_SaveStill)->DenseRange(0, static_cast<int>(Variants().size()) - 1)->Unit(benchmark::kMicrosecond);

// Encoding alone, 24-bit where the format allows, so the codec's own cost shows.
void BM_Encode(benchmark::State& state) {
  const QImage src = BenchPicture();
  WorkImage image;
  image.Assign(src);
  // These Exif fields are set once, before the loop, and every encoder call below sees them.
  image.Params().exif_present = true;
  image.Params().exif_make = "Orv";
  const char* label = "";
  for (auto _ : state) {
    std::vector<uint8_t> bytes;
    switch (state.range(0)) {
      case 0: bytes = EncodeJpeg(image); label = "JPEG q80"; break;
      case 1: bytes = EncodeBmp(image); label = "BMP 24"; break;
      case 2: bytes = EncodeTga(image); label = "TGA 24"; break;
      // Turning on TGA compression changes the shared picture's settings, but each registered run
      // uses a single case, so this change only affects case 3.
      case 3: image.Params().tga_compression = true; bytes = EncodeTga(image); label = "TGA 24 RLE"; break;
      case 4: bytes = EncodePng(image); label = "PNG 24"; break;
    }
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetLabel(label);
}
BENCHMARK(BM_Encode)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace
