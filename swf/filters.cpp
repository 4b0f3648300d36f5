// Filters run on premultiplied pictures. Shadows, glows and bevels are made from the
// object's alpha: blurred by repeated box passes (the filter's quality), moved by
// the distance along the angle, scaled by the strength, coloured, and put under,
// over or instead of the object as the inner, knockout and hide-object flags say.
#include "swf/filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "swf/reader.h"

namespace fw::swf {

namespace {

// Flash's own caps: larger values draw as these.
constexpr double kMaxBlur = 255;
// DecodeFilters clamps every decoded distance into plus or minus this many units before any
// scaling.
constexpr double kMaxDistance = 4096;
// DecodeFilters cuts pass counts read from a five-bit field (up to 31) to this. The bevel layout's
// four-bit field cannot exceed it anyway, and EncodeFilters clamps to it as well.
constexpr int kMaxPasses = 15;
// ApplyFilter runs Convolve only when both sides lie in 1..31, although DecodeFilters accepts
// sides up to 255.
constexpr int kMaxKernel = 31;  // convolution matrix side
// Shadow and Bevel zero any amount strictly below this. Below 0.5/255, Store computes v * 255 +
// 0.5 < 1, which truncates to 0, so such an amount could not change a pixel anyway.
constexpr float kInvisible = 0.5f / 255;  // an amount that rounds to nothing in 8 bits

// Four bytes in the order red, green, blue, alpha, as 8-bit straight (not premultiplied) values.
Rgba ReadColor(Reader& r) {
  Rgba c;
  c.r = r.u8();
  c.g = r.u8();
  c.b = r.u8();
  c.a = r.u8();
  return c;
}

// NaN and infinities become 0 rather than either bound; every caller passes a range that contains
// 0.
double Finite(double v, double lo, double hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0; }

// The 32 bits read are reinterpreted as an IEEE float without conversion. NaN and infinities
// become 0, and other values are clamped to plus or minus 1e6, which bounds the sums Convolve and
// ColourMatrix build from them.
float ReadFloat(Reader& r) {
  const uint32_t bits = r.u32();
  float f;
  static_assert(sizeof f == sizeof bits);
  std::memcpy(&f, &bits, sizeof f);
  return std::isfinite(f) ? std::clamp(f, -1e6f, 1e6f) : 0.0f;
}

// A picture as floats, `c` channels per pixel side by side, its memory lent by a
// FilterScratch and given back when it goes.
struct Plane {
  // The scratch the memory came from and goes back to.
  FilterScratch* pool = nullptr;
  // Sizes in pixels; c is 1 for the alpha planes of Shadow and Bevel and 4 for BlurAll's
  // interleaved RGBA plane.
  int w = 0, h = 0, c = 1;
  std::vector<float> v;
  // Takes w * h * c floats from the pool, all set to fill.
  Plane(FilterScratch& s, int w_, int h_, float fill = 0, int c_ = 1)
      : pool(&s), w(w_), h(h_), c(c_), v(s.TakeFloats(static_cast<size_t>(w_) * h_ * c_, fill)) {}
  // The moved-from plane keeps its pool pointer but an emptied vector, and Give ignores a vector
  // with no capacity, so its destructor hands nothing back twice.
  Plane(Plane&& o) noexcept : pool(o.pool), w(o.w), h(o.h), c(o.c), v(std::move(o.v)) {}
  // Returns this plane's own memory to its pool before taking over the other's.
  Plane& operator=(Plane&& o) noexcept {
    if (this != &o) {
      if (pool) pool->Give(std::move(v));
      pool = o.pool;
      w = o.w;
      h = o.h;
      c = o.c;
      v = std::move(o.v);
    }
    return *this;
  }
  Plane(const Plane&) = delete;
  Plane& operator=(const Plane&) = delete;
  ~Plane() {
    if (pool) pool->Give(std::move(v));
  }
  // The fresh plane's zero fill is overwritten at once by the copy.
  Plane Clone() const {
    Plane p(*pool, w, h, 0, c);
    std::copy(v.begin(), v.end(), p.v.begin());
    return p;
  }
  // The first channel of pixel (x, y); with c above 1 the other channels follow it directly in
  // memory.
  float& at(int x, int y) { return v[(static_cast<size_t>(y) * w + x) * c]; }
  float at(int x, int y) const { return v[(static_cast<size_t>(y) * w + x) * c]; }
  float* row(int y) { return &v[static_cast<size_t>(y) * w * c]; }
  const float* row(int y) const { return &v[static_cast<size_t>(y) * w * c]; }
};

// A box `width` pixels wide centred on pixel i covers [i + a, i + a + width) with
// a = 0.5 - width / 2. Its ends fall at the same fraction of a pixel for every i, so
// each mean is a run of whole pixels plus two weighted end pixels.
struct Box {
  int k0, k1;      // first and last pixel touched, relative to i
  float w0, w1;    // the parts of them inside the box
  float inv;       // 1 / width
  // Example, width 2.5: a = -0.75 and b = 1.75, so k0 = -1 and k1 = 1, w0 = w1 = 0.75, and pixel 0
  // lies wholly inside, for 0.75 + 1 + 0.75 = 2.5. Width 3 gives k0 = -1 and k1 = 2 with w0 = 1
  // and w1 = 0.
  explicit Box(double width) {
    const double a = 0.5 - width / 2, b = a + width;
    k0 = static_cast<int>(std::floor(a));
    k1 = static_cast<int>(std::floor(b));
    w0 = static_cast<float>(1 - (a - k0));
    w1 = static_cast<float>(b - k1);
    if (k1 == k0) {  // cannot happen for widths above 1; kept whole for safety
      w0 = static_cast<float>(width);
      w1 = 0;
    }
    inv = static_cast<float>(1 / width);
  }
};

// One horizontal box pass; what lies outside counts as `outside`. Rows are taken a
// few at a time and their channels side by side in eight lanes, so that the running
// sums of the lanes advance together.
void BoxRows(Plane& pl, const Box& box, float outside, std::vector<float>& buf) {
  // rows_per is 8 for an alpha plane (c = 1) and 2 for RGBA (c = 4); either way the group fills
  // all eight lanes.
  constexpr int kLanes = 8;
  const int c = pl.c, rows_per = kLanes / c;
  // Enough padding that x + k0, x + k0 + 1 and x + k1 all land inside buf for every x in [0, w).
  const int pad = std::max(-box.k0, box.k1) + 1;
  const size_t width = static_cast<size_t>(pl.w + 2 * pad);
  for (int y0 = 0; y0 < pl.h; y0 += rows_per) {
    const int nr = std::min(rows_per, pl.h - y0);
    // Refilled for each group so the padding, and the lanes of rows missing from a short last
    // group, read as outside.
    buf.assign(width * kLanes, outside);
    for (int r = 0; r < nr; ++r) {
      const float* src = pl.row(y0 + r);
      for (int x = 0; x < pl.w; ++x)
        for (int ch = 0; ch < c; ++ch)
          buf[static_cast<size_t>(x + pad) * kLanes + static_cast<size_t>(r * c + ch)] = src[x * c + ch];
    }
    // at(x) is the eight lanes of column x, with x allowed to range over the padding.
    auto at = [&](int x) { return &buf[static_cast<size_t>(x + pad) * kLanes]; };
    float inner[kLanes] = {};  // whole pixels strictly between the two ends
    // Seeds the interior sum for x = 0: pixels k0 + 1 through k1 - 1.
    for (int k = box.k0 + 1; k < box.k1; ++k)
      for (int l = 0; l < kLanes; ++l) inner[l] += at(k)[l];
    // With k1 = k0 + 1 there is no interior, so inner stays zero and the sliding update is
    // skipped.
    const bool runs = box.k1 - box.k0 > 1;
    for (int x = 0; x < pl.w; ++x) {
      const float* lo = at(x + box.k0);
      const float* hi = at(x + box.k1);
      float out[kLanes];
      for (int l = 0; l < kLanes; ++l) out[l] = (inner[l] + box.w0 * lo[l] + box.w1 * hi[l]) * box.inv;
      // Slides the interior from x to x + 1 by adding pixel x + k1 and dropping pixel x + k0 + 1,
      // which gives exactly pixels x + k0 + 2 through x + k1.
      if (runs) {
        const float* first = at(x + box.k0 + 1);
        for (int l = 0; l < kLanes; ++l) inner[l] += hi[l] - first[l];
      }
      // Writing back in place is fine because every read comes from buf, which holds its own copy
      // of the rows.
      for (int r = 0; r < nr; ++r)
        for (int ch = 0; ch < c; ++ch) pl.row(y0 + r)[x * c + ch] = out[r * c + ch];
    }
  }
}

// One vertical box pass: whole rows at a time, so the inner loops run along memory.
void BoxColumns(Plane& pl, const Box& box, float outside, std::vector<float>& copy, std::vector<float>& inner) {
  // n is the number of floats in one row, all channels included.
  const size_t n = static_cast<size_t>(pl.w) * pl.c;
  // Reads come from this copy, so each output row written in place cannot disturb the rows still
  // to be read.
  copy.assign(pl.v.begin(), pl.v.end());
  std::vector<float> edge(n, outside);
  // Rows above or below the plane read as a row filled with outside.
  auto src = [&](int y) -> const float* {
    return y < 0 || y >= pl.h ? edge.data() : copy.data() + static_cast<size_t>(y) * n;
  };
  // Same sliding interior as BoxRows, but with one running sum per float of the row, seeded from
  // rows k0 + 1 through k1 - 1.
  inner.assign(n, 0.0f);
  for (int k = box.k0 + 1; k < box.k1; ++k) {
    const float* r = src(k);
    for (size_t i = 0; i < n; ++i) inner[i] += r[i];
  }
  for (int y = 0; y < pl.h; ++y) {
    const float* lo = src(y + box.k0);
    const float* hi = src(y + box.k1);
    float* d = pl.row(y);
    for (size_t i = 0; i < n; ++i) d[i] = (inner[i] + box.w0 * lo[i] + box.w1 * hi[i]) * box.inv;
    if (box.k1 - box.k0 > 1) {
      const float* first = src(y + box.k0 + 1);
      for (size_t i = 0; i < n; ++i) inner[i] += hi[i] - first[i];
    }
  }
}

// Each pass blurs across and then down; passes = 0 leaves the plane unchanged. A width of exactly
// 1 would be the identity (k0 = 0, w0 = 1, w1 = 0), so widths up to 1 skip that direction. The
// scratch's line, copy and sums buffers are reused by every pass.
void BoxBlur(Plane& pl, double bx, double by, int passes, float outside) {
  FilterScratch& s = *pl.pool;
  for (int pass = 0; pass < passes; ++pass) {
    if (bx > 1) BoxRows(pl, Box(bx), outside, s.line);
    if (by > 1) BoxColumns(pl, Box(by), outside, s.copy, s.sums);
  }
}

// Alpha only, scaled to 0..1; relies on 32-bit pixels, which ApplyFilter checks before any filter
// runs.
Plane AlphaOf(const QImage& img, FilterScratch& scratch) {
  const int w = img.width(), h = img.height();
  Plane a(scratch, w, h);
  for (int y = 0; y < h; ++y) {
    const auto* s = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    float* d = &a.at(0, y);
    for (int x = 0; x < w; ++x) d[x] = static_cast<float>(qAlpha(s[x])) * (1 / 255.0f);
  }
  return a;
}

// Reads a plane moved by (dx, dy): at(x, y) is the plane's value at (x - dx, y - dy),
// bilinear between pixels, `outside` beyond the plane.
struct Moved {
  // ix and iy are the whole-pixel parts of the move, and fx and fy the fractions in [0, 1).
  const Plane& s;
  int ix, iy;
  float fx, fy, outside;
  Moved(const Plane& p, double dx, double dy, float out)
      : s(p), ix(static_cast<int>(std::floor(dx))), iy(static_cast<int>(std::floor(dy))),
        fx(static_cast<float>(dx - std::floor(dx))), fy(static_cast<float>(dy - std::floor(dy))), outside(out) {}
  float get(int x, int y) const { return x < 0 || y < 0 || x >= s.w || y >= s.h ? outside : s.at(x, y); }
  // Example: for dx = 2.25, ix = 2 and fx = 0.25, so at(10, y) mixes source x 8 at 0.75 and x 7 at
  // 0.25, which is the value at 7.75 = 10 - 2.25.
  float at(int x, int y) const {
    const int x0 = x - ix, y0 = y - iy;
    // Fast path when all four sources are inside. It indexes v by y0 * w + x0 with no channel
    // factor, so it holds only for single-channel planes, which is what Shadow and Bevel pass.
    if (x0 >= 1 && y0 >= 1 && x0 < s.w && y0 < s.h) {
      const float* r0 = &s.v[static_cast<size_t>(y0) * s.w + x0];
      const float* r1 = r0 - s.w;
      const float top = r1[0] * (1 - fx) + r1[-1] * fx;
      const float bottom = r0[0] * (1 - fx) + r0[-1] * fx;
      return bottom * (1 - fy) + top * fy;
    }
    const float bottom = get(x0, y0) * (1 - fx) + get(x0 - 1, y0) * fx;
    const float top = get(x0, y0 - 1) * (1 - fx) + get(x0 - 1, y0 - 1) * fx;
    return bottom * (1 - fy) + top * fy;
  }
  // Row y of the moved plane into `out` (w values); the pixels whose four sources
  // all lie inside take a straight run the compiler can vectorise.
  void Row(int y, float* out) const {
    const int y0 = y - iy;
    const int lo = std::max(0, 1 + ix), hi = std::min(s.w, s.w + ix);  // x - ix in [1, w)
    // Falls back to at() for the whole row when either source row is outside the plane or no x has
    // all four sources inside.
    if (y0 < 1 || y0 >= s.h || lo >= hi) {
      for (int x = 0; x < s.w; ++x) out[x] = at(x, y);
      return;
    }
    for (int x = 0; x < lo; ++x) out[x] = at(x, y);
    const float* r0 = s.row(y0) - ix;
    const float* r1 = s.row(y0 - 1) - ix;
    // The same bilinear weights as at(): a00 for (x0, y0), a01 for (x0 - 1, y0), a10 for (x0, y0 -
    // 1), a11 for both moved back.
    const float a00 = (1 - fx) * (1 - fy), a01 = fx * (1 - fy), a10 = (1 - fx) * fy, a11 = fx * fy;
    for (int x = lo; x < hi; ++x) out[x] = r0[x] * a00 + r0[x - 1] * a01 + r1[x] * a10 + r1[x - 1] * a11;
    for (int x = hi; x < s.w; ++x) out[x] = at(x, y);
  }
};

struct Premul {
  float r, g, b, a;  // 0..1, premultiplied
};
// Turns an 8-bit straight colour into premultiplied floats in 0..1.
Premul PremulOf(Rgba c) {
  const float a = c.a / 255.0f;
  return {c.r / 255.0f * a, c.g / 255.0f * a, c.b / 255.0f * a, a};
}
// The pixel is already premultiplied (ARGB32_Premultiplied), so its channels are only rescaled to
// 0..1.
inline Premul Load(QRgb p) {
  constexpr float k = 1 / 255.0f;
  return {static_cast<float>(qRed(p)) * k, static_cast<float>(qGreen(p)) * k, static_cast<float>(qBlue(p)) * k,
          static_cast<float>(qAlpha(p)) * k};
}
// Premultiplied channels never exceed alpha; clamping each to alpha keeps it so.
inline QRgb Store(Premul c) {
  // Packs as 0xAARRGGBB, rounding each channel to the nearest step.
  const float a = std::clamp(c.a, 0.0f, 1.0f);
  auto ch = [a](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, a) * 255 + 0.5f); };
  return (ch(a) << 24) | (ch(c.r) << 16) | (ch(c.g) << 8) | ch(c.b);
}
Premul Scaled(Premul c, float k) { return {c.r * k, c.g * k, c.b * k, c.a * k}; }
// Source-over for premultiplied colours: the lower colour shows through by 1 minus the upper
// alpha.
Premul Over(Premul top, Premul under) {
  const float k = 1 - top.a;
  return {top.r + under.r * k, top.g + under.g * k, top.b + under.b * k, top.a + under.a * k};
}

// The 256 premultiplied colours of a gradient filter's ramp.
std::vector<Premul> Ramp(const Filter& f) {
  // With no colours or no ratios, the ramp stays fully transparent.
  std::vector<Premul> ramp(256, Premul{0, 0, 0, 0});
  const size_t n = std::min(f.colors.size(), f.ratios.size());
  if (n == 0) return ramp;
  // The ramp is built from the straight colours (mixed per channel, then premultiplied). Up to the
  // first ratio it is the first colour, past the last ratio the last colour, and between ratios i
  // - 1 and i a linear mix. Equal neighbouring ratios give k = 1, so the later colour wins.
  for (int t = 0; t < 256; ++t) {
    Rgba c = f.colors[n - 1];
    if (t <= f.ratios[0]) {
      c = f.colors[0];
    } else {
      for (size_t i = 1; i < n; ++i) {
        if (t <= f.ratios[i]) {
          const int r0 = f.ratios[i - 1], r1 = f.ratios[i];
          // Example: ratios 0 and 255 with alphas 0 and 255 give t = 128 a k of about 0.502 and an
          // alpha of lround(128.0) = 128.
          const double k = r1 > r0 ? (t - r0) / static_cast<double>(r1 - r0) : 1.0;
          auto mix = [k](uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::lround(a + (b - a) * k)); };
          c = {mix(f.colors[i - 1].r, f.colors[i].r), mix(f.colors[i - 1].g, f.colors[i].g),
               mix(f.colors[i - 1].b, f.colors[i].b), mix(f.colors[i - 1].a, f.colors[i].a)};
          break;
        }
      }
    }
    ramp[static_cast<size_t>(t)] = PremulOf(c);
  }
  return ramp;
}

// Maps an amount in 0..1 to a ramp slot; 0.5 gives lround(127.5) = 128.
int RampIndex(float v) { return std::clamp(static_cast<int>(std::lround(v * 255)), 0, 255); }

// The premultiplied channels are blurred together, kept in 0..255 units, with the area beyond the
// picture transparent. This weights colour by coverage without an unpremultiply step.
void BlurAll(QImage& img, double bx, double by, int passes, FilterScratch& scratch) {
  const int w = img.width(), h = img.height();
  Plane pl(scratch, w, h, 0, 4);
  for (int y = 0; y < h; ++y) {
    const auto* s = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    float* d = pl.row(y);
    for (int x = 0; x < w; ++x) {
      d[4 * x] = static_cast<float>(qRed(s[x]));
      d[4 * x + 1] = static_cast<float>(qGreen(s[x]));
      d[4 * x + 2] = static_cast<float>(qBlue(s[x]));
      d[4 * x + 3] = static_cast<float>(qAlpha(s[x]));
    }
  }
  BoxBlur(pl, bx, by, passes, 0);
  for (int y = 0; y < h; ++y) {
    auto* d = reinterpret_cast<QRgb*>(img.scanLine(y));
    const float* s = pl.row(y);
    for (int x = 0; x < w; ++x) {
      // Rounds each channel and caps colour at alpha so the result is valid premultiplied ARGB.
      auto v = [&](int i) { return std::clamp(static_cast<int>(s[4 * x + i] + 0.5f), 0, 255); };
      const int a = v(3);
      d[x] = qRgba(std::min(v(0), a), std::min(v(1), a), std::min(v(2), a), a);
    }
  }
}

// Drop shadow, glow and gradient glow.
void Shadow(QImage& img, const Filter& f, double scale, FilterScratch& scratch) {
  // The unblurred alpha stays in src for compositing; only the clone is blurred and moved.
  const Plane src = AlphaOf(img, scratch);
  Plane blurred = src.Clone();
  // An inner effect is cast by the object's transparent part, so the alpha is inverted. Beyond the
  // picture there is no object, which is why outside is 1 in that case.
  if (f.inner)
    for (float& v : blurred.v) v = 1 - v;
  // Glow and gradient glow are never moved here, whatever distance they carry.
  const double dist = f.kind == Filter::DropShadow ? f.distance * scale : 0;
  const float outside = f.inner ? 1.0f : 0.0f;
  // Blurring and moving commute: blur first, read it moved.
  BoxBlur(blurred, f.blur_x * scale, f.blur_y * scale, f.passes, outside);
  // The angle is used as radians. A shadow at p reads the blur at p - d, so with angle 0 and
  // distance 4 it sits 4 pixels right, and a positive sine moves it down.
  const Moved a(blurred, std::cos(f.angle) * dist, std::sin(f.angle) * dist, outside);
  const bool gradient = f.kind == Filter::GradientGlow;
  const std::vector<Premul> ramp = gradient ? Ramp(f) : std::vector<Premul>{};
  const Premul color = PremulOf(f.color);
  const float strength = static_cast<float>(f.strength);
  const int w = img.width(), h = img.height();
  // The line buffer is free here because BoxBlur has finished with it.
  std::vector<float>& moved = scratch.line;
  moved.resize(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    auto* d = reinterpret_cast<QRgb*>(img.scanLine(y));
    a.Row(y, moved.data());
    const float* src_row = src.row(y);
    for (int x = 0; x < w; ++x) {
      const float sa = src_row[x];
      // Example: moved alpha 0.3 at strength 2 gives 0.6; any product above 1 is capped at 1.
      float k = std::min(1.0f, moved[static_cast<size_t>(x)] * strength);
      if (k < kInvisible) k = 0;  // running sums leave crumbs where nothing is
      // Where the shadow adds nothing the object stays as it is.
      if (!f.knockout && !f.hide_object && (f.inner ? k == 0 || sa == 0 : sa == 1 || k == 0) && !gradient)
        continue;
      Premul shadow = gradient ? ramp[static_cast<size_t>(RampIndex(k))] : Scaled(color, k);
      const Premul obj = Load(d[x]);
      Premul out;
      // An inner shadow is masked by the object's own alpha and drawn over the object, or alone
      // when knockout or hide_object is set.
      if (f.inner) {
        shadow = Scaled(shadow, sa);
        out = f.knockout || f.hide_object ? shadow : Over(shadow, obj);
      } else if (f.knockout) {
        // Outer knockout keeps the shadow only where the object is not, and the object itself
        // disappears.
        out = Scaled(shadow, 1 - sa);
      } else {
        out = f.hide_object ? shadow : Over(obj, shadow);
      }
      d[x] = Store(out);
    }
  }
}

// Bevel and gradient bevel: light falls from the angle's opposite side, so the edges
// facing it take the highlight and the others the shadow.
void Bevel(QImage& img, const Filter& f, double scale, FilterScratch& scratch) {
  // The unblurred alpha stays in src for compositing; the clone is blurred with transparent
  // surroundings.
  const Plane src = AlphaOf(img, scratch);
  Plane blurred = src.Clone();
  BoxBlur(blurred, f.blur_x * scale, f.blur_y * scale, f.passes, 0);
  const double dist = f.distance * scale;
  const double dx = std::cos(f.angle) * dist, dy = std::sin(f.angle) * dist;
  // Moved by -d, lit reads the blur at p + d; dark, moved by +d, reads it at p - d. Example: just
  // inside an edge on the -d side, p + d is deep in the object (1) and p - d is outside (0), so v
  // = strength, capped at 1, which picks the highlight.
  const Moved lit(blurred, -dx, -dy, 0);   // alpha at p + d
  const Moved dark(blurred, dx, dy, 0);    // alpha at p - d
  const bool gradient = f.kind == Filter::GradientBevel;
  const std::vector<Premul> ramp = gradient ? Ramp(f) : std::vector<Premul>{};
  const Premul hi = PremulOf(f.highlight), lo = PremulOf(f.color);
  const float strength = static_cast<float>(f.strength);
  const int w = img.width(), h = img.height();
  std::vector<float>& lit_row = scratch.copy;
  std::vector<float>& dark_row = scratch.sums;
  lit_row.resize(static_cast<size_t>(w));
  dark_row.resize(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    auto* d = reinterpret_cast<QRgb*>(img.scanLine(y));
    lit.Row(y, lit_row.data());
    dark.Row(y, dark_row.data());
    const float* src_row = src.row(y);
    for (int x = 0; x < w; ++x) {
      const float sa = src_row[x];
      float v = std::clamp((lit_row[static_cast<size_t>(x)] - dark_row[static_cast<size_t>(x)]) * strength, -1.0f,
                           1.0f);
      if (std::abs(v) < kInvisible) v = 0;
      // A flat spot gets no bevel colour (a gradient's middle may still have one).
      if (v == 0 && !gradient && !f.knockout && !f.hide_object) continue;
      Premul bevel;
      if (gradient) {
        // Ratio 0 is the highlight's end, 255 the shadow's, 128 the flat middle.
        bevel = ramp[static_cast<size_t>(std::clamp(static_cast<int>(std::lround(128 - v * 127.5f)), 0, 255))];
      } else {
        // A positive v scales the highlight, a negative v the shadow colour, by the size of v.
        bevel = v >= 0 ? Scaled(hi, v) : Scaled(lo, -v);
      }
      // Unless on_top is set, an inner bevel is limited to the object's coverage and an outer one
      // to its complement.
      if (!f.on_top) bevel = Scaled(bevel, f.inner ? sa : 1 - sa);
      const Premul obj = Load(d[x]);
      Premul out;
      // knockout and hide_object draw the bevel alone; an inner or on-top bevel goes over the
      // object, an outer one under it.
      if (f.knockout || f.hide_object)
        out = bevel;
      else if (f.inner || f.on_top)
        out = Over(bevel, obj);
      else
        out = Over(obj, bevel);
      d[x] = Store(out);
    }
  }
}

void Convolve(QImage& img, const Filter& f) {
  const int w = img.width(), h = img.height();
  // The kernel runs on straight colour, and the result is premultiplied again at the end.
  const QImage src = img.convertToFormat(QImage::Format_ARGB32);  // unpremultiplied
  // Results go to a separate image, so every read still comes from the untouched source.
  QImage out(w, h, QImage::Format_ARGB32);
  // If either image cannot be made, img is left as it was.
  if (src.isNull() || out.isNull()) return;
  // Example: a side of 3 covers offsets -1..1; a side of 4 gives hx = 2 and covers -2..1.
  const int hx = f.matrix_x / 2, hy = f.matrix_y / 2;
  // A zero divisor divides by 1 instead.
  const float div = f.divisor != 0 ? f.divisor : 1.0f;
  // The default colour is used as straight RGBA, the same form as the source pixels.
  const QRgb def = qRgba(f.default_color.r, f.default_color.g, f.default_color.b, f.default_color.a);
  for (int y = 0; y < h; ++y) {
    auto* d = reinterpret_cast<QRgb*>(out.scanLine(y));
    const auto* here = reinterpret_cast<const QRgb*>(src.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (int j = 0; j < f.matrix_y; ++j) {
        for (int i = 0; i < f.matrix_x; ++i) {
          // The kernel is row-major: row j, column i.
          const float k = f.kernel[static_cast<size_t>(j * f.matrix_x + i)];
          if (k == 0) continue;
          int sx = x + i - hx, sy = y + j - hy;
          QRgb p;
          if (sx < 0 || sy < 0 || sx >= w || sy >= h) {
            // With clamp set, a point beyond the picture reads the nearest edge pixel; otherwise
            // it reads the default colour.
            if (f.clamp) {
              sx = std::clamp(sx, 0, w - 1);
              sy = std::clamp(sy, 0, h - 1);
              p = reinterpret_cast<const QRgb*>(src.constScanLine(sy))[sx];
            } else {
              p = def;
            }
          } else {
            p = reinterpret_cast<const QRgb*>(src.constScanLine(sy))[sx];
          }
          acc[0] += k * qRed(p);
          acc[1] += k * qGreen(p);
          acc[2] += k * qBlue(p);
          acc[3] += k * qAlpha(p);
        }
      }
      // The bias is added after the division, in 0..255 units, and each channel is rounded and
      // clamped to a byte.
      auto ch = [&](int i) { return std::clamp(static_cast<int>(std::lround(acc[i] / div + f.bias)), 0, 255); };
      d[x] = qRgba(ch(0), ch(1), ch(2), f.preserve_alpha ? qAlpha(here[x]) : ch(3));
    }
  }
  img = out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void ColourMatrix(QImage& img, const Filter& f) {
  // A row-major 4 x 5 matrix: the rows give red, green, blue and alpha out; column 4 is an offset
  // in 0..255 units. m[19] is therefore alpha's offset.
  const auto& m = f.matrix;
  const int w = img.width(), h = img.height();
  // A transparent pixel gets the alpha row's offset; below half a step it stays as is.
  const bool keep_clear = m[19] < 0.5f;
  for (int y = 0; y < h; ++y) {
    auto* d = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      // An all-zero pixel unpremultiplies to zeros, so its alpha out is just m[19]. When that
      // rounds to 0, the pixel would stay clear anyway and is skipped.
      if (d[x] == 0 && keep_clear) continue;
      const QRgb u = qUnpremultiply(d[x]);
      const float in[4] = {static_cast<float>(qRed(u)), static_cast<float>(qGreen(u)), static_cast<float>(qBlue(u)),
                           static_cast<float>(qAlpha(u))};
      int o[4];
      for (int r = 0; r < 4; ++r) {
        const float* row = &m[static_cast<size_t>(r) * 5];
        const float v = row[0] * in[0] + row[1] * in[1] + row[2] * in[2] + row[3] * in[3] + row[4];
        // Clamped to 0..255 and rounded half up.
        o[r] = static_cast<int>(std::clamp(v, 0.0f, 255.0f) + 0.5f);
      }
      d[x] = qPremultiply(qRgba(o[0], o[1], o[2], o[3]));
    }
  }
}

}  // namespace

namespace {
// What the scratch keeps between uses, in floats and pixels (4 bytes each).
constexpr size_t kMaxKept = size_t{16} << 20;
}  // namespace

// Takes the first kept vector with enough capacity (first fit, not the best fit) and removes its
// capacity from kept_. Otherwise a fresh vector is made; either way assign gives exactly n floats
// of fill.
std::vector<float> FilterScratch::TakeFloats(size_t n, float fill) {
  std::vector<float> v;
  for (size_t i = 0; i < floats_.size(); ++i) {
    if (floats_[i].capacity() >= n) {
      v = std::move(floats_[i]);
      floats_.erase(floats_.begin() + static_cast<ptrdiff_t>(i));
      kept_ -= v.capacity();
      break;
    }
  }
  v.assign(n, fill);
  return v;
}

void FilterScratch::Give(std::vector<float>&& v) {
  // kept_ counts floats and pixels together; a vector that would push the total past kMaxKept (16M
  // elements, 64 MiB at 4 bytes each) is freed instead of kept, as is one with no capacity.
  if (v.capacity() == 0 || kept_ + v.capacity() > kMaxKept) return;
  kept_ += v.capacity();
  floats_.push_back(std::move(v));
}

// The QImage wraps memory without copying it, so memory must outlive the image and must not be
// resized while the image is in use. It goes back through GiveImage afterwards. Rows are w * 4
// bytes, and the zero fill makes every pixel transparent.
QImage FilterScratch::TakeImage(int w, int h, std::vector<uint32_t>& memory) {
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  for (size_t i = 0; i < images_.size(); ++i) {
    if (images_[i].capacity() >= n) {
      memory = std::move(images_[i]);
      images_.erase(images_.begin() + static_cast<ptrdiff_t>(i));
      kept_ -= memory.capacity();
      break;
    }
  }
  memory.assign(n, 0);
  return QImage(reinterpret_cast<uchar*>(memory.data()), w, h, w * 4, QImage::Format_ARGB32_Premultiplied);
}

void FilterScratch::GiveImage(std::vector<uint32_t>&& memory) {
  // Same rule as Give, sharing the same kept_ total.
  if (memory.capacity() == 0 || kept_ + memory.capacity() > kMaxKept) return;
  kept_ += memory.capacity();
  images_.push_back(std::move(memory));
}

std::vector<Filter> DecodeFilters(const std::vector<uint8_t>& bytes) {
  std::vector<Filter> out;
  Reader r(bytes.data(), bytes.size());
  // A count byte comes first. Reading stops at an id above 7 or a read error, keeping the filters
  // completed before it; a filter left partly read is dropped.
  const int count = r.u8();
  for (int i = 0; i < count && !r.error(); ++i) {
    Filter f;
    const int id = r.u8();
    if (id > 7) break;
    f.kind = static_cast<Filter::Kind>(id);
    auto blur = [&] {
      f.blur_x = Finite(r.fixed16(), 0, kMaxBlur);
      f.blur_y = Finite(r.fixed16(), 0, kMaxBlur);
    };
    auto shadow_flags = [&](bool bevel_layout) {
      // Bit 7 is inner, bit 6 knockout, and a clear bit 5 means hide the object. The bevel layout
      // adds bit 4 for on_top and four bits of passes; the other layout uses five bits of passes
      // capped at 15.
      const uint8_t fl = r.u8();
      f.inner = fl & 0x80;
      f.knockout = fl & 0x40;
      f.hide_object = !(fl & 0x20);
      if (bevel_layout) {
        f.on_top = fl & 0x10;
        f.passes = fl & 0x0f;
      } else {
        f.passes = std::min(fl & 0x1f, kMaxPasses);
      }
    };
    switch (f.kind) {
      case Filter::DropShadow:
        f.color = ReadColor(r);
        blur();
        // Angles are radians, cut to plus or minus 1e4 so cos and sin get finite, bounded input.
        f.angle = Finite(r.fixed16(), -1e4, 1e4);
        f.distance = Finite(r.fixed16(), -kMaxDistance, kMaxDistance);
        f.strength = Finite(r.fixed8(), 0, 255);
        shadow_flags(false);
        break;
      case Filter::Blur: {
        blur();
        // Blur's passes sit in the top five bits of the byte, so up to 31 before the cap.
        f.passes = std::min(r.u8() >> 3, kMaxPasses);
        break;
      }
      // A glow carries no angle or distance, so those keep the Filter defaults.
      case Filter::Glow:
        f.color = ReadColor(r);
        blur();
        f.strength = Finite(r.fixed8(), 0, 255);
        shadow_flags(false);
        break;
      case Filter::Bevel:
        // The first colour lights the edges facing the light.
        f.highlight = ReadColor(r);
        f.color = ReadColor(r);
        blur();
        f.angle = Finite(r.fixed16(), -1e4, 1e4);
        f.distance = Finite(r.fixed16(), -kMaxDistance, kMaxDistance);
        f.strength = Finite(r.fixed8(), 0, 255);
        shadow_flags(true);
        break;
      case Filter::GradientGlow:
      case Filter::GradientBevel: {
        // The count byte gives n colours followed by n ratio bytes.
        const int n = r.u8();
        for (int k = 0; k < n; ++k) f.colors.push_back(ReadColor(r));
        for (int k = 0; k < n; ++k) f.ratios.push_back(r.u8());
        blur();
        f.angle = Finite(r.fixed16(), -1e4, 1e4);
        f.distance = Finite(r.fixed16(), -kMaxDistance, kMaxDistance);
        f.strength = Finite(r.fixed8(), 0, 255);
        shadow_flags(true);
        break;
      }
      case Filter::Convolution: {
        f.matrix_x = r.u8();
        f.matrix_y = r.u8();
        f.divisor = ReadFloat(r);
        f.bias = ReadFloat(r);
        // n can reach 255 * 255; checking the bytes left first keeps a short stream from reserving
        // and reading that many floats.
        const size_t n = static_cast<size_t>(f.matrix_x) * f.matrix_y;
        if (n * 4 > r.remaining()) {
          r.skip(n * 4);  // sets the error
          break;
        }
        f.kernel.reserve(n);
        for (size_t k = 0; k < n; ++k) f.kernel.push_back(ReadFloat(r));
        f.default_color = ReadColor(r);
        const uint8_t fl = r.u8();
        // Bit 1 means clamp at the edges and bit 0 means keep the source alpha.
        f.clamp = fl & 0x02;
        f.preserve_alpha = fl & 0x01;
        break;
      }
      case Filter::ColorMatrix:
        // Every entry of the matrix is read in order; ColourMatrix takes it row by row, five per
        // row.
        for (float& v : f.matrix) v = ReadFloat(r);
        break;
    }
    if (r.error()) break;
    out.push_back(std::move(f));
  }
  return out;
}

// Writes the layout DecodeFilters reads back, with multi-byte values little-endian.
std::vector<uint8_t> EncodeFilters(const std::vector<Filter>& filters) {
  std::vector<uint8_t> out;
  auto u8 = [&](int v) { out.push_back(static_cast<uint8_t>(v)); };
  auto le = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) u8(static_cast<int>((v >> (8 * i)) & 0xff));
  };
  // 16.16 fixed point clamped to plus or minus 32767; for example, 1.5 gives 0x00018000.
  auto fixed16 = [&](double v) { le(static_cast<uint32_t>(static_cast<int32_t>(Finite(v, -32767, 32767) * 65536)), 4); };
  // 8.8 fixed point clamped to plus or minus 127; for example, 2.0 gives 0x0200.
  auto fixed8 = [&](double v) { le(static_cast<uint16_t>(static_cast<int16_t>(Finite(v, -127, 127) * 256)), 2); };
  auto color = [&](Rgba c) {
    u8(c.r);
    u8(c.g);
    u8(c.b);
    u8(c.a);
  };
  auto flt = [&](float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    le(bits, 4);
  };
  auto shadow_flags = [&](const Filter& f, bool bevel_layout) {
    int fl = (f.inner ? 0x80 : 0) | (f.knockout ? 0x40 : 0) | (f.hide_object ? 0 : 0x20);
    fl |= bevel_layout ? (f.on_top ? 0x10 : 0) | (std::clamp(f.passes, 0, 15)) : std::clamp(f.passes, 0, kMaxPasses);
    u8(fl);
  };
  // The count is a single byte, so filters after the 255th are not written.
  const size_t count = std::min<size_t>(filters.size(), 255);
  u8(static_cast<int>(count));
  for (size_t i = 0; i < count; ++i) {
    const Filter& f = filters[i];
    // The kind's enum value is written as the id byte DecodeFilters casts back.
    u8(f.kind);
    switch (f.kind) {
      case Filter::DropShadow:
      case Filter::Glow:
        color(f.color);
        fixed16(f.blur_x);
        fixed16(f.blur_y);
        // Only a drop shadow writes an angle and distance, matching what DecodeFilters reads for
        // the two kinds.
        if (f.kind == Filter::DropShadow) {
          fixed16(f.angle);
          fixed16(f.distance);
        }
        fixed8(f.strength);
        shadow_flags(f, false);
        break;
      case Filter::Blur:
        fixed16(f.blur_x);
        fixed16(f.blur_y);
        // Passes go in the top five bits; 15 << 3 = 120 fits in a byte.
        u8(std::clamp(f.passes, 0, kMaxPasses) << 3);
        break;
      case Filter::Bevel:
      case Filter::GradientGlow:
      case Filter::GradientBevel: {
        if (f.kind == Filter::Bevel) {
          color(f.highlight);
          color(f.color);
        } else {
          // The fewer of colours and ratios is written, capped at 255, so the count byte describes
          // both lists.
          const size_t n = std::min({f.colors.size(), f.ratios.size(), size_t{255}});
          u8(static_cast<int>(n));
          for (size_t k = 0; k < n; ++k) color(f.colors[k]);
          for (size_t k = 0; k < n; ++k) u8(f.ratios[k]);
        }
        fixed16(f.blur_x);
        fixed16(f.blur_y);
        fixed16(f.angle);
        fixed16(f.distance);
        fixed8(f.strength);
        shadow_flags(f, true);
        break;
      }
      case Filter::Convolution: {
        // When the sides do not fit a byte or do not match the kernel's size, a 0 x 0 matrix with
        // no kernel is written, which DecodeFilters still reads as a complete filter.
        const bool fits = f.matrix_x >= 0 && f.matrix_x < 256 && f.matrix_y >= 0 && f.matrix_y < 256 &&
                          f.kernel.size() == static_cast<size_t>(f.matrix_x) * f.matrix_y;
        u8(fits ? f.matrix_x : 0);
        u8(fits ? f.matrix_y : 0);
        flt(f.divisor);
        flt(f.bias);
        if (fits)
          for (float k : f.kernel) flt(k);
        color(f.default_color);
        u8((f.clamp ? 0x02 : 0) | (f.preserve_alpha ? 0x01 : 0));
        break;
      }
      case Filter::ColorMatrix:
        for (float v : f.matrix) flt(v);
        break;
    }
  }
  return out;
}

// Margins add up over the chain because each filter works on the previous one's output. With reach
// false the result is what the filters draw beyond the object; with reach true, what they read
// from beyond a spot.
QMargins FilterMargins(const std::vector<Filter>& filters, double scale, bool reach) {
  QMargins total;
  for (const Filter& f : filters) {
    // Each box pass spreads half its width to each side; for example, 3 passes of blur 4 at scale
    // 1 give ceil(6) = 6 pixels.
    const int bx = static_cast<int>(std::ceil(f.passes * f.blur_x * scale / 2));
    const int by = static_cast<int>(std::ceil(f.passes * f.blur_y * scale / 2));
    // What a filter draws beyond the object: none for inner effects, which stay on it.
    // What it reads from beyond a spot is the same for inner and outer effects.
    const bool draws_out = reach || !f.inner || f.on_top;
    switch (f.kind) {
      case Filter::Blur: total += QMargins(bx, by, bx, by); break;
      case Filter::Glow:
      case Filter::GradientGlow:
        if (draws_out) total += QMargins(bx, by, bx, by);
        break;
      case Filter::DropShadow: {
        if (!draws_out) break;
        // The shadow falls one way: it draws past the object on that side and reads
        // from the other.
        const double d = f.distance * scale;
        int dx = static_cast<int>(std::ceil(std::abs(std::cos(f.angle) * d)));
        int dy = static_cast<int>(std::ceil(std::abs(std::sin(f.angle) * d)));
        // When drawing (reach false), a shadow moved right widens the right margin; when reading,
        // it widens the left, since a pixel reads from p - d. The vertical case works the same
        // way.
        const bool right = std::cos(f.angle) * d > 0, down = std::sin(f.angle) * d > 0;
        total += QMargins(bx + ((right == reach) ? dx : 0), by + ((down == reach) ? dy : 0),
                          bx + ((right != reach) ? dx : 0), by + ((down != reach) ? dy : 0));
        break;
      }
      case Filter::Bevel:
      case Filter::GradientBevel: {
        if (!draws_out) break;
        // A bevel reads both p + d and p - d, so the move counts on both sides.
        const double d = std::abs(f.distance) * scale;
        const int dx = static_cast<int>(std::ceil(std::abs(std::cos(f.angle)) * d));
        const int dy = static_cast<int>(std::ceil(std::abs(std::sin(f.angle)) * d));
        total += QMargins(bx + dx, by + dy, bx + dx, by + dy);
        break;
      }
      case Filter::Convolution:
        // Half of each side, matching the offsets Convolve reads.
        total += QMargins(f.matrix_x / 2, f.matrix_y / 2, f.matrix_x / 2, f.matrix_y / 2);
        break;
      case Filter::ColorMatrix: break;
    }
  }
  return total;
}

void ApplyFilter(QImage& img, const Filter& f, double scale, FilterScratch& scratch) {
  // Every filter assumes premultiplied 32-bit pixels; any other image, or a null one, is left
  // untouched. scale turns the filter's blur and distance into pixels.
  if (img.isNull() || img.format() != QImage::Format_ARGB32_Premultiplied) return;
  switch (f.kind) {
    case Filter::Blur: BlurAll(img, f.blur_x * scale, f.blur_y * scale, f.passes, scratch); break;
    case Filter::DropShadow:
    case Filter::Glow:
    case Filter::GradientGlow: Shadow(img, f, scale, scratch); break;
    case Filter::Bevel:
    case Filter::GradientBevel: Bevel(img, f, scale, scratch); break;
    case Filter::Convolution:
      // A convolution with a side of zero or above kMaxKernel leaves the picture unchanged.
      if (f.matrix_x > 0 && f.matrix_y > 0 && f.matrix_x <= kMaxKernel && f.matrix_y <= kMaxKernel) Convolve(img, f);
      break;
    case Filter::ColorMatrix: ColourMatrix(img, f); break;
  }
}

}  // namespace fw::swf
