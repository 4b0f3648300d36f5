/*
 * Lays out and paints dynamic text fields. ReadEditText and ReadFontTables parse the tags. At draw
 * time LayOutEditText turns the field's text into paragraphs, using either the HTML subset or
 * plain line breaks. It gives each run glyphs from an embedded font, or from a device face that
 * fontconfig and FreeType find, and breaks the runs into lines. The result is a TextLayout of
 * placed glyph paths and underlines in twips. DrawTextLayout then fills those under the field's
 * matrix and colour transform, within a shared drawing budget. A TextCache keeps faces and glyph
 * outlines between draws, so each face file is read once.
 */
#include "swf/edit_text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "swf/player.h"
#include "swf/records.h"

namespace fw::swf {

namespace {

// The gap Flash keeps between a field's edge and its text.
constexpr double kGutter = 40;  // twips
// Cap on decoded characters and on placed glyphs, so a huge string can't make layout unbounded.
constexpr size_t kMaxChars = 200'000;

// A device glyph's outline is kept unscaled in font units and flipped to y-down, so one cached
// path serves every size; the advance is in the same units.
struct DeviceGlyph {
  QPainterPath path;  // font units, y down
  double advance = 0;
};

// Casting through unsigned char keeps bytes above 0x7f from reaching std::tolower as negative
// values.
std::string LowerAscii(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

enum class Generic { Sans, Serif, Mono };

// Which of the three kinds of face a name asks for: the player's own names, the
// faces of the authoring machine, and the words faces are named with.
Generic GenericOf(const std::string& lower) {
  // Mono is tested first, so "dejavu sans mono" is Mono even though it contains "sans".
  if (lower == "_typewriter" || lower.find("courier") != std::string::npos || lower.find("mono") != std::string::npos)
    return Generic::Mono;
  // "serif" counts only without "sans", so "microsoft sans serif" stays Sans.
  const bool serif = lower.find("serif") != std::string::npos && lower.find("sans") == std::string::npos;
  if (lower == "_serif" || lower.find("times") != std::string::npos || lower.find("georgia") != std::string::npos ||
      serif)
    return Generic::Serif;
  return Generic::Sans;
}

// The faces with the metrics of the ones the author saw: the same advance widths
// and line heights, so a field's lines break and fit where they did. A name not on
// the list is looked for as it is; DejaVu stands in when it is not installed.
const char* MetricFamilyOf(const std::string& lower) {
  // Example: "Arial" arrives lowered as "arial" and maps to Liberation Sans, as does an empty
  // name.
  if (lower.empty() || lower == "_sans" || lower == "arial" || lower == "helvetica") return "Liberation Sans";
  if (lower == "_serif" || lower == "times new roman" || lower == "times") return "Liberation Serif";
  if (lower == "_typewriter" || lower == "courier new" || lower == "courier") return "Liberation Mono";
  // Null means there is no metric twin; FaceFor then asks for the name itself.
  return nullptr;
}

const char* FallbackFamilyOf(Generic g) {
  return g == Generic::Serif ? "DejaVu Serif" : g == Generic::Mono ? "DejaVu Sans Mono" : "DejaVu Sans";
}

struct FaceFile {
  std::string path;
  int index = 0;
  bool italic = false;  // the file's own slant: other faces are slanted when drawn
};

// The font file fontconfig matches for `family` in the weight and slant asked for,
// when the family it matches is that one (fontconfig always answers with some face).
std::optional<FaceFile> MatchFamily(const char* family, bool bold, bool italic) {
  // fontconfig is initialised once, even across threads; if that fails, every later call returns
  // nullopt.
  static std::once_flag init;
  static bool ready = false;
  std::call_once(init, [] { ready = FcInit() == FcTrue; });
  if (!ready) return std::nullopt;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return std::nullopt;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // The pattern gets config and default substitutions before matching, as FcFontMatch expects.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return std::nullopt;
  std::optional<FaceFile> out;
  // The match counts only if one of its family names equals the request, ignoring case. A
  // substituted face is rejected, so the caller falls through to its next candidate.
  const std::string want = LowerAscii(family);
  bool same_family = false;
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
    if (LowerAscii(reinterpret_cast<const char*>(name)) == want) same_family = true;
  FcChar8* file = nullptr;
  if (same_family && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    FaceFile f;
    f.path = reinterpret_cast<const char*>(file);
    // The index picks the face inside a collection file; it stays 0 when the match has none.
    FcPatternGetInteger(match, FC_INDEX, 0, &f.index);
    int slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(match, FC_SLANT, 0, &slant);
    // Any slant other than roman, oblique included, counts as the file's own italic.
    f.italic = slant != FC_SLANT_ROMAN;
    out = f;
  }
  // The path was copied into a std::string first, because strings from FcPatternGetString live
  // inside the pattern freed here.
  FcPatternDestroy(match);
  return out;
}

}  // namespace

// Owns the FreeType library, the faces opened for each requested name and style, and their glyph
// outlines. Items in a layout point into these glyphs, so the cache must outlive any layout built
// from it.
struct TextCache {
  FT_Library lib = nullptr;
  bool lib_tried = false;
  struct Face {
    FT_Face face = nullptr;
    bool slanted = false;  // italic asked for from an upright face: drawn oblique
    std::unordered_map<uint32_t, DeviceGlyph> glyphs;  // by character code
  };
  // By the name asked for, lower case, with its weight and slant.
  std::map<std::tuple<std::string, bool, bool>, std::unique_ptr<Face>> faces;

  // Faces are released before the library that created them.
  ~TextCache() {
    for (auto& [key, f] : faces)
      if (f->face) FT_Done_Face(f->face);
    if (lib) FT_Done_FreeType(lib);
  }

  // The device face standing in for `name`: never null, its FT_Face null when no
  // face could be found or read.
  Face* FaceFor(const std::string& name, bool bold, bool italic) {
    const std::string lower = LowerAscii(name);
    auto& slot = faces[{lower, bold, italic}];
    if (slot) return slot.get();
    slot = std::make_unique<Face>();
    // FreeType is started once, on the first lookup; if that fails, every face keeps a null
    // FT_Face.
    if (!lib_tried) {
      lib_tried = true;
      if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    }
    if (!lib) return slot.get();
    std::optional<FaceFile> file;
    if (const char* metric = MetricFamilyOf(lower)) file = MatchFamily(metric, bold, italic);
    if (!file && !lower.empty() && lower[0] != '_') file = MatchFamily(name.c_str(), bold, italic);
    if (!file) file = MatchFamily(FallbackFamilyOf(GenericOf(lower)), bold, italic);
    if (!file || FT_New_Face(lib, file->path.c_str(), file->index, &slot->face) != 0) {
      slot->face = nullptr;
      return slot.get();
    }
    // Italic asked for but an upright file matched (no italic installed): the face is marked to be
    // sheared when drawn.
    slot->slanted = italic && !file->italic;
    return slot.get();
  }

  // Returns the cached outline for a character code, loading it once. A failed load is cached as
  // an empty path with zero advance, so it is not retried. Null only when the face has no FT_Face.
  static const DeviceGlyph* Glyph(Face& f, uint32_t code) {
    FT_Face face = f.face;
    if (!face) return nullptr;
    if (auto it = f.glyphs.find(code); it != f.glyphs.end()) return &it->second;
    DeviceGlyph g;
    const FT_UInt index = FT_Get_Char_Index(face, code);
    // NO_SCALE keeps font units, so scaling happens per item in layout; hinting and bitmaps would
    // tie the outline to one size.
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) == 0) {
      g.advance = static_cast<double>(face->glyph->metrics.horiAdvance);
      if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Outline_Funcs funcs{};
        funcs.move_to = [](const FT_Vector* to, void* user) {
          auto* p = static_cast<QPainterPath*>(user);
          // Each moveTo first closes the previous contour; the y axis is negated to the y-down
          // space used in layout.
          p->closeSubpath();
          p->moveTo(to->x, -to->y);
          return 0;
        };
        funcs.line_to = [](const FT_Vector* to, void* user) {
          static_cast<QPainterPath*>(user)->lineTo(to->x, -to->y);
          return 0;
        };
        funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
          static_cast<QPainterPath*>(user)->quadTo(c->x, -c->y, to->x, -to->y);
          return 0;
        };
        funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
          static_cast<QPainterPath*>(user)->cubicTo(c1->x, -c1->y, c2->x, -c2->y, to->x, -to->y);
          return 0;
        };
        FT_Outline_Decompose(&face->glyph->outline, &funcs, &g.path);
        g.path.closeSubpath();
        g.path.setFillRule(Qt::WindingFill);
      }
    }
    // The pointer stays valid as more glyphs are added, because unordered_map never moves its
    // elements on rehash.
    return &f.glyphs.emplace(code, std::move(g)).first->second;
  }
};

std::shared_ptr<TextCache> MakeTextCache() { return std::make_shared<TextCache>(); }

// Binary search over code_lookup, sorted by code. Codes above 0xffff are rejected after the
// search, because the cast to 16 bits could otherwise match: 0x10041 would find 0x41.
int FontDef::GlyphFor(uint32_t code) const {
  auto it = std::lower_bound(code_lookup.begin(), code_lookup.end(), std::make_pair(static_cast<uint16_t>(code), 0),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
  if (code > 0xffff || it == code_lookup.end() || it->first != code) return -1;
  return it->second;
}

// Binary search in the sorted kerning table for the exact pair. The adjustment is in font units;
// it is 0 when the pair is absent or either code exceeds 16 bits.
double FontDef::KerningOf(uint32_t left, uint32_t right) const {
  if (kerning.empty() || left > 0xffff || right > 0xffff) return 0;
  const Kerning key{static_cast<uint16_t>(left), static_cast<uint16_t>(right), -1e300};
  auto it = std::lower_bound(kerning.begin(), kerning.end(), key);
  return it != kerning.end() && it->left == left && it->right == right ? it->adjust : 0;
}

// Reads one code per glyph from the code table, 16-bit when flag 0x04 is set, else 8-bit. Only
// with flag 0x80 does it read the layout block: ascent, descent, leading, an advance per glyph,
// glyph bounds (skipped) and kerning pairs.
void ReadFontTables(Reader& font, size_t code_table, uint8_t flags, FontDef& f) {
  const size_t count = f.glyphs.size();
  font.seek(code_table);
  const bool wide_codes = flags & 0x04;
  for (size_t i = 0; i < count && !font.error(); ++i) f.codes.push_back(wide_codes ? font.u16() : font.u8());
  // A truncated code table leaves no codes and no lookup, so GlyphFor finds nothing in this font.
  if (font.error()) {
    f.codes.resize(0);
    return;
  }
  for (size_t i = 0; i < f.codes.size(); ++i) f.code_lookup.emplace_back(f.codes[i], static_cast<int>(i));
  // The stable sort keeps glyph order among duplicate codes, so lower_bound in GlyphFor returns
  // the lowest glyph index.
  std::stable_sort(f.code_lookup.begin(), f.code_lookup.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  if (!(flags & 0x80)) return;
  f.ascent = font.u16();
  f.descent = font.u16();
  f.leading = font.s16();
  std::vector<double> advances;
  for (size_t i = 0; i < count && !font.error(); ++i) advances.push_back(font.s16());
  // Advances are kept only when the whole table was read, so when has_layout is set their count
  // equals the glyph count.
  if (font.error()) return;
  f.advances = std::move(advances);
  f.has_layout = true;
  for (size_t i = 0; i < count && !font.error(); ++i) ReadRect(font);  // glyph bounds
  const int kerning = font.u16();
  for (int i = 0; i < kerning && !font.error(); ++i) {
    const uint16_t a = wide_codes ? font.u16() : font.u8();
    const uint16_t b = wide_codes ? font.u16() : font.u8();
    const double adjust = font.s16();
    // A kerning record cut short by the end of data is dropped.
    if (!font.error()) f.kerning.push_back({a, b, adjust});
  }
  std::sort(f.kerning.begin(), f.kerning.end());
}

// Fields follow the flag bytes in tag order, and each optional field is read only when its bit is
// set. Reordering these reads would misalign every later field.
std::unique_ptr<EditTextDef> ReadEditText(Reader& r) {
  auto t = std::make_unique<EditTextDef>();
  t->id = r.u16();
  t->bounds = ReadRect(r);
  const uint8_t f1 = r.u8(), f2 = r.u8();
  t->word_wrap = f1 & 0x40;
  t->multiline = f1 & 0x20;
  t->password = f1 & 0x10;
  t->auto_size = f2 & 0x40;
  t->border = f2 & 0x08;
  t->html = f2 & 0x02;
  t->use_outlines = f2 & 0x01;
  if (f1 & 0x01) t->font_id = r.u16();
  if (f2 & 0x80) t->font_class = r.str();
  // The height is present when either a font id or a font class was given.
  if ((f1 & 0x01) || (f2 & 0x80)) t->height = r.u16();
  if (f1 & 0x04) t->color = ReadRgba(r);
  if (f1 & 0x02) t->max_length = r.u16();
  if (f2 & 0x20) {
    t->align = r.u8();
    t->left_margin = r.u16();
    t->right_margin = r.u16();
    t->indent = r.u16();
    t->leading = r.s16();
  }
  t->variable = r.str();
  if (f1 & 0x80) t->initial_text = r.str();
  // Null only when reading failed and nothing usable (text, variable or bounds) was read;
  // otherwise a partial definition is kept.
  if (r.error() && t->initial_text.empty() && t->variable.empty() && t->bounds.isEmpty()) return nullptr;
  return t;
}

namespace {

struct Style {
  std::string face;  // empty: the field's font
  // 240 twips is 12 pixels.
  double size = 240;  // twips
  Rgba color;
  bool bold = false, italic = false, underline = false;
  bool kerning = false;
};

struct Span {
  std::u32string text;
  Style style;
};

struct Paragraph {
  int align = 0;
  std::vector<Span> spans;
};

// Without utf8, each byte becomes the code point of the same value. A bad lead byte, a truncated
// sequence or a bad continuation byte yields U+FFFD and moves on one byte. Example: C3 A9 gives
// (0x03 << 6) | 0x29 = 0xE9.
std::u32string Decode(const std::string& s, bool utf8) {
  std::u32string out;
  for (size_t i = 0; i < s.size() && out.size() < kMaxChars;) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (!utf8 || c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    int extra = (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : 0;
    uint32_t code = extra == 1 ? c & 0x1f : extra == 2 ? c & 0x0f : c & 0x07;
    if (extra == 0 || i + static_cast<size_t>(extra) >= s.size()) {
      out.push_back(0xfffd);
      ++i;
      continue;
    }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((cc & 0xc0) != 0x80) ok = false;
      code = (code << 6) | (cc & 0x3f);
    }
    out.push_back(ok ? code : 0xfffd);
    i += ok ? static_cast<size_t>(extra) + 1 : 1;
  }
  return out;
}

// Alignment codes: 0 left, 1 right, 2 center, 3 justify; anything unrecognised is left.
int AlignOf(const std::string& v) {
  const std::string a = LowerAscii(v);
  return a == "right" ? 1 : a == "center" ? 2 : a == "justify" ? 3 : 0;
}

// The HTML subset of text fields: <p align>, <br>, <font face size color>, <b>, <i>,
// <u> and the common entities. Other tags are left out, their text kept.
std::vector<Paragraph> ParseHtml(const std::u32string& src, const Style& base, int base_align) {
  // Output starts with one paragraph in the field's alignment. Opening a style tag pushes the
  // current style, and closing it restores the style saved at that opening.
  std::vector<Paragraph> out(1);
  out.back().align = base_align;
  struct Open {
    std::string tag;
    Style style;
  };
  std::vector<Open> stack;
  Style cur = base;
  // A new span begins whenever any style attribute differs from the last span's, so each span has
  // one uniform style.
  auto add_char = [&](char32_t ch) {
    Paragraph& p = out.back();
    if (p.spans.empty() || p.spans.back().style.face != cur.face || p.spans.back().style.size != cur.size ||
        !(p.spans.back().style.color == cur.color) || p.spans.back().style.bold != cur.bold ||
        p.spans.back().style.kerning != cur.kerning ||
        p.spans.back().style.italic != cur.italic || p.spans.back().style.underline != cur.underline)
      p.spans.push_back({U"", cur});
    p.spans.back().text.push_back(ch);
  };
  auto new_paragraph = [&](int align) {
    out.emplace_back();
    out.back().align = align;
  };
  // Tracks whether a <p> or <li> is open. The first one on a still-empty paragraph reuses it
  // instead of leaving a blank line.
  bool paragraph_open = false;
  for (size_t i = 0; i < src.size();) {
    const char32_t ch = src[i];
    if (ch == '<') {
      const size_t close = src.find('>', i);
      // A '<' with no closing '>' ends parsing; the rest of the text is dropped.
      if (close == std::u32string::npos) break;
      std::string tag;
      // Non-ASCII characters in a tag become '?', so tag names and attributes are matched as
      // ASCII.
      for (size_t k = i + 1; k < close; ++k) tag.push_back(src[k] < 128 ? static_cast<char>(src[k]) : '?');
      i = close + 1;
      const bool end = !tag.empty() && tag[0] == '/';
      size_t pos = end ? 1 : 0;
      // The name ends at whitespace or '/', so "<br/>" and "<br />" both give "br".
      size_t name_end = tag.find_first_of(" \t\r\n/", pos);
      if (name_end == std::string::npos) name_end = tag.size();
      const std::string name = LowerAscii(tag.substr(pos, name_end - pos));
      // Attributes: key="value", key='value' or key=value.
      std::vector<std::pair<std::string, std::string>> attrs;
      // Example: `font size="+2" color=#FF0000` yields ("size", "+2") and ("color", "#FF0000"); an
      // unquoted value ends at the next space.
      for (size_t k = name_end; k < tag.size();) {
        while (k < tag.size() && (tag[k] == ' ' || tag[k] == '\t' || tag[k] == '\r' || tag[k] == '\n' || tag[k] == '/')) ++k;
        const size_t eq = tag.find('=', k);
        if (eq == std::string::npos) break;
        std::string key = LowerAscii(tag.substr(k, eq - k));
        while (!key.empty() && key.back() == ' ') key.pop_back();
        size_t v = eq + 1;
        while (v < tag.size() && tag[v] == ' ') ++v;
        std::string value;
        if (v < tag.size() && (tag[v] == '"' || tag[v] == '\'')) {
          const size_t q = tag.find(tag[v], v + 1);
          value = tag.substr(v + 1, (q == std::string::npos ? tag.size() : q) - v - 1);
          k = q == std::string::npos ? tag.size() : q + 1;
        } else {
          const size_t sp = tag.find(' ', v);
          value = tag.substr(v, (sp == std::string::npos ? tag.size() : sp) - v);
          k = sp == std::string::npos ? tag.size() : sp;
        }
        attrs.emplace_back(key, value);
      }
      // A line break opens a new paragraph with the same alignment; "</br>" does the same.
      if (name == "br") {
        new_paragraph(out.back().align);
      } else if (name == "p" || name == "li") {
        if (!end) {
          int align = base_align;
          for (auto& [k, v] : attrs)
            if (k == "align") align = AlignOf(v);
          if (paragraph_open || !out.back().spans.empty())
            new_paragraph(align);
          else
            out.back().align = align;
          paragraph_open = true;
        } else {
          // Text after </p> goes into a fresh paragraph in the field's alignment. If none follows,
          // it is removed at the end.
          if (paragraph_open) new_paragraph(base_align);
          paragraph_open = false;
        }
      } else if (name == "font" || name == "b" || name == "i" || name == "u") {
        if (end) {
          // Searches from the top for the nearest open tag of this name; a close with no open is
          // ignored. Example: in "<b><i>x</b>y", </b> restores the style from before <b>, so y is
          // neither bold nor italic.
          for (size_t k = stack.size(); k-- > 0;) {
            if (stack[k].tag == name) {
              cur = stack[k].style;
              stack.resize(k);
              break;
            }
          }
        } else if (stack.size() < 256) {
          stack.push_back({name, cur});
          if (name == "b") cur.bold = true;
          if (name == "i") cur.italic = true;
          if (name == "u") cur.underline = true;
          for (auto& [k, v] : attrs) {
            if (name != "font") break;
            if (k == "face") {
              cur.face = v;
            } else if (k == "size" && !v.empty()) {
              // Sizes are in pixels; a sign makes them relative. From 240 twips (12px), "+2" gives
              // 14px (280 twips) and "-2" gives 10px. Results are capped at 1000px, and
              // non-positive sizes are ignored.
              const double n = std::atof(v.c_str() + (v[0] == '+' ? 1 : 0));
              const double px = v[0] == '+' || v[0] == '-' ? cur.size / 20 + n : n;
              if (px > 0) cur.size = std::min(px, 1000.0) * 20;
            } else if (k == "kerning") {
              cur.kerning = v == "1" || LowerAscii(v) == "true";
            } else if (k == "color" && v.size() >= 7 && v[0] == '#') {
              // Example: "#FF8000" gives 255, 128, 0; the current alpha is kept.
              const unsigned long rgb = std::strtoul(v.c_str() + 1, nullptr, 16);
              cur.color = Rgba{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                               static_cast<uint8_t>(rgb), cur.color.a};
            }
          }
        }
      }
      continue;
    }
    if (ch == '&') {
      const size_t semi = src.find(';', i);
      // The entity, from '&' to ';', may span at most 8 characters. An unknown entity, or one that
      // decodes to 0, falls through and the '&' is added as text.
      if (semi != std::u32string::npos && semi - i <= 8) {
        std::string ent;
        for (size_t k = i + 1; k < semi; ++k) ent.push_back(src[k] < 128 ? static_cast<char>(src[k]) : '?');
        char32_t value = 0;
        if (ent == "lt") value = '<';
        else if (ent == "gt") value = '>';
        else if (ent == "amp") value = '&';
        else if (ent == "quot") value = '"';
        else if (ent == "apos") value = '\'';
        else if (ent == "nbsp") value = 0xa0;
        else if (ent.size() > 1 && ent[0] == '#')
          value = static_cast<char32_t>(ent[1] == 'x' ? std::strtoul(ent.c_str() + 2, nullptr, 16)
                                                      : std::strtoul(ent.c_str() + 1, nullptr, 10));
        if (value) {
          add_char(value);
          i = semi + 1;
          continue;
        }
      }
    }
    if (ch == '\r' || ch == '\n') {
      // CR LF counts as one break.
      if (ch == '\r' && i + 1 < src.size() && src[i + 1] == '\n') ++i;
      new_paragraph(out.back().align);
      ++i;
      continue;
    }
    add_char(ch);
    ++i;
  }
  // A trailing empty paragraph left by a final break or </p> is dropped, unless a paragraph is
  // still open; at least one always remains.
  if (out.size() > 1 && out.back().spans.empty() && !paragraph_open) out.pop_back();
  return out;
}

// Every paragraph, including the first and any empty one, starts with one span in the base style,
// so each line break yields a line.
std::vector<Paragraph> PlainParagraphs(const std::u32string& src, const Style& base, int align) {
  std::vector<Paragraph> out(1);
  out.back().align = align;
  out.back().spans.push_back({U"", base});
  for (size_t i = 0; i < src.size(); ++i) {
    const char32_t ch = src[i];
    if (ch == '\r' || ch == '\n') {
      if (ch == '\r' && i + 1 < src.size() && src[i + 1] == '\n') ++i;
      out.emplace_back();
      out.back().align = align;
      out.back().spans.push_back({U"", base});
      continue;
    }
    out.back().spans.back().text.push_back(ch);
  }
  return out;
}

// A character with its glyph and metrics, all in twips.
struct Item {
  char32_t code = 0;
  const QPainterPath* path = nullptr;
  // Multiplies glyph units (font units or FreeType units) to give twips.
  double scale = 0;  // glyph units to twips
  bool oblique = false;
  double advance = 0, ascent = 0, descent = 0;
  Rgba color;
  bool underline = false;
};

// Example: for a bold, upright run, a same-named bold font scores 2*(1+1)=4 and a regular one 2;
// the field's own font adds 1 and so only breaks ties. With no name at all, the field font is
// returned, which may be null.
const FontDef* EmbeddedFont(const Movie& movie, const EditTextDef& def, const Style& s) {
  const Character* c = movie.Find(def.font_id);
  const FontDef* field_font = c && c->kind == CharKind::Font ? static_cast<const FontDef*>(c) : nullptr;
  // A run names an embedded font by its name (<font face>, else the field's font's)
  // and its bold and italic: authoring tools embed each style as a font of its own,
  // holding only the characters set in it, so a bold run's glyphs are in the bold one.
  const std::string face = LowerAscii(s.face.empty() && field_font ? field_font->name : s.face);
  if (face.empty()) return field_font;
  const FontDef* best = nullptr;
  int best_score = -1;
  for (uint16_t id : movie.dict.Ids(CharKind::Font)) {
    const auto* f = static_cast<const FontDef*>(movie.Find(id));
    // Fonts with no glyphs carry only names and metrics, so they can't supply outlines.
    if (LowerAscii(f->name) != face || f->glyphs.empty()) continue;
    // The closest bold and italic wins; of equals, the field's own font, then the first.
    const int score = 2 * ((f->bold == s.bold) + (f->italic == s.italic)) + (f == field_font);
    if (score > best_score) {
      best = f;
      best_score = score;
    }
  }
  return best ? best : field_font;
}

}  // namespace

// Everything is in twips in the field's own space. Paragraphs become items with advances, items
// are broken into lines from the top gutter down, and lines are placed by alignment. The final
// text extent sets text_rect and, with auto_size, the box.
TextLayout LayOutEditText(const Movie& movie, const EditTextDef& def, const std::string& text, TextCache& cache) {
  TextLayout out;
  out.box = def.bounds;
  // Movies of version 6 and later store text as UTF-8; earlier ones one byte per character.
  const bool utf8 = movie.header.version >= 6;
  Style base;
  base.size = def.height;
  base.color = def.color;
  const Character* fc = movie.Find(def.font_id);
  const FontDef* field_font = fc && fc->kind == CharKind::Font ? static_cast<const FontDef*>(fc) : nullptr;
  if (field_font) {
    base.bold = field_font->bold;
    base.italic = field_font->italic;
  }
  std::u32string chars = Decode(text, utf8);
  // Password fields mask every character except line breaks, and only outside HTML.
  if (def.password && !def.html)
    for (char32_t& ch : chars)
      if (ch != '\r' && ch != '\n') ch = '*';
  std::vector<Paragraph> paragraphs =
      def.html ? ParseHtml(chars, base, def.align) : PlainParagraphs(chars, base, def.align);
  // Spans are joined with no separator, so a break between lines disappears without a space.
  if (!def.multiline && paragraphs.size() > 1) {
    // A single-line field shows its text on one line.
    for (size_t i = 1; i < paragraphs.size(); ++i)
      for (Span& s : paragraphs[i].spans) paragraphs[0].spans.push_back(std::move(s));
    paragraphs.resize(1);
  }
  // Embedded outlines are used only when the field asks for them and its font has glyphs;
  // otherwise every run uses a device face.
  const bool embedded = def.use_outlines && field_font && !field_font->glyphs.empty();

  // Text runs between the gutters, inset further by the margins.
  const double left = def.bounds.left() + kGutter + def.left_margin;
  const double right = def.bounds.right() - kGutter - def.right_margin;
  const bool wrap = def.word_wrap && def.multiline ? true : def.word_wrap;
  double y = def.bounds.top() + kGutter;
  double text_right = left, text_bottom = y;

  for (const Paragraph& para : paragraphs) {
    std::vector<Item> items;
    double para_ascent = 0, para_descent = 0;
    for (const Span& span : para.spans) {
      const Style& st = span.style;
      const FontDef* font = embedded ? EmbeddedFont(movie, def, st) : nullptr;
      TextCache::Face* face =
          font ? nullptr : cache.FaceFor(st.face.empty() && field_font ? field_font->name : st.face, st.bold, st.italic);
      double ascent, descent;
      if (font) {
        // Converts font units to twips, e.g. size 240 with 1024 units per em gives k = 0.234.
        // Fonts without a layout block are given 0.8 and 0.2 of the em.
        const double k = st.size / font->units_per_em;
        ascent = (font->has_layout ? font->ascent : font->units_per_em * 0.8) * k;
        descent = (font->has_layout ? font->descent : font->units_per_em * 0.2) * k;
      } else {
        FT_Face ft = face->face;
        // With no face, metrics assume 2048 units per em, with ascent 0.76 and descent 0.24.
        const double upem = ft && ft->units_per_EM ? ft->units_per_EM : 2048;
        ascent = (ft ? ft->ascender : upem * 0.76) * st.size / upem;
        descent = (ft ? -ft->descender : upem * 0.24) * st.size / upem;
      }
      para_ascent = std::max(para_ascent, ascent);
      para_descent = std::max(para_descent, descent);
      const size_t span_start = items.size();
      for (char32_t ch : span.text) {
        // The kerning adjustment is added to the previous item's advance, and only within one
        // span.
        if (font && st.kerning && items.size() > span_start)
          items.back().advance += font->KerningOf(items.back().code, ch) * st.size / font->units_per_em;
        Item it;
        it.code = ch;
        it.color = st.color;
        it.underline = st.underline;
        it.ascent = ascent;
        it.descent = descent;
        if (font) {
          // A character the run's font lacks is looked for in the field's own font.
          const uint32_t code = ch == 0xa0 ? ' ' : ch;
          const FontDef* from = font;
          if (from->GlyphFor(code) < 0 && field_font && field_font->GlyphFor(code) >= 0) from = field_font;
          const double k = st.size / from->units_per_em;
          const int g = from->GlyphFor(code);
          if (g >= 0 && static_cast<size_t>(g) < from->glyphs.size()) {
            it.path = &from->glyphs[static_cast<size_t>(g)];
            it.scale = k;
            // Without an advance table, a glyph advances by the right edge of its outline.
            it.advance = static_cast<size_t>(g) < from->advances.size() ? from->advances[static_cast<size_t>(g)] * k
                                                                         : it.path->boundingRect().right() * k;
          }
        } else {
          FT_Face ft = face->face;
          // A tab is measured and drawn as a space. A character with no device face gets no path
          // and zero advance.
          const DeviceGlyph* g = TextCache::Glyph(*face, ch == '\t' ? ' ' : ch);
          if (ft && g) {
            it.path = &g->path;
            it.scale = st.size / (ft->units_per_EM ? ft->units_per_EM : 2048);
            it.advance = g->advance * it.scale;
            it.oblique = face->slanted;
          }
          // Marks the layout as using device text, so DrawTextLayout can refuse it under rotation
          // or skew.
          out.device = true;
        }
        items.push_back(it);
      }
    }
    // A paragraph with no characters takes its line height from the field's font height.
    if (para_ascent == 0) {
      para_ascent = def.height * 0.8;
      para_descent = def.height * 0.2;
    }
    // Lines: words go on while they fit; a word wider than the line is cut.
    size_t start = 0;
    // do/while gives an empty paragraph one empty line, so blank lines still move y down.
    do {
      const double line_left = left + (start == 0 ? def.indent : 0);
      const double avail = right - line_left;
      size_t end = start;
      double width = 0;
      size_t last_break = start;
      while (end < items.size()) {
        const double w = items[end].advance;
        // On overflow, a space ends the line where it is; otherwise the line goes back to after
        // the last space, or cuts mid-word if there is none. end > start ensures each line takes
        // at least one item. Example: avail 1000, "ab cd" at 300 each: "ab " reaches 900, 'c'
        // overflows, the line ends at 3.
        if (wrap && width + w > avail && end > start) {
          if (items[end].code == ' ') break;  // the space stays at the end of this line
          if (last_break > start) end = last_break;
          break;
        }
        width += w;
        ++end;
        if (items[end - 1].code == ' ') last_break = end;
      }
      double ascent = 0, descent = 0, line_width = 0;
      for (size_t i = start; i < end; ++i) {
        ascent = std::max(ascent, items[i].ascent);
        descent = std::max(descent, items[i].descent);
      }
      // Trailing spaces count neither toward alignment nor toward the text extent.
      size_t visible_end = end;
      while (visible_end > start && items[visible_end - 1].code == ' ') --visible_end;
      for (size_t i = start; i < visible_end; ++i) line_width += items[i].advance;
      // An empty line uses the paragraph's metrics.
      if (end == start) {
        ascent = para_ascent;
        descent = para_descent;
      }
      const double baseline = y + ascent;
      double x = line_left;
      // Right alignment ignores the indent; centring is within the indented width.
      if (para.align == 1) x = right - line_width;
      if (para.align == 2) x = line_left + (avail - line_width) / 2;
      for (size_t i = start; i < end; ++i) {
        const Item& it = items[i];
        if (it.path && !it.path->isEmpty() && it.code != ' ') {
          // Scales glyph units to twips and moves them to the pen position on the baseline.
          // Oblique adds x -= 0.2*scale*y, so points above the baseline (negative y) lean right.
          QTransform t(it.scale, 0, it.oblique ? -0.2 * it.scale : 0, it.scale, x, baseline);
          out.glyphs.push_back({it.path, t, it.color});
        }
        if (it.underline && i < visible_end)
          out.underlines.push_back({QLineF(x, baseline + descent / 3, x + it.advance, baseline + descent / 3), it.color});
        x += it.advance;
      }
      text_right = std::max(text_right, line_left + line_width);
      y = baseline + descent + def.leading;
      text_bottom = baseline + descent;
      start = end;
      while (start < items.size() && items[start].code == ' ' && wrap && start > 0) ++start;
      // Stops laying out further lines once more than kMaxChars glyphs are placed.
      if (out.glyphs.size() > kMaxChars) break;
    } while (start < items.size());
  }
  out.text_rect = QRectF(QPointF(left, def.bounds.top() + kGutter), QPointF(text_right, text_bottom));
  if (def.auto_size) {
    // The field grows to its text, from its left edge.
    out.box.setBottom(std::max(def.bounds.bottom(), text_bottom + kGutter));
    if (!def.word_wrap) out.box.setRight(std::max(def.bounds.right(), text_right + kGutter + def.right_margin));
  }
  // At least 20 twips (one pixel), otherwise a twentieth of the font height.
  out.underline_width = std::max(20.0, def.height / 20);
  return out;
}

// budget is shared with the caller's other drawing. Each glyph costs its path's element count plus
// one, and drawing stops at the first glyph that doesn't fit. Underlines are drawn regardless.
void DrawTextLayout(QPainter& p, const EditTextDef& def, const TextLayout& layout, const QTransform& m,
                    const CxForm& cx, int64_t& budget) {
  // Colours skip the transform when it is the identity.
  auto color = [&](Rgba c) { return to_qcolor(cx.identity() ? c : cx.apply(c)); };
  p.save();
  p.setTransform(m);
  if (def.border) {
    p.fillRect(layout.box, color(Rgba{255, 255, 255, 255}));
    QPen pen(color(Rgba{0, 0, 0, 255}));
    pen.setCosmetic(true);
    pen.setWidthF(1.0);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The outline's pixels lie inside the field's box.
    const double px = 1 / std::max(1e-9, std::sqrt(std::abs(m.determinant())));
    p.drawRect(layout.box.adjusted(px / 2, px / 2, -px / 2, -px / 2));
  }
  // The clip is set after the border, so later glyphs and underlines stay within the box.
  p.setClipRect(layout.box, Qt::IntersectClip);
  // Device faces are drawn upright or not at all: the player draws device text turned
  // or skewed nowhere.
  const double shear = std::abs(m.m12()) + std::abs(m.m21());
  // Shear is measured against the scale, so tiny rounding in the matrix doesn't count as rotation.
  if (layout.device && shear > 1e-9 * (std::abs(m.m11()) + std::abs(m.m22()))) {
    p.restore();
    return;
  }
  for (const PlacedGlyph& g : layout.glyphs) {
    const int64_t cost = g.path->elementCount() + 1;
    if (budget < cost) break;
    budget -= cost;
    // Glyph to field twips, then field to device.
    p.setTransform(g.transform * m);
    p.fillPath(*g.path, color(g.color));
  }
  p.setTransform(m);
  for (const auto& [line, c] : layout.underlines) {
    QPen pen(color(c));
    pen.setWidthF(layout.underline_width);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.drawLine(line);
  }
  p.restore();
}

// The text cache is created on the first draw and reused afterwards. The layout is rebuilt on
// every draw from the instance's current text, and pic.draw serves as the glyph budget.
void Player::DrawEditText(Picture& pic, QPainter& p, const Instance& inst, const QTransform& m,
                          const CxForm& cx) const {
  const auto& def = *static_cast<const EditTextDef*>(inst.def);
  if (!caches_.text) caches_.text = MakeTextCache();
  const TextLayout layout = LayOutEditText(*movie_, def, inst.text, *caches_.text);
  DrawTextLayout(p, def, layout, m, cx, pic.draw);
}

}  // namespace fw::swf
