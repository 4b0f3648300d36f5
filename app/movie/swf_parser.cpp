#include "app/movie/swf_parser.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <zlib.h>

namespace fw::movie {

void TSWFParser::InitBits() {
  FCurByte = 0;
  FBitsLeft = 0;
}

void TSWFParser::NextByte() {
  FCurByte = FPos < FStream.size() ? FStream[FPos++] : 0;
  FBitsLeft = 8;
}

uint32_t TSWFParser::GetBits(int n) {
  // Bits arrive most significant first; a byte is loaded only when the bits still
  // held do not cover the request.
  uint32_t result = 0;
  while (n - FBitsLeft > 0) {
    result |= FCurByte << (n - FBitsLeft);
    n -= FBitsLeft;
    NextByte();
  }
  result |= FCurByte >> (FBitsLeft - n);
  FBitsLeft -= n;
  FCurByte &= 255u >> (8 - FBitsLeft);
  return result;
}

int32_t TSWFParser::GetSBits(int n) {
  uint32_t v = GetBits(n);
  if (n > 0 && (v & (1u << (n - 1)))) v |= ~0u << n;
  return static_cast<int32_t>(v);
}

TwipsRect TSWFParser::ReadRectFromBody(const uint8_t* body, size_t size) {
  FStream.assign(body, body + size);
  FPos = 0;
  InitBits();
  int nbits = static_cast<int>(GetBits(5));
  TwipsRect r;
  r.left = GetSBits(nbits);
  r.right = GetSBits(nbits);
  r.top = GetSBits(nbits);
  r.bottom = GetSBits(nbits);
  FStream.clear();
  return r;
}

std::vector<uint8_t> InflatePrefix(const uint8_t* in, size_t in_size, size_t max_out,
                                   const std::string& context) {
  std::vector<uint8_t> out(max_out);
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw SWFHeaderError(context + ": cannot start zlib");
  zs.next_in = const_cast<Bytef*>(in);
  zs.avail_in = static_cast<uInt>(in_size);
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(max_out);
  int rc = max_out ? inflate(&zs, Z_SYNC_FLUSH) : Z_OK;
  size_t produced = max_out - zs.avail_out;
  std::string reason = zs.msg ? zs.msg : "";
  inflateEnd(&zs);
  // Z_BUF_ERROR only says no progress was possible: the input ran out early.
  if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
    if (reason.empty()) reason = (rc == Z_NEED_DICT) ? "needs a preset dictionary" : zError(rc);
    throw SWFHeaderError(context + ": invalid compressed data (" + reason + ")");
  }
  out.resize(produced);
  return out;
}

TwipsRect TSWFParser::ReadRect(const std::string& file_name) {
  struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<FILE, FileCloser> f(std::fopen(file_name.c_str(), "rb"));
  if (!f) throw SWFHeaderError("Cannot open \"" + file_name + "\": " + std::strerror(errno));

  char sig[kSignatureBytes] = {0, 0, 0};
  size_t sig_len = std::fread(sig, 1, kSignatureBytes, f.get());
  bool compressed = sig_len == kSignatureBytes;
  const char cws[] = "CWS";
  for (size_t i = 0; compressed && i < kSignatureBytes; ++i) {
    char c = sig[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    compressed = c == cws[i];
  }

  uint8_t buf[kBodyBytes];
  size_t n = 0;
  if (std::fseek(f.get(), kBodyOffset, SEEK_SET) == 0) n = std::fread(buf, 1, kBodyBytes, f.get());
  if (std::ferror(f.get())) throw SWFHeaderError("Cannot read \"" + file_name + "\": " + std::strerror(errno));
  f.reset();

  if (compressed) {
    // As many inflated bytes are asked for as compressed bytes were read.
    std::vector<uint8_t> body = InflatePrefix(buf, n, n, "\"" + file_name + "\"");
    return ReadRectFromBody(body.data(), body.size());
  }
  return ReadRectFromBody(buf, n);
}

}  // namespace fw::movie
