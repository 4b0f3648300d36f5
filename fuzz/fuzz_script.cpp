// libFuzzer target: any bytes as ActionScript 1/2 bytecode, run where movies run
// scripts: a root frame, a DoInitAction, a clip's onClipEvent(enterFrame) and
// onClipEvent(load), over a small library of exported clips. Every script must stop
// within the script limits (instructions, stack, call depth, memory) and the movie
// must then go on playing and drawing.
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "swf/movie.h"
#include "swf/player.h"
#include "tests/support/swf_builder.h"

namespace {


fwtest::Bytes MovieAround(const uint8_t* data, size_t size) {
  using namespace fwtest;
  MovieBuilder mb;
  mb.size_px(64, 48).version(8).frame_rate(12);
  TagStream& t = mb.tags();
  ShapeBuilder box;
  box.set_styles(-1, box.add_solid_fill({255, 0, 0, 255}), -1);
  box.rect(0, 0, 400, 400);
  t.define_shape(1, box);
  TagStream inner;
  inner.place({.depth = 1, .character = 1}).show_frame().show_frame().end();
  t.define_sprite(10, inner);
  t.export_assets({{10, "box"}});
  const Bytes code(data, data + size);
  Bytes with_end = code;
  with_end.push_back(0);
  BitWriter init;
  init.u16(10);
  init.bytes(with_end);
  t.tag(59, init.take());  // DoInitAction
  t.place({.depth = 1, .character = 10, .name = std::string("clip"),
           .clip_events = {{1u << 1, code}, {1u << 0, code}}});
  t.tag(12, with_end);  // DoAction
  t.show_frame().show_frame().show_frame();
  t.end();
  return mb.build();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  std::string error;
  auto movie = fw::swf::Movie::FromBytes(MovieAround(data, size), &error);
  if (!movie) return 0;
  fw::swf::Player player(movie);
  QImage img(32, 24, QImage::Format_RGB32);
  player.BeginPlay();
  for (int i = 0; i < 5; ++i) player.Tick();
  player.Render(img);
  player.GotoFrame(2);
  player.Render(img);
  return 0;
}
