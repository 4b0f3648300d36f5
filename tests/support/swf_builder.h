// Writes SWF movies from code, so tests describe their movie instead of carrying
// opaque binary fixtures. Covers the container (FWS/CWS/ZWS in any letter case,
// any frame rectangle and bit width), the tag stream (short and long tag headers)
// and the tags the tests need; it grows with them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace fwtest {

using Bytes = std::vector<uint8_t>;

// Bit-packed fields, most significant bit first, as SWF records store them.
class BitWriter {
 public:
  void ub(uint32_t value, int bits);
  void sb(int32_t value, int bits);
  void align();  // pads the current byte with zero bits
  void u8(uint8_t v);
  void u16(uint16_t v);
  void u32(uint32_t v);
  void bytes(const Bytes& b);
  void str(const std::string& s);  // zero-terminated
  Bytes take();
  const Bytes& data() const { return out_; }

  static int bits_for_signed(int32_t v);
  static int bits_for_unsigned(uint32_t v);

 private:
  Bytes out_;
  uint32_t acc_ = 0;
  int used_ = 0;
};

struct Rect {
  int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;  // twips
};
// Writes a RECT with the smallest bit width, or `nbits` when given.
void write_rect(BitWriter& w, const Rect& r, std::optional<int> nbits = std::nullopt);

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// 2x3 matrix as SWF holds it: scale and rotate-skew as 16.16, translation in twips.
struct Matrix {
  double sx = 1, sy = 1, r0 = 0, r1 = 0;
  int32_t tx = 0, ty = 0;
  static Matrix translate(int32_t tx, int32_t ty) { Matrix m; m.tx = tx; m.ty = ty; return m; }
};
void write_matrix(BitWriter& w, const Matrix& m);

// Colour transform with alpha: multipliers as 8.8 (256 = 1.0), then additions.
struct CxForm {
  int16_t mr = 256, mg = 256, mb = 256, ma = 256;
  int16_t ar = 0, ag = 0, ab = 0, aa = 0;
};
void write_cxform(BitWriter& w, const CxForm& c, bool with_alpha);

// FILLSTYLE bytes for ShapeBuilder::add_raw_fill. Colours carry alpha when `rgba`
// (DefineShape3 and 4).
struct GradStop {
  uint8_t ratio;
  Rgba color;
};
// type 0x10 linear, 0x12 radial, 0x13 focal (DefineShape4 only).
Bytes gradient_fill(uint8_t type, const Matrix& m, const std::vector<GradStop>& stops, int spread = 0,
                    int interpolation = 0, double focal = 0, bool rgba = true);
// type 0x40 repeating, 0x41 clipped, 0x42 / 0x43 the same without smoothing.
Bytes bitmap_fill(uint8_t type, uint16_t bitmap_id, const Matrix& m);

// A LINESTYLE2 of DefineShape4. Caps: 0 round, 1 none, 2 square; joins: 0 round,
// 1 bevel, 2 miter. `fill` (FILLSTYLE bytes) replaces the colour when given.
struct LineStyle2 {
  uint16_t width = 20;
  Rgba color;
  int start_cap = 0, end_cap = 0, join = 0;
  double miter_limit = 3;
  bool no_hscale = false, no_vscale = false, pixel_hinting = false, no_close = false;
  std::optional<Bytes> fill;
};

// A shape drawn with a path API; coordinates in twips.
class ShapeBuilder {
 public:
  // A line style with caps, joins and flags; the shape must then be written as
  // version 4. Shares the index space of add_line_style.
  int add_line_style2(const LineStyle2& l);
  // DefineShape4's fill winding flag (non-zero rule instead of even-odd).
  void set_nonzero_winding(bool on) { nonzero_ = on; }
  // DefineMorphShape body morphing this shape into `end`, which must have the same
  // edges in the same order (solid fills and plain lines; the end's styles give the
  // end colours and widths).
  Bytes morph_body(uint16_t id, const ShapeBuilder& end) const;
  // A SHAPE as fonts store glyphs: one fill bit, no line bits, no styles.
  Bytes glyph() const;

  // Style indexes are 1-based as in the format; 0 means none.
  int add_solid_fill(Rgba c);
  int add_line_style(uint16_t width_twips, Rgba c);
  // Raw FILLSTYLE bytes (for gradients, bitmaps) as the shape version writes them.
  int add_raw_fill(Bytes fillstyle);

  void set_styles(int fill0, int fill1, int line);
  void move_to(int32_t x, int32_t y);
  void line_to(int32_t x, int32_t y);
  void curve_to(int32_t cx, int32_t cy, int32_t x, int32_t y);  // quadratic
  void rect(int32_t x, int32_t y, int32_t w, int32_t h);
  void ellipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry);

  // The DefineShape tag body (character id, bounds, styles, records).
  // version 1..3: DefineShape, DefineShape2, DefineShape3 (RGBA colours).
  Bytes define_body(uint16_t id, int version) const;
  Rect bounds() const;

 private:
  struct Op {
    enum Kind { Style, Move, Line, Curve } kind;
    int32_t a = 0, b = 0, c = 0, d = 0;
    int f0 = -1, f1 = -1, l = -1;
  };
  struct Fill {
    bool solid = true;
    Rgba color;
    Bytes raw;
  };
  struct Line {
    uint16_t width;
    Rgba color;
    std::optional<LineStyle2> v2;
  };
  bool nonzero_ = false;
  void write_records(BitWriter& w, int fill_bits, int line_bits, bool moves_only_styles) const;
  std::vector<Fill> fills_;
  std::vector<Line> lines_;
  std::vector<Op> ops_;
  int32_t px_ = 0, py_ = 0;
  bool have_point_ = false;
  int32_t minx_ = 0, maxx_ = 0, miny_ = 0, maxy_ = 0;
  void touch(int32_t x, int32_t y);
};

// Options of one PlaceObject2 record.
struct Place {
  uint16_t depth = 1;
  std::optional<uint16_t> character;
  bool move = false;
  std::optional<Matrix> matrix;
  std::optional<CxForm> cxform;
  std::optional<uint16_t> ratio;
  std::optional<std::string> name;
  std::optional<uint16_t> clip_depth;
  // PlaceObject3 fields: with any of them the record is written as PlaceObject3.
  std::optional<uint8_t> blend_mode;
  std::optional<Bytes> filters;  // a FILTERLIST, see filter_list
  std::optional<bool> cache_as_bitmap;
  std::optional<Rgba> opaque_background;
  // onClipEvent handlers: event flags (32 bits, as movies of version 6 and later
  // write them) and the handler's action records without the End action.
  std::vector<std::pair<uint32_t, Bytes>> clip_events;
};

// One filter of a FILTERLIST. Blur sizes and distances in stage pixels, the angle in
// radians; fields a kind has no use for are not written.
struct FilterSpec {
  enum Kind : uint8_t { DropShadow, Blur, Glow, Bevel, GradientGlow, Convolution, ColorMatrix, GradientBevel };
  Kind kind = Blur;
  Rgba color{0, 0, 0, 255};      // shadow, glow; a bevel's shadow side
  Rgba highlight{255, 255, 255, 255};  // bevel
  double blur_x = 4, blur_y = 4;
  double angle = 0.785398, distance = 4, strength = 1;
  bool inner = false, knockout = false, hide_object = false, on_top = false;
  int passes = 1;
  std::vector<Rgba> colors;        // gradient filters, with their ratios
  std::vector<uint8_t> ratios;
  int matrix_x = 3, matrix_y = 3;  // convolution
  float divisor = 1, bias = 0;
  std::vector<float> kernel;
  Rgba default_color{0, 0, 0, 0};
  bool clamp = true, preserve_alpha = false;
  std::vector<float> matrix;       // colour matrix: 20 values
};
Bytes filter_list(const std::vector<FilterSpec>& filters);
class ActionWriter;

// A tag stream; used for the root timeline and for sprites.
class TagStream {
 public:
  // Writes a tag; long header when the body is 63 bytes or more, or when forced.
  TagStream& tag(uint16_t code, const Bytes& body, bool force_long = false);
  TagStream& show_frame();
  TagStream& end();
  TagStream& background(uint8_t r, uint8_t g, uint8_t b);
  TagStream& define_shape(uint16_t id, const ShapeBuilder& s, int version = 3);
  TagStream& place(const Place& p);
  TagStream& remove(uint16_t depth);
  TagStream& frame_label(const std::string& label);
  // DoAction with the given action records (each: code, optional payload); End added.
  struct Action {
    uint8_t code;
    Bytes payload;
  };
  TagStream& do_action(std::initializer_list<Action> actions);
  TagStream& do_action(const ActionWriter& actions);
  // DoInitAction for the sprite `sprite_id`.
  TagStream& do_init_action(uint16_t sprite_id, const ActionWriter& actions);
  // ExportAssets: library characters by linkage name.
  TagStream& export_assets(const std::vector<std::pair<uint16_t, std::string>>& names);
  // DefineFont2 (version 2) or DefineFont3 (3) with a code table and, when
  // `advances` is not empty, the layout (one advance per glyph, font units).
  struct Font {
    int version = 3;
    std::string name = "Test";
    bool bold = false, italic = false;
    std::vector<ShapeBuilder> glyphs;
    std::vector<uint16_t> codes;  // one per glyph
    std::vector<int16_t> advances;
    uint16_t ascent = 0, descent = 0;
    int16_t leading = 0;
    struct Kerning {
      uint16_t left, right;
      int16_t adjust;
    };
    std::vector<Kerning> kerning;
  };
  TagStream& define_font(uint16_t id, const Font& f);
  // DefineButton (version 1) or DefineButton2 (version 2).
  struct ButtonRecord {
    uint8_t states = 1;  // 1 up, 2 over, 4 down, 8 hit test
    uint16_t character = 0;
    uint16_t depth = 1;
    Matrix matrix;
    std::optional<CxForm> cxform;  // version 2 only
  };
  TagStream& define_button(uint16_t id, int version, const std::vector<ButtonRecord>& records);
  TagStream& define_button_cxform(uint16_t id, const CxForm& c);
  // DefineEditText.
  struct EditText {
    Rect bounds;
    std::optional<std::string> text;
    bool word_wrap = false, multiline = false, password = false, read_only = true;
    std::optional<Rgba> color;
    std::optional<uint16_t> font_id;
    uint16_t height = 240;
    bool auto_size = false, border = false, html = false, use_outlines = false;
    bool layout = false;
    uint8_t align = 0;
    uint16_t left_margin = 0, right_margin = 0, indent = 0;
    int16_t leading = 0;
    std::string variable;
  };
  TagStream& define_edit_text(uint16_t id, const EditText& e);
  TagStream& define_sprite(uint16_t id, const TagStream& inner);
  // DefineBitsLossless (alpha false) or DefineBitsLossless2 (alpha true): `format` 3
  // (palette of `table_size` colours then row-padded indices), 4 (15-bit) or 5
  // (32-bit); `pixels` is the uncompressed data, compressed here.
  TagStream& define_bits_lossless(uint16_t id, int format, int w, int h, const Bytes& pixels, bool alpha,
                                  int table_size = 0);
  // DefineBits (code 6), DefineBitsJPEG2 (21), DefineBitsJPEG3 (35) or
  // DefineBitsJPEG4 (90) with picture data and, for 35 and 90, an alpha plane
  // (one byte per pixel, compressed here).
  TagStream& define_bits_jpeg(uint16_t code, uint16_t id, const Bytes& data, const Bytes& alpha = {});
  TagStream& jpeg_tables(const Bytes& tables);
  // DefineVideoStream: codec 2 Sorenson H.263, 3 screen video, 4 VP6, 5 VP6 with
  // alpha, 6 screen video 2, 7 H.264; deblocking 0 (as the stream says) .. 7.
  TagStream& define_video_stream(uint16_t id, uint16_t frames, uint16_t w, uint16_t h, uint8_t codec,
                                 uint8_t deblocking = 0, bool smoothing = false);
  TagStream& video_frame(uint16_t id, uint16_t number, const Bytes& packet);
  TagStream& define_morph(uint16_t id, const ShapeBuilder& start, const ShapeBuilder& end);
  // DefineFont (1), DefineFont2 (2) or DefineFont3 (3) with the given glyph outlines
  // (glyph units: 1024 per em, 20480 for DefineFont3).
  TagStream& define_font(uint16_t id, int version, const std::vector<ShapeBuilder>& glyphs,
                         const std::string& name = "Test");
  struct TextRun {
    uint16_t font_id;
    Rgba color;
    int16_t x = 0, y = 0;
    uint16_t height = 240;                                // twips
    std::vector<std::pair<uint16_t, int16_t>> glyphs;     // index, advance (twips)
  };
  // DefineText (version 1, RGB) or DefineText2 (version 2, RGBA).
  TagStream& define_text(uint16_t id, int version, const Rect& bounds, const Matrix& m,
                         const std::vector<TextRun>& runs);

  const Bytes& data() const { return out_; }
  int frames() const { return frames_; }

 private:
  Bytes out_;
  int frames_ = 0;
};

// ActionScript bytecode written record by record, with named places for the
// branches (If, Jump) and function bodies written by another writer.
class ActionWriter {
 public:
  ActionWriter& op(uint8_t code, const Bytes& payload = {});
  ActionWriter& push_str(const std::string& s);
  ActionWriter& push_num(double v);  // a double
  ActionWriter& push_int(int32_t v);
  ActionWriter& push_bool(bool v);
  ActionWriter& push_null();
  ActionWriter& push_undefined();
  ActionWriter& push_register(uint8_t r);
  ActionWriter& push_constant(uint16_t index);
  ActionWriter& constant_pool(const std::vector<std::string>& pool);
  ActionWriter& store_register(uint8_t r);
  // Where `name` stands: the next record written.
  ActionWriter& label(const std::string& name);
  ActionWriter& jump(const std::string& to);     // Jump
  ActionWriter& if_true(const std::string& to);  // If: pops, branches when true
  ActionWriter& get_var(const std::string& name);               // push name, GetVariable
  ActionWriter& set_var(const std::string& name, double value);  // push name, value, SetVariable
  ActionWriter& goto_frame(uint16_t frame);                      // GotoFrame (0-based)
  ActionWriter& set_target(const std::string& target);           // SetTarget
  // DefineFunction (version 1) or DefineFunction2 (version 2, parameters in
  // registers 1, 2, ... and `registers` registers).
  ActionWriter& define_function(const std::string& name, const std::vector<std::string>& params,
                                const ActionWriter& body, int version = 1, uint8_t registers = 0,
                                uint16_t flags = 0);
  // The records of `other` after these (its labels go along).
  ActionWriter& append(const ActionWriter& other);
  // Try with a catch block; the thrown value lands in the variable `catch_var`.
  ActionWriter& try_catch(const ActionWriter& body, const std::string& catch_var, const ActionWriter& handler);
  // With: pops an object; names in `body` are looked up on it first.
  ActionWriter& with(const ActionWriter& body);
  // obj.method(args...): pushes the arguments (last first), their count, the object
  // (by variable name) and the method name, then CallMethod; the result stays pushed.
  ActionWriter& call_method(const std::string& object, const std::string& method,
                            const std::vector<double>& args);
  // The records, without the End action.
  Bytes bytes() const;

 private:
  struct Record {
    uint8_t code;
    Bytes payload;
    std::string branch;  // label of If / Jump
    Bytes trailer;       // a function body after the record
  };
  std::vector<Record> records_;
  std::vector<std::pair<std::string, size_t>> labels_;
};

// Common action records.
TagStream::Action act_stop();
TagStream::Action act_play();
TagStream::Action act_next_frame();
TagStream::Action act_prev_frame();
TagStream::Action act_goto_frame(uint16_t frame);
TagStream::Action act_goto_label(const std::string& label);

class MovieBuilder {
 public:
  MovieBuilder& signature(const std::string& sig) { sig_ = sig; return *this; }  // "FWS", "cws", "ZwS" ...
  MovieBuilder& version(uint8_t v) { version_ = v; return *this; }
  MovieBuilder& frame_rect(const Rect& r, std::optional<int> nbits = std::nullopt) {
    rect_ = r;
    nbits_ = nbits;
    return *this;
  }
  MovieBuilder& size_px(int w, int h) { return frame_rect({0, w * 20, 0, h * 20}); }
  MovieBuilder& frame_rate(double fps) { rate_ = fps; return *this; }
  // Frame count in the header; by default the number of ShowFrame tags written.
  MovieBuilder& frame_count(uint16_t n) { count_ = n; return *this; }
  // Overrides the file length field (default: the true uncompressed length).
  MovieBuilder& file_length(uint32_t n) { length_ = n; return *this; }

  TagStream& tags() { return tags_; }

  // The movie body from offset 8 on, uncompressed: RECT, rate, count, tags.
  Bytes body() const;
  // The whole file, compressed as the signature says.
  Bytes build() const;
  void write(const std::string& path) const;

 private:
  std::string sig_ = "FWS";
  uint8_t version_ = 10;
  Rect rect_{0, 550 * 20, 0, 400 * 20};
  std::optional<int> nbits_;
  double rate_ = 24;
  std::optional<uint16_t> count_;
  std::optional<uint32_t> length_;
  TagStream tags_;
};

Bytes zlib_compress(const Bytes& in);
// LZMA data as a ZWS movie stores it: 5 property bytes, then the raw stream.
Bytes lzma_compress_swf(const Bytes& in);
void write_file(const std::string& path, const Bytes& data);

}  // namespace fwtest
