#include "swf/player.h"

#include "swf/actions.h"
#include "swf/as3/runtime.h"
#include "swf/edit_text.h"
#include "swf/video.h"

#include <algorithm>
#include <functional>

namespace fw::swf {

namespace {

// Bounds that keep a hostile movie from exhausting memory or time.
constexpr int64_t kMaxLiveInstances = 50'000;   // objects on all display lists
// Objects visited while stepping to one frame. Past it the remaining frames only
// update the root's list (sprites stand still), so a huge movie still answers.
constexpr int64_t kMaxStepWork = 1'000'000;
constexpr size_t kMaxSnapshots = 2048;
// A pending action that runs the root's DoInitAction scripts rather than a frame's.
constexpr uint32_t kInitActions = 1u << 31;

int64_t CountTree(const Instance& inst) {
  int64_t n = 1;
  for (const Instance& c : inst.children) n += CountTree(c);
  return n;
}

void ClearFresh(Instance& inst) {
  inst.fresh = false;
  for (Instance& c : inst.children) ClearFresh(c);
}

std::vector<Instance>::iterator FindDepth(std::vector<Instance>& list, uint16_t depth) {
  return std::lower_bound(list.begin(), list.end(), depth,
                          [](const Instance& i, uint16_t d) { return i.depth < d; });
}

}  // namespace

Player::Player(std::shared_ptr<const Movie> movie) : movie_(std::move(movie)) {
  for (uint16_t id : movie_->dict.Ids(CharKind::EditText))
    if (!static_cast<const EditTextDef*>(movie_->Find(id))->variable.empty()) bound_text_ = true;
  Reset();
}

Player::~Player() = default;

const Timeline* Player::TimelineOf(const Instance& inst) const {
  if (&inst == &root_) return &movie_->root;
  if (inst.def && inst.def->kind == CharKind::Sprite) return &static_cast<const SpriteDef*>(inst.def)->timeline;
  return nullptr;
}

void Player::Reset() {
  as3_.reset();
  root_ = Instance{};
  globals_.reset();
  ticks_ = 0;
  random_ = 0x9e3779b97f4a7c15ull;
  root_.playing = true;
  instance_budget_ = kMaxLiveInstances;
  init_upto_ = 0;
  pending_.clear();
  path_.clear();
  RunCommands(root_, movie_->root.frames[0], 0);
  // Sprite scripts of the first frame run as soon as the movie is there, after the
  // frame's init scripts; the root's own script runs when playing begins (BeginPlay).
  std::vector<PendingAction> acts;
  QueueInitActions(0, acts);
  acts.insert(acts.end(), std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
  pending_.clear();
  RunActions(acts, false);
  ClearFresh(root_);
  root_actions_ran_ = false;
  canonical_ = true;
}

void Player::Rewind() { Reset(); }

void Player::Tick() {
  ++ticks_;
  Advance(true, false);
  RunIntervals();
  RunAs3();
  canonical_ = false;
}

void Player::BeginPlay() {
  if (root_actions_ran_) return;
  root_actions_ran_ = true;
  std::vector<PendingAction> acts;
  acts.push_back({{}, root_.frame});
  RunActions(acts, true);
  ClearFresh(root_);  // what the script made plays from the next frame on
  RunAs3();
  canonical_ = false;
}

void Player::RunAs3() {
  if (movie_->abc.empty()) return;
  if (!as3_) {
    as3_ = std::make_unique<as3::Runtime>(*this);
    as3_->Start();
  } else {
    as3_->Frame();
  }
  work_ += as3_->executed() / 4;
}

void Player::StepCanonical() {
  Advance(false, true);
  MaybeSnapshot();
}

void Player::MaybeSnapshot() {
  if (snapshot_every_ <= 0 || root_.frame % snapshot_every_ != 0 || root_.frame == 0) return;
  auto it = std::lower_bound(snapshots_.begin(), snapshots_.end(), root_.frame,
                             [](const Snapshot& s, int f) { return s.frame < f; });
  if (it != snapshots_.end() && it->frame == root_.frame) return;
  if (snapshots_.size() >= kMaxSnapshots) return;
  // Very large display lists are cheaper to replay than to keep many times over.
  if (CountTree(root_) * static_cast<int64_t>(snapshots_.size() + 1) > 4 * kMaxLiveInstances) return;
  // Script objects are copied with each snapshot; many of them are cheaper to replay.
  if (heap_->bytes > heap_->limit / 16) return;
  Snapshot snap{root_.frame, {}, {}, init_upto_};
  CopyState(snap.root, snap.globals, root_, globals_);
  snapshots_.insert(it, std::move(snap));
}

void Player::GotoFrame(int n) {
  // Stepping to a frame runs no root script, so no ActionScript 3 either.
  as3_.reset();
  const int total = TotalFrames();
  n = std::clamp(n, 0, total - 1);
  if (!(canonical_ && root_.frame <= n && n - root_.frame <= std::max(snapshot_every_, 1))) {
    // Start again from the best place: the last snapshot at or before n, or frame 0.
    auto it = std::upper_bound(snapshots_.begin(), snapshots_.end(), n,
                               [](int f, const Snapshot& s) { return f < s.frame; });
    const bool here_is_better = canonical_ && root_.frame <= n &&
                                (it == snapshots_.begin() || std::prev(it)->frame <= root_.frame);
    if (!here_is_better) {
      if (it == snapshots_.begin()) {
        Reset();
      } else {
        CopyState(root_, globals_, std::prev(it)->root, std::prev(it)->globals);
        init_upto_ = std::prev(it)->init_upto;
        canonical_ = true;
      }
    }
  }
  work_ = 0;
  while (root_.frame < n) {
    if (work_ > kMaxStepWork) {
      GotoInTimeline(root_, n, 0);
      pending_.clear();
      ClearFresh(root_);
      canonical_ = false;  // not what stepping gives: never snapshot or reuse it
      break;
    }
    StepCanonical();
    work_ += last_tree_size_ + 16;
  }
  root_actions_ran_ = false;
}

void Player::Advance(bool root_actions, bool force_root) {
  last_tree_size_ = CountTree(root_);
  instance_budget_ = kMaxLiveInstances - last_tree_size_;
  pending_.clear();
  path_.clear();
  const Timeline& tl = movie_->root;
  const int total = tl.frame_count();
  // Objects already there advance after the root moved; what the root places now
  // starts at its own first frame.
  std::vector<PendingAction> acts;
  if (root_actions && clip_events_) acts.push_back({{}, -1, kEventEnterFrame});
  if (force_root || root_.playing) {
    bool moved = false;
    if (root_.frame + 1 < total) {
      GotoInTimeline(root_, root_.frame + 1, 0);
      moved = true;
    } else if (!force_root && total > 1) {
      GotoInTimeline(root_, 0, 0);
      moved = true;
    }
    // What the root placed comes first: its first-frame scripts run before the
    // root's own.
    if (moved) QueueInitActions(root_.frame, acts);
    acts.insert(acts.end(), std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
    pending_.clear();
    if (moved && root_actions) acts.push_back({{}, root_.frame});
  }
  std::vector<int> path;
  AdvanceChildren(root_, path, 1);
  acts.insert(acts.end(), std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
  pending_.clear();
  RunActions(acts, root_actions);
  ClearFresh(root_);
  if (root_actions) root_actions_ran_ = true;
}

void Player::AdvanceChildren(Instance& parent, std::vector<int>& path, int nest) {
  if (nest > kMaxNesting) return;
  // Depth values, not iterators: advancing a child may not touch this list, but be
  // safe against it anyway.
  for (size_t i = 0; i < parent.children.size(); ++i) {
    Instance& c = parent.children[i];
    if (c.fresh) continue;
    const Timeline* tl = TimelineOf(c);
    if (!tl && c.children.empty()) continue;  // a button's children play on
    path.push_back(c.depth);
    if (clip_events_ && tl) pending_.push_back({path, -1, kEventEnterFrame});
    if (tl && c.playing && tl->frame_count() > 1) {
      path_ = path;
      int next = c.frame + 1 < tl->frame_count() ? c.frame + 1 : 0;
      GotoInTimeline(c, next, nest);
      if (!tl->frames[static_cast<size_t>(c.frame)].actions.empty()) pending_.push_back({path, c.frame});
    }
    AdvanceChildren(parent.children[i], path, nest + 1);
    path.pop_back();
  }
}

void Player::GotoInTimeline(Instance& tl_inst, int frame, int nest) {
  const Timeline* tl = TimelineOf(tl_inst);
  if (!tl) return;
  frame = std::clamp(frame, 0, tl->frame_count() - 1);
  if (frame == tl_inst.frame) return;
  if (frame > tl_inst.frame) {
    for (int f = tl_inst.frame + 1; f <= frame; ++f) RunCommands(tl_inst, tl->frames[static_cast<size_t>(f)], nest);
    tl_inst.frame = frame;
    return;
  }
  // Going back: rebuild the list from the first frame. Objects that stay at the same
  // depth with the same character keep their own state (a sprite keeps its frame).
  std::vector<Instance> old = std::move(tl_inst.children);
  tl_inst.children.clear();
  tl_inst.children.reserve(old.size());
  work_ += static_cast<int64_t>(old.size());
  reuse_ = &old;
  for (int f = 0; f <= frame; ++f) RunCommands(tl_inst, tl->frames[static_cast<size_t>(f)], nest);
  reuse_ = nullptr;
  // Clips made by scripts stay: the timeline did not place them.
  for (Instance& o : old) {
    if (o.depth < kScriptDepths) continue;
    auto at = FindDepth(tl_inst.children, o.depth);
    if (at == tl_inst.children.end() || at->depth != o.depth) tl_inst.children.insert(at, std::move(o));
  }
  tl_inst.frame = frame;
}

void Player::InitInstance(Instance& inst, int nest) {
  inst.frame = 0;
  inst.playing = true;
  inst.fresh = true;
  inst.children.clear();
  if (!inst.def || nest > kMaxNesting) return;
  if (inst.def->kind == CharKind::Button) {
    InitButton(inst, nest);
    return;
  }
  if (inst.def->kind == CharKind::EditText) {
    inst.text = static_cast<const EditTextDef*>(inst.def)->initial_text;
    return;
  }
  if (inst.def->kind != CharKind::Sprite) return;
  const Timeline& tl = static_cast<const SpriteDef*>(inst.def)->timeline;
  path_.push_back(inst.depth);
  uint32_t handled = 0;
  if (inst.events)
    for (const ClipEventBlock& b : *inst.events) handled |= b.events;
  // A clip is made (its class, its initialize handlers) before its first frame runs.
  if (((classes_ || !movie_->exports.empty()) && inst.character >= 0) ||
      (handled & (kEventInitialize | kEventConstruct)))
    pending_.push_back({path_, -1, kEventInitialize | kEventConstruct});
  RunCommands(inst, tl.frames[0], nest + 1);
  if (!tl.frames[0].actions.empty()) pending_.push_back({path_, 0});
  if (clip_events_) pending_.push_back({path_, -1, kEventLoad});
  path_.pop_back();
}

void Player::RunCommands(Instance& tl, const Frame& frame, int nest) {
  work_ += static_cast<int64_t>(frame.cmds.size());
  PlaceCmd cmd;
  for (size_t at = 0; frame.cmds.Next(at, cmd);) {
    auto it = FindDepth(tl.children, cmd.depth);
    const bool exists = it != tl.children.end() && it->depth == cmd.depth;
    if (cmd.remove) {
      if (exists) RemoveObject(tl.children, it, path_, pending_);
      continue;
    }
    Instance* target = nullptr;
    bool new_char = cmd.character >= 0 && (!exists || !cmd.move || it->character != cmd.character);
    if (new_char && exists && cmd.move) {
      // Only drawings swap their character in place; a sprite is neither replaced
      // nor put in place of another object.
      const Character* next = movie_->Find(cmd.character);
      auto is_clip = [](const Character* c) {
        return c && (c->kind == CharKind::Sprite || c->kind == CharKind::Button);
      };
      if (is_clip(it->def) || is_clip(next)) new_char = false;
    }
    if (exists && cmd.move && !new_char) {
      target = &*it;
    } else if (cmd.character >= 0) {
      if (exists && !cmd.move) {
        // A placement onto a taken depth leaves the object there alone.
        continue;
      }
      if (instance_budget_ <= 0) continue;
      --instance_budget_;
      Instance inst;
      if (exists) {
        // Replacing the character keeps the object's placement.
        inst.matrix = it->matrix;
        inst.cxform = it->cxform;
        inst.ratio = it->ratio;
        inst.clip_depth = it->clip_depth;
        inst.name = it->name;
        inst.blend_mode = it->blend_mode;
        inst.visible = it->visible;
        inst.filters = it->filters;
        inst.opaque_background = it->opaque_background;
      }
      inst.depth = cmd.depth;
      inst.character = cmd.character;
      inst.def = movie_->Find(cmd.character);
      if (cmd.events) {
        inst.events = cmd.events;
        clip_events_ = true;
      }
      bool reused = false;
      if (reuse_ && !exists) {
        auto old = FindDepth(*reuse_, cmd.depth);
        if (old != reuse_->end() && old->depth == cmd.depth && old->character == cmd.character) {
          Instance keep = std::move(*old);
          reuse_->erase(old);
          inst.frame = keep.frame;
          inst.playing = keep.playing;
          inst.children = std::move(keep.children);
          inst.fresh = keep.fresh;
          inst.as3 = keep.as3;
          reused = true;
        }
      }
      if (!reused) InitInstance(inst, nest);
      if (exists) {
        *it = std::move(inst);
        target = &*it;
      } else {
        it = tl.children.insert(it, std::move(inst));
        target = &*it;
      }
    } else {
      continue;
    }
    if (cmd.matrix) target->matrix = *cmd.matrix;
    if (cmd.cxform) target->cxform = *cmd.cxform;
    if (cmd.ratio) target->ratio = *cmd.ratio;
    if (cmd.clip_depth) target->clip_depth = *cmd.clip_depth;
    if (cmd.name) target->name = *cmd.name;
    if (cmd.blend_mode) target->blend_mode = *cmd.blend_mode;
    if (cmd.cache_as_bitmap) target->cache_as_bitmap = *cmd.cache_as_bitmap;
    if (cmd.has_filters) target->filters = cmd.filters;
    if (cmd.visible) target->visible = *cmd.visible;
    if (cmd.opaque_background) target->opaque_background = cmd.opaque_background;
  }
}

Instance* Player::Resolve(const std::vector<int>& path) {
  auto walk = [](Instance* cur, auto from, auto to) -> Instance* {
    for (; from != to; ++from) {
      auto it = FindDepth(cur->children, static_cast<uint16_t>(*from));
      if (it == cur->children.end() || it->depth != *from) return nullptr;
      cur = &*it;
    }
    return cur;
  };
  if (Instance* found = walk(&root_, path.begin(), path.end())) return found;
  // An object removed in this pass is still there for its unload handlers.
  for (auto& [at, inst] : unloading_)
    if (at.size() <= path.size() && std::equal(at.begin(), at.end(), path.begin()))
      return walk(&inst, path.begin() + static_cast<std::ptrdiff_t>(at.size()), path.end());
  return nullptr;
}

void Player::RemoveObject(std::vector<Instance>& list, std::vector<Instance>::iterator it,
                          const std::vector<int>& parent, std::vector<PendingAction>& queue) {
  bool handles = false;
  if (clip_events_) {
    if (it->events)
      for (const ClipEventBlock& b : *it->events) handles |= (b.events & kEventUnload) != 0;
    // A handler function, its own or its class's.
    if (it->vars)
      for (const char* key : {"onUnload", "onunload", "__proto__"}) handles |= it->vars->props.count(key) > 0;
  }
  if (handles && unloading_.size() < 1000) {
    std::vector<int> path = parent;
    path.push_back(it->depth);
    queue.push_back({path, -1, kEventUnload});
    unloading_.emplace_back(std::move(path), std::move(*it));
  }
  list.erase(it);
}

void Player::RunActions(std::vector<PendingAction>& actions, bool root_actions) {
  ScriptMachine machine(*this);
  script_queue_ = &actions;
  root_scripts_ = root_actions;
  for (size_t i = 0; i < actions.size() && !machine.spent(); ++i) {
    // Scripts may queue more; take copies before the list grows.
    const std::vector<int> path = actions[i].path;
    const int frame = actions[i].frame;
    const uint32_t event = actions[i].event;
    if (event == kInitActions) {
      if (frame >= 0 && frame < movie_->root.frame_count())
        for (const InitActionBlock& block : movie_->root.frames[static_cast<size_t>(frame)].init_actions)
          machine.RunFrameScript({}, block.code);
      continue;
    }
    if (path.empty() && !root_actions) continue;
    if (event) {
      machine.RunEvent(path, event);
      continue;
    }
    Instance* tl_inst = Resolve(path);
    if (!tl_inst) continue;
    const Timeline* tl = TimelineOf(*tl_inst);
    if (!tl || frame < 0 || frame >= tl->frame_count() || tl_inst->frame != frame) continue;
    // The movie outlives this call and never changes, so the script needs no copy.
    for (const ActionBlock& block : tl->frames[static_cast<size_t>(frame)].actions)
      machine.RunFrameScript(path, block.code);
  }
  script_queue_ = nullptr;
  unloading_.clear();
  work_ += machine.executed() / 4;  // a few instructions cost what visiting an object does
  if (bound_text_) SyncTextFields();
}

void Player::QueueInitActions(int frame, std::vector<PendingAction>& out) {
  // A jump forward runs the init scripts of the frames it passed over too.
  const int last = std::min(frame, movie_->root.frame_count() - 1);
  for (; init_upto_ <= last; ++init_upto_)
    if (!movie_->root.frames[static_cast<size_t>(init_upto_)].init_actions.empty())
      out.push_back({{}, init_upto_, kInitActions});
}

void Player::RunIntervals() {
  if (!globals_) return;
  ScriptMachine machine(*this);
  machine.RunIntervals();
  if (bound_text_) SyncTextFields();
}

void Player::ScriptGoto(const std::vector<int>& path, int frame) {
  // While stepping to a frame the root's frame is the caller's to choose.
  if (path.empty() && !root_scripts_) return;
  Instance* tl_inst = Resolve(path);
  const Timeline* tl = tl_inst ? TimelineOf(*tl_inst) : nullptr;
  if (!tl) return;
  frame = std::clamp(frame, 0, tl->frame_count() - 1);
  if (frame == tl_inst->frame) return;
  path_ = path;
  pending_.clear();
  GotoInTimeline(*tl_inst, frame, static_cast<int>(path.size()));
  // The script of the frame gone to runs after this one, as do the first-frame
  // scripts of what the jump placed.
  if (script_queue_) {
    if (path.empty()) QueueInitActions(frame, *script_queue_);
    if (!tl->frames[static_cast<size_t>(frame)].actions.empty()) script_queue_->push_back({path, frame});
    for (auto& p : pending_) script_queue_->push_back(std::move(p));
  }
  pending_.clear();
}

Instance* Player::PlaceByScript(const std::vector<int>& parent, Instance inst, bool caller_constructs) {
  Instance* tl = Resolve(parent);
  if (!tl || !TimelineOf(*tl) || instance_budget_ <= 0) return nullptr;
  --instance_budget_;
  auto& list = tl->children;
  auto it = FindDepth(list, inst.depth);
  if (it != list.end() && it->depth == inst.depth) it = list.erase(it);
  it = list.insert(it, std::move(inst));
  std::vector<int> path = parent;
  path.push_back(it->depth);
  path_ = parent;
  pending_.clear();
  InitInstance(*it, static_cast<int>(path.size()));
  if (script_queue_)
    for (auto& pa : pending_)
      if (!(caller_constructs && pa.path == path && (pa.event & kEventConstruct)))
        script_queue_->push_back(std::move(pa));
  pending_.clear();
  return &*it;
}

void Player::InitButton(Instance& inst, int nest) {
  const auto& def = *static_cast<const ButtonDef*>(inst.def);
  path_.push_back(inst.depth);
  for (const ButtonDef::Record& rec : def.records) {
    if (!(rec.states & ButtonDef::Up)) continue;
    if (instance_budget_ <= 0) break;
    --instance_budget_;
    Instance c;
    c.depth = rec.depth;
    c.character = rec.character;
    c.def = movie_->Find(rec.character);
    c.matrix = rec.matrix;
    c.cxform = rec.cxform;
    c.blend_mode = rec.blend_mode;
    c.filters = rec.filters;
    auto it = std::upper_bound(inst.children.begin(), inst.children.end(), rec.depth,
                               [](uint16_t d, const Instance& i) { return d < i.depth; });
    it = inst.children.insert(it, std::move(c));
    InitInstance(*it, nest + 1);
  }
  path_.pop_back();
}

void Player::CopyState(Instance& to_root, ObjectPtr& to_globals, const Instance& from_root,
                       const ObjectPtr& from_globals) {
  to_root = from_root;
  to_globals = from_globals;
  if (heap_->bytes == 0) return;  // no script has made an object
  ObjectCloner cloner;
  to_globals = cloner.Clone(from_globals);
  std::function<void(Instance&, int)> walk = [&](Instance& inst, int nest) {
    if (inst.vars) inst.vars = cloner.Clone(inst.vars);
    if (nest > kMaxNesting) return;
    for (Instance& c : inst.children) walk(c, nest + 1);
  };
  walk(to_root, 0);
}

void Player::SyncTextFields() {
  std::vector<int> path;
  SyncTextFields(root_, path, 0);
}

void Player::SyncTextFields(Instance& parent, const std::vector<int>& path, int nest) {
  if (nest > kMaxNesting) return;
  for (size_t i = 0; i < parent.children.size(); ++i) {
    Instance& c = parent.children[i];
    if (c.def && c.def->kind == CharKind::EditText) {
      const auto* def = static_cast<const EditTextDef*>(c.def);
      if (def->variable.empty()) continue;
      // A bound field sets its variable from its initial text when the variable is
      // not there yet, and otherwise shows the variable.
      ScriptMachine machine(*this);
      const Value v = machine.GetVariableAt(path, def->variable);
      if (v.type == Value::Undefined) {
        if (!def->initial_text.empty()) machine.SetVariableAt(path, def->variable, Value::Str(def->initial_text));
      } else {
        parent.children[i].text = machine.ToString(v);
      }
      continue;
    }
    if (c.children.empty()) continue;
    std::vector<int> sub = path;
    sub.push_back(c.depth);
    SyncTextFields(parent.children[i], sub, nest + 1);
  }
}

}  // namespace fw::swf
