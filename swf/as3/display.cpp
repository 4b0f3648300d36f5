// The display API bound to the player's lists: display objects are the player's
// instances, found again by their id; timelines move through the player; the frame
// pass runs frame scripts, frame listeners and timers on the movie's clock.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "swf/as3/runtime.h"
#include "swf/player.h"

namespace fw::swf::as3 {

using namespace std::string_view_literals;

namespace {

// Binds script display objects to the player's instance tree. Each Display object stores an anchor
// and a path of depths; InstanceOf walks that path from the root, or from the detached instance
// its anchor owns, and accepts the result only if the instance's as3 index points back at the
// object. RemoveChild moves an instance out of its list into the object's own detached slot and
// re-anchors the objects beneath it, and AddChild moves it back under a sprite and rewrites their
// paths. Start parses the ABC blocks, runs their entry scripts and builds the root. Frame then
// fires timers and enterFrame listeners, constructs newly appeared linked symbols and runs frame
// scripts, all drawing on pass_budget_.
constexpr int kMaxNesting = 24;
constexpr int kScriptRounds = 8;  // frame scripts that jump to frames with scripts of their own
// Caps how many times one timer may catch up in a single frame; a timer still overdue after that
// is rescheduled from the current clock by FireTimers.
constexpr int kTimerFiringsPerFrame = 8;

// Scale, rotation and skew taken from a matrix's linear part. Decompose and Compose round-trip,
// and translation is kept apart from them.
struct Parts {
  double sx, sy, rot, skew;  // rot and skew in radians
};

// sx and sy are the lengths of the two matrix rows, rot is the angle of the x row, and skew is the
// y row's angle less rot. A mirrored matrix, with a negative determinant, reports a negative sy
// and adds pi to skew. For example, (1,0,0,-1) gives sx 1, rot 0, yaxis pi, so sy -1 and skew
// 2*pi; Compose then rebuilds (0,-1) for the y row.
Parts Decompose(const QTransform& m) {
  Parts p;
  p.sx = std::hypot(m.m11(), m.m12());
  p.sy = std::hypot(m.m21(), m.m22());
  p.rot = std::atan2(m.m12(), m.m11());
  const double yaxis = std::atan2(-m.m21(), m.m22());
  p.skew = yaxis - p.rot;
  if (m.m11() * m.m22() - m.m12() * m.m21() < 0) {
    p.sy = -p.sy;
    p.skew += M_PI;
  }
  return p;
}

// Rebuilds the 2x2 part from the parts and keeps the existing dx and dy, so setting scale or
// rotation never moves the object.
void Compose(QTransform& m, const Parts& p) {
  const double a = p.rot, b = p.rot + p.skew;
  m.setMatrix(p.sx * std::cos(a), p.sx * std::sin(a), 0, -p.sy * std::sin(b), p.sy * std::cos(b), 0, m.dx(), m.dy(), 1);
}

// Folds a radian angle into degrees within (-180, 180]: 270 degrees becomes -90, and -180 becomes
// 180.
double Degrees(double rad) {
  double d = rad * 180 / M_PI;
  if (d > 180) d -= 360;
  if (d <= -180) d += 360;
  return d;
}

// The search starts at index 1, so "normal" yields 1 and any unknown name yields 0. For example,
// "multiply" yields 3 and "hardlight" yields 14.
uint8_t BlendCode(const std::string& s) {
  static const char* kModes[] = {"normal", "normal",   "layer",  "multiply", "screen",  "lighten", "darken",
                                 "difference", "add",  "subtract", "invert", "alpha", "erase", "overlay", "hardlight"};
  for (uint8_t i = 1; i < 15; ++i)
    if (s == kModes[i]) return i;
  return 0;
}

// These names are answered by DisplayGet with a native bound to the object and accepted by
// DisplayCall. Some of them, such as setChildIndex or startDrag, are accepted there but change
// nothing.
const std::initializer_list<std::string_view> kDisplayMethods = {
    "stop", "play", "gotoAndStop", "gotoAndPlay", "nextFrame", "prevFrame", "nextScene", "prevScene",
    "addFrameScript", "addChild", "addChildAt", "removeChild", "removeChildAt", "removeChildren", "getChildAt",
    "getChildByName", "getChildIndex", "setChildIndex", "swapChildren", "swapChildrenAt", "contains",
    "localToGlobal", "globalToLocal", "hitTestPoint", "hitTestObject", "getBounds", "getRect", "startDrag",
    "stopDrag"};

bool IsDisplayMethod(std::string_view s) {
  for (std::string_view n : kDisplayMethods)
    if (s == n) return true;
  return false;
}

}  // namespace

// Derives movie time from the tick count and frame rate, with 12 fps used when the header rate is
// not positive. For example, 30 ticks at 24 fps give 1250 ms.
double Runtime::ClockMs() const {
  const double rate = p_.movie_->header.frame_rate > 0 ? p_.movie_->header.frame_rate : 12;
  return static_cast<double>(p_.ticks_) * 1000.0 / rate;
}

// --- Finding display objects ------------------------------------------------------------

Instance* Runtime::InstanceOf(Object* o, int* nest) {
  // nest receives the path length even when resolution then fails. An object with an anchor
  // resolves only while that anchor still holds a detached instance. Each step binary-searches the
  // child list by depth, which depends on the lists staying sorted by depth; AddChild inserts with
  // the same ordering. For example, path {3,7} means the child at depth 3 of the start, then its
  // child at depth 7. The final as3 check rejects a different instance that now sits at the same
  // depths.
  if (!o || o->kind != Object::Display) return nullptr;
  if (nest) *nest = static_cast<int>(o->path.size());
  if (o->detached) return o->detached.get();
  Instance* cur = nullptr;
  if (!o->anchor)
    cur = &p_.root_;
  else if (o->anchor->detached)
    cur = o->anchor->detached.get();
  for (size_t i = 0; cur && i < o->path.size(); ++i) {
    auto& list = cur->children;
    auto it = std::lower_bound(list.begin(), list.end(), o->path[i],
                               [](const Instance& c, int d) { return c.depth < d; });
    cur = it != list.end() && it->depth == o->path[i] ? &*it : nullptr;
  }
  return cur && cur->as3 == o->display ? cur : nullptr;
}

Class* Runtime::DisplayClassFor(const Instance& inst) {
  // A linked class is looked up by the text after its last dot, so "game.Hero" is found as "Hero".
  // Symbol id 0 is skipped because Start reads the document class under that key. A linked class
  // that is missing or not a display class falls back to the builtin for the character kind.
  if (inst.def) {
    auto it = p_.movie_->symbol_classes.find(inst.def->id);
    if (it != p_.movie_->symbol_classes.end() && inst.def->id != 0) {
      const size_t dot = it->second.rfind('.');
      Class* c = FindClass(dot == std::string::npos ? it->second : it->second.substr(dot + 1));
      if (c && c->IsDisplay()) return c;
    }
    switch (inst.def->kind) {
      case CharKind::Sprite: return BuiltinClass("MovieClip");
      case CharKind::Shape:
      case CharKind::Morph: return BuiltinClass("Shape");
      case CharKind::Bitmap: return BuiltinClass("Bitmap");
      case CharKind::Text: return BuiltinClass("StaticText");
      case CharKind::EditText: return BuiltinClass("TextField");
      case CharKind::Button: return BuiltinClass("SimpleButton");
      default: break;
    }
  }
  return BuiltinClass("DisplayObject");
}

Object* Runtime::MakeDisplay(Instance& inst, Object* anchor, const std::vector<int>& path, bool run_constructor) {
  // The root takes no class lookup here; Start replaces its class with the document class
  // afterwards.
  Class* c = &inst == &p_.root_ ? nullptr : DisplayClassFor(inst);
  if (!c) c = BuiltinClass("MovieClip");
  Object* o = New(Object::Display, c);
  // The object's display number is its index in displays_, and inst.as3 stores the same number,
  // which links the two both ways.
  o->display = static_cast<uint32_t>(displays_.size());
  o->anchor = anchor;
  o->path = path;
  inst.as3 = o->display;
  displays_.push_back(o);
  // Slots are set up before the constructor runs, so the constructor finds its fields initialised.
  // constructed is set before RunInit, which can throw to the caller.
  if (!c->IsBuiltin()) InitSlots(o, c->instance);
  if (run_constructor && !c->IsBuiltin()) {
    o->constructed = true;
    std::vector<Value> none;
    RunInit(c, o, none);
  }
  return o;
}

Object* Runtime::ObjectFor(Instance& inst, Object* anchor, const std::vector<int>& path) {
  // An existing object is reused only while it still resolves to this very instance; otherwise a
  // new object is made and its constructor is run.
  if (inst.as3 && inst.as3 < displays_.size()) {
    Object* o = displays_[inst.as3];
    if (InstanceOf(o) == &inst) return o;
  }
  return MakeDisplay(inst, anchor, path, true);
}

Object* Runtime::ChildByName(Object* o, const std::string& name) {
  Instance* inst = InstanceOf(o);
  if (!inst || name.empty()) return nullptr;
  for (Instance& c : inst->children) {
    if (c.name != name) continue;
    // A detached parent starts a fresh path and becomes the anchor itself; an attached parent
    // passes on its own path and anchor. Only the first child with the name, in depth order, is
    // returned, and an empty name finds nothing.
    std::vector<int> path = o->detached ? std::vector<int>{} : o->path;
    path.push_back(c.depth);
    return ObjectFor(c, o->detached ? o : o->anchor, path);
  }
  return nullptr;
}

Object* Runtime::ChildAt(Object* o, size_t index) {
  Instance* inst = InstanceOf(o);
  // index is a position in the depth-sorted list, not a depth. With children at depths 2, 5 and 9,
  // index 1 is the child at depth 5.
  if (!inst || index >= inst->children.size()) return nullptr;
  Instance& c = inst->children[index];
  std::vector<int> path = o->detached ? std::vector<int>{} : o->path;
  path.push_back(c.depth);
  return ObjectFor(c, o->detached ? o : o->anchor, path);
}

Object* Runtime::ParentOf(Object* o) {
  if (!o || o->detached || !InstanceOf(o)) return nullptr;
  // An object that is detached or no longer resolves has no parent. An empty path with no anchor
  // is the root, whose parent is the stage.
  if (o->path.empty()) return o->anchor ? nullptr : stage_;
  std::vector<int> up(o->path.begin(), o->path.end() - 1);
  Instance* cur = o->anchor ? o->anchor->detached.get() : &p_.root_;
  // A one-step path has the anchor, or else the root object, as its parent. The root object is
  // made without running a constructor if it has none yet.
  if (up.empty()) {
    if (o->anchor) return o->anchor;
    return cur->as3 && cur->as3 < displays_.size() ? displays_[cur->as3] : MakeDisplay(*cur, nullptr, {}, false);
  }
  for (int d : up) {
    if (!cur) return nullptr;
    auto it = std::find_if(cur->children.begin(), cur->children.end(), [&](const Instance& c) { return c.depth == d; });
    cur = it == cur->children.end() ? nullptr : &*it;
  }
  return cur ? ObjectFor(*cur, o->anchor, up) : nullptr;
}

// --- Changing the lists -----------------------------------------------------------

void Runtime::RemoveChild(Object* parent, Object* child) {
  // The root, whose path is empty, and objects that are already detached cannot be removed. When
  // parent is given, it must be the child's actual parent.
  if (!child || child->detached || child->path.empty()) return;
  if (parent && ParentOf(child) != parent) return;
  Instance* inst = InstanceOf(child);
  if (!inst) return;
  std::vector<int> up(child->path.begin(), child->path.end() - 1);
  Object* holder_anchor = child->anchor;
  Instance* holder = holder_anchor ? holder_anchor->detached.get() : &p_.root_;
  for (int d : up) {
    auto it = std::find_if(holder->children.begin(), holder->children.end(), [&](const Instance& c) { return c.depth == d; });
    if (it == holder->children.end()) return;
    holder = &*it;
  }
  auto it = std::find_if(holder->children.begin(), holder->children.end(), [&](const Instance& c) { return &c == inst; });
  if (it == holder->children.end()) return;
  // The instance, together with its whole subtree, moves into the child's own storage, and the
  // list keeps its depth order after the erase.
  child->detached = std::make_unique<Instance>(std::move(*it));
  holder->children.erase(it);
  // What was below the child now hangs from it.
  const std::vector<int> prefix = child->path;
  // Objects under the same anchor whose path begins with the child's path now hang from the child.
  // For example, with the child at {3,7}, an object at {3,7,2} gets the child as its anchor and
  // the path {2}.
  for (Object* d : displays_) {
    if (!d || d == child || d->detached || d->anchor != holder_anchor || d->path.size() <= prefix.size()) continue;
    if (!std::equal(prefix.begin(), prefix.end(), d->path.begin())) continue;
    d->anchor = child;
    d->path.erase(d->path.begin(), d->path.begin() + static_cast<std::ptrdiff_t>(prefix.size()));
  }
  child->anchor = nullptr;
  child->path.clear();
  Dispatch(child, "removed");
}

void Runtime::AddChild(Object* parent, Object* child, int index) {
  if (!parent || !child || parent == child || child->kind != Object::Display) return;
  // The walk up from the parent stops at the stage or at a detached object.
  for (Object* up = parent; up; up = ParentOf(up))
    if (up == child) return;  // a display object cannot hold its own ancestor
  Instance* pi = InstanceOf(parent);
  // Only the root and sprite instances can hold children.
  if (!pi || (pi != &p_.root_ && (!pi->def || pi->def->kind != CharKind::Sprite))) return;
  if (!child->detached) RemoveChild(nullptr, child);
  // RemoveChild erases from a vector of instances, which can move the parent's instance, so it is
  // found again here.
  pi = InstanceOf(parent);
  if (!pi || !child->detached) return;
  auto& list = pi->children;
  int depth;
  // An index inside the list takes the depth just above its lower neighbour if the gap allows it;
  // otherwise the child is placed above the last child. For example, with depths {1,5} and index 1
  // the child gets depth 2 and lands at index 1; with depths {1,2} and index 1 it gets depth 3 and
  // lands at the end. An index out of range also appends.
  if (index >= 0 && static_cast<size_t>(index) < list.size()) {
    const int below = index > 0 ? list[static_cast<size_t>(index) - 1].depth : 0;
    const int above = list[static_cast<size_t>(index)].depth;
    depth = above - below > 1 ? below + 1 : (list.empty() ? 1 : list.back().depth + 1);
  } else {
    depth = list.empty() ? 1 : list.back().depth + 1;
  }
  // Depths are stored as 16 bits, so a depth beyond that range adds nothing and the child stays
  // detached.
  if (depth > 65535) return;
  Instance moved = std::move(*child->detached);
  child->detached.reset();
  moved.depth = static_cast<uint16_t>(depth);
  auto it = std::lower_bound(list.begin(), list.end(), depth, [](const Instance& c, int d) { return c.depth < d; });
  list.insert(it, std::move(moved));
  child->anchor = parent->detached ? parent : parent->anchor;
  child->path = parent->detached ? std::vector<int>{} : parent->path;
  child->path.push_back(depth);
  // Objects that hung from the child get the child's new path put before their own, along with the
  // child's anchor. For example, with the child at {4}, an object at {2} becomes {4,2}.
  for (Object* d : displays_) {
    if (!d || d->anchor != child) continue;
    std::vector<int> p = child->path;
    p.insert(p.end(), d->path.begin(), d->path.end());
    d->path = std::move(p);
    d->anchor = child->anchor;
  }
  Dispatch(child, "added");
  // addedToStage is sent only when the new chain ends at the root rather than at a detached
  // object.
  if (!child->anchor) Dispatch(child, "addedToStage");
}

void Runtime::GotoFrame(Object* o, const Value& frame, bool play) {
  int nest = 0;
  Instance* inst = InstanceOf(o, &nest);
  if (!inst) return;
  const Timeline* tl = p_.TimelineOf(*inst);
  if (!tl) return;
  int f;
  // A string that reads as a number is a frame number; any other string is a label. Frame numbers
  // count from 1, so "3" becomes frame index 2. The result is clamped to the timeline, so 0 and
  // negative numbers go to the first frame.
  if (frame.type == Value::Str) {
    const double n = ToNumber(frame);
    if (std::isnan(n)) {
      auto it = tl->labels.find(frame.s);
      if (it == tl->labels.end()) return;  // an unknown label: nothing moves
      f = it->second;
    } else {
      f = ToInt32(n) - 1;
    }
  } else {
    f = ToInt32(ToNumber(frame)) - 1;
  }
  f = std::clamp(f, 0, tl->frame_count() - 1);
  // playing is updated even when the frame does not change.
  inst->playing = play;
  if (f == inst->frame) return;
  // The player's goto works against p_.path_, which is set to this object's path for the call and
  // restored afterwards; its pending_ list is cleared before the restore.
  const std::vector<int> saved = p_.path_;
  p_.path_ = o->path;
  p_.GotoInTimeline(*inst, f, nest);
  p_.pending_.clear();
  p_.path_ = saved;
}

// --- Properties and methods ---------------------------------------------------------

bool Runtime::DisplayGet(Object* o, const std::string& name, Value* out) {
  // Returns true when the name is handled here and false to let the caller look further. out may
  // be null for a pure existence check, and in that case transform, filters and graphics allocate
  // nothing.
  auto give = [&](Value v) {
    if (out) *out = std::move(v);
    return true;
  };
  if (IsDisplayMethod(name)) {
    if (out) *out = Value::Object_(NewNative(name, Value::Object_(o)));
    return true;
  }
  Instance* inst = InstanceOf(o);
  auto number = [&](double v) { return give(Value::Number(v)); };
  const Timeline* tl = inst ? p_.TimelineOf(*inst) : nullptr;
  // Positions and sizes are stored in twips, 20 to the pixel. An object without a live instance
  // reports neutral defaults.
  if (name == "x"sv) return number(inst ? inst->matrix.dx() / 20 : 0);
  if (name == "y"sv) return number(inst ? inst->matrix.dy() / 20 : 0);
  if (name == "alpha"sv) return number(inst ? inst->cxform.ma : 1);
  if (name == "visible"sv) return give(Value::Boolean(inst ? inst->visible : true));
  if (name == "rotation"sv) return number(inst ? Degrees(Decompose(inst->matrix).rot) : 0);
  if (name == "scaleX"sv) return number(inst ? Decompose(inst->matrix).sx : 1);
  if (name == "scaleY"sv) return number(inst ? Decompose(inst->matrix).sy : 1);
  if (name == "width"sv || name == "height"sv) {
    if (!inst) return number(0);
    const QRectF b = p_.BoundsOf(*inst, inst->matrix, 0);
    // The width and height come from the bounds under the object's own matrix and are rounded to
    // two decimals; for example, 2005 twips gives 100.25.
    return number(std::round((name == "width"sv ? b.width() : b.height()) / 20 * 100) / 100);
  }
  if (name == "name"sv) return give(inst ? Value::String(inst->name) : Value::NullValue());
  if (name == "parent"sv) return give(Value::Object_(ParentOf(o)));
  if (name == "stage"sv) {
    bool on_stage = inst && !o->detached && !o->anchor;
    return give(on_stage ? Value::Object_(stage_) : Value::NullValue());
  }
  if (name == "root"sv) {
    bool on_stage = inst && !o->detached && !o->anchor;
    return give(on_stage && p_.root_.as3 < displays_.size() ? Value::Object_(displays_[p_.root_.as3]) : Value::NullValue());
  }
  if (name == "loaderInfo"sv) return give(Value::Object_(loader_info_));
  if (name == "currentFrame"sv) return number(inst ? inst->frame + 1 : 1);
  if (name == "totalFrames"sv || name == "framesLoaded"sv) return number(tl ? tl->frame_count() : 1);
  if (name == "numChildren"sv) return number(inst ? static_cast<double>(inst->children.size()) : 0);
  if (name == "isPlaying"sv) return give(Value::Boolean(inst && tl && inst->playing));
  // currentLabel is the latest label at or before the current frame, while currentFrameLabel
  // requires a label on exactly the current frame; both give null when no label qualifies.
  if (name == "currentLabel"sv || name == "currentFrameLabel"sv) {
    Value v = Value::NullValue();
    int best = -1;
    if (tl)
      for (const auto& [label, f] : tl->labels)
        if (inst && (name == "currentLabel"sv ? f <= inst->frame && f > best : f == inst->frame)) {
          best = f;
          v = Value::String(label);
        }
    return give(v);
  }
  if (name == "transform"sv) {
    if (!out) return true;
    // The Transform keeps the object in self, which lets setting transform later copy the matrix
    // and colour transform from it.
    Object* t = New(Object::Plain, BuiltinClass("Transform"));
    t->self = Value::Object_(o);
    return give(Value::Object_(t));
  }
  if (name == "text"sv || name == "htmlText"sv) return give(Value::String(inst ? inst->text : std::string()));
  if (name == "length"sv && inst && inst->def && inst->def->kind == CharKind::EditText)
    return number(static_cast<double>(inst->text.size()));
  if (name == "mouseX"sv || name == "mouseY"sv || name == "z"sv) return number(0);
  if (name == "blendMode"sv) return give(Value::String("normal"));
  if (name == "cacheAsBitmap"sv) return give(Value::Boolean(inst && inst->cache_as_bitmap));
  if (name == "filters"sv) {
    // A new array each time: changing it changes nothing until it is set again.
    if (!out) return true;
    std::vector<Value> list;
    if (inst)
      for (const Filter& f : DecodeFilters(inst->filters)) list.push_back(FilterObject(f));
    return give(Value::Object_(NewArray(std::move(list))));
  }
  if (name == "graphics"sv || name == "soundTransform"sv || name == "contextMenu"sv) {
    // The drawing API and sound are not built: an object that takes calls quietly.
    auto it = o->props.find(name);
    if (it != o->props.end()) return give(it->second);
    if (!out) return true;
    Object* g = New(Object::Plain, MakeBuiltin("Graphics", Builtin::Inert, BuiltinClass("Object")));
    o->props[name] = Value::Object_(g);
    return give(Value::Object_(g));
  }
  return false;
}

bool Runtime::DisplaySet(Object* o, const std::string& name, const Value& v) {
  Instance* inst = InstanceOf(o);
  auto num = [&]() { return ToNumber(v); };
  if (name == "x"sv || name == "y"sv) {
    // Non-finite values are ignored. For example, 10.5 is stored as 210 twips and the other axis
    // stays as it was.
    if (inst && std::isfinite(num())) {
      QTransform& m = inst->matrix;
      const double tw = num() * 20;
      m.setMatrix(m.m11(), m.m12(), 0, m.m21(), m.m22(), 0, name == "x"sv ? tw : m.dx(), name == "y"sv ? tw : m.dy(), 1);
    }
    return true;
  }
  if (name == "alpha"sv) {
    if (inst && !std::isnan(num())) inst->cxform.ma = num();
    return true;
  }
  if (name == "filters"sv) {
    std::vector<Filter> list;
    // Items that are not filters are dropped, and an empty result clears the stored filter bytes.
    if (v.type == Value::Obj && v.o->kind == Object::Array)
      for (const Value& item : v.o->items)
        if (std::optional<Filter> f = FilterOf(item)) list.push_back(std::move(*f));
    if (inst) inst->filters = list.empty() ? std::vector<uint8_t>{} : EncodeFilters(list);
    return true;
  }
  if (name == "visible"sv) {
    if (inst) inst->visible = ToBoolean(v);
    return true;
  }
  if (name == "rotation"sv || name == "scaleX"sv || name == "scaleY"sv) {
    if (inst && std::isfinite(num())) {
      Parts p = Decompose(inst->matrix);
      if (name == "rotation"sv) {
        // fmod keeps the sign, so 370 becomes 10 and -370 becomes -10. Scale and skew are left as
        // they were.
        double d = std::fmod(num(), 360.0);
        p.rot = d * M_PI / 180;
      } else {
        (name == "scaleX"sv ? p.sx : p.sy) = num();
      }
      Compose(inst->matrix, p);
    }
    return true;
  }
  if (name == "width"sv || name == "height"sv) {
    // The scale is changed by the ratio of the new size to the current bounds. For example,
    // setting width 100 on a 50-pixel-wide object doubles sx. Zero-sized bounds leave the matrix
    // unchanged, and negative sizes are ignored.
    if (inst && std::isfinite(num()) && num() >= 0) {
      const QRectF b = p_.BoundsOf(*inst, inst->matrix, 0);
      const double cur = (name == "width"sv ? b.width() : b.height()) / 20;
      if (cur > 0) {
        Parts p = Decompose(inst->matrix);
        (name == "width"sv ? p.sx : p.sy) *= num() / cur;
        Compose(inst->matrix, p);
      }
    }
    return true;
  }
  if (name == "name"sv) {
    if (inst) inst->name = ToString(v);
    return true;
  }
  if (name == "text"sv || name == "htmlText"sv) {
    if (!inst) return true;
    std::string s = ToString(v);
    // Everything from '<' to '>' is dropped and the rest is kept as it is, so "<b>hi</b>" becomes
    // "hi".
    if (name == "htmlText"sv) {
      std::string plain;
      bool tag = false;
      for (char ch : s) {
        if (ch == '<') tag = true;
        else if (ch == '>') tag = false;
        else if (!tag) plain.push_back(ch);
      }
      s = plain;
    }
    inst->text = std::move(s);
    return true;
  }
  if (name == "cacheAsBitmap"sv) {
    if (inst) inst->cache_as_bitmap = ToBoolean(v);
    return true;
  }
  if (name == "blendMode"sv) {
    if (inst) inst->blend_mode = BlendCode(ToString(v));
    return true;
  }
  if (name == "transform"sv) {
    // Only a Transform produced by the transform getter carries a source object; the source's
    // matrix and colour transform are then copied over.
    if (inst && v.type == Value::Obj && v.o->cls && v.o->cls->builtin == Builtin::Transform && v.o->self.type == Value::Obj)
      if (Instance* from = InstanceOf(v.o->self.o)) {
        inst->matrix = from->matrix;
        inst->cxform = from->cxform;
      }
    return true;
  }
  return false;
}

bool Runtime::DisplayCall(Object* o, const std::string& name, std::vector<Value>& args, Value& out) {
  if (!IsDisplayMethod(name)) return false;
  out = Value{};
  Instance* inst = InstanceOf(o);
  // Every handled name resets out to undefined first. A missing first argument reads as undefined.
  const Value a0 = args.empty() ? Value{} : args[0];
  auto child_arg = [&]() -> Object* {
    return a0.type == Value::Obj && a0.o->kind == Object::Display ? a0.o : nullptr;
  };
  if (name == "stop"sv || name == "play"sv) {
    if (inst) inst->playing = name == "play"sv;
  } else if (name == "gotoAndStop"sv || name == "gotoAndPlay"sv) {
    Value frame = a0;
    // A frame number within a scene of the root counts from the scene's first frame.
    if (args.size() > 1 && !args[1].nullish() && inst == &p_.root_ && frame.type != Value::Str) {
      const std::string scene = ToString(args[1]);
      for (const auto& [offset, scene_name] : p_.movie_->scenes)
        if (scene_name == scene) frame = Value::Number(ToNumber(frame) + offset);
    }
    GotoFrame(o, frame, name == "gotoAndPlay"sv);
  } else if (name == "nextFrame"sv || name == "prevFrame"sv) {
    // inst->frame counts from 0 while GotoFrame expects 1-based numbers, so +2 is the next frame
    // and +0 the previous one. GotoFrame's clamp keeps prevFrame on the first frame.
    if (inst) GotoFrame(o, Value::Number(inst->frame + (name == "nextFrame"sv ? 2 : 0)), false);
  } else if (name == "addFrameScript"sv) {
    // Arguments come in frame and function pairs, and a trailing odd argument is ignored. Frames
    // are 0-based, as RunFrameScripts compares them with inst->frame. A non-object in the function
    // place removes that frame's script.
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
      const int f = ToInt32(ToNumber(args[i]));
      if (f < 0 || f > 65535) continue;
      if (args[i + 1].type == Value::Obj) {
        Charge(64);
        o->frame_scripts[f] = args[i + 1];
      } else {
        o->frame_scripts.erase(f);
      }
    }
  } else if (name == "addChild"sv || name == "addChildAt"sv) {
    if (Object* c = child_arg()) {
      AddChild(o, c, name == "addChildAt"sv && args.size() > 1 ? ToInt32(ToNumber(args[1])) : -1);
      out = a0;
    }
  } else if (name == "removeChild"sv) {
    if (Object* c = child_arg()) {
      RemoveChild(o, c);
      out = a0;
    }
  } else if (name == "removeChildAt"sv) {
    if (Object* c = ChildAt(o, static_cast<size_t>(std::max(0, ToInt32(ToNumber(a0)))))) {
      RemoveChild(o, c);
      out = Value::Object_(c);
    }
  } else if (name == "removeChildren"sv) {
    // The loop stops once a removal fails to detach the child, so a child that cannot be removed
    // does not spin it; the guard bounds it in any case.
    for (int guard = 0; guard < 65536; ++guard) {
      Object* c = ChildAt(o, 0);
      if (!c) break;
      RemoveChild(o, c);
      if (!c->detached) break;
    }
  } else if (name == "getChildAt"sv) {
    const int i = ToInt32(ToNumber(a0));
    Object* c = i >= 0 ? ChildAt(o, static_cast<size_t>(i)) : nullptr;
    if (!c) Throw("RangeError", "The supplied index is out of bounds.");
    out = Value::Object_(c);
  } else if (name == "getChildByName"sv) {
    out = Value::Object_(ChildByName(o, ToString(a0)));
  } else if (name == "getChildIndex"sv) {
    Object* c = child_arg();
    out = Value::Number(-1);
    // The child is matched by the last depth in its path, and -1 means it is not a child of this
    // object.
    if (inst && c && ParentOf(c) == o) {
      for (size_t i = 0; i < inst->children.size(); ++i)
        if (inst->children[i].depth == c->path.back()) out = Value::Number(static_cast<double>(i));
    }
  } else if (name == "contains"sv) {
    Object* c = child_arg();
    bool found = false;
    // The walk starts at the argument itself, so an object contains itself. It is bounded by the
    // nesting limit plus room for the root and the stage.
    for (int hops = 0; c && hops < kMaxNesting + 2 && !found; ++hops, c = ParentOf(c)) found = c == o;
    out = Value::Boolean(found);
  } else if (name == "hitTestPoint"sv || name == "hitTestObject"sv) {
    out = Value::Boolean(false);
  } else if (name == "localToGlobal"sv || name == "globalToLocal"sv) {
    // The result is a new Point holding the argument's x and y unchanged.
    std::vector<Value> xy{GetProperty(a0, "x"), GetProperty(a0, "y")};
    out = Value::Object_(ConstructClass(BuiltinClass("Point"), xy));
  } else if (name == "getBounds"sv || name == "getRect"sv) {
    // Bounds are taken with an identity matrix, which gives them in the object's own space and
    // converts twips to pixels.
    QRectF b = inst ? p_.BoundsOf(*inst, QTransform(), 0) : QRectF();
    std::vector<Value> r{Value::Number(b.x() / 20), Value::Number(b.y() / 20), Value::Number(b.width() / 20),
                         Value::Number(b.height() / 20)};
    out = Value::Object_(ConstructClass(BuiltinClass("Rectangle"), r));
  }
  // setChildIndex, swapChildren, scenes and dragging change nothing here.
  return true;
}

// --- The frame pass -------------------------------------------------------------------

void Runtime::ClearFresh(Instance& inst, int nest) {
  // kMaxNesting bounds recursion on deep or cyclic trees.
  inst.fresh = false;
  if (nest > kMaxNesting) return;
  for (Instance& c : inst.children) ClearFresh(c, nest + 1);
}

void Runtime::CollectLinked(Instance& inst, std::vector<int>& path, std::vector<std::vector<int>>& out, int nest) {
  if (nest > kMaxNesting) return;
  for (Instance& c : inst.children) {
    path.push_back(c.depth);
    // Children are visited in pre-order, so a parent's path is always collected before its
    // children's. Instances under detached objects are never visited.
    const bool linked = c.def && c.def->id != 0 && p_.movie_->symbol_classes.count(c.def->id);
    const bool known = c.as3 && c.as3 < displays_.size() && InstanceOf(displays_[c.as3]) == &c;
    if (linked && !known) out.push_back(path);
    CollectLinked(c, path, out, nest + 1);
    path.pop_back();
  }
}

// Symbols with a class of their own are constructed when they first appear, the
// outer before the inner.
void Runtime::ConstructNew() {
  std::vector<std::vector<int>> found;
  std::vector<int> path;
  CollectLinked(p_.root_, path, found, 0);
  // Constructors can change the tree, so each path is resolved again and skipped if an object
  // already exists by then, for example one that a parent's constructor reached by name.
  for (const std::vector<int>& p : found) {
    if (pass_budget_ <= 0) break;
    Instance* cur = &p_.root_;
    for (int d : p) {
      auto it = std::find_if(cur->children.begin(), cur->children.end(), [&](const Instance& c) { return c.depth == d; });
      cur = it == cur->children.end() ? nullptr : &*it;
      if (!cur) break;
    }
    if (!cur) continue;
    if (cur->as3 && cur->as3 < displays_.size() && InstanceOf(displays_[cur->as3]) == cur) continue;
    // Each construction gets a fresh script budget and call depth, while the pass budget is shared
    // by all of them.
    script_budget_ = ScriptLimits::kScriptBudget;
    call_depth_ = 0;
    const size_t before = displays_.size();
    try {
      MakeDisplay(*cur, nullptr, p, true);
    } catch (Thrown&) {
    } catch (Abort&) {
    }
    // Construction that stopped part-way leaves the object there all the same.
    if (displays_.size() <= before) continue;
    // MakeDisplay pushes the new object before running its constructor, so the object made for
    // this instance sits at the index recorded before the call.
    Object* o = displays_[before];
    try {
      Dispatch(o, "added");
      Dispatch(o, "addedToStage");
    } catch (Abort&) {
    }
  }
}

void Runtime::RunFrameScripts() {
  // script_frame stops a script from running twice on one frame. A script that moves a timeline
  // can make another script due, so further rounds run until a round runs nothing, with
  // kScriptRounds as the limit.
  for (int round = 0; round < kScriptRounds && pass_budget_ > 0; ++round) {
    bool ran = false;
    // Scripts can add display objects, so indexing is used instead of iterators on the growing
    // vector.
    for (size_t i = 0; i < displays_.size(); ++i) {
      Object* o = displays_[i];
      if (!o || o->frame_scripts.empty()) continue;
      Instance* inst = InstanceOf(o);
      if (!inst || inst->frame == o->script_frame) continue;
      o->script_frame = inst->frame;
      auto it = o->frame_scripts.find(inst->frame);
      if (it == o->frame_scripts.end()) continue;
      RunCallback(it->second, Value::Object_(o), {});
      ran = true;
    }
    if (!ran) break;
  }
}

void Runtime::FireTimers() {
  const double now = ClockMs();
  // A copy is iterated because callbacks may start or stop timers.
  const std::vector<Object*> list = timers_;
  for (Object* t : list) {
    // Each firing moves due on by one delay. For example, with a delay of 100, due at 0 and now at
    // 350, it fires at 0, 100, 200 and 300 and leaves due at 400.
    for (int k = 0; k < kTimerFiringsPerFrame && t->running && t->due <= now && pass_budget_ > 0; ++k) {
      t->due += t->delay;
      ++t->count;
      if (t->callback.type == Value::Obj) {  // setTimeout / setInterval
        if (t->repeat == 1) t->running = false;
        RunCallback(t->callback, Value::NullValue(), t->items);
        continue;
      }
      // repeat 0 repeats without end; otherwise the firing that reaches the count stops the timer
      // and also sends timerComplete.
      const bool last = t->repeat > 0 && t->count >= t->repeat;
      if (last) t->running = false;
      script_budget_ = ScriptLimits::kScriptBudget;
      try {
        Dispatch(t, "timer", NewEvent("timer", BuiltinClass("TimerEvent")));
        if (last) Dispatch(t, "timerComplete", NewEvent("timerComplete", BuiltinClass("TimerEvent")));
      } catch (Abort&) {
      }
    }
    if (t->running && t->due <= now) t->due = now + t->delay;  // far behind: go on from now
  }
  // Timers that were stopped, by their count or by scripts, are removed only after every timer has
  // had its turn.
  std::erase_if(timers_, [](Object* t) { return !t->running; });
}

void Runtime::Start() {
  pass_budget_ = ScriptLimits::kPassBudget;
  try {
    stage_ = New(Object::Plain, BuiltinClass("Stage"));
    loader_info_ = New(Object::Plain, BuiltinClass("EventDispatcher"));
    const double bytes = p_.movie_->header.file_length;
    loader_info_->props["bytesLoaded"] = Value::Number(bytes);
    loader_info_->props["bytesTotal"] = Value::Number(bytes);
    loader_info_->props["frameRate"] = Value::Number(p_.movie_->header.frame_rate);
    loader_info_->props["parameters"] = Value::Object_(New(Object::Plain, BuiltinClass("Object")));
    // Blocks that fail to parse are skipped. Every top-level trait name maps to its script in
    // script_names_, for lookup when a name is first needed.
    for (const Movie::AbcBlock& block : p_.movie_->abc) {
      auto file = std::make_unique<AbcFile>();
      std::string error;
      if (!ParseAbc(block.bytes.data(), block.bytes.size(), *file, &error)) continue;
      const AbcFile* f = file.get();
      files_.push_back(std::move(file));
      for (uint32_t i = 0; i < f->scripts.size(); ++i) {
        auto rec = std::make_unique<ScriptRec>();
        rec->abc = f;
        rec->index = i;
        rec->traits.Add(*f, f->scripts[i].traits, nullptr);
        for (const auto& [n, t] : rec->traits.names) script_names_.emplace(n, rec.get());
        scripts_.push_back(std::move(rec));
      }
    }
    // The entry script of each block runs when the movie starts.
    for (const auto& s : scripts_) {
      // The last script in each block is its entry script and is the only one run here.
      const bool last = s->index + 1 == s->abc->scripts.size();
      if (!last) continue;
      script_budget_ = ScriptLimits::kScriptBudget;
      try {
        RunScript(*s);
      } catch (Abort&) {
      }
    }
  } catch (Abort&) {
    // An Abort during setup leaves the movie without a root object.
    return;
  }
  // The root is an instance of the document class; the symbols on its first frame
  // are constructed before its own constructor runs, as their names are set then.
  Class* doc = nullptr;
  Object* root = nullptr;
  // Symbol id 0 names the document class, found by the text after the last dot.
  auto it = p_.movie_->symbol_classes.find(0);
  try {
    if (it != p_.movie_->symbol_classes.end()) {
      const size_t dot = it->second.rfind('.');
      script_budget_ = ScriptLimits::kScriptBudget;
      doc = FindClass(dot == std::string::npos ? it->second : it->second.substr(dot + 1));
    }
    // The root is built without a constructor so its class can be switched first.
    root = MakeDisplay(p_.root_, nullptr, {}, false);
    if (doc && doc->IsDisplay()) {
      root->cls = doc;
      InitSlots(root, doc->instance);
    }
  } catch (Thrown&) {
  } catch (Abort&) {
  }
  // Children on the first frame are constructed before the root's own constructor, so its named
  // fields can refer to them.
  ConstructNew();
  if (root && doc && doc->IsDisplay()) {
    try {
      root->constructed = true;
      script_budget_ = ScriptLimits::kScriptBudget;
      call_depth_ = 0;
      std::vector<Value> none;
      RunInit(doc, root, none);
    } catch (Thrown&) {
    } catch (Abort&) {
    }
  }
  if (root) {
    try {
      Dispatch(root, "added");
      Dispatch(root, "addedToStage");
    } catch (Abort&) {
    }
  }
  RunFrameScripts();
  ClearFresh(p_.root_, 0);
}

void Runtime::Frame() {
  pass_budget_ = ScriptLimits::kPassBudget;
  // Frames do nothing when no ABC block parsed.
  if (files_.empty()) return;
  FireTimers();
  // The loader's init and complete events are sent once, on the first frame.
  if (!loaded_told_) {
    loaded_told_ = true;
    try {
      Dispatch(loader_info_, "init");
      Dispatch(loader_info_, "complete");
    } catch (Abort&) {
    }
  }
  // A copy is iterated because listeners may add or remove frame listeners.
  const std::vector<Object*> listeners = frame_listeners_;
  for (Object* o : listeners) {
    if (pass_budget_ <= 0) break;
    bool any = false;
    for (const Listener& l : o->listeners) any |= l.type == "enterFrame"sv;
    if (!any) continue;
    script_budget_ = ScriptLimits::kScriptBudget;
    call_depth_ = 0;
    try {
      Dispatch(o, "enterFrame");
    } catch (Abort&) {
    }
  }
  // The order is timers, loader events, enterFrame listeners, construction of new symbols, then
  // frame scripts, and finally the fresh flags are cleared.
  ConstructNew();
  RunFrameScripts();
  ClearFresh(p_.root_, 0);
}

}  // namespace fw::swf::as3
