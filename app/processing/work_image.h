// The work image every picture passes through between the player and a file: it
// holds one picture (24-bit RGB as grabbed, or indexed after a black-and-white or
// palette step) and the save parameters the still-file writers read.
//
// The resampler is in resample.h, the colour effects in colour_effects.h, the
// writers in app/export/still_writers.h. Nothing here needs Qt Widgets.
#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace fw::processing {

// Raised when a picture operation cannot run: an empty picture, a size of 0, memory
// that cannot be had. The text says what and why.
class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Compression of a TIFF file; the value is the index shown in the export dialog
// (and kept by it), zip being Deflate.
enum class TiffCompression : int32_t { kNone = 0, kLzw = 1, kJpeg = 2, kZip = 3 };

// The writers' parameters. They belong to the work image and keep their values
// from one picture, and one export, to the next: each format sets the ones it needs
// before each write and leaves the others alone (the EXIF texts in particular are
// filled once and then kept).
struct SaveParams {
  // Colour depth: (1, 1) black and white, (4, 1) up to 16 colours, (8, 1) up to 256
  // colours, (8, 3) 24-bit RGB. Other pairings are refused by the writers.
  int bits_per_sample = 8;
  int samples_per_pixel = 3;

  int jpeg_quality = 80;  // 1..100; values outside are clamped by the writer
  bool exif_present = false;
  std::string exif_make;      // tag 271; empty until the first JPEG export fills it
  std::string exif_model;     // tag 272
  std::string exif_software;  // tag 305

  bool tga_compression = false;  // run-length packets; ignored for black and white

  TiffCompression tiff_compression = TiffCompression::kNone;
  int tiff_jpeg_quality = 90;  // quality inside a JPEG-compressed TIFF

  // Icon images to write, (width, height) and bits per pixel (4, 8 or 32). Only the
  // first entry is used; empty lists write a 32 x 32 icon at 8 bits.
  std::vector<QSize> icon_sizes;
  std::vector<int> icon_bit_counts;

  // Opacity of the icon: pixels of exactly this colour are transparent when set.
  bool icon_transparent = false;
  QRgb icon_transparent_color = qRgb(255, 255, 255);
};

class WorkImage {
 public:
  WorkImage() = default;

  // Replaces the picture with a 24-bit RGB copy of `picture` (the last step of a
  // grab). Any format QImage can convert is accepted; transparency is dropped onto
  // black as the grab's 24-bit bitmap would. Throws PictureError when memory for
  // the copy cannot be had.
  void Assign(const QImage& picture);

  // Replaces the picture with an indexed one: Format_Indexed8 whose colour table
  // covers every index the pixels use. Throws PictureError otherwise.
  void AssignIndexed(QImage indexed);

  // The picture: Format_RGB888, Format_Indexed8, or null before the first Assign.
  const QImage& Picture() const { return picture_; }

  // The picture for in-place editing, made 24-bit first when it is indexed. The
  // caller keeps its size and format.
  QImage& RgbPicture() {
    ConvertToRgb();
    return picture_;
  }

  bool IsNull() const { return picture_.isNull(); }
  bool IsIndexed() const { return picture_.format() == QImage::Format_Indexed8; }
  int Width() const { return picture_.width(); }
  int Height() const { return picture_.height(); }

  // Turns an indexed picture back into 24-bit RGB; a 24-bit picture stays as it is.
  void ConvertToRgb();

  // A 24-bit copy of the picture, whatever it holds now.
  QImage RgbCopy() const;

  SaveParams& Params() { return params_; }
  const SaveParams& Params() const { return params_; }

 private:
  QImage picture_;
  SaveParams params_;
};

// A QImage of `format` and the given size, or PictureError when the size is not
// positive or the memory cannot be had. Every picture buffer is made through here.
QImage NewPicture(int width, int height, QImage::Format format);

}  // namespace fw::processing
