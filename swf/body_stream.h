// A movie's body as it is read: from a file or from memory, inflated when the
// signature says so, in bounded steps and only as far as the reader asks. The
// tag stream is walked while it is inflated, so a movie costs the memory of what
// is kept of it plus its largest tag, never its whole body; a decompression bomb
// or a huge sparse file costs nothing past what its first tags ask for.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "swf/codec.h"
#include "swf/movie.h"

namespace fw::swf {

// Where the file's bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to n bytes into `to`; 0 at the end (or on a read error, see error()).
  virtual size_t Read(uint8_t* to, size_t n) = 0;
  // Passes over up to n bytes; returns how many there were.
  virtual size_t Skip(size_t n) = 0;
  virtual std::string error() const { return {}; }
  // The name is used as the bytes it is: a name that is not UTF-8 would not survive
  // a trip through text. Null with *error set when the file cannot be opened.
  static std::unique_ptr<ByteSource> OpenFile(const std::string& path, std::string* error);
  static std::unique_ptr<ByteSource> FromMemory(const uint8_t* data, size_t size);
};

class BodyStream {
 public:
  BodyStream(std::unique_ptr<ByteSource> source, const LoadLimits& limits);
  ~BodyStream();

  // Reads the signature, version and declared length, and from the body's first
  // bytes the frame rectangle, rate and count. Returns the reason when the file is
  // no movie; the stream then stands on the first tag.
  std::string ReadHeader(Header& header);

  // Makes n bytes from the current place available; false when the body ends first
  // (what there is is available).
  bool Ensure(size_t n);
  const uint8_t* here() const { return buf_.data() + pos_; }
  size_t available() const { return buf_.size() - pos_; }
  void Consume(size_t n);
  // Passes over n bytes without keeping them; false when the body ends first.
  bool Skip(size_t n);
  // The next n bytes moved into a vector of their own (for a tag that is kept whole).
  std::vector<uint8_t> Take(size_t n);
  // No byte is left.
  bool AtEnd();
  // The body ended before its declared length, or the body cap cut it.
  bool Cut() const;
  // Body bytes inflated or read so far (bytes passed over unread in a plain file
  // are not counted), and the most of them held at once.
  uint64_t produced() const { return produced_ - passed_; }
  uint64_t peak_held() const { return peak_held_; }

 private:
  size_t Produce(uint8_t* to, size_t n);
  bool Fill(size_t want);

  std::unique_ptr<ByteSource> source_;
  LoadLimits limits_;
  Compression compression_ = Compression::None;
  std::unique_ptr<Inflater> inflater_;
  std::vector<uint8_t> in_;  // compressed bytes read but not yet inflated
  size_t in_pos_ = 0;
  bool source_done_ = false;
  bool done_ = false;        // nothing more will come
  bool broken_ = false;      // the compressed data is corrupt
  std::string broken_reason_;
  std::vector<uint8_t> buf_;  // body bytes produced and not yet consumed, from pos_
  size_t pos_ = 0;
  uint64_t produced_ = 0;
  uint64_t passed_ = 0;
  uint64_t peak_held_ = 0;
  uint64_t declared_ = 0;  // body length the header declares (0: none)
  uint64_t cap_ = 0;
};

}  // namespace fw::swf
