// Reads a movie's frame rectangle straight from its header, before the player gets
// the file. Only the signature and the RECT are read, from at most the first 264
// bytes; whether the file is a usable movie is the player's decision.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace fw::movie {

// A rectangle in twips (1/20 pixel), in the order left, top, right, bottom.
struct TwipsRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend bool operator==(const TwipsRect&, const TwipsRect&) = default;
};

// Raised when the file cannot be read or its compressed body is not a zlib stream.
// The text names the file and the reason.
class SWFHeaderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TSWFParser {
 public:
  // How much of the file is ever looked at: the signature, then this many body
  // bytes from offset 8.
  static constexpr int kSignatureBytes = 3;
  static constexpr int kBodyOffset = 8;
  static constexpr int kBodyBytes = 256;

  TwipsRect ReadRect(const std::string& file_name);

  // Parses a RECT from body bytes already in memory (the bytes a plain file holds
  // from offset 8). ReadRect ends here after reading and inflating.
  TwipsRect ReadRectFromBody(const uint8_t* body, size_t size);

  void InitBits();
  void NextByte();
  uint32_t GetBits(int n);
  int32_t GetSBits(int n);

 private:
  uint32_t FCurByte = 0;
  int32_t FBitsLeft = 0;
  // The body being parsed; a byte read past its end yields 0.
  std::vector<uint8_t> FStream;
  size_t FPos = 0;
};

// Inflates at most `max_out` bytes of a zlib stream from `in`. A stream that simply
// ends early gives fewer bytes; a corrupt stream throws SWFHeaderError with zlib's
// reason, prefixed by `context`.
std::vector<uint8_t> InflatePrefix(const uint8_t* in, size_t in_size, size_t max_out,
                                   const std::string& context);

}  // namespace fw::movie
