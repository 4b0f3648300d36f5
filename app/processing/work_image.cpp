/*
 * Makes picture buffers and keeps the work image's picture in one of its two formats. NewPicture
 * refuses a non-positive size or a failed allocation with PictureError. ToRgb888 turns any picture
 * into Format_RGB888, and Assign, ConvertToRgb and RgbCopy all go through it. AssignIndexed checks
 * every pixel index against the colour table before it takes the picture.
 */
#include "app/processing/work_image.h"

#include <string>

namespace fw::processing {

QImage NewPicture(int width, int height, QImage::Format format) {
  if (width <= 0 || height <= 0) {
    throw PictureError("Cannot make a picture of " + std::to_string(width) + " x " +
                       std::to_string(height) + " pixels: both sides must be at least 1");
  }
  QImage image(width, height, format);
  // QImage reports a failed allocation as a null image rather than throwing, so this check turns
  // it into a PictureError.
  if (image.isNull()) {
    throw PictureError("Not enough memory for a picture of " + std::to_string(width) + " x " +
                       std::to_string(height) + " pixels");
  }
  return image;
}

namespace {

QImage ToRgb888(const QImage& picture) {
  // A null picture gives a null one, so Assign of a null image empties the work image instead of
  // throwing.
  if (picture.isNull()) return {};
  // Implicit sharing makes this cheap; the first write through ScanLine detaches.
  if (picture.format() == QImage::Format_RGB888) return picture;
  QImage source = picture;
  // Converting straight from a non-premultiplied format keeps the colour of
  // transparent pixels; premultiplying first puts them onto black, as painting onto
  // a 24-bit bitmap does.
  if (source.hasAlphaChannel()) source = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QImage rgb = source.convertToFormat(QImage::Format_RGB888);
  if (rgb.isNull()) {
    throw PictureError("Not enough memory for a picture of " + std::to_string(picture.width()) +
                       " x " + std::to_string(picture.height()) + " pixels");
  }
  return rgb;
}

}  // namespace

void WorkImage::Assign(const QImage& picture) { picture_ = ToRgb888(picture); }

void WorkImage::AssignIndexed(QImage indexed) {
  if (indexed.format() != QImage::Format_Indexed8) {
    throw PictureError("An indexed picture must hold one byte per pixel");
  }
  const int colours = indexed.colorCount();
  // Every pixel is checked, so a two-colour table with one pixel of index 2 is refused. picture_
  // is written only after the scan, so the work image keeps its previous picture.
  for (int y = 0; y < indexed.height(); ++y) {
    const uchar* row = indexed.constScanLine(y);
    for (int x = 0; x < indexed.width(); ++x) {
      if (row[x] >= colours) {
        throw PictureError("An indexed picture uses index " + std::to_string(row[x]) +
                           " beyond its " + std::to_string(colours) + " colours");
      }
    }
  }
  picture_ = std::move(indexed);
}

void WorkImage::ConvertToRgb() {
  // Only an indexed picture is expanded through its colour table; a 24-bit one is left untouched.
  if (IsIndexed()) picture_ = ToRgb888(picture_);
}

QImage WorkImage::RgbCopy() const { return ToRgb888(picture_); }

}  // namespace fw::processing
