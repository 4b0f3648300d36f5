// Colour reduction for GIF frames and black-and-white pictures: a 24-bit picture
// becomes an 8-bit indexed picture with a 256-entry colour table, by one of three
// palettes and one of three mappings (plain or error diffusion).
//
// Pictures in and out are QImage:
//   - the source is read as 24-bit RGB (any format is accepted and converted to
//     QImage::Format_RGB888 first; alpha is ignored);
//   - the result is QImage::Format_Indexed8 of the source's size, one index byte per
//     pixel (QImage pads each scan line to 4 bytes; use scanLine(y)), with exactly 256
//     colours in its colorTable(): the palette first, every remaining entry black.
//
// The animated GIF writer (gif_image.h) calls this for every 24-bit frame; the
// still-image writers and the "Black/White" effect call it directly.
#pragma once

#include <QImage>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace fw::gif {

// How the palette is chosen.
enum ReductionMethod {
  rdBlackWhite,  // 2 entries: 0 = black, 1 = white; by luminance 77R+150G+29B > 32512
  rdWeb216,      // 216 entries, index 36r+6g+b is (51r, 51g, 51b); channel level (v+3) div 51
  rdOctree,      // octree quantiser over the whole picture, 2^paletteBits entries
};

// How each pixel is mapped to a palette entry. Every mapping walks the rows top to
// bottom, row 0 left to right and each following row the other way (serpentine).
enum DitherKind {
  dkNearest,         // the lookup of the pixel's own colour
  dkFloydSteinberg,  // error diffusion 7/3/5/1 sixteenths
  dkStucki,          // error diffusion over two rows below, 42nds
};

// Reduces `source` to an indexed picture (see the top of this file for the format).
//
// `paletteBits` (1..8) is used by rdOctree only: the palette has 2^paletteBits entries
// (leaf colours in tree order, then black). rdBlackWhite gives 2 palette entries and
// rdWeb216 216; the colour table always has 256.
//
// A source of zero width or height is not reduced: the result is a null QImage.
// Throws GIFException "Failed to allocate memory for GIF DIB" when the memory for the
// result (or for the 24-bit copy of a source in another format) cannot be obtained,
// and std::invalid_argument for a paletteBits outside 1..8 with rdOctree.
// Deterministic: the same source and settings always give the same result.
QImage ReduceToIndexed(const QImage& source, ReductionMethod method, DitherKind dither,
                       int paletteBits);

// The pictures of an animation, reduced one after another as ReduceToIndexed does,
// except that with error diffusion every pixel whose colour has not changed since
// the previous picture (of the same size, reduced to the same palette) keeps that
// picture's index: the diffused error adds no motion to areas that hold still.
// Holds the previous picture and its reduction.
class TAnimationReducer {
 public:
  TAnimationReducer(ReductionMethod method, DitherKind dither, int paletteBits);
  // As ReduceToIndexed(picture, method, dither, paletteBits) for the first picture.
  QImage Reduce(const QImage& picture);

 private:
  ReductionMethod method_;
  DitherKind dither_;
  int bits_;
  QImage before_;         // Format_RGB888
  QImage beforeIndexes_;  // its reduction
};

// The shared palette of a film of pictures, without holding the film: the octree of
// ReduceToIndexed(tall, rdOctree, dkNearest, 8) on one tall picture `filmWidth` wide
// in which the pictures stand one below the other at the left edge, black to the
// right of narrower ones. A film of at most 256 colours keeps every colour exactly
// (and `dither` is not used: nothing is left to diffuse). A film of more is folded
// to at most 255, so one entry stays free for a transparent index, and the octree's
// colours are then moved toward the pixels they stand for (FilmPalette), each pixel
// taking its nearest entry, or with dkFloydSteinberg its error diffused, a pixel
// that holds still from one picture to the next keeping its index. Every colour
// equal to an entry maps to that entry; the entries beyond the film's colours
// (black) are never chosen. Every picture goes through Insert once, in film order;
// then every picture goes through Map, in the same order.
class TFilmReducer {
 public:
  explicit TFilmReducer(int filmWidth, DitherKind dither = dkNearest);
  ~TFilmReducer();
  TFilmReducer(const TFilmReducer&) = delete;
  TFilmReducer& operator=(const TFilmReducer&) = delete;

  // Pass 1: the picture's colours (and the black beside it) join the octree.
  void Insert(const QImage& picture);
  // Pass 2: the picture as an indexed picture of its own size with the film's
  // 256-entry table. The first call closes the palette.
  QImage Map(const QImage& picture);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A palette of at most `limit` colours for the pixels counted in `bins`: `seeds`
// (the octree's leaves) refined by Lloyd's passes, each entry moved to the mean of
// the pixels nearest to it, an entry no pixel takes moved to where the error is
// largest. Distances are weighted for the eye (green counts most, blue least).
// `bins`: one per colour cube of 4 x 4 x 4 levels (index (r>>2)<<12 | (g>>2)<<6 |
// b>>2), its pixel count and the sums of its pixels' channels.
struct TColorBin {
  uint64_t count = 0, red = 0, green = 0, blue = 0;
};
std::vector<std::array<int, 3>> FilmPalette(const std::vector<TColorBin>& bins,
                                            const std::vector<std::array<int, 3>>& seeds, int limit);

}  // namespace fw::gif
