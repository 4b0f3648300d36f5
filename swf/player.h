// Plays a parsed movie: the display lists of the root and of every sprite, their
// timelines and frame actions, and drawing the current picture with QPainter.
//
// A Player holds no global state; any number of them can run side by side over the
// same or different movies. It is not thread-safe: use one Player per thread.
//
// Two ways to move a movie on:
//  * Tick(): one frame period of playing. The root advances while it is playing and
//    its frame actions run; every sprite advances once per tick and runs its own
//    actions, also while the root stands still.
//  * GotoFrame(n): the picture of root frame n that playing the movie from its first
//    frame shows there, without following root actions. Sprites are where playing
//    would have put them. The state after GotoFrame is found from the nearest earlier
//    snapshot, so jumping about a long movie stays cheap.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSize>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "swf/filters.h"
#include "swf/movie.h"
#include "swf/script.h"
#include "swf/tinted_bitmaps.h"

namespace fw::swf {

enum class ScaleMode { ShowAll = 0, NoBorder = 1, ExactFit = 2, NoScale = 3 };

struct RenderOptions {
  ScaleMode scale_mode = ScaleMode::ShowAll;
  double zoom = 1.0;  // extra magnification around the picture's centre
  std::optional<Rgba> background;  // null: the movie's own background
  bool antialias = true;
};

// What a script drew into a clip with the drawing API: outline records as a shape
// holds them, and the geometry made from them, drawn below the clip's children.
struct ScriptDrawing {
  ShapeOutline outline;
  std::vector<FillStyle> fills;  // of the first layer; later ones sit in their style changes
  std::vector<LineStyle> lines;
  int layer_change = -1;  // the style change that opened the current layer (-1: the first)
  int line = 0;           // the current line style in the current layer (1-based; 0: none)
  bool filling = false;
  QPointF pen, fill_start;  // twips
  QRectF bounds;
  ShapeGeometry geometry;
  bool dirty = false;
};

// Sprites inside sprites that are stepped, measured and drawn; deeper ones are left
// out, so a hostile movie cannot exhaust the stack.
inline constexpr int kMaxNesting = 24;

// One object on a display list. A sprite's object carries its own timeline state.
struct Instance {
  uint16_t depth = 0;
  int character = -1;
  const Character* def = nullptr;
  QTransform matrix;
  CxForm cxform;
  uint16_t ratio = 0;
  uint16_t clip_depth = 0;
  bool visible = true;
  uint8_t blend_mode = 0;
  bool cache_as_bitmap = false;
  std::optional<Rgba> opaque_background;
  std::vector<uint8_t> filters;  // FILTERLIST bytes of the placement; not drawn yet
  std::string name;
  ObjectPtr vars;    // the timeline's script variables; made when a script first sets one
  std::string text;  // edit text: what the field shows
  std::shared_ptr<const std::vector<ClipEventBlock>> events;  // onClipEvent handlers of its placement
  std::shared_ptr<ScriptDrawing> drawing;  // shared with snapshots until a script draws again
  // setMask: the clip whose shapes cut this one (its path of depths from the root),
  // and whether this clip is such a mask, drawn only as one.
  std::shared_ptr<const std::vector<int>> script_mask;
  bool masks_by_script = false;
  // Timeline state (sprites and the root).
  int frame = 0;
  bool playing = true;
  bool fresh = true;  // placed during the current tick: it does not advance in it
  uint32_t as3 = 0;   // its ActionScript 3 object, when a script has one for it
  std::vector<Instance> children;  // by depth, ascending
};

class ScriptMachine;
struct TextCache;
namespace as3 {
class Runtime;
}
class VideoDecoder;

class Player {
  friend class ScriptMachine;
  friend class as3::Runtime;

 public:
  explicit Player(std::shared_ptr<const Movie> movie);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  const Movie& movie() const { return *movie_; }
  int TotalFrames() const { return movie_->root.frame_count(); }
  int CurrentFrame() const { return root_.frame; }
  bool RootPlaying() const { return root_.playing; }
  void SetRootPlaying(bool playing) { root_.playing = playing; }

  // One frame period of playing (see above).
  void Tick();
  // Runs the root's script of the current frame if playing has not run it yet: the
  // first tick after loading or after GotoFrame shows that frame with its script
  // applied, as a player that starts playing there does.
  void BeginPlay();
  // Root frame n (clamped to the movie) as playing from the start shows it.
  void GotoFrame(int n);
  // Back to the first frame, as freshly loaded.
  void Rewind();

  // True when the last picture drawn asked for more work than one picture may take
  // (outline records, rows crossed while filling and clipping, pixels recoloured):
  // it shows what was drawn until then.
  bool LastPictureCut() const { return last_.cut; }
  // True when the last picture drew a character whose definition is damaged (cut
  // short or over a limit of the movie): it shows the character as far as it was read.
  bool LastPictureDamaged() const { return last_.damaged; }
  // The note the export, the capture and the command line give for the last picture:
  // empty when it was drawn whole, otherwise "drawn in part: " and the first reason.
  std::string LastPictureNote() const {
    if (last_.cut) return "drawn in part: the movie asks for more drawing than one picture may take";
    if (last_.damaged) return "drawn in part: a character of the movie is damaged";
    return {};
  }

  // Draws the current picture into the whole of `target`.
  void Render(QImage& target, const RenderOptions& options = {}) const;
  void Render(QPainter& painter, const QRect& area, const RenderOptions& options = {}) const;

  // Snapshots every `k` root frames speed up GotoFrame; 0 turns them off.
  void SetSnapshotInterval(int k) {
    snapshot_every_ = k;
    snapshots_.clear();
  }
  size_t SnapshotCount() const { return snapshots_.size(); }

  const Instance& root() const { return root_; }

 private:
  struct Snapshot {
    int frame;
    Instance root;
    ObjectPtr globals;
    int init_upto;
  };
  struct PendingAction {
    std::vector<int> path;  // depths from the root to the timeline
    int frame;
    uint32_t event = 0;     // a clip event (ClipEvent bit) instead of the frame's script
  };

  std::shared_ptr<const Movie> movie_;
  std::shared_ptr<ScriptHeap> heap_ = std::make_shared<ScriptHeap>();
  Instance root_;
  ObjectPtr globals_;            // _global; made when a script first uses it
  uint64_t random_ = 0x9e3779b97f4a7c15ull;  // random() of scripts: the same every run
  int64_t ticks_ = 0;            // frame periods played, for getTimer()
  bool bound_text_ = false;      // the movie has edit text bound to variables
  bool clip_events_ = false;     // clips may have event handlers: events are worth sending
  bool classes_ = false;         // a script registered a class for library clips
  std::unique_ptr<SpriteDef> empty_sprite_;  // what createEmptyMovieClip places
  std::vector<std::unique_ptr<EditTextDef>> script_fields_;  // what createTextField places
  std::vector<PendingAction>* script_queue_ = nullptr;  // scripts still to run in this pass
  bool root_scripts_ = false;    // root frames may be changed by scripts in this pass
  std::vector<Snapshot> snapshots_;
  std::unique_ptr<as3::Runtime> as3_;  // made when a movie with ActionScript 3 starts playing
  int snapshot_every_ = 32;
  int64_t instance_budget_ = 0;
  int64_t last_tree_size_ = 0;
  int64_t work_ = 0;  // objects visited and commands run since GotoFrame began
  bool canonical_ = true;         // the state is the one stepping from frame 0 gives
  bool root_actions_ran_ = false; // the root's script of the current frame has run
  std::vector<PendingAction> pending_;  // scripts of frames entered, to run in order
  std::vector<int> path_;               // where the timeline being changed sits
  std::vector<Instance>* reuse_ = nullptr;  // objects a backward jump may keep
  // What a picture met on its way: it ran out of budget, or drew a damaged character.
  struct Outcome {
    bool cut = false;
    bool damaged = false;
  };
  // One picture's drawing: what it may still spend and what it met. Render makes one
  // afresh for every picture and hands it down through every drawing step, so no
  // budget or finding of one picture lingers into the next.
  struct Picture {
    int64_t draw = 0;          // outline records it may still draw
    int64_t raster = 0;        // rows the rasteriser may still cross, pixels recoloured
    int64_t video = 0;         // pixels of video frames it may still decode
    int64_t layer_work = 0;    // pixel work layers and filters may still do
    int64_t layer_pixels = 0;  // pixels of the layers open now
    int open_layers = 0;       // layers being drawn into, innermost last
    double stage_scale = 1;    // device pixels per stage pixel
    QTransform stage_base;     // stage twips to device pixels
    Outcome met;
    // Takes `cost` from the raster budget; when it is not there, the picture is cut.
    bool SpendRaster(int64_t cost);
  };
  mutable Outcome last_;  // of the last picture drawn: the one thing Render leaves behind but caches
  struct PaddedEntry {
    int id;
    CxForm cx;
    std::array<int, 4> pad;  // left, top, right, bottom
    QImage image;
  };
  // What drawing keeps from picture to picture so as not to redo it: decoded and
  // recoloured copies, and the decoding state of each video drawn.
  struct DrawCaches {
    std::shared_ptr<TextCache> text;
    // Bitmaps recoloured for colour transforms (128 MiB at most).
    TintedBitmaps tinted{int64_t{128} << 20};
    std::vector<PaddedEntry> padded;  // turned clipped bitmaps with their edges carried on
    // Each video character's decoder: playing on decodes one frame per picture.
    std::map<int, std::unique_ptr<VideoDecoder>> videos;
    FilterScratch scratch;  // memory layers and filters reuse
  };
  mutable DrawCaches caches_;

  const Timeline* TimelineOf(const Instance& inst) const;
  void Reset();
  // Advances the canonical (stepping) sequence by one root frame.
  void StepCanonical();
  void Advance(bool root_actions, bool force_root);
  void AdvanceChildren(Instance& parent, std::vector<int>& path, int nest);
  void RunCommands(Instance& tl, const Frame& frame, int nest);
  void InitInstance(Instance& inst, int nest);
  void InitButton(Instance& inst, int nest);
  // Scripts: a timeline goes to `frame` (0-based) as a script asks; the frame's own
  // script is queued to run after the current one.
  void ScriptGoto(const std::vector<int>& path, int frame);
  // Scripts: puts `inst` on the list of the timeline at `parent`, in place of what
  // is at its depth, and starts it; its first-frame scripts and events run after the
  // current script, its construct event too unless `caller_constructs`. Null when the
  // parent is no timeline or the object budget is spent.
  Instance* PlaceByScript(const std::vector<int>& parent, Instance inst, bool caller_constructs);
  // Takes the object at `it` off `list`, the children of the timeline at `parent`. One
  // that may handle its unload event stays reachable by its path until the scripts
  // of this pass are done, and the event is queued on `queue`.
  void RemoveObject(std::vector<Instance>& list, std::vector<Instance>::iterator it, const std::vector<int>& parent,
                    std::vector<PendingAction>& queue);
  std::vector<std::pair<std::vector<int>, Instance>> unloading_;  // removed, their unload handlers still to run
  // Edit text bound to variables shows their values.
  void SyncTextFields();
  void SyncTextFields(Instance& parent, const std::vector<int>& path, int nest);
  // A copy of `from` whose script objects are its own.
  void CopyState(Instance& to_root, ObjectPtr& to_globals, const Instance& from_root, const ObjectPtr& from_globals);
  void GotoInTimeline(Instance& tl, int frame, int nest);
  void RunActions(std::vector<PendingAction>& actions, bool root_actions);
  // The root's DoInitAction scripts of `frame` not run yet.
  void QueueInitActions(int frame, std::vector<PendingAction>& out);
  int init_upto_ = 0;  // the root frames before it have run their init actions
  // Clip events: an event for every clip below `parent` that may handle it.
  void QueueEvents(const Instance& parent, std::vector<int>& path, uint32_t event, int nest);
  // Fires due setInterval calls; the clock is the movie's (frame periods played).
  void RunIntervals();
  // ActionScript 3: starts the machine on the first frame played, and runs its frame
  // pass on every later one.
  void RunAs3();
  Instance* Resolve(const std::vector<int>& path);
  void MaybeSnapshot();

  // Drawing: every step draws into one picture, `pic`.
  void DrawList(Picture& pic, QPainter& p, const std::vector<Instance>& list, const QTransform& m, const CxForm& cx,
                int nest) const;
  void DrawInstance(Picture& pic, QPainter& p, const Instance& inst, const QTransform& m, const CxForm& cx,
                    int nest) const;
  // What the object itself draws; `m` and `cx` already include its own placement.
  void DrawContent(Picture& pic, QPainter& p, const Instance& inst, const QTransform& m, const CxForm& cx,
                   int nest) const;
  void DrawGeometry(Picture& pic, QPainter& p, const ShapeGeometry& g, const QTransform& m, const CxForm& cx) const;
  void DrawText(Picture& pic, QPainter& p, const TextDef& t, const QTransform& m, const CxForm& cx) const;
  void DrawEditText(Picture& pic, QPainter& p, const Instance& inst, const QTransform& m, const CxForm& cx) const;
  void DrawVideo(Picture& pic, QPainter& p, const Instance& inst, const QTransform& m, const CxForm& cx) const;
  QPainterPath ClipPathOf(Picture& pic, const Instance& inst, const QTransform& m, int nest) const;
  // Device-space outline of the clip at `path` as a mask set by script; null when
  // the clip is gone.
  std::optional<QPainterPath> ScriptMaskPath(Picture& pic, const std::vector<int>& path) const;
  QBrush MakeBrush(Picture& pic, const FillStyle& f, const CxForm& cx) const;
  QImage BitmapFor(Picture& pic, int id, const CxForm& cx) const;
  QImage PaddedBitmap(int id, const CxForm& cx, const QImage& img, const std::array<int, 4>& pad) const;

  // Objects drawn through a picture of their own: blend modes, filters, caching
  // (layers.cpp).
  static bool FormsLayer(const Instance& inst);
  static bool TreeFormsLayers(const Instance& inst, int nest);
  void DrawLayered(Picture& pic, QPainter& p, const Instance& inst, const QTransform& m, const CxForm& cx,
                   int nest) const;
  // Device-space bounds of what the object draws, `m` including its own matrix;
  // filters reach `stage_scale` device pixels per stage pixel past it.
  QRectF BoundsOf(const Instance& inst, const QTransform& m, int nest, double stage_scale = 1) const;
};

}  // namespace fw::swf
