/*
 * Builds the long film. A blue lower half and a red bar are defined once, along with eight squares
 * of different colours at character ids 10 to 17. The bar at depth 2 moves on every frame, and
 * every seventh frame the square at depth 3 is replaced with the next colour.
 */
#include "tests/support/long_movie.h"

namespace fwtest {
namespace {
// Movie coordinates are in twips, twenty to a pixel, so every pixel size below is multiplied by
// this.
constexpr int kTw = 20;
}  // namespace

Bytes LongMovie(int frames) {
  MovieBuilder movie;
  movie.size_px(kLongMovieWidth, kLongMovieHeight).frame_rate(30);
  TagStream& t = movie.tags();
  t.background(240, 240, 230);
  ShapeBuilder half;
  half.set_styles(-1, half.add_solid_fill({40, 80, 160, 255}), -1);
  half.rect(0, kLongMovieHeight / 2 * kTw, kLongMovieWidth * kTw, kLongMovieHeight / 2 * kTw);
  t.define_shape(1, half);
  ShapeBuilder bar;
  bar.set_styles(-1, bar.add_solid_fill({220, 40, 40, 255}), -1);
  bar.rect(0, 0, 6 * kTw, kLongMovieHeight * kTw);
  t.define_shape(2, bar);
  for (int c = 0; c < 8; ++c) {
    ShapeBuilder sq;
    sq.set_styles(-1, sq.add_solid_fill({static_cast<uint8_t>(c * 30), 200, static_cast<uint8_t>(255 - c * 30), 255}), -1);
    sq.rect(10 * kTw, 10 * kTw, 30 * kTw, 30 * kTw);
    t.define_shape(static_cast<uint16_t>(10 + c), sq);
  }
  Place p;
  p.depth = 1, p.character = 1;
  t.place(p);
  for (int f = 0; f < frames; ++f) {
    Place b;
    b.depth = 2;
    // Only the first frame gives the bar a character. Later frames set the move flag and just
    // change the matrix at depth 2.
    b.move = f > 0;
    if (f == 0) b.character = 2;
    // The modulus keeps the 6-pixel bar inside the 200-pixel width. At f = 30, 210 % 194 = 16 px,
    // which is 320 twips.
    b.matrix = Matrix::translate(((f * 7) % (kLongMovieWidth - 6)) * kTw, 0);
    t.place(b);
    if (f % 7 == 0) {
      // After frame 0, depth 3 still holds the previous square, so it is removed before the next
      // one is placed. At f = 14 the new character is 10 + 2 = 12.
      if (f > 0) t.remove(3);
      Place s;
      s.depth = 3;
      s.character = static_cast<uint16_t>(10 + (f / 7) % 8);
      t.place(s);
    }
    t.show_frame();
  }
  t.end();
  return movie.build();
}

}  // namespace fwtest
