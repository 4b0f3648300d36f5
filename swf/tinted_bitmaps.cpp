#include "swf/tinted_bitmaps.h"

#include <array>
#include <functional>

namespace fw::swf {

QImage Recolour(const QImage& src, const CxForm& cx) {
  QImage in = src.format() == QImage::Format_ARGB32_Premultiplied
                  ? src
                  : src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QImage out(in.size(), QImage::Format_ARGB32_Premultiplied);
  if (in.isNull() || out.isNull()) return {};
  // Each channel is transformed on its own: a table per channel does the arithmetic
  // once per value instead of once per pixel.
  using Table = std::array<uint8_t, 256>;
  auto table = [](double mult, double add) {
    Table t;
    for (int v = 0; v < 256; ++v) t[static_cast<size_t>(v)] = static_cast<uint8_t>(CxForm::clamp(v * mult + add));
    return t;
  };
  const Table tr = table(cx.mr, cx.ar), tg = table(cx.mg, cx.ag), tb = table(cx.mb, cx.ab), ta = table(cx.ma, cx.aa);
  // Rows are walked by pointer: bitmaps of a few pixels' width and thousands of rows
  // are common in movies, and per-row calls into the picture would cost more than the
  // pixels.
  const int w = in.width(), h = in.height();
  const qsizetype in_stride = in.bytesPerLine(), out_stride = out.bytesPerLine();
  const uchar* in_row = in.constBits();
  uchar* out_row = out.bits();
  for (int y = 0; y < h; ++y, in_row += in_stride, out_row += out_stride) {
    const auto* s = reinterpret_cast<const QRgb*>(in_row);
    auto* d = reinterpret_cast<QRgb*>(out_row);
    for (int x = 0; x < w; ++x) {
      const QRgb p = s[x];
      const int a = qAlpha(p);
      if (a == 0) {
        d[x] = p;
        continue;
      }
      const QRgb v = a == 255 ? p : qUnpremultiply(p);
      const int na = ta[static_cast<size_t>(a)];
      const QRgb t = qRgba(tr[qRed(v)], tg[qGreen(v)], tb[qBlue(v)], na);
      d[x] = na == 255 ? t : qPremultiply(t);
    }
  }
  return out;
}

size_t TintedBitmaps::KeyHash::operator()(const Key& k) const {
  size_t h = std::hash<int>()(k.id);
  for (double v : {k.cx.mr, k.cx.mg, k.cx.mb, k.cx.ma, k.cx.ar, k.cx.ag, k.cx.ab, k.cx.aa})
    h = h * 1099511628211ull ^ std::hash<double>()(v);
  return h;
}

const QImage* TintedBitmaps::Find(int id, const CxForm& cx) {
  auto it = index_.find(Key{id, cx});
  if (it == index_.end()) return nullptr;
  entries_.splice(entries_.begin(), entries_, it->second);
  return &it->second->image;
}

void TintedBitmaps::Keep(int id, const CxForm& cx, const QImage& image) {
  const int64_t size = image.sizeInBytes();
  if (size > budget_ || index_.count(Key{id, cx})) return;
  while (!entries_.empty() && bytes_ + size > budget_) {
    bytes_ -= entries_.back().image.sizeInBytes();
    index_.erase(entries_.back().key);
    entries_.pop_back();
  }
  entries_.push_front({{id, cx}, image});
  index_.emplace(Key{id, cx}, entries_.begin());
  bytes_ += size;
}

}  // namespace fw::swf
