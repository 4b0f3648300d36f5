// Drawing the display list with QPainter. Colour transforms are applied to the
// colours of each fill (and to bitmap pixels), as the player composes them: a
// transparent sprite shows its overlapping parts. Only objects with a blend mode,
// filters or caching are drawn through a layer of their own (layers.cpp).
#include <QLinearGradient>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

#include "swf/player.h"

namespace fw::swf {

namespace {

// Pixels of edge-padded bitmaps kept for the next drawing (128 MiB at most).
constexpr int64_t kPaddedCachePixels = int64_t{1} << 25;
// Rows (and columns) the rasteriser may cross for one picture, summed over every
// edge it fills, strokes or clips with, plus pixels of bitmaps recoloured: a few
// outlines of a million edges each cost hours while having few records.
constexpr int64_t kMaxRasterWork = 24'000'000;

// Pixels of video frames decoded for one picture at most: a picture far into a video
// whose keyframes are far apart decodes every frame since the last keyframe (a few
// hundred at stage size, well under a second); past it the picture shows the last
// frame decoded and the next picture goes on.
constexpr int64_t kMaxVideoWork = int64_t{1} << 28;

// Edges crossing one row of pixels, on average over the outline's height, beyond
// which the rasteriser's work per row explodes (it splits its bands again and
// again); no drawing needs as many, a hostile zig-zag of a million edges does.
constexpr double kMaxEdgesPerRow = 2048;
constexpr int64_t kUnaffordable = int64_t{1} << 60;

int64_t Cost(double rows, double height, int64_t elements) {
  if (rows / std::max(height, 1.0) > kMaxEdgesPerRow) return kUnaffordable;
  return elements + static_cast<int64_t>(std::min(rows, 1e15));
}

// What filling `path` (whose edges cover `span`, in twips) costs under `m`.
int64_t RasterCost(const QPainterPath& path, const QPointF& span, const QTransform& m) {
  const double rows = std::abs(m.m12()) * span.x() + std::abs(m.m22()) * span.y();
  return Cost(rows, m.mapRect(path.controlPointRect()).height(), path.elementCount());
}

// The same for a path already in device coordinates.
int64_t RasterCost(const QPainterPath& path) {
  double rows = 0;
  for (int i = 1; i < path.elementCount(); ++i) rows += std::abs(path.elementAt(i).y - path.elementAt(i - 1).y);
  return Cost(rows, path.controlPointRect().height(), path.elementCount());
}
// Pixels that layers and their filters may touch for one picture (each blur pass
// counts), at least, and per pixel of the picture: past it objects draw without
// their blend mode or filters, so a movie of thousands of blurred objects still
// draws in bounded time.
constexpr int64_t kMinLayerWork = int64_t{1} << 21;
constexpr int64_t kLayerWorkPerPixel = 64;

QColor Apply(const CxForm& cx, Rgba c) { return to_qcolor(cx.identity() ? c : cx.apply(c)); }

double ToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double FromLinear(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

// The colour ramp of a gradient, 256 entries as the ratios address it, each entry one
// colour over its 256th of the gradient as the player's ramp shows. Ratios are
// meant to rise; where they do not, a position takes the first stop at or after it,
// which is what players do with such movies. Positions past the last stop keep the
// last colour.
QGradientStops MakeStops(const Gradient& g, const CxForm& cx) {
  const auto& s = g.stops;
  const bool linear_rgb = g.interpolation == 1;
  auto mix = [&](Rgba a, Rgba b, double t) {
    auto ch = [&](uint8_t x, uint8_t y) {
      double v = linear_rgb ? FromLinear(ToLinear(x / 255.0) * (1 - t) + ToLinear(y / 255.0) * t)
                            : (x * (1 - t) + y * t) / 255.0;
      return static_cast<uint8_t>(std::clamp(std::lround(v * 255), 0L, 255L));
    };
    return Rgba{ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), static_cast<uint8_t>(std::lround(a.a + (b.a - a.a) * t))};
  };
  // Stops that share a ratio each take the next entry of the ramp: the player shows
  // every one of them as a band one entry wide.
  std::vector<int> ratios(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const int r = static_cast<int>(std::lround(s[i].pos * 255));
    ratios[i] = i > 0 && r == static_cast<int>(std::lround(s[i - 1].pos * 255)) ? ratios[i - 1] + 1 : r;
  }
  auto ratio = [&](size_t i) { return ratios[i]; };
  QGradientStops stops;
  stops.reserve(512);
  for (int t = 0; t < 256; ++t) {
    Rgba c = s.back().color;
    if (t <= ratio(0)) {
      c = s[0].color;
    } else {
      for (size_t i = 1; i < s.size(); ++i) {
        if (t <= ratio(i)) {
          const int r0 = ratio(i - 1), r1 = ratio(i);
          const double f = r1 > r0 ? std::clamp((t - r0) / static_cast<double>(r1 - r0), 0.0, 1.0) : 1.0;
          c = mix(s[i - 1].color, s[i].color, f);
          break;
        }
      }
    }
    // Entry t covers positions t/256 up to (t+1)/256, one colour across.
    const QColor qc = Apply(cx, c);
    stops.append({t / 256.0, qc});
    stops.append({(t + 1) / 256.0 - 1e-6, qc});
  }
  return stops;
}

QGradient::Spread SpreadOf(int s) {
  return s == 1 ? QGradient::ReflectSpread : s == 2 ? QGradient::RepeatSpread : QGradient::PadSpread;
}

// The picture with `l`, `t`, `r`, `b` more pixels on each side, copied from its edges.
QImage PadByEdges(const QImage& src, int l, int t, int r, int b) {
  const int w = src.width(), h = src.height();
  QImage out(w + l + r, h + t + b, QImage::Format_ARGB32_Premultiplied);
  if (out.isNull()) return src;
  for (int y = 0; y < out.height(); ++y) {
    const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(std::clamp(y - t, 0, h - 1)));
    auto* d = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < l; ++x) d[x] = s[0];
    std::copy(s, s + w, d + l);
    for (int x = 0; x < r; ++x) d[l + w + x] = s[w - 1];
  }
  return out;
}

// The picture a scaled (not turned) bitmap shows over the device pixels of `area`:
// each pixel shows the texel under its centre, or smoothed, the texels around it
// weighed by distance to their centres; beyond the bitmap's edges, its edge texels.
// This holds wherever the bitmap lies on the pixel grid: Qt's scaled blits first move
// it to whole pixels, which lands fine stripes a pixel off. Null when `area` is too
// large to make a picture of.
QImage TexelsUnderCentres(const QImage& img, const QTransform& to_device, const QRect& area, bool smooth) {
  if (area.isEmpty() || int64_t{area.width()} * area.height() > (int64_t{1} << 24) || to_device.m11() == 0 ||
      to_device.m22() == 0)
    return {};
  QImage out(area.size(), QImage::Format_ARGB32_Premultiplied);
  if (out.isNull()) return {};
  const QImage src =
      img.format() == QImage::Format_ARGB32_Premultiplied ? img : img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // Scaling alone: the texel column depends on the column only, the row on the row.
  // Each entry: the two texels and the second one's weight out of 256.
  struct Tap {
    int a, b, w;
  };
  auto taps = [&](int first, int count, double scale, double offset, int size) {
    std::vector<Tap> out_taps(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      const double u = (first + i + 0.5 - offset) / scale;
      if (!smooth) {
        const int t = std::clamp(static_cast<int>(std::floor(u)), 0, size - 1);
        out_taps[static_cast<size_t>(i)] = {t, t, 0};
        continue;
      }
      const double c = u - 0.5;
      const int t = static_cast<int>(std::floor(c));
      const int w = static_cast<int>(std::lround((c - t) * 256));
      out_taps[static_cast<size_t>(i)] = {std::clamp(t, 0, size - 1), std::clamp(t + 1, 0, size - 1), w};
    }
    return out_taps;
  };
  const std::vector<Tap> cols = taps(area.left(), area.width(), to_device.m11(), to_device.dx(), src.width());
  const std::vector<Tap> rows = taps(area.top(), area.height(), to_device.m22(), to_device.dy(), src.height());
  auto mix = [](QRgb p, QRgb q, int w) {
    const uint32_t rb = (((p & 0xff00ffu) * static_cast<uint32_t>(256 - w) + (q & 0xff00ffu) * static_cast<uint32_t>(w)) >> 8) & 0xff00ffu;
    const uint32_t ag =
        ((((p >> 8) & 0xff00ffu) * static_cast<uint32_t>(256 - w) + ((q >> 8) & 0xff00ffu) * static_cast<uint32_t>(w)) >> 8) &
        0xff00ffu;
    return rb | (ag << 8);
  };
  for (int y = 0; y < area.height(); ++y) {
    const Tap r = rows[static_cast<size_t>(y)];
    const auto* s0 = reinterpret_cast<const QRgb*>(src.constScanLine(r.a));
    const auto* s1 = reinterpret_cast<const QRgb*>(src.constScanLine(r.b));
    auto* d = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < area.width(); ++x) {
      const Tap c = cols[static_cast<size_t>(x)];
      if (!smooth) {
        d[x] = s0[c.a];
        continue;
      }
      d[x] = mix(mix(s0[c.a], s0[c.b], c.w), mix(s1[c.a], s1[c.b], c.w), r.w);
    }
  }
  return out;
}

// Draws `img` at the painter's transform and, beyond its edges, its edge pixels
// carried on, all of it as far as `need` reaches (in the picture's pixels; what the
// outline can show): what a clipped bitmap fill shows outside its bitmap, without a
// padded copy of the picture. Sampling a stretched edge row or column clamps at the
// picture's border, so the pieces are the picture with its edges drawn out; they are
// drawn without antialiasing so that they meet without seams (the clip gives the
// outline its smooth edge). Only for a transform without turning or shearing: the
// edges of turned pieces are not placed alike and can leave a seam of background
// between them.
void DrawEdgeExtended(QPainter& p, const QImage& img, const QRectF& need) {
  const double w = img.width(), h = img.height();
  // Pieces are cut to what can be seen, so that a picture placed far off stays in
  // reach of the painter's whole-pixel arithmetic; a pixel more keeps the smoothing
  // neighbours of every pixel seen.
  const QRectF seen = need.adjusted(-1, -1, 1, 1);
  const double xs[] = {std::min(seen.left(), 0.0), 0, w, std::max(seen.right(), w)};
  const double ys[] = {std::min(seen.top(), 0.0), 0, h, std::max(seen.bottom(), h)};
  const bool aa = p.testRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::Antialiasing, false);
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      const QRectF target = QRectF(QPointF(xs[i], ys[j]), QPointF(xs[i + 1], ys[j + 1])).intersected(seen);
      if (target.isEmpty()) continue;
      // The middle column and row sample the picture where they lie; the others
      // stretch its first or last column or row.
      const QRectF source(i == 1 ? target.left() : i == 0 ? 0 : w - 1, j == 1 ? target.top() : j == 0 ? 0 : h - 1,
                          i == 1 ? target.width() : 1, j == 1 ? target.height() : 1);
      p.drawImage(target, img, source);
    }
  }
  p.setRenderHint(QPainter::Antialiasing, aa);
}

double ScaleOf(const QTransform& m) { return std::sqrt(std::abs(m.determinant())); }

}  // namespace

QImage Player::BitmapFor(Picture& pic, int id, const CxForm& cx) const {
  const Character* c = movie_->Find(id);
  if (!c || c->kind != CharKind::Bitmap) return {};
  if (c->damaged) pic.met.damaged = true;
  const QImage& src = static_cast<const BitmapDef*>(c)->image;
  if (src.isNull() || cx.identity()) return src;
  if (const QImage* kept = caches_.tinted.Find(id, cx)) return *kept;
  // Recolouring costs its pixels, from the same budget as the outlines; a bitmap
  // recoloured before costs nothing.
  if (!pic.SpendRaster(int64_t{src.width()} * src.height())) return {};
  QImage out = Recolour(src, cx);
  caches_.tinted.Keep(id, cx, out);
  return out;
}

QImage Player::PaddedBitmap(int id, const CxForm& cx, const QImage& img, const std::array<int, 4>& pad) const {
  // The same shape draws its bitmap with the same padding every time: the copy is
  // made once, not on every drawing.
  for (const PaddedEntry& e : caches_.padded)
    if (e.id == id && e.cx == cx && e.pad == pad) return e.image;
  QImage out = PadByEdges(img, pad[0], pad[1], pad[2], pad[3]);
  const int64_t pixels = int64_t{out.width()} * out.height();
  int64_t held = pixels;
  for (const PaddedEntry& e : caches_.padded) held += int64_t{e.image.width()} * e.image.height();
  while (!caches_.padded.empty() && held > kPaddedCachePixels) {
    held -= int64_t{caches_.padded.front().image.width()} * caches_.padded.front().image.height();
    caches_.padded.erase(caches_.padded.begin());
  }
  if (pixels <= kPaddedCachePixels) caches_.padded.push_back({id, cx, pad, out});
  return out;
}

QBrush Player::MakeBrush(Picture& pic, const FillStyle& f, const CxForm& cx) const {
  switch (f.type) {
    case FillStyle::Solid: return QBrush(Apply(cx, f.color));
    case FillStyle::Linear: {
      QLinearGradient g(-16384, 0, 16384, 0);
      g.setStops(MakeStops(f.gradient, cx));
      g.setSpread(SpreadOf(f.gradient.spread));
      QBrush b(g);
      b.setTransform(f.matrix);
      return b;
    }
    case FillStyle::Radial:
    case FillStyle::Focal: {
      QRadialGradient g(QPointF(0, 0), 16384, QPointF(f.type == FillStyle::Focal ? f.gradient.focal * 16384 : 0, 0));
      g.setStops(MakeStops(f.gradient, cx));
      g.setSpread(SpreadOf(f.gradient.spread));
      QBrush b(g);
      b.setTransform(f.matrix);
      return b;
    }
    default: {
      QImage img = BitmapFor(pic, f.bitmap_id, cx);
      if (img.isNull()) return QBrush(Qt::NoBrush);
      QBrush b(img);
      b.setTransform(f.matrix);
      return b;
    }
  }
}

bool Player::Picture::SpendRaster(int64_t cost) {
  if (raster < cost) {
    raster = 0;
    met.cut = true;
    return false;
  }
  raster -= cost;
  return true;
}

void Player::DrawGeometry(Picture& pic, QPainter& p, const ShapeGeometry& g, const QTransform& m,
                          const CxForm& cx) const {
  if (pic.draw < g.edges) {
    pic.draw = 0;
    pic.met.cut = true;
    return;
  }
  pic.draw -= g.edges + 1;
  p.setTransform(m);
  const double scale = ScaleOf(m);  // device pixels per twip
  for (const ShapeLayer& layer : g.layers) {
    for (size_t i = 0; i < layer.fills.size() && i < layer.fill_paths.size(); ++i) {
      const QPainterPath& path = layer.fill_paths[i];
      if (path.isEmpty()) continue;
      const QPointF span = i < layer.fill_spans.size() ? layer.fill_spans[i] : QPointF(1e12, 1e12);
      if (!pic.SpendRaster(RasterCost(path, span, m))) return;
      const FillStyle& f = layer.fills[i];
      if (f.is_gradient() && f.gradient.stops.empty()) {
        // A gradient without colours paints black.
        p.fillPath(path, Apply(cx, Rgba{0, 0, 0, 255}));
        continue;
      }
      if (f.is_bitmap()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, f.bitmap_smooth());
        if (!f.bitmap_repeat()) {
          // A clipped bitmap: the picture once, inside the outline.
          QImage img = BitmapFor(pic, f.bitmap_id, cx);
          if (img.isNull() || !f.matrix.isInvertible()) continue;
          // Outside the picture its edge pixels go on to the outline's end: as far as
          // every device pixel the outline touches that the picture shows, with a
          // pixel to spare.
          const QTransform to_device = f.matrix * m;
          bool invertible = false;
          const QTransform to_bitmap = to_device.inverted(&invertible);
          if (!invertible) continue;
          QRectF seen = m.mapRect(path.boundingRect()).adjusted(-2, -2, 2, 2);
          if (const QPaintDevice* dev = p.device())
            seen = seen.intersected(QRectF(-2, -2, dev->width() + 4, dev->height() + 4));
          if (seen.isEmpty()) continue;
          const QRectF need = to_bitmap.mapRect(seen);
          if (to_device.type() <= QTransform::TxScale) {
            // The texels under the device pixels, filled through the outline so that
            // its edge is smoothed like any fill's.
            const QRect area = seen.toAlignedRect();
            const QImage texels = TexelsUnderCentres(img, to_device, area, f.bitmap_smooth());
            if (!texels.isNull()) {
              QBrush brush(texels);
              brush.setTransform(QTransform::fromTranslate(area.left(), area.top()));
              p.resetTransform();
              p.setRenderHint(QPainter::SmoothPixmapTransform, false);
              p.fillPath(m.map(path), brush);
              p.setTransform(m);
              continue;
            }
          }
          p.save();
          p.setClipPath(path, Qt::IntersectClip);
          p.setTransform(to_device);
          if (to_device.type() <= QTransform::TxScale) {
            DrawEdgeExtended(p, img, need);
          } else {
            // Turned or sheared: a copy with its edges carried on, made once.
            const int l = std::clamp(static_cast<int>(std::ceil(-need.left())) + 1, 1, 4096);
            const int t = std::clamp(static_cast<int>(std::ceil(-need.top())) + 1, 1, 4096);
            const int r = std::clamp(static_cast<int>(std::ceil(need.right() - img.width())) + 1, 1, 4096);
            const int b = std::clamp(static_cast<int>(std::ceil(need.bottom() - img.height())) + 1, 1, 4096);
            const int64_t area = int64_t{img.width() + l + r} * (img.height() + t + b);
            QPointF origin(0, 0);
            if (area <= kPaddedCachePixels) {
              img = PaddedBitmap(f.bitmap_id, cx, img, {l, t, r, b});
              origin = QPointF(-l, -t);
            }
            p.drawImage(origin, img);
          }
          p.restore();
          continue;
        }
      }
      QBrush brush = MakeBrush(pic, f, cx);
      if (brush.style() == Qt::NoBrush) continue;
      p.fillPath(path, brush);
    }
    for (size_t i = 0; i < layer.lines.size() && i < layer.line_paths.size(); ++i) {
      const QPainterPath& path = layer.line_paths[i];
      if (path.isEmpty()) continue;
      // A stroke is filled as an outline around both sides of the line.
      const QPointF span = i < layer.line_spans.size() ? layer.line_spans[i] : QPointF(1e12, 1e12);
      const int64_t cost = RasterCost(path, span, m);
      if (!pic.SpendRaster(cost == kUnaffordable ? cost : 2 * cost)) return;
      const LineStyle& l = layer.lines[i];
      QPen pen;
      if (l.has_fill && !(l.fill.type == FillStyle::Solid)) {
        pen.setBrush(MakeBrush(pic, l.fill, cx));
      } else {
        pen.setColor(Apply(cx, l.color));
      }
      // Only a line kept from scaling both ways keeps its width; with one of the two
      // flags the line scales as usual.
      const bool no_scale = l.no_hscale && l.no_vscale;
      double device_width = no_scale ? l.width / 20.0 : l.width * scale;
      if (l.width == 0 || device_width < 1.0) {
        // Hairlines and lines thinner than a pixel are drawn one pixel wide.
        pen.setCosmetic(true);
        pen.setWidthF(1.0);
      } else if (no_scale) {
        pen.setCosmetic(true);
        pen.setWidthF(device_width);
      } else {
        pen.setWidthF(l.width);
      }
      pen.setCapStyle(l.start_cap == 1 ? Qt::FlatCap : l.start_cap == 2 ? Qt::SquareCap : Qt::RoundCap);
      pen.setJoinStyle(l.join == 1 ? Qt::BevelJoin : l.join == 2 ? Qt::MiterJoin : Qt::RoundJoin);
      if (l.join == 2) pen.setMiterLimit(std::max(1.0, l.miter_limit));
      p.strokePath(path, pen);
    }
  }
}

void Player::DrawText(Picture& pic, QPainter& p, const TextDef& t, const QTransform& m, const CxForm& cx) const {
  const QTransform tm = t.matrix * m;
  for (const TextDef::Run& run : t.runs) {
    const Character* c = movie_->Find(run.font_id);
    if (!c || c->kind != CharKind::Font) continue;
    if (c->damaged) pic.met.damaged = true;
    const FontDef& font = *static_cast<const FontDef*>(c);
    const double s = run.height / font.units_per_em;
    const QColor color = Apply(cx, run.color);
    for (const TextDef::Glyph& g : run.glyphs) {
      if (g.index >= font.glyphs.size()) continue;
      const QPainterPath& path = font.glyphs[g.index];
      if (path.isEmpty()) continue;
      if (pic.draw < path.elementCount()) {
        pic.met.cut = true;
        return;
      }
      pic.draw -= path.elementCount() + 1;
      p.setTransform(QTransform(s, 0, 0, s, g.x, run.y) * tm);
      p.fillPath(path, color);
    }
  }
}

QPainterPath Player::ClipPathOf(Picture& pic, const Instance& inst, const QTransform& parent, int nest) const {
  QPainterPath out;
  if (!inst.def || nest > kMaxNesting) return out;
  if (inst.def->damaged) pic.met.damaged = true;
  const QTransform m = inst.matrix * parent;
  std::vector<QPainterPath> parts;
  auto add_geometry = [&](const ShapeGeometry& g) {
    for (const ShapeLayer& layer : g.layers)
      for (const QPainterPath& fp : layer.fill_paths)
        if (!fp.isEmpty()) parts.push_back(m.map(fp));
  };
  switch (inst.def->kind) {
    case CharKind::Shape: add_geometry(static_cast<const ShapeDef*>(inst.def)->geometry); break;
    case CharKind::Morph: {
      const auto* morph = static_cast<const MorphDef*>(inst.def);
      if (pic.draw >= static_cast<int64_t>(morph->start.records.size()))
        add_geometry(morph->At(inst.ratio / 65535.0));
      break;
    }
    case CharKind::Sprite:
    case CharKind::Button:
      if (inst.drawing) add_geometry(inst.drawing->geometry);
      for (const Instance& c : inst.children) {
        QPainterPath cp = ClipPathOf(pic, c, m, nest + 1);
        if (!cp.isEmpty()) parts.push_back(cp);
      }
      break;
    case CharKind::Text: {
      const TextDef& t = *static_cast<const TextDef*>(inst.def);
      for (const auto& run : t.runs) {
        const Character* c = movie_->Find(run.font_id);
        if (!c || c->kind != CharKind::Font) continue;
        const FontDef& font = *static_cast<const FontDef*>(c);
        const double s = run.height / font.units_per_em;
        for (const auto& g : run.glyphs)
          if (g.index < font.glyphs.size() && !font.glyphs[g.index].isEmpty())
            parts.push_back((QTransform(s, 0, 0, s, g.x, run.y) * t.matrix * m).map(font.glyphs[g.index]));
      }
      break;
    }
    case CharKind::Bitmap: {
      const QImage& img = static_cast<const BitmapDef*>(inst.def)->image;
      QPainterPath r;
      r.addRect(QRectF(0, 0, img.width() * 20.0, img.height() * 20.0));
      parts.push_back(m.map(r));
      break;
    }
    case CharKind::Video: {
      const auto* video = static_cast<const VideoDef*>(inst.def);
      QPainterPath r;
      r.addRect(QRectF(0, 0, video->width * 20.0, video->height * 20.0));
      parts.push_back(m.map(r));
      break;
    }
    default: break;
  }
  if (parts.size() == 1) return parts.front();
  int64_t cost = 0;
  for (const QPainterPath& part : parts) cost += part.elementCount();
  pic.draw -= std::min(pic.draw, cost);
  if (parts.size() > 32 || cost > 20000) {
    // Uniting many outlines costs far more than it gains; the non-zero rule joins
    // them well enough for a mask.
    out.setFillRule(Qt::WindingFill);
    for (const QPainterPath& part : parts) out.addPath(part);
    return out;
  }
  for (const QPainterPath& part : parts) out = out.isEmpty() ? part : out.united(part);
  return out;
}

void Player::DrawInstance(Picture& pic, QPainter& p, const Instance& inst, const QTransform& parent,
                          const CxForm& pcx, int nest) const {
  if (!inst.def || !inst.visible || inst.masks_by_script || nest > kMaxNesting) return;
  const QTransform m = inst.matrix * parent;
  const CxForm cx = pcx.after(inst.cxform);
  if (cx.ma <= 0 && cx.aa <= -255) return;  // fully transparent
  std::optional<QPainterPath> mask;
  if (inst.script_mask) {
    mask = ScriptMaskPath(pic, *inst.script_mask);
    if (mask && !pic.SpendRaster(RasterCost(*mask))) return;
    if (mask) {
      p.save();
      const QTransform keep = p.transform();
      p.resetTransform();
      p.setClipPath(*mask, Qt::IntersectClip);
      p.setTransform(keep);
    }
  }
  if (FormsLayer(inst))
    DrawLayered(pic, p, inst, m, cx, nest);
  else
    DrawContent(pic, p, inst, m, cx, nest);
  if (mask) p.restore();
}

std::optional<QPainterPath> Player::ScriptMaskPath(Picture& pic, const std::vector<int>& path) const {
  if (path.empty() || static_cast<int>(path.size()) > kMaxNesting) return std::nullopt;
  QTransform parent = root_.matrix * pic.stage_base;
  const Instance* cur = &root_;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) parent = cur->matrix * parent;
    const auto& list = cur->children;
    const auto it = std::find_if(list.begin(), list.end(), [&](const Instance& c) { return c.depth == path[i]; });
    if (it == list.end()) return std::nullopt;
    cur = &*it;
  }
  return ClipPathOf(pic, *cur, parent, static_cast<int>(path.size()));
}

void Player::DrawContent(Picture& pic, QPainter& p, const Instance& inst, const QTransform& m, const CxForm& cx,
                         int nest) const {
  if (inst.def->damaged) pic.met.damaged = true;
  switch (inst.def->kind) {
    case CharKind::Shape: DrawGeometry(pic, p, static_cast<const ShapeDef*>(inst.def)->geometry, m, cx); break;
    case CharKind::Morph: {
      const auto* morph = static_cast<const MorphDef*>(inst.def);
      // Building the shape at this ratio costs several times what drawing it does.
      const int64_t build = 4 * static_cast<int64_t>(morph->start.records.size());
      if (pic.draw < build) {  // too costly to even build
        pic.met.cut = true;
        break;
      }
      pic.draw -= build;
      DrawGeometry(pic, p, morph->At(inst.ratio / 65535.0), m, cx);
      break;
    }
    case CharKind::Sprite:
      if (inst.drawing) DrawGeometry(pic, p, inst.drawing->geometry, m, cx);
      DrawList(pic, p, inst.children, m, cx, nest + 1);
      break;
    case CharKind::Button: DrawList(pic, p, inst.children, m, cx, nest + 1); break;
    case CharKind::EditText: DrawEditText(pic, p, inst, m, cx); break;
    case CharKind::Text: DrawText(pic, p, *static_cast<const TextDef*>(inst.def), m, cx); break;
    case CharKind::Video: DrawVideo(pic, p, inst, m, cx); break;
    case CharKind::Bitmap: {
      QImage img = BitmapFor(pic, inst.character, cx);
      if (img.isNull()) break;
      p.setTransform(QTransform::fromScale(20, 20) * m);
      p.setRenderHint(QPainter::SmoothPixmapTransform, true);
      p.drawImage(QPointF(0, 0), img);
      break;
    }
    default: break;
  }
}

void Player::DrawList(Picture& pic, QPainter& p, const std::vector<Instance>& list, const QTransform& m,
                      const CxForm& cx, int nest) const {
  struct Mask {
    uint16_t until;
    QPainterPath path;  // device coordinates
    int64_t cost;       // of clipping with it
  };
  std::vector<Mask> masks;
  // Which set of masks the clip in force was made of (0: no clip set).
  uint64_t masks_made = 0, clip_of = 0;
  auto close_clip = [&] {
    if (clip_of == 0) return;
    p.restore();
    clip_of = 0;
  };
  for (const Instance& inst : list) {
    const size_t before = masks.size();
    while (!masks.empty() && inst.depth > masks.back().until) masks.pop_back();
    // Masks close in any order; drop every one this depth has passed.
    masks.erase(std::remove_if(masks.begin(), masks.end(), [&](const Mask& k) { return inst.depth > k.until; }),
                masks.end());
    if (masks.size() != before) ++masks_made;
    if (inst.clip_depth > 0) {
      QPainterPath path = inst.def ? ClipPathOf(pic, inst, m, nest) : QPainterPath();
      const int64_t cost = RasterCost(path);
      masks.push_back({inst.clip_depth, std::move(path), cost});
      ++masks_made;
      continue;
    }
    if (masks.empty()) {
      close_clip();
      DrawInstance(pic, p, inst, m, cx, nest);
      continue;
    }
    // The masks' clip is set once for the whole run of objects they cover, not
    // once per object: a detailed mask over many objects costs one clip.
    if (clip_of != masks_made + 1) {
      close_clip();
      int64_t cost = 0;
      for (const Mask& k : masks) cost += k.cost;
      if (!pic.SpendRaster(cost)) continue;  // the masked objects are not drawn
      p.save();
      p.resetTransform();
      for (const Mask& k : masks) p.setClipPath(k.path, Qt::IntersectClip);
      clip_of = masks_made + 1;
    }
    DrawInstance(pic, p, inst, m, cx, nest);
  }
  close_clip();
}

void Player::Render(QImage& target, const RenderOptions& options) const {
  if (target.isNull()) return;
  QPainter p(&target);
  Render(p, target.rect(), options);
}

void Player::Render(QPainter& p, const QRect& area, const RenderOptions& options) const {
  // Blend modes read what is drawn below them, which only a picture in memory offers.
  const QPaintDevice* dev = p.device();
  const bool composable =
      dev && dev->devType() == QInternal::Image &&
      (static_cast<const QImage*>(dev)->format() == QImage::Format_RGB32 ||
       static_cast<const QImage*>(dev)->format() == QImage::Format_ARGB32_Premultiplied);
  if (!composable && !area.isEmpty() && TreeFormsLayers(root_, 0)) {
    QImage picture(area.size(), QImage::Format_RGB32);
    if (!picture.isNull()) {
      {
        QPainter ip(&picture);
        Render(ip, picture.rect(), options);
      }
      p.save();
      p.resetTransform();
      p.drawImage(area.topLeft(), picture);
      p.restore();
      return;
    }
  }
  const Rgba bg = options.background.value_or(movie_->background);
  p.save();
  p.setClipRect(area);
  p.fillRect(area, QColor(bg.r, bg.g, bg.b));
  const QRectF stage = movie_->header.frame;
  const double sw = stage.width() / 20.0, sh = stage.height() / 20.0;
  if (sw <= 0 || sh <= 0 || area.isEmpty()) {
    p.restore();
    last_ = {};
    return;
  }
  double sx = 1, sy = 1;
  switch (options.scale_mode) {
    case ScaleMode::ShowAll: sx = sy = std::min(area.width() / sw, area.height() / sh); break;
    case ScaleMode::NoBorder: sx = sy = std::max(area.width() / sw, area.height() / sh); break;
    case ScaleMode::ExactFit:
      sx = area.width() / sw;
      sy = area.height() / sh;
      break;
    case ScaleMode::NoScale: break;
  }
  const double zoom = options.zoom > 0 ? options.zoom : 1.0;
  sx *= zoom;
  sy *= zoom;
  const double ox = area.x() + (area.width() - sw * sx) / 2.0;
  const double oy = area.y() + (area.height() - sh * sy) / 2.0;
  const QTransform base =
      QTransform::fromTranslate(-stage.left(), -stage.top()) * QTransform::fromScale(sx / 20.0, sy / 20.0) *
      QTransform::fromTranslate(ox, oy);
  // Only the stage shows the movie; outside it the background stays.
  p.setClipRect(QRectF(ox, oy, sw * sx, sh * sy).intersected(QRectF(area)), Qt::IntersectClip);
  p.setRenderHint(QPainter::Antialiasing, options.antialias);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  Picture pic;
  pic.draw = kMaxDrawWork;
  pic.raster = kMaxRasterWork;
  pic.video = kMaxVideoWork;
  pic.stage_scale = std::sqrt(sx * sy);
  pic.layer_work = std::max(kMinLayerWork, kLayerWorkPerPixel * area.width() * area.height());
  pic.stage_base = base;
  // Scripts may move, scale and recolour the root (a "camera" over the stage).
  if (root_.visible) DrawList(pic, p, root_.children, root_.matrix * base, root_.cxform, 0);
  p.restore();
  last_ = pic.met;
}

}  // namespace fw::swf
