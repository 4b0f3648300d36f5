#include "app/movie/swf_parser.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "swf/codec.h"
#include "swf/movie.h"

namespace fw::movie {

void TSWFParser::InitBits() { FBits.align(); }

uint32_t TSWFParser::GetBits(int n) { return FBits.ub(n); }

int32_t TSWFParser::GetSBits(int n) { return FBits.sb(n); }

TwipsRect TSWFParser::ReadRectFromBody(const uint8_t* body, size_t size) {
  FStream.assign(body, body + size);
  FBits = swf::Reader(FStream.data(), FStream.size());
  InitBits();
  int nbits = static_cast<int>(GetBits(5));
  TwipsRect r;
  r.left = GetSBits(nbits);
  r.right = GetSBits(nbits);
  r.top = GetSBits(nbits);
  r.bottom = GetSBits(nbits);
  return r;
}

namespace {

// At most `max_out` bytes inflated from the compressed bytes at hand. A stream that
// simply ends early gives fewer bytes; a corrupt one throws.
std::vector<uint8_t> InflatePrefix(swf::Compression kind, const uint8_t* in, size_t in_size, size_t max_out,
                                   const std::string& file_name) {
  std::vector<uint8_t> out(max_out);
  swf::Inflater inflater(kind);
  uint8_t* at = out.data();
  size_t room = max_out;
  while (room > 0 && in_size > 0) {
    const size_t before = in_size + room;
    const swf::Inflater::Status s = inflater.Run(in, in_size, at, room);
    if (s == swf::Inflater::Status::kBroken)
      throw SWFHeaderError("\"" + file_name + "\": invalid compressed data (" + inflater.reason() + ")");
    if (s == swf::Inflater::Status::kEnd || in_size + room == before) break;
  }
  out.resize(max_out - room);
  return out;
}

}  // namespace

TwipsRect TSWFParser::ReadRect(const std::string& file_name) {
  struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<FILE, FileCloser> f(std::fopen(file_name.c_str(), "rb"));
  if (!f) throw SWFHeaderError("Cannot open \"" + file_name + "\": " + std::strerror(errno));

  uint8_t sig[kSignatureBytes] = {0, 0, 0};
  const size_t sig_len = std::fread(sig, 1, kSignatureBytes, f.get());
  // A file shorter than a signature, or any signature no movie has, is read plain.
  const swf::Compression kind = swf::CompressionOf(sig, sig_len).value_or(swf::Compression::None);

  uint8_t buf[kBodyBytes];
  size_t n = 0;
  if (std::fseek(f.get(), kBodyOffset, SEEK_SET) == 0) n = std::fread(buf, 1, kBodyBytes, f.get());
  if (std::ferror(f.get())) throw SWFHeaderError("Cannot read \"" + file_name + "\": " + std::strerror(errno));
  f.reset();

  // As many inflated bytes are asked for as compressed bytes were read.
  if (kind == swf::Compression::Zlib) {
    std::vector<uint8_t> body = InflatePrefix(kind, buf, n, n, file_name);
    return ReadRectFromBody(body.data(), body.size());
  }
  if (kind == swf::Compression::Lzma) {
    // The LZMA properties follow the 4-byte compressed length.
    constexpr size_t kLength = 4;
    std::vector<uint8_t> body =
        n > kLength ? InflatePrefix(kind, buf + kLength, n - kLength, n, file_name) : std::vector<uint8_t>();
    return ReadRectFromBody(body.data(), body.size());
  }
  return ReadRectFromBody(buf, n);
}

}  // namespace fw::movie
