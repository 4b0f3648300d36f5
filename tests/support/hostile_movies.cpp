/*
 * Builds movies that push a player to its limits: huge shape outlines, a mask over tens of
 * thousands of objects, bitmap fills stretched far past their bitmap, nested sprites that multiply
 * instances, and many morph ratios. Others hold compressed bodies that expand to billions of
 * bytes, or long runs of moves on one depth. Each generator starts from the same 550 by 400 white
 * stage and defines characters before placing them. HostileMovies pairs names with generator
 * lambdas, so each movie is built only when its lambda runs.
 */
#include "tests/support/hostile_movies.h"

#include <lzma.h>
#include <zlib.h>

#include <stdexcept>

namespace fwtest {
namespace {

// Twips per pixel; shape and matrix coordinates are given in twips.
constexpr int kTw = 20;

ShapeBuilder ZigZag(int edges, Rgba colour) {
  ShapeBuilder s;
  s.set_styles(-1, s.add_solid_fill(colour), -1);
  // Down and up across a band 300 pixels high, advancing a little each edge, then
  // back along the top: one closed outline of `edges` edges.
  const int steps = std::max(2, edges - 2);
  s.move_to(0, 0);
  for (int i = 1; i <= steps; ++i)
    s.line_to(static_cast<int32_t>(int64_t{i} * 10000 / steps), (i % 2) * 300 * kTw);
  s.line_to(10000, 0);
  s.line_to(0, 0);
  return s;
}

MovieBuilder Stage() {
  MovieBuilder m;
  m.size_px(550, 400).frame_rate(24);
  m.tags().background(255, 255, 255);
  return m;
}

// Opaque test pattern; channel values wrap modulo 256 through the byte casts.
Bytes Pixels32(int w, int h) {
  Bytes px;
  px.reserve(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      px.push_back(255);  // alpha first (ARGB)
      px.push_back(static_cast<uint8_t>(x * 30));
      px.push_back(static_cast<uint8_t>(y));
      px.push_back(static_cast<uint8_t>((x + y) * 7));
    }
  return px;
}

}  // namespace

// One filled zig-zag of the requested edge count, placed once.
Bytes ManyEdgeShapeMovie(int edges) {
  MovieBuilder m = Stage();
  TagStream& t = m.tags();
  t.define_shape(1, ZigZag(edges, {30, 90, 200, 255}));
  t.place({.depth = 1, .character = 1});
  t.show_frame().end();
  return m.build();
}

// Defines the heavy shape but places only a plain square.
Bytes UnusedManyEdgeShapeMovie(int edges) {
  MovieBuilder m = Stage();
  TagStream& t = m.tags();
  t.define_shape(1, ZigZag(edges, {30, 90, 200, 255}));
  ShapeBuilder square;
  square.set_styles(-1, square.add_solid_fill({200, 40, 40, 255}), -1);
  square.rect(100 * kTw, 100 * kTw, 200 * kTw, 200 * kTw);
  t.define_shape(2, square);
  t.place({.depth = 1, .character = 2});
  t.show_frame().end();
  return m.build();
}

Bytes DetailedMaskMovie(int mask_edges, int objects) {
  MovieBuilder m = Stage();
  TagStream& t = m.tags();
  t.define_shape(1, ZigZag(mask_edges, {0, 0, 0, 255}));
  ShapeBuilder dot;
  dot.set_styles(-1, dot.add_solid_fill({200, 40, 40, 255}), -1);
  dot.rect(0, 0, 6 * kTw, 6 * kTw);
  t.define_shape(2, dot);
  Place mask;
  mask.depth = 1;
  mask.character = 1;
  // The mask clips every dot depth: 50,000 objects give clip depth 50,001, capped at the largest
  // 16-bit depth.
  mask.clip_depth = static_cast<uint16_t>(std::min(objects + 1, 65535));
  t.place(mask);
  for (int i = 0; i < objects; ++i) {
    Place p;
    // Depths wrap after 65,000 objects; later objects reuse a depth and so are written as moves.
    p.depth = static_cast<uint16_t>(2 + i % 65000);
    p.character = 2;
    p.move = i >= 65000;
    // The multipliers spread the dots over a 540 by 390 pixel area instead of stacking them.
    p.matrix = Matrix::translate((i * 37 % 540) * kTw, (i * 53 % 390) * kTw);
    t.place(p);
  }
  t.show_frame().end();
  return m.build();
}

Bytes PaddedBitmapMovie(int placements) {
  MovieBuilder m = Stage();
  TagStream& t = m.tags();
  // Character 1 is the 64 by 64 opaque bitmap that the fill below names by id.
  t.define_bits_lossless(1, 5, 64, 64, Pixels32(64, 64), true);
  ShapeBuilder s;
  // Bitmap pixels are twips here: the outline reaches far past the 64 pixels.
  s.set_styles(-1, s.add_raw_fill(bitmap_fill(0x41, 1, Matrix{})), -1);
  // The square spans -3000 to 7000 twips, 10,000 units across against a 64-unit bitmap.
  s.rect(-3000, -3000, 7000, 7000);
  t.define_shape(2, s);
  for (int i = 0; i < placements; ++i) {
    Place p;
    p.depth = static_cast<uint16_t>(1 + i);
    p.character = 2;
    // A grid of 50 columns and 40 rows, 10 pixels apart; beyond 2,000 placements the positions
    // repeat.
    p.matrix = Matrix::translate((i % 50) * 10 * kTw, (i / 50 % 40) * 10 * kTw);
    t.place(p);
  }
  t.show_frame().end();
  return m.build();
}

Bytes TintedBitmapMovie(int placements, int transforms) {
  MovieBuilder m = Stage();
  TagStream& t = m.tags();
  // A tall 8 by 4096 bitmap, placed directly and scaled 2 across and 0.05 down.
  t.define_bits_lossless(1, 5, 8, 4096, Pixels32(8, 4096), true);
  for (int i = 0; i < placements; ++i) {
    Place p;
    p.depth = static_cast<uint16_t>(1 + i);
    p.character = 1;
    Matrix mx;
    mx.sx = 2.0;
    mx.sy = 0.05;
    mx.tx = (i % 60) * 9 * kTw;
    mx.ty = (i / 60 % 20) * 20 * kTw;
    p.matrix = mx;
    // `transforms` bounds how many distinct colour transforms appear, and 0 makes every placement
    // distinct. With k = 600, the red multiplier is 64 + 88 = 152 and the alpha offset is 0.
    const int k = transforms > 0 ? i % transforms : i;
    CxForm c;
    c.mr = static_cast<int16_t>(64 + k % 512);
    c.ab = static_cast<int16_t>(k % 200);
    p.cxform = c;
    t.place(p);
  }
  t.show_frame().end();
  return m.build();
}

Bytes SpriteFanMovie(int depth, int fan) {
  MovieBuilder m = Stage();
  TagStream& t = m.tags();
  ShapeBuilder s;
  s.set_styles(-1, s.add_solid_fill({20, 160, 60, 255}), -1);
  s.rect(0, 0, 40 * kTw, 40 * kTw);
  t.define_shape(1, s);
  // Each level wraps `fan` copies of the level below, so the top sprite draws fan to the power
  // depth shapes: 12^6 = 2,985,984 for the list below.
  uint16_t below = 1;
  for (int level = 0; level < depth; ++level) {
    TagStream inner;
    for (int i = 0; i < fan; ++i) {
      Place p;
      p.depth = static_cast<uint16_t>(1 + i);
      p.character = below;
      // Offsets are raw twips, not pixels, so the copies overlap closely.
      p.matrix = Matrix::translate(i * 30, i * 20);
      inner.place(p);
    }
    inner.show_frame().end();
    // Sprite ids start at 100, away from the shape's id 1.
    const uint16_t id = static_cast<uint16_t>(100 + level);
    t.define_sprite(id, inner);
    below = id;
  }
  t.place({.depth = 1, .character = below});
  t.show_frame().end();
  return m.build();
}

Bytes ManyMorphsMovie(int edges, int placements) {
  MovieBuilder m = Stage();
  TagStream& t = m.tags();
  t.define_morph(1, ZigZag(edges, {200, 0, 0, 255}), ZigZag(edges, {0, 0, 200, 255}));
  for (int i = 0; i < placements; ++i) {
    Place p;
    p.depth = static_cast<uint16_t>(1 + i);
    p.character = 1;
    // Ratios step by 997 and wrap past 65,535, spreading placements across the morph.
    p.ratio = static_cast<uint16_t>(i * 997 % 65536);
    t.place(p);
  }
  t.show_frame().end();
  return m.build();
}

namespace {

// Compresses `head`, then `zeros` zero bytes, then `tail`, without ever holding the
// zeros: zlib, or LZMA with the 5 property bytes first as ZWS movies keep them.
Bytes CompressStreamed(bool lzma, const Bytes& head, uint64_t zeros, const Bytes& tail) {
  // One zeroed megabyte is reused for every run of zeros, so memory stays flat however large
  // `zeros` is.
  const Bytes chunk(1 << 20, 0);
  Bytes out;
  Bytes buf(1 << 20);
  auto feed = [&](auto&& code, const uint8_t* data, size_t n, bool last) {
    size_t used = 0;
    while (true) {
      size_t produced = 0, consumed = 0;
      const bool done = code(data + used, n - used, buf.data(), buf.size(), last, consumed, produced);
      used += consumed;
      out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(produced));
      // For input that is not final, the loop stops once all input is taken and the buffer was not
      // filled, so nothing is left pending. For final input, it runs until the stream ends.
      if (done || (!last && used == n && produced < buf.size())) break;
    }
  };
  auto run = [&](auto&& code) {
    feed(code, head.data(), head.size(), false);
    for (uint64_t left = zeros; left > 0;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
      feed(code, chunk.data(), n, false);
      left -= n;
    }
    feed(code, tail.data(), tail.size(), true);
  };
  if (!lzma) {
    z_stream zs{};
    // Level 1, the fastest deflate setting.
    deflateInit(&zs, 1);
    run([&](const uint8_t* in, size_t n, uint8_t* to, size_t room, bool last, size_t& consumed, size_t& produced) {
      zs.next_in = const_cast<Bytef*>(in);
      zs.avail_in = static_cast<uInt>(n);
      zs.next_out = to;
      zs.avail_out = static_cast<uInt>(room);
      const int rc = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
      consumed = n - zs.avail_in;
      produced = room - zs.avail_out;
      return rc == Z_STREAM_END;
    });
    deflateEnd(&zs);
    return out;
  }
  lzma_options_lzma opt;
  // Preset 0 is the fastest. The alone format writes 5 property bytes followed by an 8-byte size.
  lzma_lzma_preset(&opt, 0);
  lzma_stream ls = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&ls, &opt) != LZMA_OK) throw std::runtime_error("lzma init failed");
  run([&](const uint8_t* in, size_t n, uint8_t* to, size_t room, bool last, size_t& consumed, size_t& produced) {
    ls.next_in = in;
    ls.avail_in = n;
    ls.next_out = to;
    ls.avail_out = room;
    const lzma_ret rc = lzma_code(&ls, last ? LZMA_FINISH : LZMA_RUN);
    consumed = n - ls.avail_in;
    produced = room - ls.avail_out;
    return rc == LZMA_STREAM_END;
  });
  lzma_end(&ls);
  out.erase(out.begin() + 5, out.begin() + 13);  // the size the .lzma header adds
  return out;
}

}  // namespace

Bytes DecompressionBombMovie(const std::string& signature, uint64_t zeros) {
  MovieBuilder m = Stage();
  ShapeBuilder square;
  square.set_styles(-1, square.add_solid_fill({200, 40, 40, 255}), -1);
  square.rect(100 * kTw, 100 * kTw, 200 * kTw, 200 * kTw);
  m.tags().define_shape(1, square);
  m.tags().place({.depth = 1, .character = 1});
  m.tags().show_frame();
  Bytes head = m.body();
  // A long-form tag header: a 16-bit word with the code shifted left 6 and all six length bits
  // set, then a 32-bit length. Code 777 gives 0x7F then 0xC2. The zeros become this tag's body,
  // and the two zero bytes after them end the movie.
  const uint16_t kUnreadTag = 777;
  const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(zeros, 0xffffffffu));
  head.push_back(static_cast<uint8_t>((kUnreadTag << 6) | 0x3f));
  head.push_back(static_cast<uint8_t>(kUnreadTag >> 2));
  for (int i = 0; i < 4; ++i) head.push_back(static_cast<uint8_t>(length >> (8 * i)));
  const Bytes end = {0, 0};
  // Clearing bit 0x20 makes the check case-insensitive; any other first letter gets zlib.
  const bool lzma = (signature[0] & ~0x20) == 'Z';
  const Bytes z = CompressStreamed(lzma, head, zeros, end);
  Bytes out(signature.begin(), signature.end());
  // Version byte 10.
  out.push_back(10);
  // The declared length counts the eight header bytes written here. Above 32 bits it is capped, so
  // the declared size then falls short of the real stream.
  const uint64_t total = 8 + head.size() + zeros + end.size();
  const uint32_t declared = static_cast<uint32_t>(std::min<uint64_t>(total, 0xffffffffu));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(declared >> (8 * i)));
  if (lzma) {
    // The compressed length excludes the five property bytes and is written after the file length.
    const uint32_t clen = static_cast<uint32_t>(z.size() - 5);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(clen >> (8 * i)));
  }
  out.insert(out.end(), z.begin(), z.end());
  return out;
}

// One square on depth 1, moved `moves` times within a single frame, with a compressed signature.
Bytes PlacementBombMovie(int moves) {
  MovieBuilder m = Stage();
  m.signature("CWS");
  ShapeBuilder square;
  square.set_styles(-1, square.add_solid_fill({200, 40, 40, 255}), -1);
  square.rect(0, 0, 100 * kTw, 100 * kTw);
  m.tags().define_shape(1, square);
  m.tags().place({.depth = 1, .character = 1});
  for (int i = 0; i < moves; ++i) {
    Place move;
    move.depth = 1;
    move.move = true;
    move.matrix = Matrix::translate((i % 400) * kTw, (i % 300) * kTw);
    m.tags().place(move);
  }
  m.tags().show_frame().end();
  return m.build();
}

// Each entry pairs a name with a lambda, so no movie is built until its lambda is called.
std::vector<HostileMovie> HostileMovies() {
  return {
      {"million_edge_shape", [] { return ManyEdgeShapeMovie(1'000'000); }},
      {"detailed_mask_over_many_objects", [] { return DetailedMaskMovie(1'000'000, 50'000); }},
      {"padded_bitmap_fill", [] { return PaddedBitmapMovie(1'000); }},
      {"tinted_tall_bitmap", [] { return TintedBitmapMovie(1'000); }},
      {"sprite_fan", [] { return SpriteFanMovie(6, 12); }},
      {"many_morphs", [] { return ManyMorphsMovie(20'000, 2'000); }},
  };
}

}  // namespace fwtest
