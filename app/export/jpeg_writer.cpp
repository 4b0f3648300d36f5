// JPEG through libjpeg-turbo, baseline YCbCr at the library's defaults apart from
// the quality, with an EXIF block (APP1 "Exif\0\0") built by libexif that carries
// Make, Model and Software.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <jpeglib.h>
#include <libexif/exif-data.h>

#include "app/export/still_common.h"

namespace fw::exporter {
namespace {

struct ExifBlock {
  unsigned char* data = nullptr;
  unsigned int size = 0;
  ~ExifBlock() { std::free(data); }
};

void AddAsciiTag(ExifData* exif, ExifMem* mem, ExifTag tag, const std::string& text) {
  ExifEntry* entry = exif_entry_new_mem(mem);
  if (!entry) throw StillWriteError("Not enough memory for the EXIF block");
  const size_t size = text.size() + 1;  // ASCII values end with a NUL, counted
  void* buf = exif_mem_alloc(mem, static_cast<ExifLong>(size));
  if (!buf) {
    exif_entry_unref(entry);
    throw StillWriteError("Not enough memory for the EXIF block");
  }
  std::memcpy(buf, text.c_str(), size);
  entry->data = static_cast<unsigned char*>(buf);
  entry->size = static_cast<unsigned int>(size);
  entry->tag = tag;
  entry->components = size;
  entry->format = EXIF_FORMAT_ASCII;
  exif_content_add_entry(exif->ifd[EXIF_IFD_0], entry);
  exif_entry_unref(entry);
}

// The APP1 payload, starting with "Exif\0\0" and a TIFF header; only the tags whose
// text is set are written.
void BuildExif(const processing::SaveParams& p, ExifBlock& block) {
  ExifMem* mem = exif_mem_new_default();
  ExifData* exif = mem ? exif_data_new_mem(mem) : nullptr;
  if (!exif) {
    if (mem) exif_mem_unref(mem);
    throw StillWriteError("Not enough memory for the EXIF block");
  }
  try {
    exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_INTEL);
    if (!p.exif_make.empty()) AddAsciiTag(exif, mem, EXIF_TAG_MAKE, p.exif_make);
    if (!p.exif_model.empty()) AddAsciiTag(exif, mem, EXIF_TAG_MODEL, p.exif_model);
    if (!p.exif_software.empty()) AddAsciiTag(exif, mem, EXIF_TAG_SOFTWARE, p.exif_software);
    exif_data_save_data(exif, &block.data, &block.size);
  } catch (...) {
    exif_data_unref(exif);
    exif_mem_unref(mem);
    throw;
  }
  exif_data_unref(exif);
  exif_mem_unref(mem);
  if (!block.data || block.size == 0) throw StillWriteError("The EXIF block could not be built");
  // A marker segment holds at most 65533 payload bytes.
  if (block.size > 65533) throw StillWriteError("The EXIF texts are too long for one JPEG marker");
}

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void OnJpegMessage(j_common_ptr, int) {}  // warnings are not the user's concern

// Compresses `rows` into a malloc'd buffer. Only plain C objects live in this frame,
// so the longjmp of an error skips no destructor. Returns false with `message`
// filled on failure.
bool Compress(const uint8_t* const* rows, int width, int height, int quality, const unsigned char* app1,
              unsigned int app1_size, unsigned char** out, unsigned long* out_size, char* message) {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = OnJpegError;
  err.base.emit_message = OnJpegMessage;
  if (setjmp(err.jump)) {
    std::strncpy(message, err.message, JMSG_LENGTH_MAX);
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, out_size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  if (app1) jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1, app1_size);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rows[cinfo.next_scanline]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

std::vector<uint8_t> EncodeJpeg(const WorkImage& image) {
  const QImage rgb = detail::PictureAtDepth(image, detail::Depth::kRgb24);
  // Baseline JPEG stores 16-bit sizes.
  detail::CheckSize(rgb, "JPEG");
  const auto& p = image.Params();
  ExifBlock exif;
  if (p.exif_present) BuildExif(p, exif);

  std::vector<const uint8_t*> rows(static_cast<size_t>(rgb.height()));
  for (int y = 0; y < rgb.height(); ++y) rows[static_cast<size_t>(y)] = rgb.constScanLine(y);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  char message[JMSG_LENGTH_MAX] = {};
  const int quality = std::clamp(p.jpeg_quality, 1, 100);
  bool ok = Compress(rows.data(), rgb.width(), rgb.height(), quality, exif.data, exif.size, &buffer, &size, message);
  if (!ok) {
    std::free(buffer);
    throw StillWriteError(std::string("JPEG compression failed: ") + message);
  }
  std::vector<uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

void WriteJpeg(const WorkImage& image, const std::string& path) {
  detail::WriteAtomically(path, EncodeJpeg(image));
}

}  // namespace fw::exporter
