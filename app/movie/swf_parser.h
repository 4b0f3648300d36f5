// Reads a movie's frame rectangle straight from its header, before the player gets
// the file. Only the signature and the RECT are read, from at most the first 264
// bytes; whether the file is a usable movie is the player's decision. The signature,
// the decompression and the bits are the engine's (fw::swf): one reading of movies
// for the windows, the command line and the player alike.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "swf/reader.h"

namespace fw::movie {

// A rectangle in twips (1/20 pixel), in the order left, top, right, bottom.
struct TwipsRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend bool operator==(const TwipsRect&, const TwipsRect&) = default;
};

// Raised when the file cannot be read or its compressed body is not a zlib (CWS) or
// LZMA (ZWS) stream.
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
  // The next n bits (0..31), most significant first; bits past the body read as 0.
  uint32_t GetBits(int n);
  int32_t GetSBits(int n);

 private:
  // The body being parsed and the bits read from it.
  std::vector<uint8_t> FStream;
  swf::Reader FBits;
};

}  // namespace fw::movie
