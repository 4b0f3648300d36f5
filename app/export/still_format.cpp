// The export's per-picture step for still files: the save parameters each format
// sets from the export's choices, then the format's writer.
#include <QBuffer>
#include <QFileInfo>
#include <QString>

#include <string>

#include "app/export/still_common.h"
#include "app/processing/palette.h"

namespace fw::exporter {
namespace {

void SetDepth(processing::SaveParams& p, int bits, int samples) {
  p.bits_per_sample = bits;
  p.samples_per_pixel = samples;
}

void SetDepth(processing::SaveParams& p, DepthChoice colours) {
  switch (colours) {
    case DepthChoice::kMonochrome: SetDepth(p, 1, 1); break;
    case DepthChoice::k256: SetDepth(p, 8, 1); break;
    case DepthChoice::k24: SetDepth(p, 8, 3); break;
  }
}

processing::TiffCompression TiffCompressionOf(TiffCompression c) {
  switch (c) {
    case TiffCompression::kNone: return processing::TiffCompression::kNone;
    case TiffCompression::kLzw: return processing::TiffCompression::kLzw;
    case TiffCompression::kJpeg: return processing::TiffCompression::kJpeg;
    case TiffCompression::kZip: return processing::TiffCompression::kDeflate;
  }
  return processing::TiffCompression::kNone;
}

}  // namespace

StillWriteReport SaveStill(WorkImage& image, int32_t output_format, const ExportSettings& options,
                           const std::string& path) {
  processing::SaveParams& p = image.Params();
  switch (output_format) {
    case 0:
      throw StillWriteError("The animated GIF is not written picture by picture");
    case 2:
      p.jpeg_quality = options.jpeg_quality;
      // The texts are filled the first time only and then kept with the work image.
      if (p.exif_make.empty()) {
        p.exif_make = "Orv";
        p.exif_model = "Tarrow Digital Studio";
        p.exif_software = "Framewell";
        p.exif_present = true;
      }
      WriteJpeg(image, path);
      return {};
    case 3:
      switch (options.bmp_colors) {
        case BmpColors::kBlackWhite:
        case BmpColors::kBlackWhiteDithering:
          // The reduced picture replaces the work image's, as a 1-bit picture.
          image.AssignIndexed(processing::ReduceToBlackWhite(image.RgbCopy(),
                                                             options.bmp_colors == BmpColors::kBlackWhiteDithering));
          SetDepth(p, 1, 1);
          break;
        case BmpColors::k16: SetDepth(p, 4, 1); break;
        case BmpColors::k256: SetDepth(p, 8, 1); break;
        case BmpColors::k24: SetDepth(p, 8, 3); break;
      }
      WriteBmp(image, path);
      return {};
    case 4:
      SetDepth(p, options.tga_colors);
      p.tga_compression = options.tga_compression;
      WriteTga(image, path);
      return {};
    case 5:
      SetDepth(p, options.tiff_colors);
      p.tiff_compression = TiffCompressionOf(options.tiff_compression);
      p.tiff_jpeg_quality = 90;
      return WriteTiff(image, path);
    case 6:
      SetDepth(p, 8, 1);
      WritePcx(image, path);
      return {};
    case 7:
      SetDepth(p, 8, 1);
      WritePng(image, path);
      return {};
    case 8:
      p.icon_sizes = {QSize(options.ico_size, options.ico_size)};
      switch (options.ico_colors) {
        case IcoColors::k16:
          p.icon_bit_counts = {4};
          SetDepth(p, 4, 1);
          break;
        case IcoColors::k256:
          p.icon_bit_counts = {8};
          SetDepth(p, 8, 1);
          break;
        case IcoColors::k16M:
          p.icon_bit_counts = {32};
          SetDepth(p, 8, 3);
          break;
      }
      p.icon_transparent = options.ico_transparent;
      p.icon_transparent_color =
          qRgb(options.ico_transparent_color.r, options.ico_transparent_color.g, options.ico_transparent_color.b);
      WriteIco(image, path);
      return {};
    default:  // 1, and a format list with nothing selected
      SetDepth(p, 8, 1);
      WriteGif(image, path);
      return {};
  }
}

namespace {

// The portable maps through Qt's own writer: P6 colour, P5 grey, P4 black and white.
void WritePortableMap(const WorkImage& image, const std::string& path, const char* qt_format) {
  if (image.IsNull()) throw processing::PictureError("There is no picture to write");
  // Black and white by the same luminance threshold as every 1-bit file here, not
  // by Qt's own dithering.
  const QImage pic = std::string(qt_format) == "PBM"
                         ? detail::PictureAtDepth(image, detail::Depth::kBlackWhite)
                               .convertToFormat(QImage::Format_Mono, Qt::ThresholdDither)
                         : image.RgbCopy();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!pic.save(&buffer, qt_format)) throw StillWriteError(std::string("The picture could not be coded as ") + qt_format);
  detail::WriteAtomically(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace

StillWriteReport SaveByExtension(const WorkImage& image, const std::string& path) {
  const QString ext = QFileInfo(QString::fromStdString(path)).suffix().toLower();
  auto is = [&ext](std::initializer_list<const char*> names) {
    for (const char* n : names) {
      if (ext == QLatin1String(n)) return true;
    }
    return false;
  };
  if (is({"tif", "tiff", "fax", "g3n", "g3f", "xif"})) return WriteTiff(image, path);
  if (is({"gif"})) WriteGif(image, path);
  else if (is({"jpg", "jpeg", "jpe", "jif"})) WriteJpeg(image, path);
  else if (is({"pcx"})) WritePcx(image, path);
  else if (is({"bmp", "dib", "rle"})) WriteBmp(image, path);
  else if (is({"ico"})) WriteIco(image, path);
  else if (is({"png"})) WritePng(image, path);
  else if (is({"tga", "targa", "vda", "icb", "vst", "pix"})) WriteTga(image, path);
  else if (is({"ppm", "pxm"})) WritePortableMap(image, path, "PPM");
  else if (is({"pgm"})) WritePortableMap(image, path, "PGM");
  else if (is({"pbm"})) WritePortableMap(image, path, "PBM");
  else {
    throw StillWriteError(ext.isEmpty() ? "A picture file needs an extension that names its format"
                                        : "Pictures cannot be written as \"." + ext.toStdString() + "\" files");
  }
  return {};
}

}  // namespace fw::exporter
