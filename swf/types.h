// Value types shared by the parsed movie and the player.
#pragma once

#include <QColor>
#include <QTransform>
#include <algorithm>
#include <cstdint>

namespace fw::swf {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Colour transform: each channel becomes channel * mult + add, clamped to 0..255.
struct CxForm {
  double mr = 1, mg = 1, mb = 1, ma = 1;
  double ar = 0, ag = 0, ab = 0, aa = 0;

  bool identity() const {
    return mr == 1 && mg == 1 && mb == 1 && ma == 1 && ar == 0 && ag == 0 && ab == 0 && aa == 0;
  }
  static int clamp(double v) { return static_cast<int>(std::clamp(v, 0.0, 255.0)); }
  Rgba apply(Rgba c) const {
    return {static_cast<uint8_t>(clamp(c.r * mr + ar)), static_cast<uint8_t>(clamp(c.g * mg + ag)),
            static_cast<uint8_t>(clamp(c.b * mb + ab)), static_cast<uint8_t>(clamp(c.a * ma + aa))};
  }
  // The transform that applies `inner` first and then this one.
  CxForm after(const CxForm& inner) const {
    CxForm o;
    o.mr = mr * inner.mr;
    o.mg = mg * inner.mg;
    o.mb = mb * inner.mb;
    o.ma = ma * inner.ma;
    o.ar = mr * inner.ar + ar;
    o.ag = mg * inner.ag + ag;
    o.ab = mb * inner.ab + ab;
    o.aa = ma * inner.aa + aa;
    return o;
  }
  friend bool operator==(const CxForm&, const CxForm&) = default;
};

inline QColor to_qcolor(Rgba c) { return QColor(c.r, c.g, c.b, c.a); }

}  // namespace fw::swf
