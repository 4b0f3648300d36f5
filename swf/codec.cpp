/*
 * Decodes the byte payloads of a movie: a resumable Inflater for zlib and LZMA bodies, a one-shot
 * zlib helper built on it, JPEG decoding through libjpeg, PNG and GIF through Qt, alpha planes and
 * lossless bitmaps. Inflater keeps its library stream in State, starts it on the first Run and
 * ends it in the destructor only if it was started. Run moves the caller's pointers and counts
 * forward in place, so calling again with the same variables resumes where the last call stopped.
 * Each image decoder checks the pixel count against max_pixels before allocating, returns a null
 * QImage on failure and yields premultiplied ARGB32.
 */
#include "swf/codec.h"

#include <jpeglib.h>
#include <lzma.h>
#include <zlib.h>

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "swf/reader.h"

namespace fw::swf {

struct Inflater::State {
  Compression kind = Compression::Zlib;
  z_stream zs{};
  lzma_stream ls = LZMA_STREAM_INIT;
  // Set once the library stream is initialised; the destructor ends the stream only when this is
  // true.
  bool started = false;
  bool ended = false;
  // The LZMA properties, gathered until all five are there: the "alone" decoder
  // wants them followed by the 64-bit size, which ZWS movies leave out.
  uint8_t props[13] = {};
  size_t props_have = 0;
  // How many of the 13 header bytes the decoder has taken; they may be taken over several calls.
  size_t header_given = 0;  // of props, to the decoder
};

Inflater::Inflater(Compression kind) : state_(std::make_unique<State>()) { state_->kind = kind; }

Inflater::~Inflater() {
  if (!state_->started) return;
  if (state_->kind == Compression::Zlib)
    inflateEnd(&state_->zs);
  else
    lzma_end(&state_->ls);
}

// Once the stream has ended this keeps returning kEnd, and once reason_ is set every later call
// returns kBroken without touching the stream.
Inflater::Status Inflater::Run(const uint8_t*& in, size_t& in_size, uint8_t*& out, size_t& out_room) {
  State& st = *state_;
  if (st.ended) return Status::kEnd;
  if (!reason_.empty()) return Status::kBroken;
  if (st.kind == Compression::Zlib) {
    if (!st.started) {
      if (inflateInit(&st.zs) != Z_OK) {
        reason_ = "zlib cannot start";
        return Status::kBroken;
      }
      st.started = true;
    }
    // zlib counts in 32 bits: a larger step is taken in parts.
    constexpr size_t kStep = size_t{1} << 30;
    while (out_room > 0) {
      const size_t give = std::min(in_size, kStep), room = std::min(out_room, kStep);
      st.zs.next_in = const_cast<Bytef*>(in);
      st.zs.avail_in = static_cast<uInt>(give);
      st.zs.next_out = out;
      st.zs.avail_out = static_cast<uInt>(room);
      const int rc = inflate(&st.zs, Z_NO_FLUSH);
      const size_t used = give - st.zs.avail_in, made = room - st.zs.avail_out;
      in += used, in_size -= used, out += made, out_room -= made;
      if (rc == Z_STREAM_END) {
        st.ended = true;
        return Status::kEnd;
      }
      // Z_BUF_ERROR, or Z_OK with nothing used or made, means no progress without more input or
      // room; the caller decides which.
      if (rc == Z_BUF_ERROR || (rc == Z_OK && used == 0 && made == 0)) return Status::kMore;
      if (rc != Z_OK) {
        reason_ = st.zs.msg ? st.zs.msg : (rc == Z_NEED_DICT ? "needs a preset dictionary" : zError(rc));
        return Status::kBroken;
      }
      if (in_size == 0) return Status::kMore;
    }
    return Status::kMore;
  }
  // The properties may arrive split across calls: three bytes in one call leave props_have at 3
  // and return kMore, and the next call takes the remaining two.
  if (st.props_have < 5) {
    while (st.props_have < 5 && in_size > 0) {
      st.props[st.props_have++] = *in++;
      --in_size;
    }
    if (st.props_have < 5) return Status::kMore;
    for (int i = 5; i < 13; ++i) st.props[i] = 0xff;  // size unknown: up to the end marker or the input's end
  }
  if (!st.started) {
    // The 256 MiB memory limit makes a larger dictionary fail with LZMA_MEMLIMIT_ERROR, reported
    // as too large.
    if (lzma_alone_decoder(&st.ls, uint64_t{256} << 20) != LZMA_OK) {
      reason_ = "LZMA cannot start";
      return Status::kBroken;
    }
    st.started = true;
  }
  // The synthesised header goes to the decoder before any of the caller's input, so the caller's
  // pointers are untouched until it is all taken.
  if (st.header_given < sizeof st.props) {
    st.ls.next_in = st.props + st.header_given;
    st.ls.avail_in = sizeof st.props - st.header_given;
    st.ls.next_out = out;
    st.ls.avail_out = out_room;
    const lzma_ret rc = lzma_code(&st.ls, LZMA_RUN);
    st.header_given = sizeof st.props - st.ls.avail_in;
    if (rc != LZMA_OK && rc != LZMA_BUF_ERROR) {
      reason_ = rc == LZMA_MEMLIMIT_ERROR ? "the LZMA dictionary is too large" : "the LZMA properties are invalid";
      return Status::kBroken;
    }
    if (st.header_given < sizeof st.props) return Status::kMore;
  }
  st.ls.next_in = in;
  st.ls.avail_in = in_size;
  st.ls.next_out = out;
  st.ls.avail_out = out_room;
  const lzma_ret rc = lzma_code(&st.ls, LZMA_RUN);
  const size_t used = in_size - st.ls.avail_in, made = out_room - st.ls.avail_out;
  in += used, in_size -= used, out += made, out_room -= made;
  if (rc == LZMA_STREAM_END) {
    st.ended = true;
    return Status::kEnd;
  }
  // Both mean the decoder wants more input or room; whether the input has ended is for the caller
  // to judge.
  if (rc == LZMA_OK || rc == LZMA_BUF_ERROR) return Status::kMore;
  reason_ = rc == LZMA_MEMLIMIT_ERROR ? "the LZMA dictionary is too large" : "the LZMA data is corrupt";
  return Status::kBroken;
}

// Returns true when the stream ended or the output filled: with max_out 100 and 100 bytes made it
// is true even if more data follows.
bool InflateZlib(const uint8_t* in, size_t in_size, size_t max_out, std::vector<uint8_t>& out) {
  // The callers know the size they need: the room is taken once, not doubled step
  // by step, and what was not used is given back.
  out.assign(max_out, 0);
  Inflater inflater(Compression::Zlib);
  uint8_t* at = out.data();
  size_t room = max_out;
  Inflater::Status s = Inflater::Status::kMore;
  while (room > 0 && in_size > 0 && s == Inflater::Status::kMore) {
    const size_t before = in_size + room;
    s = inflater.Run(in, in_size, at, room);
    // The sum of input left and room left is unchanged only if the step did nothing, which would
    // loop forever.
    if (in_size + room == before) break;
  }
  out.resize(max_out - room);
  out.shrink_to_fit();
  return s == Inflater::Status::kEnd || room == 0;
}

namespace {

// mgr must stay the first member: libjpeg hands back a pointer to it, and JpegErrorExit casts that
// to the whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// Jumps back to the setjmp in RunJpeg instead of letting libjpeg exit the process.
void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  longjmp(err->jump, 1);
}
void JpegSilent(j_common_ptr) {}

// Removes the end-of-image + start-of-image pair some writers put in front of the data.
void StripStrayMarkers(const uint8_t*& p, size_t& n) {
  if (n >= 4 && p[0] == 0xff && p[1] == 0xd9 && p[2] == 0xff && p[3] == 0xd8) {
    p += 4;
    n -= 4;
  }
}

// Everything touched after setjmp lives in this struct, constructed before it, so a
// jump back from the library skips no destructor.
struct JpegJob {
  std::vector<uint8_t> input;
  std::vector<uint8_t> row;
  QImage image;
};

bool RunJpeg(JpegJob& job, int64_t max_pixels) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.output_message = JpegSilent;
  // After a jump, an image already allocated counts as decoded: rows written so far are kept and
  // the rest stay the opaque black of the fill.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return !job.image.isNull();
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = 256L << 20;
  jpeg_mem_src(&cinfo, job.input.data(), static_cast<unsigned long>(job.input.size()));
  int rc;
  int guard = 0;
  // A stream that starts with a tables-only section is read past it, up to fifteen times, until
  // the image header is found.
  while ((rc = jpeg_read_header(&cinfo, FALSE)) == JPEG_HEADER_TABLES_ONLY && ++guard < 16) {
  }
  if (rc != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // The size is checked before any pixel memory is allocated; zero width or height is rejected
  // too.
  if (static_cast<int64_t>(cinfo.image_width) * cinfo.image_height > max_pixels || cinfo.image_width == 0 ||
      cinfo.image_height == 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_RGB;
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) cinfo.out_color_space = JCS_CMYK;
  jpeg_start_decompress(&cinfo);
  const int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
  const int comps = cinfo.output_components;
  job.image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
  if (job.image.isNull()) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  job.image.fill(0xff000000u);
  job.row.resize(static_cast<size_t>(w) * comps);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {job.row.data()};
    // The row index is taken before the read, which advances output_scanline.
    int y = static_cast<int>(cinfo.output_scanline);
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
    auto* dst = reinterpret_cast<QRgb*>(job.image.scanLine(y));
    const uint8_t* s = job.row.data();
    for (int x = 0; x < w; ++x, s += comps) {
      if (comps == 3) {
        dst[x] = qRgb(s[0], s[1], s[2]);
      } else if (comps == 4) {  // Adobe CMYK is stored inverted
        int k = s[3];
        // Each inverted channel is scaled by the inverted black: (255, 128, 0) with k 128 gives
        // (128, 64, 0).
        dst[x] = qRgb(s[0] * k / 255, s[1] * k / 255, s[2] * k / 255);
      } else {
        dst[x] = qRgb(s[0], s[0], s[0]);
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

// Tables, when given, are placed in front of the image data so libjpeg reads one stream; each part
// loses a leading stray marker pair on its own.
QImage DecodeJpeg(const uint8_t* tables, size_t tables_size, const uint8_t* data, size_t size,
                  int64_t max_pixels) {
  JpegJob job;
  if (tables && tables_size > 0) {
    StripStrayMarkers(tables, tables_size);
    job.input.assign(tables, tables + tables_size);
  }
  StripStrayMarkers(data, size);
  job.input.insert(job.input.end(), data, data + size);
  if (job.input.size() < 4) return {};
  if (!RunJpeg(job, max_pixels)) return {};
  return job.image;
}

QImage DecodeImageData(const uint8_t* data, size_t size, int64_t max_pixels) {
  // Only the PNG and GIF signatures go to Qt; any other data is tried as JPEG.
  const bool png = size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0;
  const bool gif = size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
  if (!png && !gif) return DecodeJpeg(nullptr, 0, data, size, max_pixels);
  // fromRawData does not copy, so data must stay valid until the reader is done.
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QBuffer buf(&bytes);
  buf.open(QIODevice::ReadOnly);
  QImageReader reader(&buf, png ? "png" : "gif");
  QSize s = reader.size();
  if (!s.isValid() || static_cast<int64_t>(s.width()) * s.height() > max_pixels) return {};
  QImage img = reader.read();
  if (img.isNull()) return {};
  return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The plane holds one byte per pixel in row order; a plane shorter than the image leaves the
// remaining pixels unchanged.
void ApplyAlphaPlane(QImage& image, const uint8_t* zdata, size_t zsize) {
  if (image.isNull() || zsize == 0) return;
  const size_t n = static_cast<size_t>(image.width()) * image.height();
  std::vector<uint8_t> alpha;
  InflateZlib(zdata, zsize, n, alpha);
  size_t i = 0;
  for (int y = 0; y < image.height(); ++y) {
    auto* p = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x, ++i) {
      if (i >= alpha.size()) return;
      const int a = alpha[i];
      const QRgb c = p[x];
      // Channels are clamped to alpha so the pixel stays a valid premultiplied value.
      p[x] = qRgba(std::min(qRed(c), a), std::min(qGreen(c), a), std::min(qBlue(c), a), a);
    }
  }
}

QImage DecodeLossless(const uint8_t* body, size_t size, int version, int64_t max_pixels) {
  Reader r(body, size);
  int format = r.u8();
  int w = r.u16(), h = r.u16();
  // Format 3 carries a palette size byte, stored as one less than the count: 255 means 256
  // entries.
  int table = format == 3 ? r.u8() + 1 : 0;
  if (r.error() || w == 0 || h == 0 || static_cast<int64_t>(w) * h > max_pixels) return {};
  const bool alpha = version == 2;
  size_t entry = alpha ? 4 : 3;
  size_t stride;
  size_t need;
  if (format == 3) {
    // Rows are padded to a multiple of four bytes: a width of 5 gives a stride of 8.
    stride = (static_cast<size_t>(w) + 3) & ~size_t{3};
    need = table * entry + stride * h;
  } else if (format == 4) {
    // Two bytes per pixel, padded: a width of 3 gives 6 bytes and a stride of 8.
    stride = (static_cast<size_t>(w) * 2 + 3) & ~size_t{3};
    need = stride * h;
  } else if (format == 5) {
    stride = static_cast<size_t>(w) * 4;
    need = stride * h;
  } else {
    return {};
  }
  std::vector<uint8_t> px;
  InflateZlib(r.here(), r.remaining(), need, px);
  if (px.empty()) return {};
  // Zero padding gives palette index 0 in format 3 and transparent or black pixels in the other
  // formats.
  px.resize(need, 0);  // a short stream leaves the rest transparent black / first colour
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  if (img.isNull()) return {};
  auto premul = [](int a, int rr, int g, int b) {
    return qRgba(std::min(rr, a), std::min(g, a), std::min(b, a), a);
  };
  std::vector<QRgb> pal;
  size_t off = 0;
  if (format == 3) {
    // Entries past the table stay transparent black with alpha, opaque black without.
    pal.resize(256, qRgba(0, 0, 0, alpha ? 0 : 255));
    for (int i = 0; i < table; ++i, off += entry) {
      const uint8_t* e = &px[off];
      // With alpha an entry is stored as red, green, blue, alpha, and the colour is clamped to the
      // alpha.
      pal[i] = alpha ? premul(e[3], e[0], e[1], e[2]) : qRgb(e[0], e[1], e[2]);
    }
  }
  for (int y = 0; y < h; ++y) {
    auto* dst = reinterpret_cast<QRgb*>(img.scanLine(y));
    const uint8_t* s = &px[off + stride * y];
    for (int x = 0; x < w; ++x) {
      if (format == 3) {
        dst[x] = pal[s[x]];
      } else if (format == 4) {
        // A big-endian 16-bit value with five bits per channel; a channel of 31 scales to 255.
        int v = (s[2 * x] << 8) | s[2 * x + 1];
        int rr = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        dst[x] = qRgb(rr * 255 / 31, g * 255 / 31, b * 255 / 31);
      } else {
        const uint8_t* e = s + 4 * x;
        // With alpha the bytes are alpha, red, green, blue; without it the first byte is ignored.
        dst[x] = alpha ? premul(e[0], e[1], e[2], e[3]) : qRgb(e[1], e[2], e[3]);
      }
    }
  }
  return img;
}

}  // namespace fw::swf
