/*
 * Reads a movie's body into a Movie. The root timeline's tags are pulled from a BodyStream through
 * StreamTags, and a sprite's tags from its in-memory body through ReaderTags. Parser::ReadTimeline
 * sorts every tag into frame commands, action blocks, labels or definitions. Shapes, morph shapes,
 * bitmaps and fonts are not decoded while loading: their tag bytes wait in the Dictionary, and
 * Dictionary::Find decodes each one through DefinitionReader the first time it is asked for, under
 * a mutex, and publishes it through an atomic pointer. LoadLimits become budgets along the way:
 * commands and frames while parsing, and an edge budget that the parser spends on text and
 * Dictionary::Start then hands, with the pixel cap, to the later reads. Place and remove commands
 * are kept as raw bytes in FrameCommands and are parsed again by ReadPlaceCommand each time they
 * are walked.
 */
#include "swf/movie.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "swf/body_stream.h"
#include "swf/codec.h"
#include "swf/reader.h"
#include "swf/records.h"
#include "swf/video.h"

namespace fw::swf {

namespace {

// The tag codes this reader acts on. A tag header's top ten bits hold the code, and codes not
// listed here are passed over.
enum Tag : uint16_t {
  kEnd = 0,
  kShowFrame = 1,
  kDefineShape = 2,
  kPlaceObject = 4,
  kRemoveObject = 5,
  kDefineBits = 6,
  kJPEGTables = 8,
  kSetBackgroundColor = 9,
  kDefineFont = 10,
  kDefineText = 11,
  kDoAction = 12,
  kDefineBitsLossless = 20,
  kDefineBitsJPEG2 = 21,
  kDefineShape2 = 22,
  kPlaceObject2 = 26,
  kRemoveObject2 = 28,
  kDefineShape3 = 32,
  kDefineText2 = 33,
  kDefineBitsJPEG3 = 35,
  kDefineBitsLossless2 = 36,
  kDefineSprite = 39,
  kFrameLabel = 43,
  kDefineMorphShape = 46,
  kDefineFont2 = 48,
  kPlaceObject3 = 70,
  kDefineFont3 = 75,
  kDefineShape4 = 83,
  kDefineMorphShape2 = 84,
  kDefineBitsJPEG4 = 90,
  kDefineButton = 7,
  kDefineButtonCxform = 23,
  kDefineButton2 = 34,
  kDefineEditText = 37,
  kExportAssets = 56,
  kDoInitAction = 59,
  kDoABC1 = 72,
  kSymbolClass = 76,
  kDoABC = 82,
  kDefineSceneAndFrameLabelData = 86,
  kDefineVideoStream = 60,
  kVideoFrame = 61,
};

}  // namespace

// A byte-aligned RECT: a 5-bit field width n, then four signed n-bit values in the order x min, x
// max, y min, y max. The QRectF is built from the two corners, in the units as stored.
QRectF ReadRect(Reader& r) {
  r.align();
  int n = static_cast<int>(r.ub(5));
  double x0 = r.sb(n), x1 = r.sb(n), y0 = r.sb(n), y1 = r.sb(n);
  r.align();
  return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

// Both the scale pair and the rotate/skew pair are optional, and each has its own 5-bit width. The
// translation is always present. Missing parts keep the identity values, so a matrix with neither
// flag set is a pure translation.
QTransform ReadMatrix(Reader& r) {
  r.align();
  double sx = 1, sy = 1, r0 = 0, r1 = 0;
  if (r.ub(1)) {
    int n = static_cast<int>(r.ub(5));
    sx = r.fb(n);
    sy = r.fb(n);
  }
  if (r.ub(1)) {
    int n = static_cast<int>(r.ub(5));
    r0 = r.fb(n);
    r1 = r.fb(n);
  }
  int n = static_cast<int>(r.ub(5));
  double tx = r.sb(n), ty = r.sb(n);
  r.align();
  return QTransform(sx, r0, r1, sy, tx, ty);
}

// The add flag comes before the mult flag in the bits, and the two share one 4-bit width.
// Multipliers are 8.8 fixed point: 256 reads as 1.0 and 128 as 0.5. Terms that are absent keep
// CxForm's own defaults.
CxForm ReadCxForm(Reader& r, bool alpha) {
  r.align();
  CxForm c;
  bool has_add = r.ub(1), has_mult = r.ub(1);
  int n = static_cast<int>(r.ub(4));
  if (has_mult) {
    c.mr = r.sb(n) / 256.0;
    c.mg = r.sb(n) / 256.0;
    c.mb = r.sb(n) / 256.0;
    if (alpha) c.ma = r.sb(n) / 256.0;
  }
  if (has_add) {
    c.ar = r.sb(n);
    c.ag = r.sb(n);
    c.ab = r.sb(n);
    if (alpha) c.aa = r.sb(n);
  }
  r.align();
  return c;
}

// Reads three bytes and leaves alpha at Rgba's default.
Rgba ReadRgb(Reader& r) {
  Rgba c;
  c.r = r.u8();
  c.g = r.u8();
  c.b = r.u8();
  return c;
}
Rgba ReadRgba(Reader& r) {
  Rgba c = ReadRgb(r);
  c.a = r.u8();
  return c;
}

namespace {

Rgba ReadColor(Reader& r, bool alpha) { return alpha ? ReadRgba(r) : ReadRgb(r); }

// Shape versions: 1..4 for DefineShape..DefineShape4; morph styles are read elsewhere.
FillStyle ReadFillStyle(Reader& r, int version) {
  FillStyle f;
  f.type = r.u8();
  // Fill colours carry alpha from DefineShape3 on; versions 1 and 2 read RGB only.
  const bool alpha = version >= 3;
  switch (f.type) {
    case FillStyle::Solid:
      f.color = ReadColor(r, alpha);
      break;
    case FillStyle::Linear:
    case FillStyle::Radial:
    case FillStyle::Focal: {
      f.matrix = ReadMatrix(r);
      // The gradient header's bit fields start on a byte boundary after the matrix.
      r.align();
      f.gradient.spread = static_cast<int>(r.ub(2));
      f.gradient.interpolation = static_cast<int>(r.ub(2));
      // A 4-bit count, so a gradient holds at most 15 stops.
      int n = static_cast<int>(r.ub(4));
      for (int i = 0; i < n; ++i) {
        Gradient::Stop s;
        // Ratios 0..255 become positions 0..1; a ratio of 128 gives 0.502.
        s.pos = r.u8() / 255.0;
        s.color = ReadColor(r, alpha);
        f.gradient.stops.push_back(s);
      }
      // The focal point is an 8.8 value held to -1..1, so a stored 1.5 reads as 1.
      if (f.type == FillStyle::Focal) f.gradient.focal = std::clamp(r.fixed8(), -1.0, 1.0);
      break;
    }
    case FillStyle::BitmapRepeat:
    case FillStyle::BitmapClip:
    case FillStyle::BitmapRepeatHard:
    case FillStyle::BitmapClipHard:
      f.bitmap_id = r.u16();
      f.matrix = ReadMatrix(r);
      break;
    default:
      // An unknown fill type cannot be skipped: its size is unknown.
      f.type = FillStyle::Solid;
      f.color = Rgba{0, 0, 0, 0};
      // Consumes the rest of the tag, so later reads in it find nothing and the style loops stop
      // on the reader's error.
      r.skip(r.remaining());
      break;
  }
  return f;
}

std::vector<FillStyle> ReadFillStyles(Reader& r, int version) {
  int n = r.u8();
  // 0xff escapes to a 16-bit count, but only from version 2 on. A version 1 shape therefore has at
  // most 255 fills, and 255 among them is an ordinary count.
  if (n == 0xff && version >= 2) n = r.u16();
  std::vector<FillStyle> v;
  // Stops at the first failed read instead of pushing defaults for a list cut short.
  for (int i = 0; i < n && !r.error(); ++i) v.push_back(ReadFillStyle(r, version));
  return v;
}

// The flags, caps, join and miter limit that LineStyle2 adds after the width,
// shared by shapes and morph shapes.
void ReadLineStyle2Flags(Reader& r, LineStyle& l) {
  // The layout is 2 bits of start cap, 2 of join, 4 flags, 5 reserved, a no-close bit, and 2 bits
  // of end cap.
  r.align();
  l.start_cap = static_cast<uint8_t>(r.ub(2));
  l.join = static_cast<uint8_t>(r.ub(2));
  l.has_fill = r.ub(1);
  l.no_hscale = r.ub(1);
  l.no_vscale = r.ub(1);
  l.pixel_hinting = r.ub(1);
  r.ub(5);
  l.no_close = r.ub(1);
  l.end_cap = static_cast<uint8_t>(r.ub(2));
  // A miter limit is present only when the join is 2.
  if (l.join == 2) l.miter_limit = r.fixed8();
}

LineStyle ReadLineStyle(Reader& r, int version) {
  LineStyle l;
  l.width = r.u16();
  // Versions 1 to 3 are a width and a colour, with alpha only in version 3.
  if (version < 4) {
    l.color = ReadColor(r, version >= 3);
    return l;
  }
  ReadLineStyle2Flags(r, l);
  if (l.has_fill) {
    l.fill = ReadFillStyle(r, version);
    // A line drawn by a gradient or bitmap fill gets opaque black as its plain colour.
    l.color = l.fill.type == FillStyle::Solid ? l.fill.color : Rgba{0, 0, 0, 255};
  } else {
    l.color = ReadRgba(r);
  }
  return l;
}

std::vector<LineStyle> ReadLineStyles(Reader& r, int version) {
  int n = r.u8();
  // Unlike fill counts, the 0xff escape to a 16-bit count applies at every version.
  if (n == 0xff) n = r.u16();
  std::vector<LineStyle> v;
  for (int i = 0; i < n && !r.error(); ++i) v.push_back(ReadLineStyle(r, version));
  return v;
}

// Reads SHAPERECORDs up to the end record. `version` 0 reads no styles in
// new-style records (glyphs and morph end shapes have none).
// With `keep` false the records are only walked (and counted against the budget).
ShapeOutline ReadShapeRecords(Reader& r, int version, int64_t& edge_budget, bool keep = true) {
  ShapeOutline out;
  r.align();
  // Index widths for the style-change fields; a record with new styles replaces them.
  int fill_bits = static_cast<int>(r.ub(4));
  int line_bits = static_cast<int>(r.ub(4));
  // The pen position is absolute. Edge records hold deltas, and every kept record stores where the
  // pen ends up.
  double x = 0, y = 0;
  while (!r.error()) {
    // Each record costs one unit of the shared budget. When the budget goes negative the walk
    // stops and leaves it negative, which callers read as damage.
    if (--edge_budget < 0) break;
    bool edge = r.ub(1);
    if (!edge) {
      uint32_t flags = r.ub(5);
      // Five zero flag bits mark the end record.
      if (flags == 0) break;  // end of shape
      ShapeRecord s;
      s.kind = ShapeRecord::Style;
      // Flag 1 is a move to an absolute point; the following edges continue from it.
      if (flags & 1) {
        int n = static_cast<int>(r.ub(5));
        x = r.sb(n);
        y = r.sb(n);
        s.has_move = true;
        s.x = x;
        s.y = y;
      }
      // Any of the flags 2, 4, 8 or 16 makes a style-change entry. Its index is taken before the
      // push, so with `keep` false it stays 0.
      if (flags & ~1u) {
        ShapeStyleChange c;
        if (flags & 2) c.fill0 = static_cast<int>(r.ub(fill_bits));
        if (flags & 4) c.fill1 = static_cast<int>(r.ub(fill_bits));
        if (flags & 8) c.line = static_cast<int>(r.ub(line_bits));
        if ((flags & 16) && version < 2) break;  // not allowed in version 1 shapes and glyphs
        if (flags & 16) {
          c.new_styles = true;
          c.fills = ReadFillStyles(r, version);
          c.lines = ReadLineStyles(r, version);
          // New style arrays end on a byte boundary and are followed by the new index widths.
          r.align();
          fill_bits = static_cast<int>(r.ub(4));
          line_bits = static_cast<int>(r.ub(4));
        }
        s.change = static_cast<uint32_t>(out.changes.size());
        if (keep) out.changes.push_back(std::move(c));
      }
      if (keep) out.records.push_back(s);
    } else {
      bool straight = r.ub(1);
      // The delta width is the stored value plus 2, so a stored 3 gives 5-bit deltas.
      int n = static_cast<int>(r.ub(4)) + 2;
      ShapeRecord e;
      if (straight) {
        double dx = 0, dy = 0;
        // The general-line bit reads both deltas. Otherwise the vertical bit picks dy alone, and
        // with neither set only dx is read.
        if (r.ub(1)) {
          dx = r.sb(n);
          dy = r.sb(n);
        } else if (r.ub(1)) {
          dy = r.sb(n);
        } else {
          dx = r.sb(n);
        }
        x += dx;
        y += dy;
        e.kind = ShapeRecord::Line;
      } else {
        // The control point is relative to the pen and the anchor is relative to the control
        // point. From (0,0) with 10, 0, 0, 10 the control is (10,0) and the curve ends at (10,10).
        double cdx = r.sb(n), cdy = r.sb(n), adx = r.sb(n), ady = r.sb(n);
        e.kind = ShapeRecord::Curve;
        e.cx = x + cdx;
        e.cy = y + cdy;
        x = e.cx + adx;
        y = e.cy + ady;
      }
      e.x = x;
      e.y = y;
      // An edge whose bits ran out is dropped rather than kept with partial deltas.
      if (!r.error() && keep) out.records.push_back(e);
    }
  }
  return out;
}

// Reads the definitions the dictionary keeps waiting until they are asked for. The
// caps are those left when the definition is read.
class DefinitionReader {
 public:
  // The budgets are references to the caller's counters, so every definition decoded spends from
  // the same remaining totals.
  DefinitionReader(const LoadLimits& lim, int64_t& edge_budget, int64_t& pixel_budget)
      : limits_(lim), edge_budget_(edge_budget), pixel_budget_(pixel_budget) {}

  // `r` reads the whole tag body; never null: a broken definition gives a damaged
  // character of its kind.
  std::unique_ptr<Character> Read(uint16_t code, Reader& r, const std::vector<uint8_t>* jpeg_tables) {
    switch (code) {
      case kDefineShape: return ReadShape(r, 1);
      case kDefineShape2: return ReadShape(r, 2);
      case kDefineShape3: return ReadShape(r, 3);
      case kDefineShape4: return ReadShape(r, 4);
      case kDefineMorphShape: return ReadMorph(r, 1);
      case kDefineMorphShape2: return ReadMorph(r, 2);
      case kDefineFont:
      case kDefineFont2:
      case kDefineFont3: return ReadFont(r, code);
      case kDefineBits: {
        // The character id; the Dictionary already keys the entry by it.
        r.u16();
        // DefineBits relies on the JPEGTables that came before it; with none, the decoder gets a
        // null, empty table.
        const uint8_t* tables = jpeg_tables ? jpeg_tables->data() : nullptr;
        const size_t tables_size = jpeg_tables ? jpeg_tables->size() : 0;
        return MakeBitmap(DecodeJpeg(tables, tables_size, r.here(), r.remaining(), MaxPixels()));
      }
      case kDefineBitsJPEG2:
        r.u16();
        return MakeBitmap(DecodeImageData(r.here(), r.remaining(), MaxPixels()));
      case kDefineBitsJPEG3:
      case kDefineBitsJPEG4: {
        r.u16();
        uint32_t alpha_offset = r.u32();
        if (code == kDefineBitsJPEG4) r.u16();  // deblocking filter
        // alpha_offset is the length of the image data, and the alpha plane follows it. It is
        // clamped to what the tag holds, so an oversized offset leaves no alpha bytes.
        size_t n = std::min<size_t>(alpha_offset, r.remaining());
        const uint8_t* data = r.here();
        QImage img = DecodeImageData(data, n, MaxPixels());
        const bool jpeg = n >= 2 && data[0] == 0xff;
        // The alpha plane is applied only when the data begins with byte 0xff. Any other image
        // data keeps whatever alpha its decoder produced.
        if (jpeg || (n >= 4 && data[0] == 0xff && data[1] == 0xd9)) ApplyAlphaPlane(img, data + n, r.remaining() - n);
        return MakeBitmap(std::move(img));
      }
      case kDefineBitsLossless:
      case kDefineBitsLossless2:
        r.u16();
        return MakeBitmap(DecodeLossless(r.here(), r.remaining(), code == kDefineBitsLossless ? 1 : 2, MaxPixels()));
      default: {
        // Codes with no reader here still give a character, marked damaged, so Read never returns
        // null.
        auto other = std::make_unique<Character>(CharKind::Other);
        other->damaged = true;
        return other;
      }
    }
  }

 private:
  const LoadLimits& limits_;
  int64_t& edge_budget_;
  int64_t& pixel_budget_;

  std::unique_ptr<Character> ReadShape(Reader& r, int version) {
    // The id is skipped; the Dictionary already keys the entry by it.
    r.u16();  // id
    auto s = std::make_unique<ShapeDef>();
    QRectF bounds = ReadRect(r);
    bool nonzero = false;
    // DefineShape4 adds edge bounds, which are discarded, and a flags byte whose bit 0x04 selects
    // the nonzero fill rule.
    if (version == 4) {
      ReadRect(r);  // edge bounds
      uint8_t flags = r.u8();
      nonzero = flags & 0x04;
    }
    auto fills = ReadFillStyles(r, version);
    auto lines = ReadLineStyles(r, version);
    // A shape of more records than one picture may draw is never drawn: its records
    // are counted, not kept, and its outline is not built (minutes for nothing).
    if (edge_budget_ > 0) {
      // The pre-count walks a copy of the reader with a private budget of kMaxDrawWork+1. Only
      // when that runs out is the shape cut to its bounds. The shared budget is charged at most
      // what it holds, so it reaches zero rather than going negative. With the shared budget
      // already at zero or below, the pre-count is skipped and the real read stops at its first
      // record.
      Reader count = r;
      int64_t budget = kMaxDrawWork + 1;
      ReadShapeRecords(count, version, budget, false);
      if (budget < 0) {
        s->damaged = true;
        s->geometry.bounds = bounds;
        s->geometry.edges = kMaxDrawWork + 1;  // a drawing says it was cut
        edge_budget_ -= std::min(edge_budget_, kMaxDrawWork + 1);
        return s;
      }
    }
    auto recs = ReadShapeRecords(r, version, edge_budget_);
    // Damaged when the bits ran out or when this read exhausted the shared edge budget.
    s->damaged = r.error() || edge_budget_ < 0;
    s->geometry = BuildGeometry(std::move(recs), std::move(fills), std::move(lines), nonzero, bounds);
    return s;
  }

  // Morph fill styles hold a start and an end style in one record.
  static void ReadMorphFill(Reader& r, FillStyle& a, FillStyle& b) {
    // A single type byte serves both styles. Colours are always RGBA, and each gradient stop pair
    // is read start then end.
    a.type = b.type = r.u8();
    switch (a.type) {
      case FillStyle::Solid:
        a.color = ReadRgba(r);
        b.color = ReadRgba(r);
        break;
      case FillStyle::Linear:
      case FillStyle::Radial:
      case FillStyle::Focal: {
        a.matrix = ReadMatrix(r);
        b.matrix = ReadMatrix(r);
        r.align();
        int spread = static_cast<int>(r.ub(2)), interp = static_cast<int>(r.ub(2));
        int n = static_cast<int>(r.ub(4));
        a.gradient.spread = b.gradient.spread = spread;
        a.gradient.interpolation = b.gradient.interpolation = interp;
        for (int i = 0; i < n; ++i) {
          Gradient::Stop s1, s2;
          s1.pos = r.u8() / 255.0;
          s1.color = ReadRgba(r);
          s2.pos = r.u8() / 255.0;
          s2.color = ReadRgba(r);
          a.gradient.stops.push_back(s1);
          b.gradient.stops.push_back(s2);
        }
        if (a.type == FillStyle::Focal) {
          a.gradient.focal = std::clamp(r.fixed8(), -1.0, 1.0);
          b.gradient.focal = std::clamp(r.fixed8(), -1.0, 1.0);
        }
        break;
      }
      case FillStyle::BitmapRepeat:
      case FillStyle::BitmapClip:
      case FillStyle::BitmapRepeatHard:
      case FillStyle::BitmapClipHard:
        a.bitmap_id = b.bitmap_id = r.u16();
        a.matrix = ReadMatrix(r);
        b.matrix = ReadMatrix(r);
        break;
      default:
        a.type = b.type = FillStyle::Solid;
        a.color = b.color = Rgba{0, 0, 0, 0};
        r.skip(r.remaining());
        break;
    }
  }

  std::unique_ptr<Character> ReadMorph(Reader& r, int version) {
    r.u16();  // id
    auto m = std::make_unique<MorphDef>();
    m->bounds_start = ReadRect(r);
    m->bounds_end = ReadRect(r);
    // DefineMorphShape2 adds start and end edge bounds and a flags byte, all of which are
    // discarded.
    if (version == 2) {
      ReadRect(r);
      ReadRect(r);
      r.u8();
    }
    // The offset counts from just after this field to the end shape's records.
    uint32_t end_offset = r.u32();
    size_t end_pos = r.pos() + end_offset;
    int n = r.u8();
    if (n == 0xff) n = r.u16();
    for (int i = 0; i < n && !r.error(); ++i) {
      FillStyle a, b;
      ReadMorphFill(r, a, b);
      m->fills_start.push_back(a);
      m->fills_end.push_back(b);
    }
    n = r.u8();
    if (n == 0xff) n = r.u16();
    for (int i = 0; i < n && !r.error(); ++i) {
      LineStyle a, b;
      a.width = r.u16();
      b.width = r.u16();
      if (version == 2) {
        ReadLineStyle2Flags(r, a);
        if (a.has_fill) {
          ReadMorphFill(r, a.fill, b.fill);
          a.color = a.fill.color;
          b.color = b.fill.color;
        } else {
          a.color = ReadRgba(r);
          b.color = ReadRgba(r);
        }
        // The LineStyle2 flags were read into `a` only. `b` takes them by copying, then gets back
        // its own colour, fill and width, so both ends share caps, joins and flags.
        Rgba ca = a.color, cb = b.color;
        FillStyle fa = a.fill, fb = b.fill;
        double wa = a.width, wb = b.width;
        b = a;
        b.color = cb;
        b.fill = fb;
        b.width = wb;
        a.color = ca;
        a.fill = fa;
        a.width = wa;
      } else {
        a.color = ReadRgba(r);
        b.color = ReadRgba(r);
      }
      m->lines_start.push_back(a);
      m->lines_end.push_back(b);
    }
    // Version 0: the style-change records read no new style arrays, and a new-styles flag ends the
    // shape.
    m->start = ReadShapeRecords(r, 0, edge_budget_);
    // An out-of-range end offset is ignored, and the end records are read from wherever the start
    // records stopped.
    if (end_pos <= r.size()) r.seek(end_pos);
    m->end = ReadShapeRecords(r, 0, edge_budget_);
    m->damaged = r.error() || edge_budget_ < 0;
    return m;
  }

  // Every decoded image spends its area from the shared pixel budget. A refused image still
  // spends, and only images that leave the budget at zero or above are kept.
  bool TakePixels(const QImage& img) {
    if (img.isNull()) return false;
    pixel_budget_ -= static_cast<int64_t>(img.width()) * img.height();
    return pixel_budget_ >= 0;
  }

  std::unique_ptr<Character> MakeBitmap(QImage img) {
    auto b = std::make_unique<BitmapDef>();
    if (TakePixels(img)) b->image = std::move(img);
    b->damaged = b->image.isNull();
    return b;
  }

  // The smaller of the per-bitmap cap and what remains of the total, never below zero. With a cap
  // of 16M and 3M left, the decoder may produce at most 3M pixels.
  int64_t MaxPixels() const { return std::min(limits_.max_bitmap_pixels, std::max<int64_t>(pixel_budget_, 0)); }

  std::unique_ptr<Character> ReadFont(Reader& r, uint16_t code) {
    r.u16();  // id
    auto f = std::make_unique<FontDef>();
    std::vector<uint32_t> offsets;
    size_t base;
    size_t code_table = 0;
    uint8_t flags = 0;
    int count;
    // In DefineFont the offset table starts the glyph data, so the first offset divided by two is
    // the glyph count: a first offset of 20 means 10 glyphs.
    if (code == kDefineFont) {
      base = r.pos();
      uint16_t first = r.u16();
      count = first / 2;
      offsets.push_back(first);
      for (int i = 1; i < count && !r.error(); ++i) offsets.push_back(r.u16());
    } else {
      // Flag bits used here: 0x01 bold, 0x02 italic, 0x08 32-bit offsets.
      flags = r.u8();
      r.u8();  // language
      int name_len = r.u8();
      // The name is length-prefixed, and trailing NUL bytes are trimmed.
      Reader name = r.sub(static_cast<size_t>(name_len));
      f->name.assign(reinterpret_cast<const char*>(name.data()), name.size());
      while (!f->name.empty() && f->name.back() == '\0') f->name.pop_back();
      f->bold = flags & 0x01;
      f->italic = flags & 0x02;
      count = r.u16();
      base = r.pos();
      bool wide = flags & 0x08;
      for (int i = 0; i < count && !r.error(); ++i) offsets.push_back(wide ? r.u32() : r.u16());
      // The glyphs are whole without a code table: only text fields miss it.
      f->damaged = r.error();
      // The code table offset follows the glyph offsets and, like them, counts from `base`.
      code_table = base + (wide ? r.u32() : r.u16());
      if (code == kDefineFont3) f->units_per_em = 20480;
    }
    // A failed read keeps only the glyphs whose offsets were read in full.
    if (r.error()) {
      count = static_cast<int>(offsets.size());
      if (code == kDefineFont) f->damaged = true;
    }
    // A reader over the whole tag, so glyph offsets can seek anywhere in it regardless of where
    // `r` stopped.
    Reader all(r.data(), r.size());
    for (int i = 0; i < count; ++i) {
      size_t start = base + offsets[static_cast<size_t>(i)];
      // An offset past the tag still adds an empty glyph, which keeps later glyph indices in step.
      if (start >= r.size()) {
        f->damaged = true;
        f->glyphs.emplace_back();
        continue;
      }
      all.seek(start);
      auto recs = ReadShapeRecords(all, 1, edge_budget_);
      FillStyle solid;
      // Each glyph is built with one default solid fill, and the fill paths of every layer are
      // merged into one path.
      auto g = BuildGeometry(std::move(recs), {solid}, {}, false, {});
      QPainterPath p;
      for (auto& layer : g.layers)
        for (auto& fp : layer.fill_paths) p.addPath(fp);
      f->glyphs.push_back(p);
    }
    if (edge_budget_ < 0) f->damaged = true;
    // Only DefineFont2 and DefineFont3 have code tables, and a zero position means none was read.
    if (code != kDefineFont && code_table > 0) ReadFontTables(all, code_table, flags, *f);
    return f;
  }

};

// The tags of a timeline one after the other: a sprite's from its body in memory,
// the root's from the movie's body as it is inflated.
class TagSource {
 public:
  // Tag sources yield codes with Next and then either Body or Skip for that tag, in that order,
  // before the next call to Next.
  virtual ~TagSource() = default;
  // The next tag's code; false when the data ends (broke() says whether it ended
  // inside a tag's header or body) or at End.
  virtual bool Next(uint16_t& code) = 0;
  // The tag's body, valid until the next call; cut short (with broke() set) when
  // the data ends inside it.
  virtual Reader Body(uint16_t code) = 0;
  // Passes over the tag's body unread.
  virtual void Skip() = 0;
  // The body's bytes when they are a vector of their own that may be taken.
  virtual std::vector<uint8_t>* owned() { return nullptr; }
  // Set when the data ran out inside a tag's header or body.
  bool broke() const { return broke_; }
  // The End tag closed the timeline, rather than the data running out.
  bool saw_end() const { return saw_end_; }

 protected:
  bool broke_ = false;
  bool saw_end_ = false;
};

class ReaderTags : public TagSource {
 public:
  explicit ReaderTags(Reader& r) : r_(r) {}
  bool Next(uint16_t& code) override {
    if (r_.at_end()) return false;
    if (r_.remaining() < 2) {
      broke_ = true;
      return false;
    }
    // Code in the top ten bits and length in the low six. 0x0043 is code 1 with a 3-byte body; a
    // length of 0x3f means a 32-bit length follows.
    const uint16_t head = r_.u16();
    code = head >> 6;
    len_ = head & 0x3f;
    if (len_ == 0x3f) {
      if (r_.remaining() < 4) {
        broke_ = true;
        return false;
      }
      len_ = r_.u32();
    }
    // A length past the data is cut to what is left and marks the source broken.
    if (len_ > r_.remaining()) {
      broke_ = true;
      len_ = static_cast<uint32_t>(r_.remaining());
    }
    // End consumes its own body and closes the timeline.
    if (code == kEnd) {
      r_.skip(len_);
      saw_end_ = true;
      return false;
    }
    return true;
  }
  Reader Body(uint16_t) override { return r_.sub(len_); }
  void Skip() override { r_.skip(len_); }

 private:
  Reader& r_;
  uint32_t len_ = 0;
};

// No tag of the format has a code above this: such tags are passed over unread,
// however long they claim to be.
constexpr uint16_t kLastKnownTag = 100;
// A tag longer than this is read into memory of its own, which a definition then
// keeps as it is.
constexpr uint32_t kOwnedTagBytes = uint32_t{1} << 20;

class StreamTags : public TagSource {
 public:
  explicit StreamTags(BodyStream& s) : s_(s) {}
  bool Next(uint16_t& code) override {
    // The previous body was read in place from the stream's buffer, so it is consumed only now,
    // after the caller is done with it.
    if (pending_skip_) {
      const bool whole = s_.Skip(pending_skip_);
      pending_skip_ = 0;
      if (!whole) {
        broke_ = true;
        return false;
      }
    }
    if (!s_.Ensure(2)) {
      // Fewer than two bytes left counts as broken only if some bytes remain or the stream reports
      // itself cut. A clean end of data without End is not broken.
      broke_ = s_.available() > 0 || s_.Cut();
      return false;
    }
    // The header is parsed from the buffer before anything is consumed, so a long-form header cut
    // short consumes nothing.
    Reader h(s_.here(), s_.available());
    const uint16_t head = h.u16();
    code = head >> 6;
    len_ = head & 0x3f;
    size_t at = 2;
    if (len_ == 0x3f) {
      if (!s_.Ensure(6)) {
        broke_ = true;
        return false;
      }
      Reader l(s_.here() + 2, 4);
      len_ = l.u32();
      at = 6;
    }
    s_.Consume(at);
    if (code == kEnd) {
      saw_end_ = true;
      return false;
    }
    return true;
  }
  void Skip() override {
    own_.clear();
    pending_skip_ = len_;
  }
  Reader Body(uint16_t code) override {
    // Any memory taken for the previous tag is released before the next body is read.
    own_.clear();
    // Codes above the known range are skipped unread and yield an empty reader, whatever their
    // length.
    if (code > kLastKnownTag) {
      Skip();
      return Reader();
    }
    if (len_ > kOwnedTagBytes) {
      // A large body is moved into memory of its own; getting fewer bytes than the length marks
      // the stream broken.
      own_ = s_.Take(len_);
      if (own_.size() < len_) broke_ = true;
      return Reader(own_.data(), own_.size());
    }
    if (!s_.Ensure(len_)) broke_ = true;
    const size_t n = std::min<size_t>(len_, s_.available());
    Reader r(s_.here(), n);
    // Smaller bodies are read in place from the stream's buffer.
    pending_skip_ = n;  // consumed on the next call, once the body has been read
    return r;
  }
  // Non-null only for a large body that was moved into memory of its own.
  std::vector<uint8_t>* owned() override { return own_.empty() ? nullptr : &own_; }

 private:
  BodyStream& s_;
  uint32_t len_ = 0;
  size_t pending_skip_ = 0;
  std::vector<uint8_t> own_;
};

class Parser {
  // SkipFilterList reaches the private SkipFilters through this.
  friend void fw::swf::SkipFilterList(Reader& r);

 public:
  Parser(Movie& m, const LoadLimits& lim) : movie_(m), limits_(lim) {}

  // What the waiting definitions may still take from the caps once loading is done.
  int64_t edge_budget() const { return edge_budget_; }
  // The parser decodes no bitmaps, so the whole pixel cap is left for the dictionary's reads.
  int64_t pixel_budget() const { return limits_.max_total_pixels; }

  // Reads tags into `tl` until End or the data's end. `sprite_depth` 0 is the root.
  void ReadTimeline(TagSource& tags, Timeline& tl, int sprite_depth, int declared_frames) {
    Frame cur;
    bool pending = false;  // cur holds something not yet closed by ShowFrame
    bool stopped = false;  // by the End tag or a limit, not by the data running out
    uint16_t code = 0;
    while (tags.Next(code)) {
      Reader body = tags.Body(code);
      // Refreshed on every tag, so AddWaiting only ever moves the current tag's own bytes.
      owned_body_ = tags.owned();
      if (code == kShowFrame) {
        // ShowFrame does not spend the command budget, but reaching the frame limit ends the
        // timeline.
        if (tl.frame_count() >= limits_.max_frames) {
          movie_.truncated = stopped = true;
          break;
        }
        tl.frames.push_back(std::move(cur));
        cur = Frame{};
        pending = false;
        continue;
      }
      // Every tag other than ShowFrame costs one command, whether or not it is used.
      if (--command_budget_ < 0) {
        movie_.truncated = stopped = true;
        break;
      }
      switch (code) {
        case kPlaceObject:
        case kPlaceObject2:
        case kPlaceObject3:
        case kRemoveObject:
        case kRemoveObject2: {
          bool cut = false;
          int64_t event_cost = 0;
          // The command is parsed here only to learn whether it was cut and what its event
          // handlers cost. The raw bytes are what gets stored.
          ReadPlaceCommand(code, body.data(), body.size(), movie_.header.version, &cut, &event_cost);
          command_budget_ -= event_cost;
          if (cut) movie_.truncated = true;
          cur.cmds.Add(code, body.data(), body.size(), movie_.header.version);
          pending = true;
          break;
        }
        case kDoAction: {
          if (body.remaining() == 0) break;
          ActionBlock block;
          block.code.assign(body.here(), body.here() + body.remaining());
          // Actions cost one extra command per 16 bytes, so a 4000-byte block costs 250.
          command_budget_ -= static_cast<int64_t>(block.code.size() / 16);
          cur.actions.push_back(std::move(block));
          pending = true;
          break;
        }
        case kDoInitAction: {
          // Init actions are taken only at the root, and only when there is code after the 2-byte
          // sprite id.
          if (sprite_depth != 0 || body.remaining() <= 2) break;
          InitActionBlock block;
          block.sprite = body.u16();
          block.code.assign(body.here(), body.here() + body.remaining());
          command_budget_ -= static_cast<int64_t>(block.code.size() / 16);
          cur.init_actions.push_back(std::move(block));
          pending = true;
          break;
        }
        case kExportAssets: {
          const int n = body.u16();
          for (int i = 0; i < n && !body.error(); ++i) {
            const uint16_t id = body.u16();
            std::string name = body.str();
            if (!body.error()) movie_.exports.emplace(std::move(name), id);
          }
          break;
        }
        case kFrameLabel: {
          std::string label = body.str();
          // The label names the frame now being built, whose index is the count of frames closed
          // so far. If a name repeats, emplace keeps the first.
          tl.labels.emplace(label, tl.frame_count());
          break;
        }
        case kDefineSprite:
          // Sprites are defined only at the root. A DefineSprite inside a sprite is ignored.
          if (sprite_depth == 0) ReadSprite(body, sprite_depth + 1);
          break;
        case kVideoFrame:
          // A sprite's timeline may carry the frames of a video defined at the root.
          ReadVideoFrame(body);
          break;
        default:
          // Other definitions are likewise read only from the root timeline.
          if (sprite_depth == 0) ReadDefinition(code, body);
          break;
      }
    }
    if (tags.broke()) movie_.truncated = true;
    if (tags.saw_end()) stopped = true;
    if (pending) tl.frames.push_back(std::move(cur));
    if (sprite_depth == 0) {
      // At the root, ended_early records that neither End nor a limit stopped the read.
      movie_.ended_early = movie_.ended_early || !stopped;
      movie_.frames_held = tl.frame_count();
    }
    // Frames the header promises but the stream does not hold show the last one.
    int want = std::clamp(declared_frames, 1, limits_.max_frames);
    if (tl.frames.empty()) tl.frames.emplace_back();
    while (tl.frame_count() < want) tl.frames.emplace_back();
    if (tl.frame_count() > want) tl.frames.resize(static_cast<size_t>(want));
    // Labels that point past the trimmed frames are dropped.
    for (auto it = tl.labels.begin(); it != tl.labels.end();) {
      if (it->second >= tl.frame_count())
        it = tl.labels.erase(it);
      else
        ++it;
    }
  }

 private:
  Movie& movie_;
  const LoadLimits& limits_;
  // Both budgets start from the limits; limits_ is declared before them, so it is already bound
  // when they are initialised.
  int64_t command_budget_ = limits_.max_commands;
  int64_t edge_budget_ = limits_.max_shape_edges;
  // Shared by every DefineBits that follows, until a later JPEGTables replaces it.
  std::shared_ptr<const std::vector<uint8_t>> jpeg_tables_;
  // The bytes of the tag being read when they are its own, to be kept without a copy.
  std::vector<uint8_t>* owned_body_ = nullptr;

  void Add(std::unique_ptr<Character> c, uint16_t id) { movie_.dict.Add(id, std::move(c)); }
  bool Defined(uint16_t id) const { return movie_.dict.Contains(id); }
  // A definition read when first asked for: its bytes wait in the dictionary.
  void AddWaiting(uint16_t code, CharKind kind, const Reader& r) {
    // The first definition of an id wins, and later ones are dropped before any copy.
    Reader peek(r.data(), r.size());
    const uint16_t id = peek.u16();
    if (Defined(id)) return;
    auto tables = code == kDefineBits ? jpeg_tables_ : nullptr;
    // The tag's own memory is moved only when `r` covers exactly that buffer; otherwise the bytes
    // are copied.
    if (owned_body_ && owned_body_->data() == r.data() && owned_body_->size() == r.size())
      movie_.dict.AddWaiting(id, kind, code, std::move(*owned_body_), std::move(tables));
    else
      movie_.dict.AddWaiting(id, kind, code, std::vector<uint8_t>(r.data(), r.data() + r.size()), std::move(tables));
  }

  // Each known filter id has a fixed body length, or one computed from its count bytes. A gradient
  // glow with 3 colours skips 3*5+19 = 34 bytes. An unknown id consumes the rest of the data, and
  // the read error that follows ends the loop.
  static void SkipFilters(Reader& r) {
    int n = r.u8();
    for (int i = 0; i < n && !r.error(); ++i) {
      int id = r.u8();
      switch (id) {
        case 0: r.skip(23); break;
        case 1: r.skip(9); break;
        case 2: r.skip(15); break;
        case 3: r.skip(27); break;
        case 4:
        case 7: {
          int colors = r.u8();
          r.skip(static_cast<size_t>(colors) * 5 + 19);
          break;
        }
        case 5: {
          int mx = r.u8(), my = r.u8();
          r.skip(8 + static_cast<size_t>(mx) * my * 4 + 5);
          break;
        }
        case 6: r.skip(80); break;
        default: r.skip(r.remaining()); break;
      }
    }
  }

  void ReadSprite(Reader& r, int depth) {
    // The id and declared frame count are read before the duplicate check, so a duplicate sprite's
    // timeline is never parsed.
    uint16_t id = r.u16();
    int frames = r.u16();
    if (r.error() || Defined(id)) return;
    auto s = std::make_unique<SpriteDef>();
    ReaderTags tags(r);
    // Depth 1 keeps the sprite's own definitions, sprites and init actions from being read, while
    // its commands still spend the shared command budget.
    ReadTimeline(tags, s->timeline, depth, frames);
    Add(std::move(s), id);
  }

  void ReadVideoStream(Reader& r) {
    auto v = std::make_unique<VideoDef>();
    const uint16_t id = r.u16();
    v->declared_frames = r.u16();
    v->width = r.u16();
    v->height = r.u16();
    const uint8_t flags = r.u8();
    // Bit 0 is smoothing, and bits 1 to 3 are the deblocking setting.
    v->deblocking = (flags >> 1) & 0x07;
    v->smoothing = flags & 0x01;
    v->codec = r.u8();
    v->max_pixels = limits_.max_bitmap_pixels;
    // The fields are read first; a cut header or a duplicate id then drops the definition.
    if (r.error() || Defined(id)) return;
    Add(std::move(v), id);
  }

  void ReadVideoFrame(Reader& r) {
    const uint16_t id = r.u16();
    const int number = r.u16();
    if (r.error()) return;
    // Video streams are added whole at load, so Loaded finds them without decoding anything.
    Character* c = movie_.dict.Loaded(id);
    if (!c || c->kind != CharKind::Video) return;
    auto& v = *static_cast<VideoDef*>(c);
    // The first frame of a number wins, as the first definition of an id does.
    if (v.frames.count(number)) return;
    VideoDef::Frame f;
    f.data.assign(r.here(), r.here() + r.remaining());
    // Whether the frame is a keyframe is decided from its codec and bytes.
    f.key = IsVideoKeyframe(v.codec, f.data.data(), f.data.size());
    v.frames.emplace(number, std::move(f));
  }

  void ReadText(Reader& r, int version) {
    uint16_t id = r.u16();
    if (Defined(id)) return;
    auto t = std::make_unique<TextDef>();
    t->bounds = ReadRect(r);
    t->matrix = ReadMatrix(r);
    int gbits = r.u8(), abits = r.u8();
    // Widths over 32 bits are refused, and the text is not defined at all.
    if (gbits > 32 || abits > 32) return;
    TextDef::Run style;
    double x = 0;
    while (!r.error() && !r.at_end()) {
      uint8_t flags = r.u8();
      // A zero flags byte ends the text records.
      if (flags == 0) break;
      if (flags & 0x08) style.font_id = r.u16();
      if (flags & 0x04) style.color = ReadColor(r, version == 2);
      // An x offset resets the pen, while y stays in the style for later runs.
      if (flags & 0x01) x = r.s16();
      if (flags & 0x02) style.y = r.s16();
      if (flags & 0x08) style.height = r.u16();
      int n = r.u8();
      // Each run starts from the current style but none of its glyphs.
      TextDef::Run run = style;
      run.glyphs.clear();
      for (int i = 0; i < n && !r.error(); ++i) {
        TextDef::Glyph g;
        g.index = r.ub(gbits);
        // A glyph sits at the pen position before its own advance is added.
        g.x = x;
        x += r.sb(abits);
        run.glyphs.push_back(g);
      }
      r.align();
      // Each run costs 1 plus its glyph count from the edge budget. Once the budget is gone the
      // remaining runs are dropped, but the text is still defined.
      if (--edge_budget_ < 0) break;
      edge_budget_ -= n;
      t->runs.push_back(std::move(run));
    }
    Add(std::move(t), id);
  }

  void ReadDefinition(uint16_t code, Reader& r) {
    switch (code) {
      case kSetBackgroundColor: {
        // The first colour a movie sets stays for its whole run; later ones change
        // nothing, as in the reference player.
        if (movie_.has_background) break;
        const Rgba c = ReadRgb(r);
        if (r.error()) break;
        movie_.background = {c.r, c.g, c.b, 255};
        movie_.has_background = true;
        break;
      }
      case kDefineShape:
      case kDefineShape2:
      case kDefineShape3:
      case kDefineShape4: AddWaiting(code, CharKind::Shape, r); break;
      case kDefineMorphShape:
      case kDefineMorphShape2: AddWaiting(code, CharKind::Morph, r); break;
      case kJPEGTables:
        // A later JPEGTables replaces the shared tables. Definitions already waiting keep their
        // own pointer to the earlier ones.
        jpeg_tables_ = std::make_shared<const std::vector<uint8_t>>(r.here(), r.here() + r.remaining());
        break;
      case kDefineBits:
      case kDefineBitsJPEG2:
      case kDefineBitsLossless:
      case kDefineBitsLossless2: AddWaiting(code, CharKind::Bitmap, r); break;
      case kDefineBitsJPEG3:
      case kDefineBitsJPEG4: {
        // A header cut short defines nothing.
        Reader peek = r;
        peek.u16();
        peek.u32();
        if (code == kDefineBitsJPEG4) peek.u16();
        if (!peek.error()) AddWaiting(code, CharKind::Bitmap, r);
        break;
      }
      case kDefineFont:
      case kDefineFont2:
      case kDefineFont3: AddWaiting(code, CharKind::Font, r); break;
      case kDefineText: ReadText(r, 1); break;
      case kDefineText2: ReadText(r, 2); break;
      case kDefineButton:
      case kDefineButton2: {
        const int version = code == kDefineButton ? 1 : 2;
        Reader peek = r;
        // The id is peeked on a copy, so a duplicate button is not parsed.
        if (Defined(peek.u16())) break;
        if (auto b = ReadButton(r, version)) {
          const uint16_t id = b->id;
          Add(std::move(b), id);
        }
        break;
      }
      case kDefineButtonCxform: {
        // Button colour transforms apply only to a button already defined.
        Character* c = movie_.dict.Loaded(r.u16());
        if (c && c->kind == CharKind::Button) ReadButtonCxform(r, *static_cast<ButtonDef*>(c));
        break;
      }
      case kDefineVideoStream: ReadVideoStream(r); break;
      case kDefineEditText: {
        Reader peek = r;
        if (Defined(peek.u16())) break;
        if (auto t = ReadEditText(r)) {
          const uint16_t id = t->id;
          Add(std::move(t), id);
        }
        break;
      }
      case kDoABC1:
      case kDoABC: {
        Movie::AbcBlock block;
        if (code == kDoABC) {
          r.u32();  // flags: lazy initialisation changes nothing here
          block.name = r.str();
        }
        if (r.error() || r.remaining() == 0) break;
        block.bytes.assign(r.here(), r.here() + r.remaining());
        movie_.abc.push_back(std::move(block));
        break;
      }
      case kDefineSceneAndFrameLabelData: {
        // The count and offsets are variable-length encoded integers.
        const uint32_t n = r.encoded_u32();
        for (uint32_t i = 0; i < n && !r.error() && r.remaining() > 0; ++i) {
          const uint32_t offset = r.encoded_u32();
          std::string name = r.str();
          if (!r.error()) movie_.scenes.emplace_back(offset, std::move(name));
        }
        break;
      }
      case kSymbolClass: {
        const uint16_t n = r.u16();
        for (uint16_t i = 0; i < n && !r.error(); ++i) {
          const uint16_t id = r.u16();
          std::string name = r.str();
          // If an id is named twice, emplace keeps the first name.
          if (!r.error()) movie_.symbol_classes.emplace(id, std::move(name));
        }
        break;
      }
      default: break;  // unknown or not drawn: skipped
    }
  }
};

}  // namespace

// Skips a FILTERLIST, leaving the reader just past it, or at the end of the data for an unknown
// filter.
void SkipFilterList(Reader& r) { Parser::SkipFilters(r); }

namespace {

std::shared_ptr<const std::vector<ClipEventBlock>> ReadClipEvents(Reader& r, int version, int64_t& cost) {
  // Event flag words are 32 bits from version 6 on, and 16 bits before that.
  const bool wide = version >= 6;
  auto flags = [&] { return wide ? r.u32() : uint32_t{r.u16()}; };
  r.u16();  // reserved
  // The combined flags of every handler, which are not needed.
  flags();  // every event handled below, together
  auto out = std::make_shared<std::vector<ClipEventBlock>>();
  while (!r.error() && !r.at_end()) {
    ClipEventBlock block;
    block.events = flags();
    // A zero flag word ends the handler list.
    if (block.events == 0 || r.error()) break;
    uint32_t size = r.u32();
    // A size past the data is cut to what remains.
    if (size > r.remaining()) size = static_cast<uint32_t>(r.remaining());
    Reader body = r.sub(size);
    // Bit 17 marks a key-press handler, whose body starts with a key code byte that is discarded.
    if (block.events & (1u << 17)) body.u8();  // the key of a KeyPress handler
    block.code.assign(body.here(), body.here() + body.remaining());
    // Each handler costs 1 command plus 1 per 16 bytes, so a 40-byte handler costs 3.
    cost += static_cast<int64_t>(block.code.size() / 16) + 1;
    out->push_back(std::move(block));
  }
  // No handlers give null rather than an empty list.
  if (out->empty()) return nullptr;
  return out;
}

}  // namespace

PlaceCmd ReadPlaceCommand(uint16_t code, const uint8_t* data, size_t size, int version, bool* cut,
                          int64_t* event_bytes) {
  Reader r(data, size);
  PlaceCmd c;
  if (code == kRemoveObject || code == kRemoveObject2) {
    c.remove = true;
    // RemoveObject carries a character id before the depth, and it is discarded.
    if (code == kRemoveObject) r.u16();
    c.depth = r.u16();
    return c;
  }
  if (code == kPlaceObject) {
    c.character = r.u16();
    c.depth = r.u16();
    c.matrix = ReadMatrix(r);
    // PlaceObject's colour transform is optional and has no alpha terms.
    if (!r.at_end()) c.cxform = ReadCxForm(r, false);
    return c;
  }
  // PlaceObject2 flag bits, low to high: move, character, matrix, colour transform, ratio, name,
  // clip depth, events.
  uint8_t f = r.u8();
  uint8_t f2 = code == kPlaceObject3 ? r.u8() : 0;
  c.depth = r.u16();
  c.move = f & 0x01;
  if (code == kPlaceObject3 && (f2 & 0x08)) {
    // The class name is read past; only its presence is kept.
    r.str();
    c.has_class_name = true;
  }
  if (f & 0x02) c.character = r.u16();
  if (f & 0x04) c.matrix = ReadMatrix(r);
  if (f & 0x08) c.cxform = ReadCxForm(r, true);
  if (f & 0x10) c.ratio = r.u16();
  if (f & 0x20) c.name = r.str();
  if (f & 0x40) c.clip_depth = r.u16();
  const bool has_events = (f & 0x80) != 0;
  if (code == kPlaceObject3) {
    if (f2 & 0x01) {
      c.has_filters = true;
      const size_t start = r.pos();
      SkipFilterList(r);
      // A list cut short keeps its bytes: the filters in it that are whole still draw.
      c.filters.assign(r.data() + start, r.data() + std::min(r.pos(), r.size()));
    }
    if (f2 & 0x02) c.blend_mode = r.u8();
    if (f2 & 0x04) c.cache_as_bitmap = r.u8() != 0;
    // A visibility byte that the flag promises but the data lacks leaves the default.
    if ((f2 & 0x20) && !r.at_end()) c.visible = r.u8() != 0;
    if ((f2 & 0x40) && r.remaining() >= 4) {
      Rgba bg;
      bg.r = r.u8();
      bg.g = r.u8();
      bg.b = r.u8();
      bg.a = r.u8();
      c.opaque_background = bg;
    }
  }
  int64_t cost = 0;
  // Handlers are read only when everything before them read cleanly.
  if (has_events && !r.error()) c.events = ReadClipEvents(r, version, cost);
  if (event_bytes) *event_bytes = cost;
  // `cut` is set when any field ran past the body.
  if (cut) *cut = r.error();
  return c;
}

void FrameCommands::Add(uint16_t code, const uint8_t* body, size_t size, int version) {
  // The version kept is the last one passed in, and every later re-parse uses it.
  version_ = static_cast<uint8_t>(version);
  const size_t at = bytes_.size();
  // Each record is one byte of code, four bytes of length in host order, then the body. A 12-byte
  // body takes 17 bytes. The code keeps only its low byte, which holds every place and remove
  // code.
  bytes_.resize(at + 5 + size);
  bytes_[at] = static_cast<uint8_t>(code);
  const uint32_t n = static_cast<uint32_t>(size);
  std::memcpy(&bytes_[at + 1], &n, 4);
  if (size > 0) std::memcpy(&bytes_[at + 5], body, size);
  ++count_;
}

bool FrameCommands::Next(size_t& at, PlaceCmd& out) const {
  // A record needs at least its 5-byte head; otherwise the walk ends.
  if (at + 5 > bytes_.size()) return false;
  uint32_t n = 0;
  std::memcpy(&n, &bytes_[at + 1], 4);
  // Parsed again from the stored bytes on every walk.
  out = ReadPlaceCommand(bytes_[at], &bytes_[at + 5], n, version_);
  at += 5 + n;
  return true;
}

std::vector<PlaceCmd> FrameCommands::All() const {
  std::vector<PlaceCmd> out;
  PlaceCmd c;
  for (size_t at = 0; Next(at, c);) out.push_back(c);
  return out;
}

namespace {

std::shared_ptr<const Movie> Load(std::unique_ptr<ByteSource> source, std::string* error,
                                  const LoadLimits& limits) {
  auto m = std::make_shared<Movie>();
  BodyStream body(std::move(source), limits);
  // A header that cannot be read ends the load, with its reason passed to `error`.
  std::string why = body.ReadHeader(m->header);
  if (!why.empty()) {
    if (error) *error = why;
    return nullptr;
  }
  Parser p(*m, limits);
  StreamTags tags(body);
  // The root is asked for at least one frame, even when the header declares none.
  p.ReadTimeline(tags, m->root, 0, std::max(m->header.frame_count, 1));
  // Once the root has been read, the dictionary takes over the edges the parser left and the full
  // pixel cap for its lazy reads.
  m->dict.Start(limits, p.edge_budget(), p.pixel_budget());
  m->body_read = body.produced();
  m->body_held = body.peak_held();
  // A body shorter than its declared length ended early even when an End tag came.
  if (body.Cut()) m->ended_early = true;
  m->bytes_held = static_cast<size_t>(body.produced()) + 8;
  return m;
}

}  // namespace

std::shared_ptr<const Movie> Movie::FromBytes(const std::vector<uint8_t>& file, std::string* error,
                                              const LoadLimits& limits) {
  return Load(ByteSource::FromMemory(file.data(), file.size()), error, limits);
}

std::shared_ptr<const Movie> Movie::FromFile(const std::string& path, std::string* error, const LoadLimits& limits) {
  auto source = ByteSource::OpenFile(path, error);
  if (!source) return nullptr;
  return Load(std::move(source), error, limits);
}

bool Movie::ReadHeader(const std::string& path, Header& out, std::string* error) {
  auto source = ByteSource::OpenFile(path, error);
  if (!source) return false;
  // Only the header is read, with default limits.
  BodyStream body(std::move(source), LoadLimits{});
  std::string why = body.ReadHeader(out);
  if (!why.empty() && error) *error = why;
  return why.empty();
}

bool Movie::ReadSummary(const std::string& path, MovieSummary& out, std::string* error, const LoadLimits& limits) {
  auto source = ByteSource::OpenFile(path, error);
  if (!source) return false;
  BodyStream body(std::move(source), limits);
  std::string why = body.ReadHeader(out.header);
  if (!why.empty()) {
    if (error) *error = why;
    return false;
  }
  // The root's tags up to the first background: the rest of the body is never
  // inflated.
  StreamTags tags(body);
  uint16_t code = 0;
  while (tags.Next(code)) {
    if (code != kSetBackgroundColor) {
      tags.Skip();
      continue;
    }
    Reader tag = tags.Body(code);
    Rgba c = ReadRgb(tag);
    if (!tag.error()) {
      out.background = {c.r, c.g, c.b, 255};
      out.has_background = true;
      break;
    }
  }
  // Reflects only the part of the body actually read.
  out.truncated = tags.broke();
  out.body_read = body.produced();
  return true;
}

Dictionary::Dictionary() = default;
Dictionary::~Dictionary() = default;

// Must run before any Find decodes, since the readers spend these budgets.
void Dictionary::Start(const LoadLimits& limits, int64_t edge_budget, int64_t pixel_budget) {
  limits_ = limits;
  edge_budget_ = edge_budget;
  pixel_budget_ = pixel_budget;
}

void Dictionary::Add(uint16_t id, std::unique_ptr<Character> c) {
  // The first character under an id wins. `ready` is published with release ordering, so Find
  // returns it without locking.
  if (entries_.count(id)) return;
  c->id = id;
  auto e = std::make_unique<Entry>();
  e->kind = c->kind;
  e->def = std::move(c);
  e->ready.store(e->def.get(), std::memory_order_release);
  entries_.emplace(id, std::move(e));
}

void Dictionary::AddWaiting(uint16_t id, CharKind kind, uint16_t code, std::vector<uint8_t> tag,
                            std::shared_ptr<const std::vector<uint8_t>> jpeg_tables) {
  // A waiting entry leaves `ready` null until Find decodes it.
  if (entries_.count(id)) return;
  auto e = std::make_unique<Entry>();
  e->kind = kind;
  e->code = code;
  e->tag = std::move(tag);
  e->jpeg_tables = std::move(jpeg_tables);
  entries_.emplace(id, std::move(e));
}

Character* Dictionary::Loaded(int id) {
  if (id < 0) return nullptr;
  auto it = entries_.find(static_cast<uint16_t>(id));
  // Returns only characters already built. A waiting entry gives null, because its def is not set.
  return it == entries_.end() ? nullptr : it->second->def.get();
}

const Character* Dictionary::Find(int id) const {
  if (id < 0) return nullptr;
  auto it = entries_.find(static_cast<uint16_t>(id));
  if (it == entries_.end()) return nullptr;
  Entry& e = *it->second;
  // Fast path: a published definition is returned without taking the lock.
  if (const Character* c = e.ready.load(std::memory_order_acquire)) return c;
  std::lock_guard<std::mutex> lock(reading_);
  // The check is repeated under the lock, so two threads asking at once decode the tag only once.
  // The mutex also keeps the shared budgets from being spent concurrently.
  if (const Character* c = e.ready.load(std::memory_order_relaxed)) return c;
  Reader r(e.tag.data(), e.tag.size());
  DefinitionReader reader(limits_, edge_budget_, pixel_budget_);
  std::unique_ptr<Character> c = reader.Read(e.code, r, e.jpeg_tables.get());
  c->id = it->first;
  // The tag's bytes are not needed again.
  std::vector<uint8_t>().swap(e.tag);
  e.jpeg_tables.reset();
  e.def = std::move(c);
  // Published with release ordering only after def is set, matching the acquire load on the fast
  // path.
  e.ready.store(e.def.get(), std::memory_order_release);
  return e.def.get();
}

std::optional<CharKind> Dictionary::KindOf(int id) const {
  if (id < 0) return std::nullopt;
  auto it = entries_.find(static_cast<uint16_t>(id));
  if (it == entries_.end()) return std::nullopt;
  // Reports the kind without decoding the definition.
  return it->second->kind;
}

std::vector<uint16_t> Dictionary::Ids(std::optional<CharKind> kind) const {
  std::vector<uint16_t> out;
  for (const auto& [id, e] : entries_)
    if (!kind || e->kind == *kind) out.push_back(id);
  // Sorted ascending, whatever order the entries are stored in.
  std::sort(out.begin(), out.end());
  return out;
}

size_t Dictionary::Waiting() const {
  size_t n = 0;
  for (const auto& [id, e] : entries_)
    if (!e->ready.load(std::memory_order_acquire)) ++n;
  return n;
}

}  // namespace fw::swf
