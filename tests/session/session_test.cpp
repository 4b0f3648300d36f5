// The session without any widget: opening (geometry, labels, capture mode, both
// failures and what each leaves), playback, the frame strip, the range rules and
// the hand-over to a wired export.
#include "app/session/session.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "tests/support/quiet_caller.h"
#include "tests/support/swf_builder.h"

using namespace fw::session;
using fw::processing::OutputSettings;

namespace {

// A movie of `frames` frames with a frame rectangle of w x h pixels (twips when
// `twips` is given), each frame a different grey so frames can be told apart.
std::string WriteMovie(const QTemporaryDir& dir, const std::string& name, int w, int h, int frames,
                       std::optional<fwtest::Rect> twips = std::nullopt) {
  fwtest::MovieBuilder m;
  if (twips) {
    m.frame_rect(*twips);
  } else {
    m.size_px(w, h);
  }
  m.frame_rate(25);
  fwtest::TagStream& t = m.tags();
  t.background(0, 0, 0);
  // Grey shapes cover the stage only in small movies: a long one needs no pictures.
  const bool pictures = frames <= 20;
  for (int i = 0; i < frames; ++i) {
    if (pictures) {
      const auto g = static_cast<uint8_t>(i * 255 / std::max(frames - 1, 1));
      fwtest::ShapeBuilder full;
      full.set_styles(-1, full.add_solid_fill({g, g, g, 255}), -1);
      full.rect(0, 0, std::max(w, 1) * 20, std::max(h, 1) * 20);
      const auto id = static_cast<uint16_t>(1 + i);
      t.define_shape(id, full);
      if (i > 0) t.remove(1);
      fwtest::Place p;
      p.depth = 1;
      p.character = id;
      t.place(p);
    }
    t.show_frame();
  }
  t.end();
  const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
  m.write(path);
  return path;
}

class SessionTest : public testing::Test {
 protected:
  QTemporaryDir dir;
  Session session;

  std::string Movie(const std::string& name, int w, int h, int frames) { return WriteMovie(dir, name, w, h, frames); }
  void OpenOk(const std::string& path) {
    OpenResult r = session.Open(path);
    ASSERT_TRUE(r.ok()) << r.detail;
  }
};

TEST_F(SessionTest, OpenFitsPreviewAndFillsSizeLabels) {
  struct Case {
    int w, h;  // header rectangle in pixels; 0 x 0 is a zero rectangle
    QRect preview;
    QSize players;
    const char* size_info;
    const char* aspect_info;
  } cases[] = {
      {550, 400, {21, 0, 437, 318}, {550, 400}, "550 x 400", "1.38 : 1"},
      {320, 240, {79, 39, 320, 240}, {320, 240}, "320 x 240", "1.33 : 1"},
      {1000, 100, {0, 135, 478, 48}, {1000, 100}, "1000 x 100", "10 : 1"},
      {300, 400, {120, 0, 238, 318}, {300, 400}, "300 x 400", ".75 : 1"},
      {0, 0, {0, 0, 478, 318}, {478, 318}, "478 x 318", "1.5 : 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    const std::string path = Movie("m" + std::to_string(c.w) + ".swf", c.w, c.h, 3);
    OpenOk(path);
    const MovieView& v = session.view();
    EXPECT_EQ(v.preview_rect, c.preview);
    EXPECT_EQ(session.preview_player().Size(), c.preview.size());
    EXPECT_EQ(v.render_rect, QRect(QPoint(kRenderPlayerLeft, 0), c.players));
    EXPECT_EQ(session.render_player().Size(), c.players);
    EXPECT_TRUE(v.preview_visible && v.render_visible);
    EXPECT_EQ(session.state().movie_width, c.players.width());
    EXPECT_EQ(session.state().movie_height, c.players.height());
    EXPECT_EQ(session.output().output_width, c.players.width());
    EXPECT_EQ(session.output().output_height, c.players.height());
    EXPECT_DOUBLE_EQ(session.output().proportion_ratio, double(c.players.width()) / c.players.height());
    EXPECT_EQ(v.size_info, c.size_info);
    EXPECT_EQ(v.aspect_info, c.aspect_info);
    EXPECT_EQ(v.path_text, path);
    EXPECT_TRUE(v.path_chosen);
  }
}

// The aspect label and the lock caption write the same ratio the same way, also where
// the nearest double lies just below a half hundredth (3 / 40 = .075).
TEST_F(SessionTest, AspectLabelAndLockCaptionAgree) {
  // The window's part of opening: the lock box's click runs again.
  struct LockHook : SessionHooks {
    Session* session = nullptr;
    void ConstrainProportion(OutputSettings& out) override {
      out.AfterOpen(session->state().movie_width, session->state().movie_height);
    }
  } hook;
  hook.session = &session;
  session.SetHooks(&hook);
  session.SetDecimalSeparator(",");
  struct Case {
    int w, h;
    const char* ratio;
  } cases[] = {{3, 40, ",08"}, {201, 200, "1,01"}, {401, 200, "2,01"}, {550, 400, "1,38"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    OpenOk(Movie("r" + std::to_string(c.w) + ".swf", c.w, c.h, 1));
    EXPECT_EQ(session.view().aspect_info, std::string(c.ratio) + " : 1");
    EXPECT_EQ(session.output().lock_caption.toStdString(), std::string("  Constrain Proportion  ") + c.ratio + " : 1");
  }
}

TEST_F(SessionTest, OpenSetsFramesCaptureModeAndEdits) {
  struct Case {
    int frames;
    const char* frame_info;
    CaptureMode mode;
    bool total_visible;
    const char* es_edit;
    int32_t pic_count;
  } cases[] = {
      {100, "99 Frames.", CaptureMode::kGeneral, true, "99", 99},
      {1, "0 Frames.", CaptureMode::kSpecial, false, "0", 0},
      {2, "1 Frames.", CaptureMode::kGeneral, true, "1", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    // A step and count left over from the previous movie are reset by the mode.
    session.SetStep(7);
    session.SetTimedCount(5);
    OpenResult r = session.Open(Movie("f" + std::to_string(c.frames) + ".swf", 550, 400, c.frames));
    ASSERT_TRUE(r.ok()) << r.detail;
    const auto& s = session.state();
    EXPECT_EQ(s.last_frame, c.frames - 1);
    EXPECT_EQ(s.max_frame, c.frames - 1);
    EXPECT_EQ(s.end_frame, c.frames - 1);
    EXPECT_EQ(s.start_frame, 0);
    EXPECT_EQ(s.cur_frame, 0);
    EXPECT_EQ(s.pic_count, c.pic_count);
    EXPECT_TRUE(s.player_ready);
    EXPECT_EQ(session.view().frame_info, c.frame_info);
    EXPECT_EQ(session.view().work_info, c.frame_info);
    EXPECT_EQ(session.capture_mode(), c.mode);
    EXPECT_EQ(session.step_enabled(), c.mode == CaptureMode::kGeneral);
    EXPECT_EQ(session.timed_count_enabled(), c.mode == CaptureMode::kSpecial);
    if (c.mode == CaptureMode::kGeneral) {
      EXPECT_EQ(session.step(), 1);
      EXPECT_EQ(session.timed_count(), 5);
    } else {
      EXPECT_EQ(session.step(), 7);
      EXPECT_EQ(session.timed_count(), kDefaultTimedCount);
    }
    EXPECT_EQ(session.view().total_info_visible, c.total_visible);
    if (c.total_visible) {
      EXPECT_EQ(session.view().total_info, "Total:" + std::to_string(c.pic_count) + " Frames.");
    }
    EXPECT_EQ(r.writes.ss_edit, "0");
    EXPECT_EQ(r.writes.es_edit, c.es_edit);
    EXPECT_TRUE(session.view().playback_enabled);
    EXPECT_TRUE(session.view().work_image_visible);
    EXPECT_EQ(session.view().start_marker_left, kStartMarkerHome);
    EXPECT_EQ(session.view().end_marker_left, kEndMarkerHome);
    EXPECT_EQ(session.view().WorkBarLeft(), 285);
    EXPECT_EQ(session.view().WorkBarWidth(), 207);
  }
}

class ProportionHook : public SessionHooks {
 public:
  void ConstrainProportion(OutputSettings& out) override {
    seen = QSize(out.output_width, out.output_height);
    ratio = out.proportion_ratio;
  }
  QSize seen;
  double ratio = 0;
};

TEST_F(SessionTest, OpenRunsTheConstrainStepWithTheNewSizeAndRatio) {
  ProportionHook hook;
  session.SetHooks(&hook);
  OpenOk(Movie("a.swf", 800, 400, 2));
  EXPECT_EQ(hook.seen, QSize(800, 400));
  EXPECT_DOUBLE_EQ(hook.ratio, 2.0);
  // Beyond the size boxes' range the output size is clamped, the movie's is not.
  OpenOk(WriteMovie(dir, "huge.swf", 0, 0, 2, fwtest::Rect{0, 12000 * 20, 0, 50 * 20}));
  EXPECT_EQ(session.state().movie_width, 12000);
  EXPECT_EQ(session.output().output_width, 10000);
  EXPECT_EQ(hook.seen, QSize(10000, 50));
}

// A file whose header gives a frame size but that the player cannot show: the
// header ends right after the frame rectangle.
std::string WriteTruncatedMovie(const QTemporaryDir& dir, int w, int h) {
  fwtest::MovieBuilder m;
  m.size_px(w, h);
  m.tags().show_frame().end();
  fwtest::Bytes body = m.body();
  fwtest::Bytes file = {'F', 'W', 'S', 10, 0, 0, 0, 0};
  file.insert(file.end(), body.begin(), body.begin() + 9);  // the RECT only
  file[4] = static_cast<uint8_t>(file.size());
  const std::string path = dir.filePath("truncated.swf").toStdString();
  fwtest::write_file(path, file);
  return path;
}

// A file that cannot be opened changes nothing: the previous movie stays whole
// (players, labels, sizes, work area, buttons), so the window is never a mixture and
// export still answers; with no movie before, there stays none.
TEST_F(SessionTest, FailedOpensKeepThePreviousMovieWhole) {
  const std::string good = Movie("good.swf", 550, 400, 100);
  const std::string bad_zlib = dir.filePath("bad.swf").toStdString();
  fwtest::write_file(bad_zlib, {'C', 'W', 'S', 10, 100, 0, 0, 0, 0x12, 0x34, 0x56, 0x78, 0x9a});
  struct Case {
    std::string file;
    OpenOutcome outcome;
    const char* message;
  };
  const std::vector<Case> cases = {
      {WriteTruncatedMovie(dir, 320, 240), OpenOutcome::kNotSwf, "       Can not be recognize the SWF format!"},
      {dir.filePath("missing.swf").toStdString(), OpenOutcome::kNotVideo,
       "       Can not be recognize the video format!"},
      {bad_zlib, OpenOutcome::kNotVideo, "       Can not be recognize the video format!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    OpenOk(good);
    session.SetStep(3);
    session.SetWorkArea(10, 60);
    const MovieView before = session.view();
    const auto state_before = session.state();
    const QSize render_before = session.render_player().Size();

    OpenResult r = session.Open(c.file);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.detail.rfind(c.file, 0), 0u);

    const auto& s = session.state();
    const MovieView& v = session.view();
    EXPECT_EQ(v.path_text, good);
    EXPECT_EQ(s.movie_path, good);
    EXPECT_TRUE(s.player_ready);
    EXPECT_EQ(s.movie_width, 550);
    EXPECT_EQ(s.movie_height, 400);
    EXPECT_EQ(s.last_frame, state_before.last_frame);
    EXPECT_EQ(s.start_frame, 10);
    EXPECT_EQ(s.end_frame, 60);
    EXPECT_EQ(s.max_frame, 99);
    EXPECT_EQ(s.pic_count, state_before.pic_count);
    EXPECT_DOUBLE_EQ(session.output().proportion_ratio, 550.0 / 400);
    EXPECT_EQ(session.output().output_width, 550);
    EXPECT_EQ(session.output().output_height, 400);
    for (auto [now, then] : {std::pair{&v.size_info, &before.size_info}, std::pair{&v.aspect_info, &before.aspect_info},
                             std::pair{&v.frame_info, &before.frame_info}, std::pair{&v.work_info, &before.work_info},
                             std::pair{&v.total_info, &before.total_info}})
      EXPECT_EQ(*now, *then);
    EXPECT_EQ(session.step(), 3);
    EXPECT_TRUE(v.playback_enabled && v.preview_visible && v.render_visible);
    EXPECT_EQ(v.start_marker_left, before.start_marker_left);
    // Both players still hold the previous movie, the render player at its size.
    for (auto* p : {&session.preview_player(), &session.render_player()}) {
      EXPECT_EQ(p->Movie().toStdString(), good);
      EXPECT_EQ(p->ReadyState(), 4);
    }
    EXPECT_EQ(session.render_player().Size(), render_before);
    EXPECT_TRUE(session.StripClick(50).has_value());
    EXPECT_EQ(session.HandOverToExport(), HandOver::kReady);
  }

  // With no movie before, there stays none, and export says so.
  fw::session::Session fresh;
  EXPECT_EQ(fresh.Open(cases[0].file).outcome, OpenOutcome::kNotSwf);
  EXPECT_FALSE(fresh.view().path_chosen);
  EXPECT_FALSE(fresh.view().playback_enabled);
  EXPECT_EQ(fresh.state().movie_path, "");
  EXPECT_EQ(fresh.state().movie_width, 0);
  EXPECT_EQ(fresh.HandOverToExport(), HandOver::kNoMovie);
}

TEST_F(SessionTest, StripOf208FramesHasOnePixelPerFrame) {
  OpenOk(Movie("m208.swf", 550, 400, 208));
  EXPECT_DOUBLE_EQ(session.strip_scale(), 1.0);
  EXPECT_EQ(session.MarkerLeftFor(100), 374);
  EXPECT_EQ(session.FrameForMarker(374), 100);
  EXPECT_EQ(session.StripFill(), 0);

  auto w = session.StripClick(106);
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->ss_edit, "100");
  EXPECT_EQ(session.state().cur_frame, 100);
  EXPECT_EQ(session.preview_player().CurrentFrame(), 100);
  EXPECT_EQ(session.StripFill(), 100);  // columns 6 to 106
  EXPECT_EQ(session.state().start_frame, 0);  // the work area stays
  EXPECT_FALSE(session.StripClick(5).has_value());
  EXPECT_EQ(session.state().cur_frame, 100);
  // Right of the strip's end the frame is past the movie.
  EXPECT_EQ(session.StripClick(218)->ss_edit, "212");
}

TEST_F(SessionTest, OneFrameMovieKeepsTheRangeToolsInert) {
  OpenOk(Movie("one.swf", 550, 400, 1));
  EXPECT_FALSE(session.StripFill().has_value());
  EXPECT_FALSE(session.StripClick(100).has_value());
  EXPECT_FALSE(session.SetStartFromPlayhead());
  EXPECT_FALSE(session.SetEndFromPlayhead().has_value());
  EXPECT_FALSE(session.StartEdited("5").acted);
  EXPECT_FALSE(session.EndEdited("5").acted);
  session.MouseMessage(513, Marker::kEnd, 500);
  session.MouseMessage(512, Marker::kEnd, 400);
  EditWrites w = session.MouseMessage(514, Marker::kEnd, 400);
  EXPECT_FALSE(w.es_edit.has_value());
  EXPECT_EQ(session.view().end_marker_left, kEndMarkerHome);
  EXPECT_EQ(session.state().end_frame, 0);
  EXPECT_EQ(session.state().start_frame, 0);
}

TEST_F(SessionTest, TypedFramesAreClamped) {
  const std::string path = Movie("m100.swf", 550, 400, 100);
  struct Case {
    const char* name;
    int64_t start_before;  // set through the start edit first
    bool end_edit;
    const char* text;
    std::optional<std::string> correction;
    int64_t start, end;
  } cases[] = {
      {"start past the movie", 0, false, "999", "98", 98, 99},
      {"start at the last frame", 0, false, "99", "98", 98, 99},
      {"start inside", 0, false, "42", std::nullopt, 42, 99},
      {"start not a number", 10, false, "", std::nullopt, 0, 99},
      {"start too large for 64 bits", 10, false, "99999999999999999999", std::nullopt, 0, 99},
      {"end past the movie", 0, true, "500", "99", 0, 99},
      {"end at the start", 40, true, "40", "41", 40, 41},
      {"end below the start", 40, true, "7", "41", 40, 41},
      {"end inside", 40, true, "60", std::nullopt, 40, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenOk(path);
    if (c.start_before) session.StartEdited(std::to_string(c.start_before));
    EditAnswer a = c.end_edit ? session.EndEdited(c.text) : session.StartEdited(c.text);
    EXPECT_TRUE(a.acted);
    EXPECT_EQ(a.correction, c.correction);
    // The corrected text, fed back as the edit does, gives the same outcome.
    if (a.correction) {
      EditAnswer again = c.end_edit ? session.EndEdited(*a.correction) : session.StartEdited(*a.correction);
      EXPECT_FALSE(again.correction.has_value());
    }
    const auto& s = session.state();
    EXPECT_EQ(s.start_frame, c.start);
    EXPECT_EQ(s.end_frame, c.end);
    EXPECT_EQ(s.cur_frame, c.end_edit ? c.end : c.start);
    EXPECT_EQ(session.preview_player().CurrentFrame(), c.end_edit ? c.end : c.start);
    EXPECT_EQ(session.view().start_marker_left, session.MarkerLeftFor(c.start));
    EXPECT_EQ(session.view().work_info, std::to_string(c.end - c.start) + " Frames.");
    EXPECT_EQ(s.pic_count, c.end - c.start);
  }
}

TEST_F(SessionTest, TypedStartStopsBeforeTheEnd) {
  OpenOk(Movie("m100.swf", 550, 400, 100));
  session.EndEdited("30");
  EditAnswer a = session.StartEdited("50");
  EXPECT_EQ(a.correction, "29");
  EXPECT_EQ(session.state().start_frame, 29);
  EXPECT_EQ(session.view().total_info, "Total:1 Frames.");
}

TEST(SessionEdits, AcceptOnlyDigits) {
  for (char32_t c : {U'0', U'5', U'9'}) EXPECT_TRUE(Session::AcceptsEditCharacter(c));
  for (char32_t c : {U'a', U'-', U'+', U' ', U'\b', U'\x7f', U'\u0663' /* Arabic-Indic three */})
    EXPECT_FALSE(Session::AcceptsEditCharacter(c));
}

// Presses on a marker, drags it by `dx` in steps and releases it.
EditWrites DragMarker(Session& s, Marker m, int dx) {
  const int x0 = 1000;
  s.MouseMessage(513, m, x0);
  const int steps = 4;
  for (int i = 1; i <= steps; ++i) s.MouseMessage(512, m, x0 + dx * i / steps);
  return s.MouseMessage(514, m, x0 + dx);
}

TEST_F(SessionTest, DroppedMarkersSetTheWorkAreaWithinTheirClamps) {
  const std::string path = Movie("m100.swf", 550, 400, 100);  // scale 207 / 99
  struct Case {
    const char* name;
    int end_dx;   // the end marker is dragged first
    int start_dx;
    int start_left, end_left;
    int64_t start, end;
  } cases[] = {
      {"start to the middle", 0, 100, 374, 481, 48, 99},  // (100 / 2.0909) = 47.8
      // The start marker stops one pixel before the end marker; its frame rounds to
      // 99 = max_frame, which gives 98.
      {"start onto the end", 0, 400, 480, 481, 98, 99},
      {"start left of the strip", 0, -50, 274, 481, 0, 99},
      // The end marker stops one pixel after the start; its frame rounds to 0, which gives 1.
      {"end onto the start", -400, 0, 274, 275, 0, 1},
      {"end right of the strip", 50, 0, 274, 481, 0, 99},
      {"end to the middle", -100, 0, 274, 381, 0, 51},  // 107 / 2.0909 = 51.2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenOk(path);
    EditWrites we = DragMarker(session, Marker::kEnd, c.end_dx);
    EditWrites ws = DragMarker(session, Marker::kStart, c.start_dx);
    EXPECT_FALSE(session.dragging());
    EXPECT_EQ(session.view().start_marker_left, c.start_left);
    EXPECT_EQ(session.view().end_marker_left, c.end_left);
    EXPECT_EQ(session.view().WorkBarLeft(), c.start_left + 11);
    EXPECT_EQ(session.view().WorkBarWidth(), c.end_left - c.start_left);
    EXPECT_EQ(session.state().start_frame, c.start);
    EXPECT_EQ(session.state().end_frame, c.end);
    EXPECT_EQ(ws.ss_edit, std::to_string(c.start));
    EXPECT_EQ(we.es_edit, std::to_string(c.end));
    EXPECT_EQ(session.state().cur_frame, c.start);
    EXPECT_EQ(session.preview_player().CurrentFrame(), c.start);
    EXPECT_EQ(session.view().work_info, std::to_string(c.end - c.start) + " Frames.");
  }
}

TEST_F(SessionTest, MarkersMoveOnlyWhileDraggedWithAMovie) {
  OpenOk(Movie("m100.swf", 550, 400, 100));
  // Moving without a press moves nothing; a press elsewhere starts no drag.
  session.MouseMessage(512, Marker::kStart, 1100);
  session.MouseMessage(513, Marker::kNone, 1000);
  session.MouseMessage(512, Marker::kStart, 1100);
  EXPECT_EQ(session.view().start_marker_left, kStartMarkerHome);
  // While dragging the work area does not change; only the drop sets it.
  session.MouseMessage(513, Marker::kStart, 1000);
  session.MouseMessage(512, Marker::kStart, 1050);
  EXPECT_EQ(session.view().start_marker_left, 324);
  EXPECT_EQ(session.state().start_frame, 0);
  session.MouseMessage(514, Marker::kStart, 1050);
  EXPECT_EQ(session.state().start_frame, 24);  // 50 / 2.0909 = 23.9
  // A file that cannot be opened leaves the movie, and its markers keep working.
  session.Open(dir.filePath("missing.swf").toStdString());
  DragMarker(session, Marker::kStart, 60);
  EXPECT_EQ(session.view().start_marker_left, 384);
  EXPECT_EQ(session.state().start_frame, 53);  // 110 / 2.0909 = 52.6
}

TEST_F(SessionTest, RangeButtonsTakeThePlayhead) {
  OpenOk(Movie("m208.swf", 550, 400, 208));
  session.preview_player().GotoFrame(50);
  EXPECT_TRUE(session.SetStartFromPlayhead());
  EXPECT_EQ(session.state().start_frame, 50);
  EXPECT_EQ(session.view().start_marker_left, 324);
  EXPECT_EQ(session.state().pic_count, 157);
  session.preview_player().GotoFrame(150);
  auto w = session.SetEndFromPlayhead();
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->es_edit, "150");
  EXPECT_EQ(session.view().end_marker_left, 424);
  EXPECT_EQ(session.view().work_info, "100 Frames.");
  // At frame 0 the end is left alone.
  session.preview_player().GotoFrame(0);
  w = session.SetEndFromPlayhead();
  ASSERT_TRUE(w.has_value());
  EXPECT_FALSE(w->es_edit.has_value());
  EXPECT_EQ(session.state().end_frame, 150);
  // The buttons do not compare start and end: a reversed work area counts negative
  // pictures, and the label says no picture will be taken.
  session.preview_player().GotoFrame(180);
  session.SetStartFromPlayhead();
  EXPECT_EQ(session.state().pic_count, -30);
  EXPECT_EQ(session.view().work_info, "-30 Frames.");
  EXPECT_EQ(session.view().total_info, "Total:0 Frames.");
}

TEST_F(SessionTest, SamplingStepRefreshesTheCount) {
  OpenOk(Movie("m100.swf", 550, 400, 100));
  struct Case {
    int32_t step, count;
  } cases[] = {{1, 99}, {2, 50} /* 49.5 -> 50 */, {4, 25} /* 24.75 */, {6, 16} /* 16.5 -> 16 */, {200, 0}};
  for (const auto& c : cases) {
    session.SetStep(c.step);
    EXPECT_EQ(session.state().pic_count, c.count) << c.step;
    EXPECT_EQ(session.view().total_info, "Total:" + std::to_string(c.count) + " Frames.");
  }
}

TEST_F(SessionTest, PlaybackFollowsTheWorkArea) {
  OpenOk(Movie("m100.swf", 550, 400, 100));
  session.StartEdited("10");
  session.EndEdited("20");
  auto& p = session.preview_player();
  // Play from the work area's end restarts at its start.
  EXPECT_TRUE(session.Play());
  EXPECT_EQ(p.CurrentFrame(), 10);
  EXPECT_TRUE(p.IsPlaying());
  // The timer follows the player and halts it at the end.
  p.AdvanceClock(5 * 1000.0 / p.FrameRate());
  Session::Tick t = session.TimerTick();
  EXPECT_EQ(t.frame, 15);
  EXPECT_FALSE(t.finished);
  EXPECT_EQ(session.state().cur_frame, 15);
  p.AdvanceClock(7 * 1000.0 / p.FrameRate());
  t = session.TimerTick();
  EXPECT_EQ(t.frame, 22);
  EXPECT_TRUE(t.finished);
  EXPECT_FALSE(p.IsPlaying());
  // Stop goes back to the start and shows it.
  EditWrites w = session.Stop();
  EXPECT_EQ(w.ss_edit, "10");
  EXPECT_EQ(p.CurrentFrame(), 10);
  EXPECT_EQ(session.state().cur_frame, 10);
  // The space key plays a halted movie and pauses a playing one.
  EXPECT_TRUE(session.SpaceKey());
  EXPECT_TRUE(p.IsPlaying());
  EXPECT_FALSE(session.SpaceKey());
  EXPECT_FALSE(p.IsPlaying());
  // A playhead before the work area plays from where it is.
  p.GotoFrame(3);
  session.Play();
  EXPECT_EQ(p.CurrentFrame(), 3);
  session.Pause();
  EXPECT_FALSE(p.IsPlaying());
  session.NextFrame();
  EXPECT_EQ(p.CurrentFrame(), 4);
  EXPECT_EQ(session.state().cur_frame, 4);  // the strip follows a step
  session.PreviousFrame();
  session.PreviousFrame();
  EXPECT_EQ(p.CurrentFrame(), 2);
  EXPECT_EQ(session.state().cur_frame, 2);
}

TEST_F(SessionTest, HandOverPutsBothPlayersOnTheStartAtTheOutputSize) {
  EXPECT_EQ(session.HandOverToExport(), HandOver::kNoMovie);
  OpenOk(Movie("m100.swf", 550, 400, 100));
  session.StartEdited("12");
  session.output().output_width = 200;
  session.output().output_height = 100;
  session.preview_player().Play();
  session.SetStep(0);
  EXPECT_EQ(session.HandOverToExport(), HandOver::kReady);
  EXPECT_EQ(session.preview_player().CurrentFrame(), 12);
  EXPECT_FALSE(session.preview_player().IsPlaying());
  EXPECT_EQ(session.render_player().CurrentFrame(), 12);
  EXPECT_EQ(session.render_player().Size(), QSize(200, 100));
  EXPECT_EQ(session.view().render_rect, QRect(kRenderPlayerLeft, 0, 200, 100));
  EXPECT_EQ(session.preview_player().Size(), QSize(437, 318));
  EXPECT_EQ(session.step(), 1);
}

TEST_F(SessionTest, RenderOnlySessionHoldsTheMovieOnce) {
  const std::string path = Movie("m100.swf", 550, 400, 100);
  Session headless(Players::kRenderOnly);
  ASSERT_TRUE(headless.Open(path).ok());
  OpenOk(path);
  EXPECT_TRUE(headless.preview_player().Movie().isEmpty());
  EXPECT_EQ(headless.render_player().ReadyState(), 4);
  for (const Session* s : {&headless, &session}) {
    EXPECT_EQ(s->state().last_frame, 99);
    EXPECT_EQ(s->state().end_frame, 99);
    EXPECT_EQ(s->state().pic_count, 99);
    EXPECT_EQ(s->view().frame_info, "99 Frames.");
  }
  headless.SetWorkArea(10, 40);
  EXPECT_EQ(headless.state().pic_count, 30);
  EXPECT_EQ(headless.HandOverToExport(), HandOver::kReady);
  EXPECT_EQ(headless.render_player().CurrentFrame(), 10);
  // A file the player cannot show fails the same way.
  EXPECT_EQ(headless.Open(WriteTruncatedMovie(dir, 320, 240)).outcome, OpenOutcome::kNotSwf);
}

// Answers every question with OK and records the files.
class RecordingCaller : public fwtest::QuietCaller {
 public:
  explicit RecordingCaller(fw::exporter::ExportRoundSettings s) : QuietCaller(std::move(s)) {
    overwrite = fw::exporter::OverwriteAnswer::kOk;
  }
  void ShowNotice(const std::string& text) override { notices.push_back(text); }
  void FileWritten(const std::string& path) override { files.push_back(path); }
  std::vector<std::string> notices, files;
};

TEST_F(SessionTest, PreparedExportTakesThePicturesOfTheWorkArea) {
  OpenOk(Movie("grey.swf", 40, 30, 11));  // frame i has grey i x 25.5
  session.StartEdited("2");
  session.EndEdited("8");
  session.SetStep(3);
  session.output().output_width = 20;
  session.output().output_height = 15;
  ASSERT_EQ(session.HandOverToExport(), HandOver::kReady);

  fw::exporter::ExportSettings settings;
  settings.output_option = fw::exporter::OutputOption::kToFolder;
  settings.output_dir = dir.filePath("out").toStdString();
  std::filesystem::create_directory(settings.output_dir);
  settings.output_format = fw::exporter::kPng;
  fw::exporter::ExportRoundSettings round = session.RoundSettings(settings);
  EXPECT_EQ(round.step, 3);
  EXPECT_FALSE(round.special_mode);
  RecordingCaller caller(round);
  auto run = session.PrepareExport(caller);
  fw::exporter::ExportReport report = run->Run();
  EXPECT_TRUE(caller.notices.empty());
  ASSERT_EQ(report.pic_count, 2);  // (8 - 2) / 3
  ASSERT_EQ(caller.files.size(), 2u);
  // Frames 2 and 5, at the output size, read back by Qt's own PNG reader.
  const int greys[] = {51, 127};
  for (size_t i = 0; i < caller.files.size(); ++i) {
    QImage img(QString::fromStdString(caller.files[i]));
    ASSERT_FALSE(img.isNull()) << caller.files[i];
    EXPECT_EQ(img.size(), QSize(20, 15));
    EXPECT_NEAR(qRed(img.pixel(10, 7)), greys[i], 1) << i;
  }
  EXPECT_EQ(session.state().pic_count, 2);
}

}  // namespace
