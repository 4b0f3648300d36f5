#include "samples/demo_movie.h"

#include <algorithm>
#include <cmath>

namespace fwsamples {

using namespace fwtest;

namespace {

constexpr int kFrames = 60;
constexpr int kTw = 20;  // twips per pixel

// A colour transform that takes a white shape to the given colour.
CxForm tint(double r, double g, double b) {
  CxForm c;
  c.mr = static_cast<int16_t>(std::lround(r * 256));
  c.mg = static_cast<int16_t>(std::lround(g * 256));
  c.mb = static_cast<int16_t>(std::lround(b * 256));
  return c;
}

// Hue on the colour wheel to RGB, full saturation, gentle value.
void hue(double h, double& r, double& g, double& b) {
  auto f = [&](double n) {
    double k = std::fmod(n + h * 6, 6);
    return 0.95 - 0.75 * std::max(0.0, std::min({k, 4 - k, 1.0}));
  };
  r = f(5), g = f(3), b = f(1);
}

Matrix rotation(double angle, double scale, int32_t tx, int32_t ty) {
  Matrix m;
  m.sx = m.sy = std::cos(angle) * scale;
  m.r0 = std::sin(angle) * scale;
  m.r1 = -std::sin(angle) * scale;
  m.tx = tx;
  m.ty = ty;
  return m;
}

}  // namespace

Bytes demo_movie() {
  MovieBuilder movie;
  movie.signature("CWS").version(10).size_px(550, 400).frame_rate(24);
  TagStream& t = movie.tags();
  t.background(0x1b, 0x22, 0x3a);

  // 1: a white ball (tinted per frame), 2: a rounded square, 3: a small dot,
  // 4: the ground line.
  ShapeBuilder ball;
  ball.set_styles(-1, ball.add_solid_fill({255, 255, 255, 255}), -1);
  ball.ellipse(0, 0, 44 * kTw, 44 * kTw);
  t.define_shape(1, ball);

  ShapeBuilder square;
  int sq_fill = square.add_solid_fill({250, 196, 72, 255});
  int sq_line = square.add_line_style(4 * kTw, {255, 240, 200, 255});
  square.set_styles(-1, sq_fill, sq_line);
  const int32_t s = 46 * kTw, rr = 12 * kTw;
  square.move_to(-s + rr, -s);
  square.line_to(s - rr, -s);
  square.curve_to(s, -s, s, -s + rr);
  square.line_to(s, s - rr);
  square.curve_to(s, s, s - rr, s);
  square.line_to(-s + rr, s);
  square.curve_to(-s, s, -s, s - rr);
  square.line_to(-s, -s + rr);
  square.curve_to(-s, -s, -s + rr, -s);
  t.define_shape(2, square);

  ShapeBuilder dot;
  dot.set_styles(-1, dot.add_solid_fill({120, 220, 200, 255}), -1);
  dot.ellipse(0, 0, 12 * kTw, 12 * kTw);
  t.define_shape(3, dot);

  ShapeBuilder ground;
  ground.set_styles(-1, ground.add_solid_fill({52, 64, 100, 255}), -1);
  ground.rect(0, 330 * kTw, 550 * kTw, 70 * kTw);
  t.define_shape(4, ground);

  t.place({.depth = 1, .character = 4});
  for (int f = 0; f < kFrames; ++f) {
    double p = static_cast<double>(f) / kFrames;  // phase 0..1 over the loop
    bool first = f == 0;

    // The ball crosses the stage on a wave and cycles once round the colour wheel.
    double r, g, b;
    hue(p, r, g, b);
    int32_t bx = static_cast<int32_t>((60 + 430 * p) * kTw);
    int32_t by = static_cast<int32_t>((150 + 70 * std::sin(p * 4 * M_PI)) * kTw);
    Place pb{.depth = 3, .move = !first, .matrix = Matrix::translate(bx, by), .cxform = tint(r, g, b)};
    if (first) pb.character = 1;
    t.place(pb);

    // The square turns a quarter per loop (a full apparent turn) and breathes.
    double scale = 0.85 + 0.15 * std::sin(p * 2 * M_PI);
    Place ps{.depth = 2, .move = !first, .matrix = rotation(p * M_PI / 2, scale, 400 * kTw, 120 * kTw)};
    if (first) ps.character = 2;
    t.place(ps);

    // Five dots bounce in turn along the ground.
    for (int i = 0; i < 5; ++i) {
      double q = std::fmod(p * 2 + i * 0.2, 1.0);
      int32_t dy = static_cast<int32_t>((316 - 90 * std::abs(std::sin(q * M_PI))) * kTw);
      double fade = 0.6 + 0.4 * std::abs(std::sin(q * M_PI));
      Place pd{.depth = static_cast<uint16_t>(10 + i), .move = !first,
               .matrix = Matrix::translate((175 + 50 * i) * kTw, dy), .cxform = tint(fade, 1.0, fade)};
      if (first) pd.character = 3;
      t.place(pd);
    }
    t.show_frame();
  }
  t.end();
  return movie.build();
}

}  // namespace fwsamples
