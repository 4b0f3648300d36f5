#include "swf/body_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "swf/reader.h"
#include "swf/records.h"

namespace fw::swf {

namespace {

// What one step reads from the file and inflates ahead of the reader: small enough
// to cost nothing, large enough that a stream of tiny tags is not read byte by byte.
constexpr size_t kStep = size_t{1} << 16;

class FileSource : public ByteSource {
 public:
  FileSource(std::FILE* f, uint64_t size) : f_(f), left_(size) {}
  ~FileSource() override { std::fclose(f_); }
  size_t Read(uint8_t* to, size_t n) override {
    const size_t got = std::fread(to, 1, n, f_);
    if (got < n && std::ferror(f_)) error_ = std::strerror(errno);
    left_ -= std::min<uint64_t>(left_, got);
    return got;
  }
  size_t Skip(size_t n) override {
    // A plain body is passed over by seeking: the bytes are never read.
    const size_t step = static_cast<size_t>(std::min<uint64_t>(n, left_));
    if (step > 0 && fseeko(f_, static_cast<off_t>(step), SEEK_CUR) != 0) return 0;
    left_ -= step;
    return step;
  }
  std::string error() const override { return error_; }

 private:
  std::FILE* f_;
  uint64_t left_;
  std::string error_;
};

class MemorySource : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t Read(uint8_t* to, size_t n) override {
    n = std::min(n, size_ - pos_);
    if (n > 0) std::memcpy(to, data_ + pos_, n);
    pos_ += n;
    return n;
  }
  size_t Skip(size_t n) override {
    n = std::min(n, size_ - pos_);
    pos_ += n;
    return n;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

size_t ReadFull(ByteSource& s, uint8_t* to, size_t n) {
  size_t got = 0;
  while (got < n) {
    const size_t step = s.Read(to + got, n - got);
    if (step == 0) break;
    got += step;
  }
  return got;
}

}  // namespace

std::unique_ptr<ByteSource> ByteSource::OpenFile(const std::string& path, std::string* error) {
  // Opened without waiting: a pipe would wait for a writer, and then be read until
  // it stops. Only a regular file is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) *error = "cannot read " + path + ": not a regular file";
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<FileSource>(f, static_cast<uint64_t>(st.st_size));
}

std::unique_ptr<ByteSource> ByteSource::FromMemory(const uint8_t* data, size_t size) {
  return std::make_unique<MemorySource>(data, size);
}

std::optional<Compression> CompressionOf(const uint8_t* signature, size_t size) {
  if (size < 3) return std::nullopt;
  char sig[3];
  for (int i = 0; i < 3; ++i) sig[i] = static_cast<char>(std::toupper(signature[i]));
  if (sig[1] != 'W' || sig[2] != 'S') return std::nullopt;
  switch (sig[0]) {
    case 'F': return Compression::None;
    case 'C': return Compression::Zlib;
    case 'Z': return Compression::Lzma;
    default: return std::nullopt;
  }
}

BodyStream::BodyStream(std::unique_ptr<ByteSource> source, const LoadLimits& limits)
    : source_(std::move(source)), limits_(limits) {}

BodyStream::~BodyStream() = default;

std::string BodyStream::ReadHeader(Header& header) {
  uint8_t head[8];
  const size_t got = ReadFull(*source_, head, sizeof head);
  if (!source_->error().empty()) return "cannot read the file: " + source_->error();
  if (got < sizeof head) return "not a movie: the file is shorter than a movie header";
  const std::optional<Compression> kind = CompressionOf(head, 3);
  if (!kind) return "not a movie: unknown signature";
  compression_ = *kind;
  static const char* const kNames[] = {"FWS", "CWS", "ZWS"};
  header.signature = kNames[static_cast<int>(compression_)];
  header.version = head[3];
  Reader hr(head + 4, 4);
  header.file_length = hr.u32();
  // A declared length too small to mean anything is no limit, for plain and
  // compressed movies alike.
  declared_ = header.file_length > 8 ? header.file_length - 8 : 0;
  cap_ = declared_ > 0 ? std::min<uint64_t>(declared_, limits_.max_body_bytes) : limits_.max_body_bytes;
  if (compression_ == Compression::Lzma) {
    // The compressed length (not needed) and the five LZMA properties.
    in_.resize(9);
    if (ReadFull(*source_, in_.data(), 9) < 9) return "not a movie: the LZMA header is incomplete";
    in_pos_ = 4;
  }
  if (compression_ != Compression::None) inflater_ = std::make_unique<Inflater>(compression_);
  // The rectangle takes at most 17 bytes, the rate and the count 4 more.
  Ensure(21);
  if (available() == 0 && compression_ == Compression::Zlib)
    return "not a movie: the compressed body cannot be inflated";
  if (available() == 0 && compression_ == Compression::Lzma) return "not a movie: the LZMA body cannot be decoded";
  Reader r(here(), available());
  header.frame = ReadRect(r);
  header.frame_rate = r.u16() / 256.0;
  header.frame_count = r.u16();
  if (r.error()) return "not a movie: the header is incomplete";
  Consume(r.pos());
  return {};
}

size_t BodyStream::Produce(uint8_t* to, size_t n) {
  n = static_cast<size_t>(std::min<uint64_t>(n, cap_ - produced_));
  size_t made = 0;
  if (compression_ == Compression::None) {
    made = ReadFull(*source_, to, n);
    if (made < n) done_ = true;
  } else {
    while (made < n && !done_) {
      if (in_pos_ == in_.size() && !source_done_) {
        in_.resize(kStep);
        in_.resize(source_->Read(in_.data(), kStep));
        in_pos_ = 0;
        if (in_.empty()) source_done_ = true;
      }
      const uint8_t* in = in_.data() + in_pos_;
      size_t in_left = in_.size() - in_pos_;
      uint8_t* out = to + made;
      size_t room = n - made;
      const Inflater::Status s = inflater_->Run(in, in_left, out, room);
      const size_t step = (n - made) - room;
      const bool used = in_left != in_.size() - in_pos_;
      in_pos_ = in_.size() - in_left;
      made += step;
      if (s == Inflater::Status::kEnd) done_ = true;
      if (s == Inflater::Status::kBroken) {
        done_ = broken_ = true;
        broken_reason_ = inflater_->reason();
      }
      if (s == Inflater::Status::kMore && step == 0 && !used && source_done_) done_ = true;
    }
  }
  produced_ += made;
  if (produced_ >= cap_) done_ = true;
  return made;
}

bool BodyStream::Fill(size_t want) {
  if (available() >= want) return true;
  // What was consumed is dropped before the buffer grows: it holds at most the tag
  // being read and one step ahead.
  if (pos_ > 0) {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ = 0;
  }
  if (done_) return false;
  const size_t have = buf_.size();
  const size_t ask = std::max(want - have, kStep);
  if (buf_.capacity() < have + ask) {
    // Exactly the room needed: a large tag is read into one allocation, no doubling.
    std::vector<uint8_t> bigger;
    bigger.reserve(have + ask);
    bigger.assign(buf_.begin(), buf_.end());
    buf_.swap(bigger);
  }
  buf_.resize(have + ask);
  peak_held_ = std::max<uint64_t>(peak_held_, buf_.capacity());
  size_t made = 0;
  while (made < ask && !done_) made += Produce(buf_.data() + have + made, ask - made);
  buf_.resize(have + made);
  return available() >= want;
}

bool BodyStream::Ensure(size_t n) {
  const bool ok = Fill(n);
  // A buffer that grew for one large tag does not stay that large.
  if (buf_.capacity() > 4 * kStep && available() < kStep) {
    std::vector<uint8_t> rest(here(), here() + available());
    buf_.swap(rest);
    pos_ = 0;
    if (!ok || available() < n) Fill(n);
  }
  return available() >= n;
}

void BodyStream::Consume(size_t n) { pos_ += std::min(n, available()); }

bool BodyStream::Skip(size_t n) {
  const size_t from_buf = std::min(n, available());
  pos_ += from_buf;
  n -= from_buf;
  if (n == 0) return true;
  if (compression_ == Compression::None) {
    const size_t step = static_cast<size_t>(std::min<uint64_t>(n, cap_ - produced_));
    const size_t skipped = done_ ? 0 : source_->Skip(step);
    produced_ += skipped;
    passed_ += skipped;
    if (skipped < n || produced_ >= cap_) done_ = true;
    return skipped == n;
  }
  uint8_t scratch[kStep];
  while (n > 0 && !done_) n -= Produce(scratch, std::min(n, sizeof scratch));
  return n == 0;
}

std::vector<uint8_t> BodyStream::Take(size_t n) {
  std::vector<uint8_t> out;
  const size_t from_buf = std::min(n, available());
  // Room for no more than the body can still give; it is filled a step at a time, so
  // a tag that claims more than the file holds costs only what is there.
  const size_t most = static_cast<size_t>(std::min<uint64_t>(n, from_buf + (cap_ - produced_)));
  out.reserve(most);
  peak_held_ = std::max<uint64_t>(peak_held_, out.capacity() + buf_.capacity());
  out.assign(here(), here() + from_buf);
  pos_ += from_buf;
  while (out.size() < most && !done_) {
    const size_t at = out.size();
    out.resize(at + std::min(most - at, kStep));
    out.resize(at + Produce(out.data() + at, out.size() - at));
  }
  return out;
}

bool BodyStream::AtEnd() { return !Fill(1); }

bool BodyStream::Cut() const { return done_ && available() == 0 && declared_ > 0 && produced_ < declared_; }

}  // namespace fw::swf
