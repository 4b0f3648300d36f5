// The still-picture writers: one file per picture in GIF, JPEG (with EXIF), BMP,
// TGA, TIFF, PCX, PNG or ICO, from the work image and its save parameters.
//
// Two levels:
//   - SaveStill(image, output_format, settings, path) is what an export calls per
//     picture: it sets the save parameters the format needs from the export's
//     choices (ExportSettings), runs the format's own preparation (the
//     black-and-white reduction of BMP, the first-time EXIF texts of JPEG) and
//     writes.
//   - Write<Format>(image, path) writes the work image as its save parameters say,
//     and Encode<Format>(image) gives the same file's bytes in memory.
//
// Colour depth comes from SaveParams::bits_per_sample and samples_per_pixel: (8, 3)
// writes 24-bit colour, (8, 1) a palette of up to 256 colours, (4, 1) of up to 16,
// (1, 1) black and white. A 24-bit picture is reduced to the palette first (octree
// palette, nearest colour; black and white by luminance); an indexed picture that
// already fits is written with its own colours.
//
// Every writer replaces an existing file only once the new one is completely
// written (a temporary file beside it, then a rename), so a failure leaves the old
// file as it was. Failures throw: StillWriteError for what the writer itself
// refuses or cannot encode, std::runtime_error from the file layer, and
// processing::PictureError for an empty picture.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/export/export_settings.h"
#include "app/processing/work_image.h"

namespace fw::exporter {

using processing::WorkImage;

class StillWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a write did where it could not follow the request exactly; `note` is empty
// when the file is written as asked.
struct StillWriteReport {
  std::string note;
};

// The export's per-picture call. `output_format` is the index of the export's
// format list (output_formats.h): 1 still GIF, 2 JPEG, 3 BMP, 4 TGA, 5 TIFF, 6 PCX,
// 7 PNG, 8 ICO; any other value but 0 writes a still GIF. 0 (the animated GIF) is
// not a still format and throws StillWriteError.
StillWriteReport SaveStill(WorkImage& image, int32_t output_format, const ExportSettings& settings,
                           const std::string& path);

// The single-frame capture's writer: the format follows the extension of `path`
// (any case), as the writable rows of output_formats.h name them (tif tiff fax g3n
// g3f xif, gif, jpg jpeg jpe jif, pcx, bmp dib rle, ico, png, tga targa vda icb vst
// pix, webp, and the portable maps ppm pxm, pgm and pbm). The work image's save
// parameters apply as they stand: their initial values, or what the last export
// left in them. Throws StillWriteError naming the extension for any other (and for
// none).
StillWriteReport SaveByExtension(const WorkImage& image, const std::string& path);

// The writers. Each reads the parameters it names and the colour depth.
void WriteJpeg(const WorkImage& image, const std::string& path);  // jpeg_quality, exif_*; always 24-bit
void WriteBmp(const WorkImage& image, const std::string& path);   // 1, 4, 8 or 24 bits
void WriteTga(const WorkImage& image, const std::string& path);   // 8 (grey for 1, 1) or 24 bits; tga_compression
StillWriteReport WriteTiff(const WorkImage& image, const std::string& path);  // 1, 8 or 24 bits; tiff_*
void WritePcx(const WorkImage& image, const std::string& path);   // 256-colour palette
void WritePng(const WorkImage& image, const std::string& path);   // palette at 1, 4, 8 bits, or RGB
void WriteIco(const WorkImage& image, const std::string& path);   // icon_sizes[0], icon_bit_counts[0], icon_transparent*
void WriteGif(const WorkImage& image, const std::string& path);   // one image, up to 256 colours
void WriteWebp(const WorkImage& image, const std::string& path);  // lossless, 24-bit (the capture's)
// P6 colour for .ppm and .pxm, P5 grey for .pgm, P4 black and white for .pbm.
void WritePortableMap(const WorkImage& image, const std::string& path);

// The same files in memory (TIFF has no in-memory form here).
std::vector<uint8_t> EncodeJpeg(const WorkImage& image);
std::vector<uint8_t> EncodeBmp(const WorkImage& image);
std::vector<uint8_t> EncodeTga(const WorkImage& image);
std::vector<uint8_t> EncodePcx(const WorkImage& image);
std::vector<uint8_t> EncodePng(const WorkImage& image);
std::vector<uint8_t> EncodeIco(const WorkImage& image);
std::vector<uint8_t> EncodeGif(const WorkImage& image);
std::vector<uint8_t> EncodeWebp(const WorkImage& image);

}  // namespace fw::exporter
