// Decoders for the data inside a movie: zlib and LZMA streams and the bitmap
// formats. Every decoder takes an output cap and gives up, rather than allocate
// beyond it, when the data claims more.
#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fw::swf {

enum class Compression { None, Zlib, Lzma };

// The one decoder of the zlib and LZMA streams in movies, fed and drained in steps,
// so a caller takes only as many bytes as it needs and holds no more. LZMA input is
// laid out as ZWS movies store it: 5 property bytes, then the raw stream.
class Inflater {
 public:
  enum class Status {
    kMore,    // wants more input or more room
    kEnd,     // the stream ended
    kBroken,  // the data is not such a stream; reason() says why
  };
  explicit Inflater(Compression kind);
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Decodes from `in` into `out`, moving both on past what was used.
  Status Run(const uint8_t*& in, size_t& in_size, uint8_t*& out, size_t& out_room);
  const std::string& reason() const { return reason_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string reason_;
};

// Inflates a zlib stream; stops after max_out bytes. Returns false when the stream is
// corrupt or ends early (what was decoded up to then is in `out`).
bool InflateZlib(const uint8_t* in, size_t in_size, size_t max_out, std::vector<uint8_t>& out);

// JPEG data, optionally preceded by a separate table stream (JPEGTables). Handles the
// stray end/start-of-image marker pair that some movies put in front. Null on failure
// or when the picture has more than max_pixels pixels.
QImage DecodeJpeg(const uint8_t* tables, size_t tables_size, const uint8_t* data, size_t size,
                  int64_t max_pixels);

// The picture data of DefineBitsJPEG2/3/4: JPEG, PNG or GIF, recognised by signature.
QImage DecodeImageData(const uint8_t* data, size_t size, int64_t max_pixels);

// Applies an 8-bit alpha plane (one byte per pixel, zlib-compressed) to a decoded
// JPEG. The JPEG holds colours already multiplied by that alpha, as authoring tools
// write them (transparent pixels black, edges no brighter than their alpha), so they
// are kept, only held to at most the alpha where lossy coding lifted them above it.
// Missing alpha bytes leave pixels opaque.
void ApplyAlphaPlane(QImage& image, const uint8_t* zdata, size_t zsize);

// DefineBitsLossless (version 1) and DefineBitsLossless2 (version 2) bodies after the
// character id.
QImage DecodeLossless(const uint8_t* body, size_t size, int version, int64_t max_pixels);

}  // namespace fw::swf
