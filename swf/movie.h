// A parsed SWF movie: its header, the dictionary of characters and the root
// timeline. Loading reads the timelines and the cheap definitions; shapes, morph
// shapes, fonts and bitmaps keep their tag's bytes and are read the first time a
// player asks for them, once. A Movie changes in no other way after loading and can
// be shared by any number of players (fw::swf::Player) on the same thread or not.
//
// Hostile input is expected: every length is checked against what remains,
// decompression stops at the declared length and at LoadLimits::max_body_bytes and
// runs only as far as the reading needs (the tags are read while the body is
// inflated, a step at a time), and the counts that drive memory use (frames,
// placements, bitmap pixels, nesting) are capped. A movie that cannot be read at all fails to load; a movie that breaks off
// part-way loads with what was read and `truncated` set.
#pragma once

#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QTransform>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "swf/codec.h"
#include "swf/types.h"

namespace fw::swf {

// Outline records drawn for one picture at most: a movie that places a huge shape
// thousands of times draws part of it rather than hang. A shape of more records
// than this is never drawn, so its outline is not even built.
inline constexpr int64_t kMaxDrawWork = 3'000'000;

struct LoadLimits {
  size_t max_body_bytes = size_t{512} << 20;   // decompressed movie body
  int64_t max_bitmap_pixels = int64_t{1} << 24; // one bitmap (Flash's own limit is close)
  int64_t max_total_pixels = int64_t{1} << 27;  // all bitmaps of the movie read together
  int max_frames = 65535;                       // per timeline
  int64_t max_commands = 4'000'000;             // placements and actions of all timelines
  int64_t max_shape_edges = 8'000'000;          // edges of all shapes, glyphs and morphs read
};

// The compression a movie's signature names: "FWS" none, "CWS" zlib, "ZWS" LZMA,
// the letters in any case. Nothing for bytes that are no movie's signature.
std::optional<Compression> CompressionOf(const uint8_t* signature, size_t size);

struct Header {
  std::string signature;  // "FWS", "CWS" or "ZWS", whatever the file's letter case
  int version = 0;
  uint32_t file_length = 0;  // as declared
  QRectF frame;              // twips
  double frame_rate = 0;     // frames per second (8.8 in the file)
  int frame_count = 0;       // as declared
  bool compressed() const { return signature == "CWS" || signature == "ZWS"; }
};

// What a movie says about itself without its characters and timeline: read by
// Movie::ReadSummary, which inflates the body only up to the background.
struct MovieSummary {
  Header header;
  Rgba background{255, 255, 255, 255};
  bool has_background = false;
  bool truncated = false;  // the body is shorter than declared
  uint64_t body_read = 0;  // body bytes inflated (or read) to answer
};

// --- Shapes -------------------------------------------------------------------

struct Gradient {
  struct Stop {
    double pos = 0;  // 0..1
    Rgba color;
  };
  std::vector<Stop> stops;
  int spread = 0;         // 0 pad, 1 reflect, 2 repeat
  int interpolation = 0;  // 0 RGB, 1 linear RGB
  double focal = 0;       // -1..1, focal gradients only
};

struct FillStyle {
  enum Type : uint8_t {
    Solid = 0x00,
    Linear = 0x10,
    Radial = 0x12,
    Focal = 0x13,
    BitmapRepeat = 0x40,
    BitmapClip = 0x41,
    BitmapRepeatHard = 0x42,
    BitmapClipHard = 0x43,
  };
  uint8_t type = Solid;
  Rgba color;
  QTransform matrix;  // gradient or bitmap space to shape space (twips)
  Gradient gradient;
  uint16_t bitmap_id = 0xffff;

  bool is_gradient() const { return type == Linear || type == Radial || type == Focal; }
  bool is_bitmap() const { return type >= BitmapRepeat && type <= BitmapClipHard; }
  bool bitmap_smooth() const { return type == BitmapRepeat || type == BitmapClip; }
  bool bitmap_repeat() const { return type == BitmapRepeat || type == BitmapRepeatHard; }
};

struct LineStyle {
  double width = 20;  // twips
  Rgba color;
  uint8_t start_cap = 0, end_cap = 0;  // 0 round, 1 none, 2 square
  uint8_t join = 0;                    // 0 round, 1 bevel, 2 miter
  double miter_limit = 3;
  bool no_hscale = false, no_vscale = false;
  bool pixel_hinting = false;
  bool no_close = false;
  bool has_fill = false;
  FillStyle fill;  // when has_fill
};

// One group of styles and the outlines drawn with them. A shape's "new styles"
// records start a new layer drawn above the previous ones.
struct ShapeLayer {
  std::vector<FillStyle> fills;
  std::vector<LineStyle> lines;
  std::vector<QPainterPath> fill_paths;  // one per fill style, closed contours
  std::vector<QPainterPath> line_paths;  // one per line style
  // Per path, the sums of |dx| and |dy| over its edges (twips): how many rows and
  // columns the rasteriser crosses, the true cost of drawing an outline.
  std::vector<QPointF> fill_spans;
  std::vector<QPointF> line_spans;
};

struct ShapeGeometry {
  std::vector<ShapeLayer> layers;
  QRectF bounds;
  bool nonzero = false;  // fill winding rule (DefineShape4 flag); even-odd otherwise
  int64_t edges = 0;      // outline records: what drawing the shape costs
};

// A shape's outline records with absolute coordinates (twips), before they are
// grouped into contours. A shape may hold millions of edges, so a record carries
// only its points; the rarer style changes live apart, in ShapeOutline::changes.
struct ShapeRecord {
  enum Kind : uint8_t { Style, Line, Curve };
  static constexpr uint32_t kNoChange = UINT32_MAX;
  Kind kind = Style;
  bool has_move = false;          // Style: moves the pen to (x, y)
  uint32_t change = kNoChange;    // Style: its entry in ShapeOutline::changes, if any
  // Line / Curve end point; Curve control point; Style move target.
  double x = 0, y = 0, cx = 0, cy = 0;
};
static_assert(sizeof(ShapeRecord) <= 40, "a shape of millions of edges holds one record per edge");

// The style part of a Style record: style changes (-1: unchanged), or new styles.
struct ShapeStyleChange {
  int fill0 = -1, fill1 = -1, line = -1;
  bool new_styles = false;
  std::vector<FillStyle> fills;
  std::vector<LineStyle> lines;
};

struct ShapeOutline {
  std::vector<ShapeRecord> records;
  std::vector<ShapeStyleChange> changes;
};

ShapeGeometry BuildGeometry(ShapeOutline outline, std::vector<FillStyle> fills, std::vector<LineStyle> lines,
                            bool nonzero, const QRectF& bounds);

// --- Characters -----------------------------------------------------------------

enum class CharKind { Shape, Morph, Bitmap, Sprite, Font, Text, Button, EditText, Video, Other };

struct Character {
  explicit Character(CharKind k) : kind(k) {}
  virtual ~Character() = default;
  CharKind kind;
  uint16_t id = 0;
  // The definition broke off before its end, or a limit of the movie cut it: it is
  // drawn as far as it was read (a bitmap that could not be decoded draws nothing).
  bool damaged = false;
};

struct ShapeDef : Character {
  ShapeDef() : Character(CharKind::Shape) {}
  ShapeGeometry geometry;
};

struct MorphDef : Character {
  MorphDef() : Character(CharKind::Morph) {}
  std::vector<FillStyle> fills_start, fills_end;
  std::vector<LineStyle> lines_start, lines_end;
  ShapeOutline start, end;
  QRectF bounds_start, bounds_end;
  // The shape at ratio t (0..1).
  ShapeGeometry At(double t) const;
};

struct BitmapDef : Character {
  BitmapDef() : Character(CharKind::Bitmap) {}
  QImage image;  // Format_ARGB32_Premultiplied; null when it could not be decoded
};

struct FontDef : Character {
  FontDef() : Character(CharKind::Font) {}
  std::vector<QPainterPath> glyphs;  // glyph outlines in font units
  double units_per_em = 1024;        // 20480 for DefineFont3
  bool nonzero = false;
  // DefineFont2/3: what edit text needs to set characters in this font.
  std::string name;
  bool bold = false, italic = false;
  std::vector<uint16_t> codes;    // character code of each glyph
  std::vector<std::pair<uint16_t, int>> code_lookup;  // (code, glyph), sorted by code
  std::vector<double> advances;   // font units; empty without layout
  double ascent = 0, descent = 0, leading = 0;  // font units
  bool has_layout = false;
  struct Kerning {
    uint16_t left, right;
    double adjust;  // font units
    auto operator<=>(const Kerning&) const = default;
  };
  std::vector<Kerning> kerning;  // sorted
  // The kerning between two characters, in font units.
  double KerningOf(uint32_t left, uint32_t right) const;
  // The glyph of character `code`, or -1.
  int GlyphFor(uint32_t code) const;
};

struct TextDef : Character {
  TextDef() : Character(CharKind::Text) {}
  struct Glyph {
    uint32_t index = 0;
    double x = 0;  // pen position of the glyph's origin, twips
  };
  struct Run {
    uint16_t font_id = 0;
    Rgba color;
    double y = 0;
    double height = 0;  // twips
    std::vector<Glyph> glyphs;
  };
  QRectF bounds;
  QTransform matrix;
  std::vector<Run> runs;
};

// DefineButton / DefineButton2. At rest a button shows its up state: the records
// with that state flag, each placed as a child at its depth.
struct ButtonDef : Character {
  ButtonDef() : Character(CharKind::Button) {}
  enum State : uint8_t { Up = 1, Over = 2, Down = 4, HitTest = 8 };
  struct Record {
    uint8_t states = 0;
    uint16_t character = 0;
    uint16_t depth = 0;
    QTransform matrix;
    CxForm cxform;
    uint8_t blend_mode = 0;
    std::vector<uint8_t> filters;  // FILTERLIST bytes as stored, when given
  };
  std::vector<Record> records;  // in file order
};

// DefineVideoStream with the frames of its VideoFrame tags. The player decodes
// them (swf/video.h); a placement's ratio says which frame it shows.
struct VideoDef : Character {
  VideoDef() : Character(CharKind::Video) {}
  enum Codec : uint8_t { H263 = 2, ScreenVideo = 3, Vp6 = 4, Vp6Alpha = 5, ScreenVideo2 = 6, Avc = 7 };
  struct Frame {
    std::vector<uint8_t> data;  // the packet as stored
    bool key = false;           // decodable without the frames before it
  };
  int declared_frames = 0;
  int width = 0, height = 0;  // pixels: the size the video is drawn at
  uint8_t deblocking = 0;     // 0 as each frame says, 1 off, 2 and more on
  bool smoothing = false;
  uint8_t codec = 0;
  int64_t max_pixels = 0;      // of a decoded frame, from the movie's bitmap cap
  std::map<int, Frame> frames;  // by frame number
};

// DefineEditText: a text field with its initial text, or the text of the variable
// it is bound to.
struct EditTextDef : Character {
  EditTextDef() : Character(CharKind::EditText) {}
  QRectF bounds;  // twips
  bool word_wrap = false, multiline = false, password = false, html = false;
  bool border = false;        // border and background
  bool use_outlines = false;  // the embedded glyphs of font_id; a device font otherwise
  bool auto_size = false;
  int font_id = -1;
  std::string font_class;
  double height = 240;  // twips
  Rgba color{0, 0, 0, 255};
  int max_length = 0;   // 0: none
  int align = 0;        // 0 left, 1 right, 2 centre, 3 justify
  double left_margin = 0, right_margin = 0, indent = 0, leading = 0;  // twips
  std::string variable;
  std::string initial_text;
};

// --- Timelines -------------------------------------------------------------------

// What a placed clip does on its events (onClipEvent handlers of PlaceObject2/3).
struct ClipEventBlock {
  uint32_t events = 0;  // ClipEvent bits
  std::vector<uint8_t> code;
};
enum ClipEvent : uint32_t {
  kEventLoad = 1u << 0,
  kEventEnterFrame = 1u << 1,
  kEventUnload = 1u << 2,
  kEventInitialize = 1u << 9,
  kEventConstruct = 1u << 18,
};

struct PlaceCmd {
  bool remove = false;
  uint16_t depth = 0;
  bool move = false;       // modifies the object at depth (PlaceObject2/3 move flag)
  int character = -1;      // -1: none given
  std::optional<QTransform> matrix;
  std::optional<CxForm> cxform;
  std::optional<uint16_t> ratio;
  std::optional<uint16_t> clip_depth;
  std::optional<std::string> name;
  // PlaceObject3 extras, kept for the drawing of blend modes, filters and caching.
  std::optional<uint8_t> blend_mode;
  bool has_filters = false;
  std::vector<uint8_t> filters;  // the FILTERLIST as stored (count byte first)
  std::optional<bool> cache_as_bitmap;
  std::optional<bool> visible;
  bool has_class_name = false;
  std::optional<Rgba> opaque_background;  // the picture of a cached object is filled with it first
  std::shared_ptr<const std::vector<ClipEventBlock>> events;
};

// The bytecode of one DoAction record (ActionScript 1/2), run by the player.
struct ActionBlock {
  std::vector<uint8_t> code;
};

// A DoInitAction record: the script that sets up a sprite of the library, run once,
// before the frame's own scripts, when the root first reaches its frame.
struct InitActionBlock {
  uint16_t sprite = 0;
  std::vector<uint8_t> code;
};

// A frame's placements and removals, kept as the bytes their tags hold: a command
// costs those few bytes (a move is often under ten), not the record it reads into,
// so a movie of millions of moves stays small. Read back in order with Next.
class FrameCommands {
 public:
  // `code` is the tag's (PlaceObject, PlaceObject2/3, RemoveObject, RemoveObject2).
  // `version` is the movie's: it sets how clip events are stored.
  void Add(uint16_t code, const uint8_t* body, size_t size, int version);
  size_t size() const { return count_; }
  size_t bytes() const { return bytes_.size(); }
  // Reads the command at `at` (0 to begin) and moves `at` on; false after the last.
  bool Next(size_t& at, PlaceCmd& out) const;
  // Every command read (for inspection; drawing reads them one by one).
  std::vector<PlaceCmd> All() const;

 private:
  std::vector<uint8_t> bytes_;  // per command: its tag code, its length (32 bits), its body
  size_t count_ = 0;
  uint8_t version_ = 0;
};

// What a placement or removal tag of a movie of `version` says (`data` is its body).
// A record cut short keeps only what was read in full; `cut` says so. `event_bytes`
// gets the size of its clip event scripts.
PlaceCmd ReadPlaceCommand(uint16_t code, const uint8_t* data, size_t size, int version, bool* cut = nullptr,
                          int64_t* event_bytes = nullptr);

struct Frame {
  FrameCommands cmds;
  std::vector<ActionBlock> actions;  // DoAction records of the frame, in order
  std::vector<InitActionBlock> init_actions;  // root frames only
};

struct Timeline {
  std::vector<Frame> frames;  // at least one
  std::map<std::string, int> labels;
  int frame_count() const { return static_cast<int>(frames.size()); }
};

struct SpriteDef : Character {
  SpriteDef() : Character(CharKind::Sprite) {}
  Timeline timeline;
};

// The characters of a movie by id. The definitions that cost most to read (shapes,
// morph shapes, fonts and bitmaps) wait as their tag's bytes until something first
// asks for them: a movie pays nothing for what it never shows, and a character is
// read once, by whichever player or thread asks first. The outline and pixel caps of
// LoadLimits are drawn from in the order characters are read.
class Dictionary {
 public:
  Dictionary();
  ~Dictionary();
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;

  // The character, read now if it was waiting; null when no character has the id.
  const Character* Find(int id) const;
  // What kind of character has the id, without reading it.
  std::optional<CharKind> KindOf(int id) const;
  bool Contains(int id) const { return id >= 0 && entries_.count(static_cast<uint16_t>(id)) != 0; }
  // The ids of the characters of a kind (every kind when none is given), ascending.
  std::vector<uint16_t> Ids(std::optional<CharKind> kind = std::nullopt) const;
  size_t size() const { return entries_.size(); }
  // Definitions not read yet.
  size_t Waiting() const;

  // Loading. The first definition of an id wins.
  void Start(const LoadLimits& limits, int64_t edge_budget, int64_t pixel_budget);
  void Add(uint16_t id, std::unique_ptr<Character> c);
  // `tag` is the definition's tag body, id first; `jpeg_tables` the JPEGTables in
  // force where the tag stands (DefineBits only).
  void AddWaiting(uint16_t id, CharKind kind, uint16_t code, std::vector<uint8_t> tag,
                  std::shared_ptr<const std::vector<uint8_t>> jpeg_tables);
  // A character read with the movie, to complete it while loading (null otherwise).
  Character* Loaded(int id);

 private:
  struct Entry {
    CharKind kind = CharKind::Other;
    uint16_t code = 0;                 // tag code of a waiting definition
    std::vector<uint8_t> tag;          // its bytes until it is read
    std::shared_ptr<const std::vector<uint8_t>> jpeg_tables;
    std::unique_ptr<Character> def;
    std::atomic<const Character*> ready{nullptr};
  };
  std::unordered_map<uint16_t, std::unique_ptr<Entry>> entries_;
  LoadLimits limits_;
  mutable std::mutex reading_;  // one definition is read at a time: the caps are shared
  mutable int64_t edge_budget_ = 0;
  mutable int64_t pixel_budget_ = 0;
};

class Movie {
 public:
  // Loads a movie from memory or from a file. On failure returns null and sets
  // *error (when given) to a one-line reason.
  static std::shared_ptr<const Movie> FromBytes(const std::vector<uint8_t>& file, std::string* error,
                                                const LoadLimits& limits = {});
  static std::shared_ptr<const Movie> FromFile(const std::string& path, std::string* error,
                                               const LoadLimits& limits = {});
  // The header and the background only, without parsing any character: true when
  // FromFile would load the movie. On failure sets *error as FromFile does. The
  // background is the first the root timeline sets, as the player uses it.
  static bool ReadSummary(const std::string& path, MovieSummary& out, std::string* error,
                          const LoadLimits& limits = {});
  // The header alone: inflates only the body's first bytes.
  static bool ReadHeader(const std::string& path, Header& out, std::string* error);

  Header header;
  Rgba background{255, 255, 255, 255};
  bool has_background = false;
  Timeline root;
  std::map<std::string, uint16_t> exports;  // library characters by linkage name (ExportAssets)
  bool truncated = false;  // the tag stream broke off or a limit was reached
  // The file ends before its declared length or its End tag: it holds the first
  // `bytes_held` bytes (uncompressed, header included) and `frames_held` frames of
  // the root; the frames it declares beyond those show the last one.
  bool ended_early = false;
  size_t bytes_held = 0;
  int frames_held = 0;
  std::vector<std::string> warnings;
  // What loading cost: body bytes inflated (or read), and the most of them held at
  // once (the largest tag kept whole, or one step of reading).
  uint64_t body_read = 0;
  uint64_t body_held = 0;
  // ActionScript 3: the bytecode of the DoABC records in file order, and the classes
  // SymbolClass links to characters (id 0: the root's document class).
  struct AbcBlock {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  std::vector<AbcBlock> abc;
  std::map<uint16_t, std::string> symbol_classes;
  // Scenes of the root timeline: first frame (0-based) and name, in file order.
  std::vector<std::pair<uint32_t, std::string>> scenes;

  const Character* Find(int id) const { return dict.Find(id); }
  Dictionary dict;
};

}  // namespace fw::swf
