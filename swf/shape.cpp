// From outline records to drawable paths. A record stream describes edges with a
// fill style on either side; a region is only known once the edges around it are
// chained into closed contours, per fill style.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "swf/movie.h"

namespace fw::swf {

namespace {

// An edge from a to b; a curve's control point is kept apart (most edges of a big
// shape are straight, and an edge is stored once per side that has a fill).
struct Edge {
  static constexpr uint32_t kStraight = UINT32_MAX;
  QPointF a, b;
  uint32_t control = kStraight;  // index into the layer's control points
  bool curve() const { return control != kStraight; }
  Edge reversed() const { return {b, a, control}; }
};

// A straight edge acts as a curve with its control point at its middle.
QPointF ControlOf(const Edge& e, const std::vector<QPointF>& controls) {
  return e.curve() ? controls[e.control] : (e.a + e.b) / 2;
}

// Edges by their start point, for chaining: one sorted array instead of a tree of
// nodes, so a shape of millions of edges costs one sort. Edges starting at the same
// point keep their order, and each point's group hands out its unused edges first
// to last.
class StartIndex {
 public:
  explicit StartIndex(const std::vector<Edge>& edges) : order_(edges.size()) {
    for (size_t i = 0; i < edges.size(); ++i) order_[i] = {edges[i].a.x(), edges[i].a.y(), static_cast<uint32_t>(i)};
    std::stable_sort(order_.begin(), order_.end(), [](const Entry& l, const Entry& r) {
      return l.x < r.x || (!(r.x < l.x) && l.y < r.y);
    });
    next_.assign(order_.size(), 0);
  }

  // The first edge starting at `p` that is not yet used, taken; or `none`.
  size_t Take(const QPointF& p, const std::vector<bool>& used, size_t none) {
    const double x = p.x(), y = p.y();
    auto it = std::lower_bound(order_.begin(), order_.end(), Entry{x, y, 0}, [](const Entry& l, const Entry& r) {
      return l.x < r.x || (!(r.x < l.x) && l.y < r.y);
    });
    if (it == order_.end() || it->x != x || it->y != y) return none;
    const size_t group = static_cast<size_t>(it - order_.begin());
    size_t at = group + next_[group];
    while (at < order_.size() && order_[at].x == x && order_[at].y == y) {
      const uint32_t edge = order_[at++].edge;
      if (used[edge]) continue;
      next_[group] = static_cast<uint32_t>(at - group);
      return edge;
    }
    next_[group] = static_cast<uint32_t>(at - group);
    return none;
  }

 private:
  struct Entry {
    double x, y;
    uint32_t edge;
  };
  std::vector<Entry> order_;
  std::vector<uint32_t> next_;  // per group (at its first entry): entries already handed out or skipped
};

QPainterPath ChainContours(const std::vector<Edge>& edges, const std::vector<QPointF>& controls) {
  QPainterPath path;
  StartIndex by_start(edges);
  std::vector<bool> used(edges.size(), false);
  for (size_t i = 0; i < edges.size(); ++i) {
    if (used[i]) continue;
    const QPointF start = edges[i].a;
    path.moveTo(start);
    size_t cur = i;
    while (true) {
      used[cur] = true;
      const Edge& e = edges[cur];
      if (e.curve())
        path.quadTo(controls[e.control], e.b);
      else
        path.lineTo(e.b);
      if (e.b == start) break;
      const size_t next = by_start.Take(e.b, used, edges.size());
      if (next == edges.size()) break;
      cur = next;
    }
    path.closeSubpath();
  }
  return path;
}

struct LayerBuilder {
  std::vector<FillStyle> fills;
  std::vector<LineStyle> lines;
  std::vector<std::vector<Edge>> fill_edges;
  std::vector<std::vector<std::vector<Edge>>> line_runs;  // per style: runs of joined edges
  std::vector<QPointF> controls;                         // of the curves among the edges

  void Init(std::vector<FillStyle> f, std::vector<LineStyle> l) {
    fills = std::move(f);
    lines = std::move(l);
    fill_edges.assign(fills.size(), {});
    line_runs.assign(lines.size(), {});
  }

  void AddSpan(QPointF& span, const Edge& e) const {
    const QPointF c = ControlOf(e, controls);
    const QPointF d1 = c - e.a, d2 = e.b - c;
    span += QPointF(std::abs(d1.x()) + std::abs(d2.x()), std::abs(d1.y()) + std::abs(d2.y()));
  }

  ShapeLayer Finish(Qt::FillRule rule) {
    ShapeLayer layer;
    for (size_t i = 0; i < fills.size(); ++i) {
      QPainterPath p = ChainContours(fill_edges[i], controls);
      p.setFillRule(rule);
      layer.fill_paths.push_back(p);
      QPointF span;
      for (const Edge& e : fill_edges[i]) AddSpan(span, e);
      layer.fill_spans.push_back(span);
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      QPointF span;
      for (const auto& run : line_runs[i])
        for (const Edge& e : run) AddSpan(span, e);
      layer.line_spans.push_back(span);
      QPainterPath p;
      for (const auto& run : line_runs[i]) {
        if (run.empty()) continue;
        p.moveTo(run.front().a);
        for (const Edge& e : run) {
          if (e.curve())
            p.quadTo(controls[e.control], e.b);
          else
            p.lineTo(e.b);
        }
        if (run.back().b == run.front().a && !lines[i].no_close) p.closeSubpath();
      }
      layer.line_paths.push_back(p);
    }
    layer.fills = std::move(fills);
    layer.lines = std::move(lines);
    return layer;
  }
};

}  // namespace

ShapeGeometry BuildGeometry(ShapeOutline outline, std::vector<FillStyle> fills, std::vector<LineStyle> lines,
                            bool nonzero, const QRectF& bounds) {
  ShapeGeometry g;
  g.bounds = bounds;
  g.nonzero = nonzero;
  g.edges = static_cast<int64_t>(outline.records.size());
  const Qt::FillRule rule = nonzero ? Qt::WindingFill : Qt::OddEvenFill;
  LayerBuilder lb;
  lb.Init(std::move(fills), std::move(lines));
  int fill0 = 0, fill1 = 0, line = 0;
  QPointF pen(0, 0);
  bool line_open = false;  // the current line run continues at pen
  for (const ShapeRecord& r : outline.records) {
    if (r.kind == ShapeRecord::Style) {
      if (r.change != ShapeRecord::kNoChange) {
        ShapeStyleChange& c = outline.changes[r.change];
        if (c.new_styles) {
          g.layers.push_back(lb.Finish(rule));
          lb = LayerBuilder{};
          lb.Init(std::move(c.fills), std::move(c.lines));
          fill0 = fill1 = line = 0;
        }
        if (c.fill0 >= 0) fill0 = c.fill0;
        if (c.fill1 >= 0) fill1 = c.fill1;
        if (c.line >= 0) line = c.line;
      }
      if (r.has_move) pen = QPointF(r.x, r.y);
      line_open = false;
      continue;
    }
    Edge e;
    e.a = pen;
    e.b = QPointF(r.x, r.y);
    if (r.kind == ShapeRecord::Curve) {
      e.control = static_cast<uint32_t>(lb.controls.size());
      lb.controls.emplace_back(r.cx, r.cy);
    }
    pen = e.b;
    if (fill1 > 0 && static_cast<size_t>(fill1) <= lb.fills.size()) lb.fill_edges[fill1 - 1].push_back(e);
    if (fill0 > 0 && static_cast<size_t>(fill0) <= lb.fills.size()) lb.fill_edges[fill0 - 1].push_back(e.reversed());
    if (line > 0 && static_cast<size_t>(line) <= lb.lines.size()) {
      auto& runs = lb.line_runs[line - 1];
      if (!line_open || runs.empty()) runs.emplace_back();
      runs.back().push_back(e);
      line_open = true;
    }
  }
  // The edges now hold all the records said; a big shape's records go before its
  // paths are made.
  outline = ShapeOutline{};
  g.layers.push_back(lb.Finish(rule));
  return g;
}

namespace {

double Lerp(double a, double b, double t) { return a + (b - a) * t; }
Rgba Lerp(Rgba a, Rgba b, double t) {
  auto l = [t](uint8_t x, uint8_t y) { return static_cast<uint8_t>(std::lround(x + (y - x) * t)); };
  return {l(a.r, b.r), l(a.g, b.g), l(a.b, b.b), l(a.a, b.a)};
}
QTransform Lerp(const QTransform& a, const QTransform& b, double t) {
  return QTransform(Lerp(a.m11(), b.m11(), t), Lerp(a.m12(), b.m12(), t), Lerp(a.m21(), b.m21(), t),
                    Lerp(a.m22(), b.m22(), t), Lerp(a.dx(), b.dx(), t), Lerp(a.dy(), b.dy(), t));
}
FillStyle Lerp(const FillStyle& a, const FillStyle& b, double t) {
  FillStyle f = a;
  f.color = Lerp(a.color, b.color, t);
  f.matrix = Lerp(a.matrix, b.matrix, t);
  f.gradient.focal = Lerp(a.gradient.focal, b.gradient.focal, t);
  for (size_t i = 0; i < f.gradient.stops.size() && i < b.gradient.stops.size(); ++i) {
    f.gradient.stops[i].pos = Lerp(a.gradient.stops[i].pos, b.gradient.stops[i].pos, t);
    f.gradient.stops[i].color = Lerp(a.gradient.stops[i].color, b.gradient.stops[i].color, t);
  }
  return f;
}

}  // namespace

ShapeGeometry MorphDef::At(double t) const {
  t = std::clamp(t, 0.0, 1.0);
  std::vector<FillStyle> fills;
  for (size_t i = 0; i < fills_start.size(); ++i)
    fills.push_back(i < fills_end.size() ? Lerp(fills_start[i], fills_end[i], t) : fills_start[i]);
  std::vector<LineStyle> lines;
  for (size_t i = 0; i < lines_start.size(); ++i) {
    LineStyle l = lines_start[i];
    if (i < lines_end.size()) {
      l.width = Lerp(l.width, lines_end[i].width, t);
      l.color = Lerp(l.color, lines_end[i].color, t);
      if (l.has_fill) l.fill = Lerp(l.fill, lines_end[i].fill, t);
    }
    lines.push_back(l);
  }
  // Edges pair up in order; a move of the start shape pairs with the end shape's next
  // move. A straight edge paired with a curve acts as a curve with its control point
  // at its middle.
  ShapeOutline out;
  out.changes = start.changes;
  size_t j = 0;
  double sx = 0, sy = 0, ex = 0, ey = 0;  // pens of both shapes
  for (const ShapeRecord& s : start.records) {
    if (s.kind == ShapeRecord::Style) {
      ShapeRecord r = s;
      if (s.has_move) {
        while (j < end.records.size() && !(end.records[j].kind == ShapeRecord::Style && end.records[j].has_move) &&
               end.records[j].kind == ShapeRecord::Style)
          ++j;
        double mx = ex, my = ey;
        if (j < end.records.size() && end.records[j].kind == ShapeRecord::Style && end.records[j].has_move) {
          mx = end.records[j].x;
          my = end.records[j].y;
          ++j;
        }
        ex = mx;
        ey = my;
        sx = s.x;
        sy = s.y;
        r.x = Lerp(s.x, mx, t);
        r.y = Lerp(s.y, my, t);
      }
      out.records.push_back(std::move(r));
      continue;
    }
    while (j < end.records.size() && end.records[j].kind == ShapeRecord::Style) {
      if (end.records[j].has_move) {
        ex = end.records[j].x;
        ey = end.records[j].y;
      }
      ++j;
    }
    ShapeRecord e2;
    if (j < end.records.size()) {
      e2 = end.records[j++];
    } else {
      e2 = s;
    }
    const bool curve = s.kind == ShapeRecord::Curve || e2.kind == ShapeRecord::Curve;
    double scx = s.kind == ShapeRecord::Curve ? s.cx : (sx + s.x) / 2;
    double scy = s.kind == ShapeRecord::Curve ? s.cy : (sy + s.y) / 2;
    double ecx = e2.kind == ShapeRecord::Curve ? e2.cx : (ex + e2.x) / 2;
    double ecy = e2.kind == ShapeRecord::Curve ? e2.cy : (ey + e2.y) / 2;
    ShapeRecord r;
    r.kind = curve ? ShapeRecord::Curve : ShapeRecord::Line;
    r.x = Lerp(s.x, e2.x, t);
    r.y = Lerp(s.y, e2.y, t);
    r.cx = Lerp(scx, ecx, t);
    r.cy = Lerp(scy, ecy, t);
    sx = s.x;
    sy = s.y;
    ex = e2.x;
    ey = e2.y;
    out.records.push_back(r);
  }
  QRectF b(QPointF(Lerp(bounds_start.left(), bounds_end.left(), t), Lerp(bounds_start.top(), bounds_end.top(), t)),
           QPointF(Lerp(bounds_start.right(), bounds_end.right(), t),
                   Lerp(bounds_start.bottom(), bounds_end.bottom(), t)));
  return BuildGeometry(std::move(out), std::move(fills), std::move(lines), false, b);
}

}  // namespace fw::swf
