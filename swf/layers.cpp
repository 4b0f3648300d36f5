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

// Flash's own limits for one filtered picture: past them it draws the object without
// its filters. The layers open at once (one inside another) share a larger budget.
constexpr int kMaxLayerSide = 8191;
constexpr int64_t kMaxLayerArea = 16'777'215;
constexpr int64_t kMaxOpenLayerPixels = int64_t{1} << 25;

// The separable blend functions, on unpremultiplied channels (0..1): `s` the
// object's, `d` the backdrop's.
template <uint8_t mode>
float BlendChannel(float s, float d) {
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

// The same on 8-bit channels, for the common case of an opaque object on an opaque
// backdrop.
template <uint8_t mode>
int BlendByte(int s, int d) {
  auto mul = [](int a, int b) { return (a * b + 127) / 255; };
  switch (mode) {
    case kMultiply: return mul(s, d);
    case kScreen: return s + d - mul(s, d);
    case kLighten: return std::max(s, d);
    case kDarken: return std::min(s, d);
    case kDifference: return std::abs(d - s);
    case kAdd: return std::min(255, s + d);
    case kSubtract: return std::max(0, d - s);
    case kInvert: return 255 - d;
    case kOverlay: return d <= 127 ? mul(2 * s, d) : 255 - mul(2 * (255 - s), 255 - d);
    case kHardLight: return s <= 127 ? mul(2 * s, d) : 255 - mul(2 * (255 - s), 255 - d);
    default: return s;
  }
}

// Replaces each layer pixel by the result of blending it onto the backdrop below it,
// so that the layer can then be copied in place (within the clip).
template <uint8_t mode>
void BlendRows(QImage& layer, const QImage& backdrop, QPoint origin) {
  const bool opaque_backdrop = backdrop.format() == QImage::Format_RGB32;
  // Only where the layer and the backdrop overlap; the rest of the layer is outside
  // the picture and never shows.
  const QRect both = QRect(origin, layer.size()) & backdrop.rect();
  for (int by = both.top(); by <= both.bottom(); ++by) {
    auto* s = reinterpret_cast<QRgb*>(layer.scanLine(by - origin.y()));
    const auto* d = reinterpret_cast<const QRgb*>(backdrop.constScanLine(by));
    for (int bx = both.left(); bx <= both.right(); ++bx) {
      const QRgb dp = opaque_backdrop ? (d[bx] | 0xff000000u) : d[bx];
      QRgb& sp_ref = s[bx - origin.x()];
      const QRgb sp = sp_ref;
      const int sa8 = qAlpha(sp);
      if (sa8 == 0) {
        sp_ref = dp;
        continue;
      }
      if (sa8 == 255 && qAlpha(dp) == 255) {
        // Both opaque, the common case: the blend function alone.
        sp_ref = qRgb(BlendByte<mode>(qRed(sp), qRed(dp)), BlendByte<mode>(qGreen(sp), qGreen(dp)),
                      BlendByte<mode>(qBlue(sp), qBlue(dp)));
        continue;
      }
      const float sa = sa8 * (1 / 255.0f), da = qAlpha(dp) * (1 / 255.0f);
      const float inv_sa = 1 / sa, inv_da = da > 0 ? 1 / da : 0.0f;
      const float sc[3] = {qRed(sp) * (1 / 255.0f), qGreen(sp) * (1 / 255.0f), qBlue(sp) * (1 / 255.0f)};
      const float dc[3] = {qRed(dp) * (1 / 255.0f), qGreen(dp) * (1 / 255.0f), qBlue(dp) * (1 / 255.0f)};
      const int a = static_cast<int>(std::clamp(sa + da - sa * da, 0.0f, 1.0f) * 255 + 0.5f);
      int out[3];
      for (int i = 0; i < 3; ++i) {
        // Adding and subtracting work on the premultiplied colours, not through the
        // blend function: a half-transparent object adds half its colour, up to white
        // (down to black) whatever it covers, as the reference player shows.
        const float v =
            mode == kAdd        ? dc[i] + sc[i]
            : mode == kSubtract ? dc[i] - sc[i]
                                : sc[i] * (1 - da) + dc[i] * (1 - sa) +
                                      sa * da * BlendChannel<mode>(sc[i] * inv_sa, dc[i] * inv_da);
        out[i] = std::min(static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f), a);
      }
      sp_ref = qRgba(out[0], out[1], out[2], a);
    }
  }
}

void BlendOnto(QImage& layer, const QImage& backdrop, QPoint origin, uint8_t mode) {
  switch (mode) {
    case kMultiply: return BlendRows<kMultiply>(layer, backdrop, origin);
    case kScreen: return BlendRows<kScreen>(layer, backdrop, origin);
    case kLighten: return BlendRows<kLighten>(layer, backdrop, origin);
    case kDarken: return BlendRows<kDarken>(layer, backdrop, origin);
    case kDifference: return BlendRows<kDifference>(layer, backdrop, origin);
    case kAdd: return BlendRows<kAdd>(layer, backdrop, origin);
    case kSubtract: return BlendRows<kSubtract>(layer, backdrop, origin);
    case kInvert: return BlendRows<kInvert>(layer, backdrop, origin);
    case kOverlay: return BlendRows<kOverlay>(layer, backdrop, origin);
    case kHardLight: return BlendRows<kHardLight>(layer, backdrop, origin);
    default: return;
  }
}

// The colour transform on every pixel of a premultiplied picture. Transparent pixels
// have no colour to transform and stay transparent.
void TransformPixels(QImage& img, const CxForm& cx) {
  const int w = img.width(), h = img.height();
  for (int y = 0; y < h; ++y) {
    auto* p = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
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
  return ModeOf(inst) != kNormal || (!inst.filters.empty() && inst.filters[0] > 0) || inst.cache_as_bitmap ||
         inst.opaque_background;
}

bool Player::TreeFormsLayers(const Instance& inst, int nest) {
  if (nest > kMaxNesting) return false;
  for (const Instance& c : inst.children)
    if (FormsLayer(c) || TreeFormsLayers(c, nest + 1)) return true;
  return false;
}

QRectF Player::BoundsOf(const Instance& inst, const QTransform& m, int nest, double stage_scale) const {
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
    case CharKind::EditText: return m.mapRect(static_cast<const EditTextDef*>(inst.def)->bounds);
    case CharKind::Video: {
      const auto* video = static_cast<const VideoDef*>(inst.def);
      return m.mapRect(QRectF(0, 0, video->width * 20.0, video->height * 20.0));
    }
    case CharKind::Sprite:
    case CharKind::Button: {
      QRectF r = inst.drawing ? m.mapRect(inst.drawing->bounds) : QRectF();
      for (const Instance& c : inst.children) {
        if (!c.visible) continue;
        QRectF b = BoundsOf(c, c.matrix * m, nest + 1, stage_scale);
        if (!c.filters.empty() && !b.isEmpty()) {
          const QMargins g = FilterMargins(DecodeFilters(c.filters), stage_scale);
          b.adjust(-g.left(), -g.top(), g.right(), g.bottom());
        }
        r = r.united(b);
      }
      return r;
    }
    case CharKind::Font: return {};
    default: return Unbounded();  // kinds without known bounds: let the view bound them
  }
}

void Player::DrawLayered(Picture& pic, QPainter& p, const Instance& inst, const QTransform& m_in, const CxForm& cx,
                         int nest) const {
  const uint8_t mode = ModeOf(inst);
  if ((mode == kAlpha || mode == kErase) && pic.open_layers == 0) return;
  QPaintDevice* dev = p.device();
  QImage* target = dev && dev->devType() == QInternal::Image ? static_cast<QImage*>(dev) : nullptr;
  const std::vector<Filter> filters = DecodeFilters(inst.filters);
  // A cached picture sits on whole device pixels.
  QTransform m = m_in;
  m.setMatrix(m.m11(), m.m12(), m.m13(), m.m21(), m.m22(), m.m23(), std::round(m.dx()), std::round(m.dy()),
              m.m33());
  const QRectF content = BoundsOf(inst, m, nest, pic.stage_scale);
  if (content.isEmpty() || !target) {
    if (!target) DrawContent(pic, p, inst, m_in, cx, nest);
    return;
  }
  const QMargins grow = FilterMargins(filters, pic.stage_scale);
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
  const QRect need = area & visible.marginsAdded(FilterMargins(filters, pic.stage_scale, true));
  if (need.isEmpty() || !(need & visible).isValid()) return;
  const int64_t pixels = int64_t{need.width()} * need.height();
  // Each blur pass runs along every row and column, and beyond their ends by the
  // blur's size.
  int64_t work = pixels * 2;
  for (const Filter& f : filters) {
    const int64_t reach = static_cast<int64_t>((f.blur_x + f.blur_y) * pic.stage_scale) * (need.width() + need.height());
    work += (pixels + reach) * std::max(f.passes, 1) * (f.kind == Filter::Blur ? 4 : 1) + 2 * pixels;
  }
  if (need.width() > kMaxLayerSide || need.height() > kMaxLayerSide || pixels > kMaxLayerArea ||
      pic.layer_pixels + pixels > kMaxOpenLayerPixels || work > pic.layer_work) {
    // Too large to compose: the object as it would draw without a layer.
    if (mode != kAlpha && mode != kErase) DrawContent(pic, p, inst, m_in, cx, nest);
    return;
  }
  std::vector<uint32_t> memory;
  QImage layer = caches_.scratch.TakeImage(need.width(), need.height(), memory);
  if (layer.isNull()) return;
  pic.layer_work -= work;
  pic.layer_pixels += pixels;
  ++pic.open_layers;
  {
    QPainter lp(&layer);
    lp.setRenderHints(p.renderHints());
    if (inst.opaque_background) {
      // The object's bounds, whole pixels, in its background colour below it.
      const Rgba bg = *inst.opaque_background;
      lp.fillRect(content.toAlignedRect().translated(-need.topLeft()), QColor(bg.r, bg.g, bg.b, bg.a));
    }
    DrawContent(pic, lp, inst, m * QTransform::fromTranslate(-need.x(), -need.y()), CxForm{}, nest);
  }
  --pic.open_layers;
  pic.layer_pixels -= pixels;
  for (const Filter& f : filters) ApplyFilter(layer, f, pic.stage_scale, caches_.scratch);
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
  layer = QImage();
  caches_.scratch.GiveImage(std::move(memory));
}

}  // namespace fw::swf
