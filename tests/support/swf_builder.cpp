/*
 * Assembles SWF movie bytes for tests and benchmarks. BitWriter packs bit fields most significant
 * bit first and integers little-endian, aligning to a byte before any byte write. The record
 * writers for rects, matrices, colour transforms and filters build on it. ShapeBuilder stores
 * style, move, line and curve operations as deltas and tracks their bounds, then serialises them
 * as a shape, glyph or morph body. TagStream wraps each body in a tag header and counts shown
 * frames. ActionWriter resolves branch labels only when bytes() runs, and MovieBuilder adds the
 * file header and compresses the result according to the signature.
 */
#include "tests/support/swf_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <lzma.h>
#include <stdexcept>
#include <zlib.h>

namespace fwtest {

// ---- BitWriter ----

void BitWriter::ub(uint32_t value, int bits) {
  // Each bit is shifted into acc_ and a full byte is flushed at once. For example, ub(5, 3) then
  // ub(1, 5) yields the single byte 0b10100001 (0xA1).
  for (int i = bits - 1; i >= 0; --i) {
    acc_ = (acc_ << 1) | ((value >> i) & 1u);
    if (++used_ == 8) {
      out_.push_back(static_cast<uint8_t>(acc_));
      acc_ = 0;
      used_ = 0;
    }
  }
}

// The signed form relies on two's complement: the low `bits` bits of the cast value are written,
// so sb(-1, 3) writes 111.
void BitWriter::sb(int32_t value, int bits) { ub(static_cast<uint32_t>(value), bits); }

void BitWriter::align() {
  // The partial byte is padded with zero bits so the next field starts a fresh byte. Nothing
  // happens when the writer is already aligned.
  if (used_) ub(0, 8 - used_);
}

void BitWriter::u8(uint8_t v) {
  align();
  out_.push_back(v);
}
// The low byte goes first, so u16(0x1234) writes 34 12. u32 repeats this for each half.
void BitWriter::u16(uint16_t v) {
  u8(v & 0xff);
  u8(v >> 8);
}
void BitWriter::u32(uint32_t v) {
  u16(v & 0xffff);
  u16(v >> 16);
}
void BitWriter::bytes(const Bytes& b) {
  align();
  out_.insert(out_.end(), b.begin(), b.end());
}
void BitWriter::str(const std::string& s) {
  align();
  out_.insert(out_.end(), s.begin(), s.end());
  out_.push_back(0);
}
// Any partial byte is flushed before the buffer is swapped out, which leaves this writer empty and
// reusable.
Bytes BitWriter::take() {
  align();
  Bytes r;
  r.swap(out_);
  return r;
}

// Counts significant bits: 0 gives 0, 5 gives 3 and 255 gives 8.
int BitWriter::bits_for_unsigned(uint32_t v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

int BitWriter::bits_for_signed(int32_t v) {
  // The sign bit is added to the magnitude's bits, and a negative value is measured through its
  // complement. So -1 needs 1 bit, -4 needs 3 bits and 3 needs 3 bits.
  uint32_t mag = v < 0 ? ~static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  return bits_for_unsigned(mag) + 1;
}

// ---- records ----

void write_rect(BitWriter& w, const Rect& r, std::optional<int> nbits) {
  // One width is shared by all four fields, so the widest value decides it. A caller can force the
  // width through nbits.
  int n = nbits.value_or(std::max({BitWriter::bits_for_signed(r.xmin), BitWriter::bits_for_signed(r.xmax),
                                   BitWriter::bits_for_signed(r.ymin), BitWriter::bits_for_signed(r.ymax)}));
  // An all-zero rect with no forced width is written as just the 5-bit zero count, which pads out
  // to a single zero byte.
  if (!nbits && r.xmin == 0 && r.xmax == 0 && r.ymin == 0 && r.ymax == 0) n = 0;
  w.ub(static_cast<uint32_t>(n), 5);
  w.sb(r.xmin, n);
  w.sb(r.xmax, n);
  w.sb(r.ymin, n);
  w.sb(r.ymax, n);
  w.align();
}

// Converts to 16.16 fixed point: 1.5 becomes 98304, and a scale of 2.0 becomes 131072, which needs
// 19 signed bits.
static int32_t to_fixed16(double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); }

void write_matrix(BitWriter& w, const Matrix& m) {
  // When both scales are exactly 1 only the cleared flag bit is written, and likewise for rotation
  // below.
  bool has_scale = m.sx != 1 || m.sy != 1;
  w.ub(has_scale, 1);
  if (has_scale) {
    int32_t a = to_fixed16(m.sx), d = to_fixed16(m.sy);
    int n = std::max(BitWriter::bits_for_signed(a), BitWriter::bits_for_signed(d));
    w.ub(n, 5);
    w.sb(a, n);
    w.sb(d, n);
  }
  bool has_rot = m.r0 != 0 || m.r1 != 0;
  w.ub(has_rot, 1);
  if (has_rot) {
    int32_t b = to_fixed16(m.r0), c = to_fixed16(m.r1);
    int n = std::max(BitWriter::bits_for_signed(b), BitWriter::bits_for_signed(c));
    w.ub(n, 5);
    w.sb(b, n);
    w.sb(c, n);
  }
  // The translation is always written. When tx and ty are both zero its width field is 0 and no
  // value bits follow.
  int n = (m.tx || m.ty) ? std::max(BitWriter::bits_for_signed(m.tx), BitWriter::bits_for_signed(m.ty)) : 0;
  w.ub(n, 5);
  w.sb(m.tx, n);
  w.sb(m.ty, n);
  w.align();
}

void write_cxform(BitWriter& w, const CxForm& c, bool with_alpha) {
  // The multiply terms are 8.8 values where 256 leaves a channel unchanged. Alpha terms count only
  // when with_alpha is set.
  bool mult = c.mr != 256 || c.mg != 256 || c.mb != 256 || (with_alpha && c.ma != 256);
  bool add = c.ar || c.ag || c.ab || (with_alpha && c.aa);
  // The add flag is written before the multiply flag, yet the multiply values come first further
  // down.
  w.ub(add, 1);
  w.ub(mult, 1);
  // The width starts at 1 and grows to fit every value written. For mr = 128 with the others at
  // 256, bits_for_signed(256) = 10 wins.
  int n = 1;
  auto grow = [&](int16_t v) { n = std::max(n, BitWriter::bits_for_signed(v)); };
  if (mult) {
    grow(c.mr), grow(c.mg), grow(c.mb);
    if (with_alpha) grow(c.ma);
  }
  if (add) {
    grow(c.ar), grow(c.ag), grow(c.ab);
    if (with_alpha) grow(c.aa);
  }
  // The width field is 4 bits, so the shared width must stay below 16.
  w.ub(n, 4);
  if (mult) {
    w.sb(c.mr, n), w.sb(c.mg, n), w.sb(c.mb, n);
    if (with_alpha) w.sb(c.ma, n);
  }
  if (add) {
    w.sb(c.ar, n), w.sb(c.ag, n), w.sb(c.ab, n);
    if (with_alpha) w.sb(c.aa, n);
  }
  w.align();
}

// ---- ShapeBuilder ----

int ShapeBuilder::add_solid_fill(Rgba c) {
  // Returns the style's 1-based position, which is the list size after the push. These numbers are
  // what set_styles takes.
  fills_.push_back({true, c, {}});
  return static_cast<int>(fills_.size());
}
// The fill style arrives already encoded, for example from gradient_fill or bitmap_fill, and
// define_body copies it verbatim.
int ShapeBuilder::add_raw_fill(Bytes fillstyle) {
  fills_.push_back({false, {}, std::move(fillstyle)});
  return static_cast<int>(fills_.size());
}
// No LineStyle2 is kept here, so a version 4 shape writes this line with a default LineStyle2
// built from its width and colour.
int ShapeBuilder::add_line_style(uint16_t width, Rgba c) {
  lines_.push_back({width, c, std::nullopt});
  return static_cast<int>(lines_.size());
}
int ShapeBuilder::add_line_style2(const LineStyle2& l) {
  lines_.push_back({l.width, l.color, l});
  return static_cast<int>(lines_.size());
}

// Produces encoded fill-style bytes for add_raw_fill. The stop count occupies only 4 bits.
Bytes gradient_fill(uint8_t type, const Matrix& m, const std::vector<GradStop>& stops, int spread,
                    int interpolation, double focal, bool rgba) {
  BitWriter w;
  w.u8(type);
  write_matrix(w, m);
  w.ub(static_cast<uint32_t>(spread), 2);
  w.ub(static_cast<uint32_t>(interpolation), 2);
  w.ub(static_cast<uint32_t>(stops.size()), 4);
  for (const GradStop& s : stops) {
    w.u8(s.ratio);
    w.u8(s.color.r), w.u8(s.color.g), w.u8(s.color.b);
    if (rgba) w.u8(s.color.a);
  }
  // Only type 0x13 carries a focal point, stored as signed 8.8, so 0.5 is written as 128.
  if (type == 0x13) w.u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(focal * 256))));
  return w.take();
}

Bytes bitmap_fill(uint8_t type, uint16_t bitmap_id, const Matrix& m) {
  BitWriter w;
  w.u8(type);
  w.u16(bitmap_id);
  write_matrix(w, m);
  return w.take();
}

void ShapeBuilder::touch(int32_t x, int32_t y) {
  // The first point seeds the box, so the bounds never include the origin unless a point lies
  // there.
  if (!have_point_) {
    minx_ = maxx_ = x;
    miny_ = maxy_ = y;
    have_point_ = true;
    return;
  }
  minx_ = std::min(minx_, x), maxx_ = std::max(maxx_, x);
  miny_ = std::min(miny_, y), maxy_ = std::max(maxy_, y);
}

// A value of -1 leaves that slot unchanged. Other values are the indices returned by the add_*
// calls.
void ShapeBuilder::set_styles(int f0, int f1, int l) {
  Op op{Op::Style};
  op.f0 = f0, op.f1 = f1, op.l = l;
  ops_.push_back(op);
}
void ShapeBuilder::move_to(int32_t x, int32_t y) {
  ops_.push_back({Op::Move, x, y});
  // Line and curve records store deltas from px_ and py_, so the pen position must follow every
  // operation.
  px_ = x, py_ = y;
  touch(x, y);
}
void ShapeBuilder::line_to(int32_t x, int32_t y) {
  ops_.push_back({Op::Line, x - px_, y - py_});
  px_ = x, py_ = y;
  touch(x, y);
}
void ShapeBuilder::curve_to(int32_t cx, int32_t cy, int32_t x, int32_t y) {
  // A curve stores two deltas: control minus start, and end minus control. The control point also
  // widens the bounds, so the box can exceed the drawn curve.
  ops_.push_back({Op::Curve, cx - px_, cy - py_, x - cx, y - cy});
  px_ = x, py_ = y;
  touch(cx, cy);
  touch(x, y);
}
// Traces a closed path back to its start. rect(0, 0, 100, 50) records a move to (0, 0), then
// deltas (100, 0), (0, 50), (-100, 0) and (0, -50).
void ShapeBuilder::rect(int32_t x, int32_t y, int32_t w, int32_t h) {
  move_to(x, y);
  line_to(x + w, y);
  line_to(x + w, y + h);
  line_to(x, y + h);
  line_to(x, y);
}
void ShapeBuilder::ellipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry) {
  // Eight quadratic arcs: the control point sits on the bisecting ray at r / cos(22.5°).
  const double k = 1.0 / std::cos(M_PI / 8);
  move_to(cx + rx, cy);
  // Arc i bends through angle (i - 0.5)·45° and ends at i·45°, so the eighth arc returns to the
  // starting point at 360°.
  for (int i = 1; i <= 8; ++i) {
    double a1 = (i - 0.5) * M_PI / 4, a2 = i * M_PI / 4;
    curve_to(cx + static_cast<int32_t>(std::lround(rx * k * std::cos(a1))),
             cy + static_cast<int32_t>(std::lround(ry * k * std::sin(a1))),
             cx + static_cast<int32_t>(std::lround(rx * std::cos(a2))),
             cy + static_cast<int32_t>(std::lround(ry * std::sin(a2))));
  }
}

// The Rect fields are in the order xmin, xmax, ymin, ymax.
Rect ShapeBuilder::bounds() const { return {minx_, maxx_, miny_, maxy_}; }

// The shape bounds are padded by half the widest line width so strokes fit inside. Version 4 and
// above add the unpadded edge bounds and one flag byte, where nonzero_ sets 0x04. From version 3
// on, colours include alpha.
Bytes ShapeBuilder::define_body(uint16_t id, int version) const {
  BitWriter w;
  w.u16(id);
  Rect b = bounds();
  int32_t pad = 0;
  for (const auto& l : lines_) pad = std::max<int32_t>(pad, l.width / 2);
  write_rect(w, {b.xmin - pad, b.xmax + pad, b.ymin - pad, b.ymax + pad});
  if (version >= 4) {
    write_rect(w, b);                 // edge bounds
    w.u8(nonzero_ ? 0x04 : 0x00);     // fill winding flag; no scaling strokes flags
  }
  auto color = [&](const Rgba& c) {
    w.u8(c.r), w.u8(c.g), w.u8(c.b);
    if (version >= 3) w.u8(c.a);
  };
  // From version 2 on, a count of 255 or more is written as a 255 escape byte followed by a u16,
  // so 300 fills are written as FF 2C 01.
  auto count = [&](size_t n) {
    if (n >= 255 && version >= 2) {
      w.u8(255);
      w.u16(static_cast<uint16_t>(n));
    } else {
      w.u8(static_cast<uint8_t>(n));
    }
  };
  count(fills_.size());
  for (const auto& f : fills_) {
    if (f.solid) {
      w.u8(0x00);
      color(f.color);
    } else {
      w.bytes(f.raw);
    }
  }
  count(lines_.size());
  for (const auto& l : lines_) {
    w.u16(l.width);
    if (version < 4) {
      color(l.color);
      continue;
    }
    // From version 4 on, every line uses the extended layout, even one added with plain
    // add_line_style.
    LineStyle2 s = l.v2.value_or(LineStyle2{l.width, l.color});
    w.ub(static_cast<uint32_t>(s.start_cap), 2);
    w.ub(static_cast<uint32_t>(s.join), 2);
    w.ub(s.fill.has_value(), 1);
    w.ub(s.no_hscale, 1);
    w.ub(s.no_vscale, 1);
    w.ub(s.pixel_hinting, 1);
    w.ub(0, 5);
    w.ub(s.no_close, 1);
    w.ub(static_cast<uint32_t>(s.end_cap), 2);
    // A miter limit is present only when join is 2, stored as 8.8.
    if (s.join == 2) w.u16(static_cast<uint16_t>(std::lround(s.miter_limit * 256)));
    // A fill style takes the place of the RGBA colour; the flag bit written earlier marks which
    // one follows.
    if (s.fill)
      w.bytes(*s.fill);
    else
      w.u8(s.color.r), w.u8(s.color.g), w.u8(s.color.b), w.u8(s.color.a);
  }
  // Each index width is just wide enough for its style count: 3 fills need 2 bits, and no lines
  // need 0 bits.
  int fill_bits = BitWriter::bits_for_unsigned(static_cast<uint32_t>(fills_.size()));
  int line_bits = BitWriter::bits_for_unsigned(static_cast<uint32_t>(lines_.size()));
  w.ub(fill_bits, 4);
  w.ub(line_bits, 4);
  write_records(w, fill_bits, line_bits, false);
  return w.take();
}

// Writes glyph outlines with no bounds or style lists, using a fixed 1 fill-index bit and 0 line
// bits.
Bytes ShapeBuilder::glyph() const {
  BitWriter w;
  w.ub(1, 4);
  w.ub(0, 4);
  write_records(w, 1, 0, false);
  return w.take();
}

// Writes both sets of bounds, then the start styles paired with end colours and widths, then the
// start edges. A u32 offset to the end edges follows, and then the end shape's edges with their
// style changes dropped.
Bytes ShapeBuilder::morph_body(uint16_t id, const ShapeBuilder& end) const {
  BitWriter w;
  w.u16(id);
  Rect b = bounds(), e = end.bounds();
  write_rect(w, b);
  write_rect(w, e);
  BitWriter styles;
  styles.u8(static_cast<uint8_t>(fills_.size()));
  for (size_t i = 0; i < fills_.size(); ++i) {
    // An end shape with fewer fills than the start reuses the start colour for the missing ones.
    // Lines fall back the same way below.
    const Rgba a = fills_[i].color, z = i < end.fills_.size() ? end.fills_[i].color : a;
    styles.u8(0x00);
    styles.u8(a.r), styles.u8(a.g), styles.u8(a.b), styles.u8(a.a);
    styles.u8(z.r), styles.u8(z.g), styles.u8(z.b), styles.u8(z.a);
  }
  styles.u8(static_cast<uint8_t>(lines_.size()));
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& a = lines_[i];
    const Line& z = i < end.lines_.size() ? end.lines_[i] : a;
    styles.u16(a.width), styles.u16(z.width);
    styles.u8(a.color.r), styles.u8(a.color.g), styles.u8(a.color.b), styles.u8(a.color.a);
    styles.u8(z.color.r), styles.u8(z.color.g), styles.u8(z.color.b), styles.u8(z.color.a);
  }
  int fill_bits = BitWriter::bits_for_unsigned(static_cast<uint32_t>(fills_.size()));
  int line_bits = BitWriter::bits_for_unsigned(static_cast<uint32_t>(lines_.size()));
  styles.ub(fill_bits, 4);
  styles.ub(line_bits, 4);
  write_records(styles, fill_bits, line_bits, false);
  Bytes start_part = styles.take();
  w.u32(static_cast<uint32_t>(start_part.size()));  // offset to the end edges
  w.bytes(start_part);
  BitWriter ends;
  ends.ub(0, 4);
  ends.ub(0, 4);
  // Zero index widths are enough here because style records are skipped in the end-edge list.
  end.write_records(ends, 0, 0, true);
  w.bytes(ends.take());
  return w.take();
}

void ShapeBuilder::write_records(BitWriter& w, int fill_bits, int line_bits, bool moves_only_styles) const {
  // The width is at least 2 because it is stored minus 2 in 4 bits, which caps it at 17. A delta
  // of 70000 twips would need 18 bits and throws.
  auto edge_bits = [](std::initializer_list<int32_t> vs) {
    int n = 2;
    for (int32_t v : vs) n = std::max(n, BitWriter::bits_for_signed(v));
    if (n > 17) throw std::invalid_argument("shape edge longer than one record can hold");
    return n;
  };
  for (const Op& op : ops_) {
    switch (op.kind) {
      case Op::Style:
        if (moves_only_styles) break;
        // The bits go out most significant first: a non-edge flag, a cleared new-styles flag, then
        // flags for line, fill 1 and fill 0, and a cleared move flag. Each flagged index follows.
        w.ub(0, 1);
        w.ub(0, 1);  // no new styles
        w.ub(op.l >= 0, 1);
        w.ub(op.f1 >= 0, 1);
        w.ub(op.f0 >= 0, 1);
        w.ub(0, 1);  // no move
        if (op.f0 >= 0) w.ub(op.f0, fill_bits);
        if (op.f1 >= 0) w.ub(op.f1, fill_bits);
        if (op.l >= 0) w.ub(op.l, line_bits);
        break;
      // Only the move flag is set. Its coordinates are absolute, and their width is not capped the
      // way edge widths are.
      case Op::Move: {
        w.ub(0, 1);
        w.ub(0b00001, 5);
        int n = std::max(BitWriter::bits_for_signed(op.a), BitWriter::bits_for_signed(op.b));
        w.ub(n, 5);
        w.sb(op.a, n);
        w.sb(op.b, n);
        break;
      }
      case Op::Line: {
        int n = edge_bits({op.a, op.b});
        // Writes the edge flag, the straight flag, the width minus 2, then the general-line flag
        // so both deltas follow.
        w.ub(1, 1), w.ub(1, 1), w.ub(n - 2, 4);
        w.ub(1, 1);  // general line
        w.sb(op.a, n), w.sb(op.b, n);
        break;
      }
      case Op::Curve: {
        int n = edge_bits({op.a, op.b, op.c, op.d});
        // A cleared straight flag marks a curve, which carries four deltas at one shared width.
        w.ub(1, 1), w.ub(0, 1), w.ub(n - 2, 4);
        w.sb(op.a, n), w.sb(op.b, n), w.sb(op.c, n), w.sb(op.d, n);
        break;
      }
    }
  }
  // Six zero bits form a non-edge record with all five flags clear, which ends the shape.
  w.ub(0, 6);  // end of shape
}

// ---- TagStream ----

TagStream& TagStream::tag(uint16_t code, const Bytes& body, bool force_long) {
  // Short headers pack the code into the top 10 bits and the length into the low 6. For example,
  // background(240, 240, 230) gives (9 << 6) | 3 = 0x0243, written as 43 02. A length of 63 or
  // more, or force_long, writes 0x3f and then a u32 length.
  BitWriter w;
  if (body.size() < 63 && !force_long) {
    w.u16(static_cast<uint16_t>((code << 6) | body.size()));
  } else {
    w.u16(static_cast<uint16_t>((code << 6) | 0x3f));
    w.u32(static_cast<uint32_t>(body.size()));
  }
  w.bytes(body);
  Bytes b = w.take();
  out_.insert(out_.end(), b.begin(), b.end());
  // frames_ counts every tag with code 1, which is what show_frame emits.
  if (code == 1) ++frames_;
  return *this;
}

TagStream& TagStream::show_frame() { return tag(1, {}); }
TagStream& TagStream::end() { return tag(0, {}); }
TagStream& TagStream::background(uint8_t r, uint8_t g, uint8_t b) { return tag(9, {r, g, b}); }

TagStream& TagStream::define_shape(uint16_t id, const ShapeBuilder& s, int version) {
  // The version is clamped before indexing, so values below 1 use the first entry and values above
  // 4 use the last.
  static const uint16_t codes[] = {2, 2, 22, 32, 83};
  return tag(codes[std::clamp(version, 1, 4)], s.define_body(id, version));
}

// Writes a count byte, then each filter's kind byte and fields. fixed writes 16.16, fixed8 writes
// 8.8, and f32 copies the float's raw bits little-endian.
Bytes filter_list(const std::vector<FilterSpec>& filters) {
  BitWriter w;
  w.u8(static_cast<uint8_t>(filters.size()));
  auto color = [&](Rgba c) {
    w.u8(c.r);
    w.u8(c.g);
    w.u8(c.b);
    w.u8(c.a);
  };
  auto fixed = [&](double v) { w.u32(static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536)))); };
  auto fixed8 = [&](double v) { w.u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 256)))); };
  auto f32 = [&](float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    w.u32(bits);
  };
  for (const FilterSpec& f : filters) {
    w.u8(f.kind);
    // The 0x20 bit is set when hide_object is false. flags5 keeps five pass bits, while flags4
    // adds the on_top bit and keeps four.
    const uint8_t common = static_cast<uint8_t>((f.inner ? 0x80 : 0) | (f.knockout ? 0x40 : 0) |
                                                (f.hide_object ? 0 : 0x20));
    const uint8_t flags5 = static_cast<uint8_t>(common | (f.passes & 0x1f));
    const uint8_t flags4 = static_cast<uint8_t>(common | (f.on_top ? 0x10 : 0) | (f.passes & 0x0f));
    switch (f.kind) {
      case FilterSpec::DropShadow:
        color(f.color);
        fixed(f.blur_x);
        fixed(f.blur_y);
        fixed(f.angle);
        fixed(f.distance);
        fixed8(f.strength);
        w.u8(flags5);
        break;
      case FilterSpec::Blur:
        fixed(f.blur_x);
        fixed(f.blur_y);
        // The blur pass count sits in the upper five bits and the low three bits are zero.
        w.u8(static_cast<uint8_t>(f.passes << 3));
        break;
      case FilterSpec::Glow:
        color(f.color);
        fixed(f.blur_x);
        fixed(f.blur_y);
        fixed8(f.strength);
        w.u8(flags5);
        break;
      case FilterSpec::Bevel:
        color(f.highlight);
        color(f.color);
        fixed(f.blur_x);
        fixed(f.blur_y);
        fixed(f.angle);
        fixed(f.distance);
        fixed8(f.strength);
        w.u8(flags4);
        break;
      case FilterSpec::GradientGlow:
      case FilterSpec::GradientBevel:
        // The colours carry a count byte, but the ratios follow with none of their own, one byte
        // each as given.
        w.u8(static_cast<uint8_t>(f.colors.size()));
        for (Rgba c : f.colors) color(c);
        for (uint8_t r : f.ratios) w.u8(r);
        fixed(f.blur_x);
        fixed(f.blur_y);
        fixed(f.angle);
        fixed(f.distance);
        fixed8(f.strength);
        w.u8(flags4);
        break;
      case FilterSpec::Convolution:
        w.u8(static_cast<uint8_t>(f.matrix_x));
        w.u8(static_cast<uint8_t>(f.matrix_y));
        f32(f.divisor);
        f32(f.bias);
        for (float k : f.kernel) f32(k);
        color(f.default_color);
        w.u8(static_cast<uint8_t>((f.clamp ? 0x02 : 0) | (f.preserve_alpha ? 0x01 : 0)));
        break;
      case FilterSpec::ColorMatrix:
        for (float v : f.matrix) f32(v);
        break;
    }
  }
  return w.take();
}

TagStream& TagStream::place(const Place& p) {
  BitWriter w;
  // Setting any of these four fields switches to the longer form: a second flag byte is written
  // and the tag code becomes 70 instead of 26.
  const bool v3 = p.blend_mode || p.filters || p.cache_as_bitmap || p.opaque_background;
  uint8_t flags = 0;
  if (!p.clip_events.empty()) flags |= 0x80;
  if (p.clip_depth) flags |= 0x40;
  if (p.name) flags |= 0x20;
  if (p.ratio) flags |= 0x10;
  if (p.cxform) flags |= 0x08;
  if (p.matrix) flags |= 0x04;
  if (p.character) flags |= 0x02;
  // When move is set and no character is given, the record changes what already sits at that
  // depth, as LongMovie does for its bar.
  if (p.move) flags |= 0x01;
  w.u8(flags);
  if (v3)
    w.u8(static_cast<uint8_t>((p.filters ? 0x01 : 0) | (p.blend_mode ? 0x02 : 0) | (p.cache_as_bitmap ? 0x04 : 0) |
                              (p.opaque_background ? 0x40 : 0)));
  w.u16(p.depth);
  if (p.character) w.u16(*p.character);
  if (p.matrix) write_matrix(w, *p.matrix);
  if (p.cxform) write_cxform(w, *p.cxform, true);
  if (p.ratio) w.u16(*p.ratio);
  if (p.name) w.str(*p.name);
  if (p.clip_depth) w.u16(*p.clip_depth);
  if (p.filters) w.bytes(*p.filters);
  if (p.blend_mode) w.u8(*p.blend_mode);
  if (p.cache_as_bitmap) w.u8(*p.cache_as_bitmap ? 1 : 0);
  if (p.opaque_background) {
    w.u8(p.opaque_background->r);
    w.u8(p.opaque_background->g);
    w.u8(p.opaque_background->b);
    w.u8(p.opaque_background->a);
  }
  // Writes a zero u16, then the union of all event flags. Each handler follows with its flags and
  // a length that counts the trailing zero byte, and a zero u32 closes the list.
  if (!p.clip_events.empty()) {
    uint32_t all = 0;
    for (const auto& [events, code] : p.clip_events) all |= events;
    w.u16(0);
    w.u32(all);
    for (const auto& [events, code] : p.clip_events) {
      w.u32(events);
      w.u32(static_cast<uint32_t>(code.size() + 1));
      w.bytes(code);
      w.u8(0);
    }
    w.u32(0);
  }
  return tag(v3 ? 70 : 26, w.take());
}

TagStream& TagStream::remove(uint16_t depth) {
  // The body holds only the depth, low byte first.
  return tag(28, {static_cast<uint8_t>(depth & 0xff), static_cast<uint8_t>(depth >> 8)});
}

TagStream& TagStream::frame_label(const std::string& label) {
  BitWriter w;
  w.str(label);
  return tag(43, w.take());
}

// Codes of 0x80 and above carry a u16 length and a payload; lower codes are a single byte. A zero
// byte ends the list.
TagStream& TagStream::do_action(std::initializer_list<Action> actions) {
  BitWriter w;
  for (const Action& a : actions) {
    w.u8(a.code);
    if (a.code >= 0x80) {
      w.u16(static_cast<uint16_t>(a.payload.size()));
      w.bytes(a.payload);
    }
  }
  w.u8(0);
  return tag(12, w.take());
}

// Branches are resolved inside bytes(), and only the terminating zero is added here.
TagStream& TagStream::do_action(const ActionWriter& actions) {
  Bytes b = actions.bytes();
  b.push_back(0);
  return tag(12, b);
}

TagStream& TagStream::do_init_action(uint16_t sprite_id, const ActionWriter& actions) {
  BitWriter w;
  w.u16(sprite_id);
  w.bytes(actions.bytes());
  w.u8(0);
  return tag(59, w.take());
}

TagStream& TagStream::export_assets(const std::vector<std::pair<uint16_t, std::string>>& names) {
  BitWriter w;
  w.u16(static_cast<uint16_t>(names.size()));
  for (const auto& [id, name] : names) {
    w.u16(id);
    w.str(name);
  }
  return tag(56, w.take());
}

// The offset table holds one u32 per glyph plus the code-table offset, counted from the table
// start. With two 10-byte glyphs the offsets are 12 and 22, and the code table sits at 32.
TagStream& TagStream::define_font(uint16_t id, const Font& f) {
  BitWriter b;
  b.u16(id);
  std::vector<Bytes> shapes;
  for (const auto& g : f.glyphs) shapes.push_back(g.glyph());
  const bool layout = !f.advances.empty();
  b.u8(static_cast<uint8_t>((layout ? 0x80 : 0) | 0x08 | 0x04 | (f.italic ? 0x02 : 0) | (f.bold ? 0x01 : 0)));
  b.u8(0);  // language
  b.u8(static_cast<uint8_t>(f.name.size()));
  b.bytes(Bytes(f.name.begin(), f.name.end()));
  b.u16(static_cast<uint16_t>(f.glyphs.size()));
  uint32_t off = static_cast<uint32_t>(f.glyphs.size() * 4 + 4);
  for (const auto& sh : shapes) {
    b.u32(off);
    off += static_cast<uint32_t>(sh.size());
  }
  b.u32(off);  // code table offset
  for (const auto& sh : shapes) b.bytes(sh);
  // Glyphs beyond the given codes or advances get 0.
  for (size_t i = 0; i < f.glyphs.size(); ++i) b.u16(i < f.codes.size() ? f.codes[i] : 0);
  if (layout) {
    b.u16(f.ascent);
    b.u16(f.descent);
    b.u16(static_cast<uint16_t>(f.leading));
    for (size_t i = 0; i < f.glyphs.size(); ++i) b.u16(static_cast<uint16_t>(i < f.advances.size() ? f.advances[i] : 0));
    // Each glyph gets an empty bounds rect, which write_rect emits as a single zero byte.
    for (size_t i = 0; i < f.glyphs.size(); ++i) write_rect(b, {});
    b.u16(static_cast<uint16_t>(f.kerning.size()));
    for (const auto& k : f.kerning) {
      b.u16(k.left);
      b.u16(k.right);
      b.u16(static_cast<uint16_t>(k.adjust));
    }
  }
  return tag(f.version == 3 ? 75 : 48, b.take(), true);
}

// Version 2 writes an extra flag byte and an action offset of zero up front, and gives every
// record a colour transform, using the default when none is set. Version 1 ends with an empty
// action list instead.
TagStream& TagStream::define_button(uint16_t id, int version, const std::vector<ButtonRecord>& records) {
  BitWriter b;
  b.u16(id);
  if (version == 2) {
    b.u8(0);   // not tracked as a menu
    b.u16(0);  // no actions
  }
  for (const ButtonRecord& r : records) {
    b.u8(r.states);
    b.u16(r.character);
    b.u16(r.depth);
    write_matrix(b, r.matrix);
    if (version == 2) write_cxform(b, r.cxform.value_or(CxForm{}), true);
  }
  b.u8(0);  // end of the records
  if (version == 1) b.u8(0);  // no actions
  return tag(version == 2 ? 34 : 7, b.take());
}

TagStream& TagStream::define_button_cxform(uint16_t id, const CxForm& c) {
  BitWriter b;
  b.u16(id);
  write_cxform(b, c, false);
  return tag(23, b.take());
}

// Sixteen flag bits go out in a fixed order. A font id and height follow only when font_id is set,
// and the initial text only when text is set. The variable name is always written.
TagStream& TagStream::define_edit_text(uint16_t id, const EditText& e) {
  BitWriter b;
  b.u16(id);
  write_rect(b, e.bounds);
  b.ub(e.text ? 1 : 0, 1);
  b.ub(e.word_wrap, 1);
  b.ub(e.multiline, 1);
  b.ub(e.password, 1);
  b.ub(e.read_only, 1);
  b.ub(e.color ? 1 : 0, 1);
  b.ub(0, 1);  // max length
  b.ub(e.font_id ? 1 : 0, 1);
  b.ub(0, 1);  // font class
  b.ub(e.auto_size, 1);
  b.ub(e.layout, 1);
  b.ub(1, 1);  // no select
  b.ub(e.border, 1);
  b.ub(0, 1);  // was static
  b.ub(e.html, 1);
  b.ub(e.use_outlines, 1);
  if (e.font_id) {
    b.u16(*e.font_id);
    b.u16(e.height);
  }
  if (e.color) {
    b.u8(e.color->r);
    b.u8(e.color->g);
    b.u8(e.color->b);
    b.u8(e.color->a);
  }
  if (e.layout) {
    b.u8(e.align);
    b.u16(e.left_margin);
    b.u16(e.right_margin);
    b.u16(e.indent);
    b.u16(static_cast<uint16_t>(e.leading));
  }
  b.str(e.variable);
  if (e.text) b.str(*e.text);
  return tag(37, b.take());
}

TagStream& TagStream::define_sprite(uint16_t id, const TagStream& inner) {
  BitWriter w;
  w.u16(id);
  // The inner stream's own frame count is taken before its tags are embedded unchanged.
  w.u16(static_cast<uint16_t>(inner.frames()));
  w.bytes(inner.data());
  return tag(39, w.take());
}

TagStream& TagStream::define_bits_lossless(uint16_t id, int format, int w, int h, const Bytes& pixels, bool alpha,
                                           int table_size) {
  BitWriter b;
  b.u16(id);
  b.u8(static_cast<uint8_t>(format));
  b.u16(static_cast<uint16_t>(w));
  b.u16(static_cast<uint16_t>(h));
  // Only format 3 stores a colour-table size, written minus one. The pixels are zlib-compressed
  // here, and alpha selects code 36 over 20.
  if (format == 3) b.u8(static_cast<uint8_t>(table_size - 1));
  b.bytes(zlib_compress(pixels));
  return tag(alpha ? 36 : 20, b.take(), true);
}

TagStream& TagStream::define_video_stream(uint16_t id, uint16_t frames, uint16_t w, uint16_t h, uint8_t codec,
                                          uint8_t deblocking, bool smoothing) {
  BitWriter b;
  b.u16(id);
  b.u16(frames);
  b.u16(w);
  b.u16(h);
  // The flag byte is made of four zero bits, three bits of deblocking and one smoothing bit.
  b.ub(0, 4);
  b.ub(deblocking, 3);
  b.ub(smoothing ? 1 : 0, 1);
  b.u8(codec);
  return tag(60, b.take());
}

TagStream& TagStream::video_frame(uint16_t id, uint16_t number, const Bytes& packet) {
  BitWriter b;
  b.u16(id);
  b.u16(number);
  b.bytes(packet);
  return tag(61, b.take(), true);
}

TagStream& TagStream::define_bits_jpeg(uint16_t code, uint16_t id, const Bytes& data, const Bytes& alpha) {
  BitWriter b;
  b.u16(id);
  // Codes 35 and 90 prefix the image data's size so the compressed alpha can follow it, and code
  // 90 also adds a zero u16. Other codes write the data alone and ignore alpha.
  if (code == 35 || code == 90) b.u32(static_cast<uint32_t>(data.size()));
  if (code == 90) b.u16(0);
  b.bytes(data);
  if ((code == 35 || code == 90) && !alpha.empty()) b.bytes(zlib_compress(alpha));
  return tag(code, b.take(), true);
}

TagStream& TagStream::jpeg_tables(const Bytes& tables) { return tag(8, tables, true); }

TagStream& TagStream::define_morph(uint16_t id, const ShapeBuilder& start, const ShapeBuilder& end) {
  return tag(46, start.morph_body(id, end), true);
}

TagStream& TagStream::define_font(uint16_t id, int version, const std::vector<ShapeBuilder>& glyphs,
                                  const std::string& name) {
  BitWriter b;
  b.u16(id);
  std::vector<Bytes> shapes;
  for (const auto& g : glyphs) shapes.push_back(g.glyph());
  // Version 1 uses u16 offsets counted from the start of a table of glyphs × 2 bytes, and has no
  // name or code table.
  if (version == 1) {
    uint32_t off = static_cast<uint32_t>(glyphs.size() * 2);
    for (const auto& sh : shapes) {
      b.u16(static_cast<uint16_t>(off));
      off += static_cast<uint32_t>(sh.size());
    }
    for (const auto& sh : shapes) b.bytes(sh);
    return tag(10, b.take(), true);
  }
  b.u8(0x08);  // wide offsets
  b.u8(0);     // language
  b.u8(static_cast<uint8_t>(name.size()));
  b.bytes(Bytes(name.begin(), name.end()));
  b.u16(static_cast<uint16_t>(glyphs.size()));
  uint32_t off = static_cast<uint32_t>(glyphs.size() * 4 + 4);
  for (const auto& sh : shapes) {
    b.u32(off);
    off += static_cast<uint32_t>(sh.size());
  }
  b.u32(off);  // code table offset
  for (const auto& sh : shapes) b.bytes(sh);
  // Character codes are assigned in order, so three glyphs get 'A', 'B' and 'C'.
  for (size_t i = 0; i < glyphs.size(); ++i) b.u16(static_cast<uint16_t>('A' + i));
  return tag(version == 3 ? 75 : 48, b.take(), true);
}

TagStream& TagStream::define_text(uint16_t id, int version, const Rect& bounds, const Matrix& m,
                                  const std::vector<TextRun>& runs) {
  BitWriter b;
  b.u16(id);
  write_rect(b, bounds);
  write_matrix(b, m);
  // One glyph-index width and one advance width are shared by every run; both start at 1 and fit
  // the largest value.
  int gbits = 1, abits = 1;
  for (const auto& r : runs)
    for (const auto& g : r.glyphs) {
      gbits = std::max(gbits, BitWriter::bits_for_unsigned(g.first));
      abits = std::max(abits, BitWriter::bits_for_signed(g.second));
    }
  b.u8(static_cast<uint8_t>(gbits));
  b.u8(static_cast<uint8_t>(abits));
  for (const auto& r : runs) {
    // The style byte is fixed, so every run carries a font, colour, x, y and height. Version 2
    // adds alpha to the colour.
    b.u8(0x80 | 0x08 | 0x04 | 0x02 | 0x01);
    b.u16(r.font_id);
    b.u8(r.color.r), b.u8(r.color.g), b.u8(r.color.b);
    if (version == 2) b.u8(r.color.a);
    b.u16(static_cast<uint16_t>(r.x));
    b.u16(static_cast<uint16_t>(r.y));
    b.u16(r.height);
    b.u8(static_cast<uint8_t>(r.glyphs.size()));
    for (const auto& g : r.glyphs) {
      b.ub(g.first, gbits);
      b.sb(g.second, abits);
    }
    // Each run's packed glyph entries are padded to a byte, and a zero byte ends the list of runs.
    b.align();
  }
  b.u8(0);
  return tag(version == 2 ? 33 : 11, b.take(), true);
}

// These build single actions for do_action's list. The goto payloads are little-endian, and a
// label goes in with a zero terminator.
TagStream::Action act_stop() { return {0x07, {}}; }
TagStream::Action act_play() { return {0x06, {}}; }
TagStream::Action act_next_frame() { return {0x04, {}}; }
TagStream::Action act_prev_frame() { return {0x05, {}}; }
TagStream::Action act_goto_frame(uint16_t f) {
  return {0x81, {static_cast<uint8_t>(f & 0xff), static_cast<uint8_t>(f >> 8)}};
}
TagStream::Action act_goto_label(const std::string& label) {
  Bytes p(label.begin(), label.end());
  p.push_back(0);
  return {0x8c, p};
}

// ---- ActionWriter ----

ActionWriter& ActionWriter::op(uint8_t code, const Bytes& payload) {
  // A plain record has no branch label and no trailing bytes.
  records_.push_back({code, payload, {}, {}});
  return *this;
}

namespace {
// Every push payload is a type byte followed by the value.
Bytes PushOf(uint8_t type, const Bytes& value) {
  Bytes b{type};
  b.insert(b.end(), value.begin(), value.end());
  return b;
}
}  // namespace

ActionWriter& ActionWriter::push_str(const std::string& s) {
  Bytes v(s.begin(), s.end());
  v.push_back(0);
  return op(0x96, PushOf(0, v));
}
// 1.0 has the bits 0x3FF0000000000000, so the payload is 00 00 F0 3F followed by 00 00 00 00.
ActionWriter& ActionWriter::push_num(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  BitWriter w;
  w.u32(static_cast<uint32_t>(bits >> 32));  // the high half first, as the format stores doubles
  w.u32(static_cast<uint32_t>(bits));
  return op(0x96, PushOf(6, w.take()));
}
ActionWriter& ActionWriter::push_int(int32_t v) {
  BitWriter w;
  w.u32(static_cast<uint32_t>(v));
  return op(0x96, PushOf(7, w.take()));
}
ActionWriter& ActionWriter::push_bool(bool v) { return op(0x96, PushOf(5, {static_cast<uint8_t>(v)})); }
ActionWriter& ActionWriter::push_null() { return op(0x96, {2}); }
ActionWriter& ActionWriter::push_undefined() { return op(0x96, {3}); }
ActionWriter& ActionWriter::push_register(uint8_t r) { return op(0x96, PushOf(4, {r})); }
ActionWriter& ActionWriter::push_constant(uint16_t i) {
  // An index below 256 uses the one-byte form; 300 takes the two-byte form, 2C 01.
  if (i < 256) return op(0x96, PushOf(8, {static_cast<uint8_t>(i)}));
  return op(0x96, PushOf(9, {static_cast<uint8_t>(i & 0xff), static_cast<uint8_t>(i >> 8)}));
}
ActionWriter& ActionWriter::constant_pool(const std::vector<std::string>& pool) {
  BitWriter w;
  w.u16(static_cast<uint16_t>(pool.size()));
  for (const auto& s : pool) w.str(s);
  return op(0x88, w.take());
}
ActionWriter& ActionWriter::store_register(uint8_t r) { return op(0x87, {r}); }
ActionWriter& ActionWriter::label(const std::string& name) {
  // The label stores the index of the next record, so a branch to it lands on whatever is appended
  // afterwards. A label at the very end points past the last record.
  labels_.emplace_back(name, records_.size());
  return *this;
}
ActionWriter& ActionWriter::jump(const std::string& to) {
  // The two zero bytes are placeholders; bytes() replaces them with the offset to the named label.
  records_.push_back({0x99, {0, 0}, to, {}});
  return *this;
}
ActionWriter& ActionWriter::if_true(const std::string& to) {
  records_.push_back({0x9d, {0, 0}, to, {}});
  return *this;
}
// The name is pushed before the read opcode; set_var pushes both name and value before storing.
ActionWriter& ActionWriter::get_var(const std::string& name) { return push_str(name).op(0x1c); }
ActionWriter& ActionWriter::set_var(const std::string& name, double value) {
  return push_str(name).push_num(value).op(0x1d);
}
ActionWriter& ActionWriter::goto_frame(uint16_t f) {
  return op(0x81, {static_cast<uint8_t>(f & 0xff), static_cast<uint8_t>(f >> 8)});
}
ActionWriter& ActionWriter::set_target(const std::string& target) {
  Bytes v(target.begin(), target.end());
  v.push_back(0);
  return op(0x8b, v);
}
// The function header goes in the payload and the body's bytes become the record's trailer, so the
// body length is counted without it.
ActionWriter& ActionWriter::define_function(const std::string& name, const std::vector<std::string>& params,
                                            const ActionWriter& body, int version, uint8_t registers,
                                            uint16_t flags) {
  BitWriter w;
  w.str(name);
  w.u16(static_cast<uint16_t>(params.size()));
  if (version == 2) {
    w.u8(registers);
    w.u16(flags);
    for (size_t i = 0; i < params.size(); ++i) {
      // Under version 2, parameter i is given register i + 1 while that stays below registers;
      // otherwise it gets register 0.
      w.u8(static_cast<uint8_t>(i + 1 < registers ? i + 1 : 0));
      w.str(params[i]);
    }
  } else {
    for (const auto& p : params) w.str(p);
  }
  Bytes code = body.bytes();
  w.u16(static_cast<uint16_t>(code.size()));
  records_.push_back({static_cast<uint8_t>(version == 2 ? 0x8e : 0x9b), w.take(), {}, code});
  return *this;
}

ActionWriter& ActionWriter::append(const ActionWriter& other) {
  // The other writer's label indices are shifted by the current record count. If this writer holds
  // 3 records, a label at 0 becomes 3.
  const size_t base = records_.size();
  records_.insert(records_.end(), other.records_.begin(), other.records_.end());
  for (const auto& [name, index] : other.labels_) labels_.emplace_back(name, base + index);
  return *this;
}

ActionWriter& ActionWriter::try_catch(const ActionWriter& body, const std::string& catch_var,
                                      const ActionWriter& handler) {
  const Bytes b = body.bytes(), h = handler.bytes();
  BitWriter w;
  // The try and catch lengths are followed by a zero finally length and the catch variable. The
  // two bodies follow as the trailer.
  w.u8(0x01);  // a catch block, its value in a named variable
  w.u16(static_cast<uint16_t>(b.size()));
  w.u16(static_cast<uint16_t>(h.size()));
  w.u16(0);
  w.str(catch_var);
  Bytes trailer = b;
  trailer.insert(trailer.end(), h.begin(), h.end());
  records_.push_back({0x8f, w.take(), {}, trailer});
  return *this;
}

ActionWriter& ActionWriter::with(const ActionWriter& body) {
  const Bytes b = body.bytes();
  BitWriter w;
  w.u16(static_cast<uint16_t>(b.size()));
  records_.push_back({0x94, w.take(), {}, b});
  return *this;
}

ActionWriter& ActionWriter::call_method(const std::string& object, const std::string& method,
                                        const std::vector<double>& args) {
  // Arguments are pushed last first, then the argument count, the object and the method name, then
  // the call opcode.
  for (auto it = args.rbegin(); it != args.rend(); ++it) push_num(*it);
  push_int(static_cast<int32_t>(args.size()));
  get_var(object);
  push_str(method);
  return op(0x52);
}

Bytes ActionWriter::bytes() const {
  // The first pass finds every record's byte offset: 1 for the code, 2 plus the payload when the
  // code is 0x80 or above, plus the trailer. A branch's two-byte placeholder therefore sizes it
  // correctly before it is resolved.
  std::vector<size_t> start(records_.size() + 1, 0);
  for (size_t i = 0; i < records_.size(); ++i) {
    const Record& r = records_[i];
    start[i + 1] = start[i] + 1 + (r.code >= 0x80 ? 2 + r.payload.size() : 0) + r.trailer.size();
  }
  BitWriter w;
  for (size_t i = 0; i < records_.size(); ++i) {
    Record r = records_[i];
    if (!r.branch.empty()) {
      // An unknown label resolves to the end of the list. When names repeat, the last match wins.
      size_t target = records_.size();
      for (const auto& [name, index] : labels_)
        if (name == r.branch) target = index;
      // The offset is measured from the byte after the branch record, so backward jumps are
      // negative. For example, a jump at record 0 over a one-byte record 1 to a label at 2 gives
      // start values 0, 5 and 6, and an offset of 1.
      const auto offset = static_cast<int32_t>(start[target]) - static_cast<int32_t>(start[i + 1]);
      r.payload = {static_cast<uint8_t>(offset & 0xff), static_cast<uint8_t>((offset >> 8) & 0xff)};
    }
    w.u8(r.code);
    if (r.code >= 0x80) {
      w.u16(static_cast<uint16_t>(r.payload.size()));
      w.bytes(r.payload);
    }
    w.bytes(r.trailer);
  }
  return w.take();
}

// ---- MovieBuilder ----

Bytes MovieBuilder::body() const {
  // Writes the stage rect, with its width forced when nbits_ is set, then the frame rate as 8.8
  // (30 becomes 7680). The frame count comes from count_ when set, otherwise from the counted
  // frames, and the tags follow.
  BitWriter w;
  write_rect(w, rect_, nbits_);
  w.u16(static_cast<uint16_t>(std::lround(rate_ * 256.0)));
  w.u16(count_.value_or(static_cast<uint16_t>(tags_.frames())));
  w.bytes(tags_.data());
  return w.take();
}

Bytes MovieBuilder::build() const {
  Bytes b = body();
  // The stored length is the uncompressed body plus the 8 header bytes unless length_ overrides
  // it.
  uint32_t length = length_.value_or(static_cast<uint32_t>(b.size() + 8));
  Bytes out(sig_.begin(), sig_.end());
  // The signature is cut or padded with 'F' to three characters, so an empty one becomes "FFF".
  out.resize(3, 'F');
  out.push_back(version_);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(length >> (8 * i)));
  // Clearing 0x20 folds a lowercase first letter to upper case, so "cws" compresses like "CWS".
  char kind = static_cast<char>(sig_.empty() ? 'F' : (sig_[0] & ~0x20));
  if (kind == 'C') {
    Bytes z = zlib_compress(b);
    out.insert(out.end(), z.begin(), z.end());
  } else if (kind == 'Z') {
    Bytes z = lzma_compress_swf(b);
    // The compressed length excludes the 5 property bytes that precede the LZMA data.
    uint32_t clen = static_cast<uint32_t>(z.size() - 5);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(clen >> (8 * i)));
    out.insert(out.end(), z.begin(), z.end());
  } else {
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

void MovieBuilder::write(const std::string& path) const { write_file(path, build()); }

Bytes zlib_compress(const Bytes& in) {
  // The buffer is sized from compressBound, compressed at level 9, then cut to the actual size.
  // Any result other than Z_OK throws.
  uLongf len = compressBound(static_cast<uLong>(in.size()));
  Bytes out(len);
  if (compress2(out.data(), &len, in.data(), static_cast<uLong>(in.size()), 9) != Z_OK)
    throw std::runtime_error("zlib compress failed");
  out.resize(len);
  return out;
}

Bytes lzma_compress_swf(const Bytes& in) {
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 6);
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&s, &opt) != LZMA_OK) throw std::runtime_error("lzma init failed");
  // Everything is encoded in one call. When the output room runs short, the result is not
  // LZMA_STREAM_END and this throws.
  Bytes out(in.size() + in.size() / 2 + 1024);
  s.next_in = in.data();
  s.avail_in = in.size();
  s.next_out = out.data();
  s.avail_out = out.size();
  lzma_ret rc = lzma_code(&s, LZMA_FINISH);
  size_t n = out.size() - s.avail_out;
  lzma_end(&s);
  if (rc != LZMA_STREAM_END) throw std::runtime_error("lzma compress failed");
  out.resize(n);
  // The .lzma header is 5 property bytes and an 8-byte size; the movie keeps only
  // the properties.
  out.erase(out.begin() + 5, out.begin() + 13);
  return out;
}

void write_file(const std::string& path, const Bytes& data) {
  // Any existing file is truncated. The check after the write covers both a failed open and a
  // failed write.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

}  // namespace fwtest
