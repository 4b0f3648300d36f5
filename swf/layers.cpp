// Objects that form a layer: a blend mode other than normal, a filter list, or the
// cache-as-bitmap flag. Such an object is drawn on its own into a transparent
// picture at whole device pixels (as a cached bitmap is), its filters run over that
// picture in list order, its colour transform is applied to the picture as a whole
// (so overlapping parts do not show through each other), and the picture is then
// composed with what lies below by the blend mode, inside the masks in force.
//
// Alpha and erase act on the layer they are drawn into; with no layer around them
// there is nothing they could act on and they draw nothing.
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "swf/filters.h"
#include "swf/player.h"

namespace fw::swf {

namespace {

enum Blend : uint8_t {
  kNormal = 1,
  kLayer = 2,
  kMultiply = 3,
  kScreen = 4,
  kLighten = 5,
  kDarken = 6,
  kDifference = 7,
  kAdd = 8,
  kSubtract = 9,
  kInvert = 10,
  kAlpha = 11,
  kErase = 12,
  kOverlay = 13,
  kHardLight = 14,
};

// Values past the last mode draw as normal, as 0 does.
uint8_t ModeOf(const Instance& inst) {
  return inst.blend_mode >= kLayer && inst.blend_mode <= kHardLight ? inst.blend_mode : static_cast<uint8_t>(kNormal);
}

constexpr int kMaxNesting = 24;
// Flash's own limits for one filtered picture: past them it draws the object without
// its filters. The layers open at once (one inside another) share a larger budget.
constexpr int kMaxLayerSide = 8191;
constexpr int64_t kMaxLayerArea = 16'777'215;
constexpr int64_t kMaxOpenLayerPixels = int64_t{1} << 25;

// The separable blend functions, on unpremultiplied channels (0..1): `s` the
// object's, `d` the backdrop's.
float BlendChannel(uint8_t mode, float s, float d) {
  switch (mode) {
    case kMultiply: return s * d;
    case kScreen: return s + d - s * d;
    case kLighten: return std::max(s, d);
    case kDarken: return std::min(s, d);
    case kDifference: return std::abs(d - s);
    case kAdd: return std::min(1.0f, s + d);
    case kSubtract: return std::max(0.0f, d - s);
    case kInvert: return 1 - d;
    case kOverlay: return d <= 0.5f ? 2 * s * d : 1 - 2 * (1 - s) * (1 - d);
    case kHardLight: return s <= 0.5f ? 2 * s * d : 1 - 2 * (1 - s) * (1 - d);
    default: return s;
  }
}

// Replaces each layer pixel by the result of blending it onto the backdrop below it,
// so that the layer can then be copied in place (within the clip).
void BlendOnto(QImage& layer, const QImage& backdrop, QPoint origin, uint8_t mode) {
  for (int y = 0; y < layer.height(); ++y) {
    const int by = y + origin.y();
    if (by < 0 || by >= backdrop.height()) continue;
    auto* s = reinterpret_cast<QRgb*>(layer.scanLine(y));
    const auto* d = reinterpret_cast<const QRgb*>(backdrop.constScanLine(by));
    const bool opaque_backdrop = backdrop.format() == QImage::Format_RGB32;
    for (int x = 0; x < layer.width(); ++x) {
      const int bx = x + origin.x();
      if (bx < 0 || bx >= backdrop.width()) continue;
      const QRgb dp = opaque_backdrop ? (d[bx] | 0xff000000u) : d[bx];
      const QRgb sp = s[x];
      const int sa8 = qAlpha(sp);
      if (sa8 == 0) {
        s[x] = dp;
        continue;
      }
      const float sa = sa8 / 255.0f, da = qAlpha(dp) / 255.0f;
      const float sc[3] = {qRed(sp) / 255.0f, qGreen(sp) / 255.0f, qBlue(sp) / 255.0f};
      const float dc[3] = {qRed(dp) / 255.0f, qGreen(dp) / 255.0f, qBlue(dp) / 255.0f};
      int out[3];
      for (int i = 0; i < 3; ++i) {
        const float su = sc[i] / sa, du = da > 0 ? dc[i] / da : 0.0f;
        const float v = sc[i] * (1 - da) + dc[i] * (1 - sa) + sa * da * BlendChannel(mode, su, du);
        out[i] = static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
      }
      const int a = static_cast<int>(std::lround(std::clamp(sa + da - sa * da, 0.0f, 1.0f) * 255));
      s[x] = qRgba(std::min(out[0], a), std::min(out[1], a), std::min(out[2], a), a);
    }
  }
}

// The colour transform on every pixel of a premultiplied picture. Transparent pixels
// have no colour to transform and stay transparent.
void TransformPixels(QImage& img, const CxForm& cx) {
  for (int y = 0; y < img.height(); ++y) {
    auto* p = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      if (qAlpha(p[x]) == 0) continue;
      const QRgb u = qUnpremultiply(p[x]);
      const Rgba r = cx.apply(Rgba{static_cast<uint8_t>(qRed(u)), static_cast<uint8_t>(qGreen(u)),
                                   static_cast<uint8_t>(qBlue(u)), static_cast<uint8_t>(qAlpha(u))});
      p[x] = qPremultiply(qRgba(r.r, r.g, r.b, r.a));
    }
  }
}

QRectF Unbounded() { return QRectF(-1e9, -1e9, 2e9, 2e9); }

}  // namespace

bool Player::FormsLayer(const Instance& inst) {
  return ModeOf(inst) != kNormal || (!inst.filters.empty() && inst.filters[0] > 0) || inst.cache_as_bitmap;
}

bool Player::TreeFormsLayers(const Instance& inst, int nest) {
  if (nest > kMaxNesting) return false;
  for (const Instance& c : inst.children)
    if (FormsLayer(c) || TreeFormsLayers(c, nest + 1)) return true;
  return false;
}

QRectF Player::BoundsOf(const Instance& inst, const QTransform& m, int nest) const {
  if (!inst.def || nest > kMaxNesting) return {};
  switch (inst.def->kind) {
    case CharKind::Shape: return m.mapRect(static_cast<const ShapeDef*>(inst.def)->geometry.bounds);
    case CharKind::Morph: {
      const auto* morph = static_cast<const MorphDef*>(inst.def);
      return m.mapRect(morph->bounds_start).united(m.mapRect(morph->bounds_end));
    }
    case CharKind::Text: {
      const auto* t = static_cast<const TextDef*>(inst.def);
      return (t->matrix * m).mapRect(t->bounds);
    }
    case CharKind::Bitmap: {
      const QImage& img = static_cast<const BitmapDef*>(inst.def)->image;
      return m.mapRect(QRectF(0, 0, img.width() * 20.0, img.height() * 20.0));
    }
    case CharKind::Sprite: {
      QRectF r;
      for (const Instance& c : inst.children) {
        if (!c.visible) continue;
        QRectF b = BoundsOf(c, c.matrix * m, nest + 1);
        if (!c.filters.empty() && !b.isEmpty()) {
          const QMargins g = FilterMargins(DecodeFilters(c.filters), stage_scale_);
          b.adjust(-g.left(), -g.top(), g.right(), g.bottom());
        }
        r = r.united(b);
      }
      return r;
    }
    case CharKind::Font:
    case CharKind::Other: return {};
    default: return Unbounded();  // kinds drawn elsewhere: let the view bound them
  }
}

void Player::DrawLayered(QPainter& p, const Instance& inst, const QTransform& m_in, const CxForm& cx,
                         int nest) const {
  const uint8_t mode = ModeOf(inst);
  if ((mode == kAlpha || mode == kErase) && open_layers_ == 0) return;
  QPaintDevice* dev = p.device();
  QImage* target = dev && dev->devType() == QInternal::Image ? static_cast<QImage*>(dev) : nullptr;
  const std::vector<Filter> filters = DecodeFilters(inst.filters);
  // A cached picture sits on whole device pixels.
  QTransform m = m_in;
  m.setMatrix(m.m11(), m.m12(), m.m13(), m.m21(), m.m22(), m.m23(), std::round(m.dx()), std::round(m.dy()),
              m.m33());
  const QRectF content = BoundsOf(inst, m, nest);
  if (content.isEmpty() || !target) {
    if (!target) DrawContent(p, inst, m_in, cx, nest);
    return;
  }
  const QMargins grow = FilterMargins(filters, stage_scale_);
  // Two pixels for antialiased edges and hairlines past the outline's bounds.
  const QRect area = content.toAlignedRect().marginsAdded(grow + QMargins(2, 2, 2, 2));
  QRect visible = target->rect();
  if (p.hasClipping()) {
    p.save();
    p.resetTransform();
    visible &= p.clipBoundingRect().toAlignedRect();
    p.restore();
  }
  // Filters reach in from outside the view: keep what they may bring in.
  const QRect need = area & visible.marginsAdded(grow);
  if (need.isEmpty() || !(need & visible).isValid()) return;
  const int64_t pixels = int64_t{need.width()} * need.height();
  int64_t work = pixels * 2;
  for (const Filter& f : filters) work += pixels * (2 + 4 * std::max(f.passes, 1));
  if (need.width() > kMaxLayerSide || need.height() > kMaxLayerSide || pixels > kMaxLayerArea ||
      layer_pixels_ + pixels > kMaxOpenLayerPixels || work > layer_work_) {
    // Too large to compose: the object as it would draw without a layer.
    if (mode != kAlpha && mode != kErase) DrawContent(p, inst, m_in, cx, nest);
    return;
  }
  QImage layer(need.size(), QImage::Format_ARGB32_Premultiplied);
  if (layer.isNull()) return;
  layer.fill(Qt::transparent);
  layer_work_ -= work;
  layer_pixels_ += pixels;
  ++open_layers_;
  {
    QPainter lp(&layer);
    lp.setRenderHints(p.renderHints());
    DrawContent(lp, inst, m * QTransform::fromTranslate(-need.x(), -need.y()), CxForm{}, nest);
  }
  --open_layers_;
  layer_pixels_ -= pixels;
  for (const Filter& f : filters) ApplyFilter(layer, f, stage_scale_);
  if (!cx.identity()) TransformPixels(layer, cx);

  p.save();
  p.resetTransform();
  switch (mode) {
    case kNormal:
    case kLayer: break;
    case kAlpha: p.setCompositionMode(QPainter::CompositionMode_DestinationIn); break;
    case kErase: p.setCompositionMode(QPainter::CompositionMode_DestinationOut); break;
    default:
      BlendOnto(layer, *target, need.topLeft(), mode);
      p.setCompositionMode(QPainter::CompositionMode_Source);
      break;
  }
  p.drawImage(need.topLeft(), layer);
  p.restore();
}

}  // namespace fw::swf
