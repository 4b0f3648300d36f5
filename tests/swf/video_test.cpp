// Embedded video: frames encoded by libavcodec's encoders, carried in VideoFrame tags
// and shown by the placement's ratio, as players show them: keyframes and inter
// frames, jumps back, damaged frames, placement, masks and colour transforms.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "swf/video.h"
#include "tests/support/video_frames.h"
#include "tests/swf/swf_test_util.h"

namespace fwtest {
namespace {

using fw::swf::Player;

constexpr uint8_t kH263 = 2, kScreen = 3, kAvc = 7;

// One colour per video frame, none of them near another.
const std::vector<uint32_t> kColours = {0xe02020, 0x20c020, 0x2040e0, 0xe0e020, 0x20e0e0, 0xe020e0};

constexpr uint32_t kGrey = 0x808080;

std::vector<VideoPicture> SolidPictures(int w, int h, size_t n) {
  std::vector<VideoPicture> out;
  for (size_t i = 0; i < n; ++i) out.push_back(VideoPicture::Solid(w, h, kColours[i % kColours.size()]));
  return out;
}

// 256 x 192 pictures, grey with a square (64..128 x 64..128: one whole block of the
// screen video encoder) in the frame's colour: inter frames code the square alone.
// Drawn at the declared 64 x 48, the square covers 16..32 x 16..32.
std::vector<VideoPicture> SquarePictures(size_t n) {
  std::vector<VideoPicture> out;
  for (size_t i = 0; i < n; ++i) {
    VideoPicture p = VideoPicture::Solid(256, 192, kGrey);
    for (int y = 64; y < 128; ++y)
      for (int x = 64; x < 128; ++x) p.rgb[size_t(y) * 256 + x] = kColours[i % kColours.size()];
    out.push_back(std::move(p));
  }
  return out;
}

Bytes Build(const VideoMovie& v) { return BuildVideoMovie(v); }

struct Codec {
  const char* encoder;
  uint8_t codec;
  size_t leading;  // packets before the first picture's: H.264's configuration
};

std::ostream& operator<<(std::ostream& out, const Codec& c) { return out << c.encoder; }

class VideoCodecs : public ::testing::TestWithParam<Codec> {};

// Every frame shows its own colour, stepping on, jumping ahead past a keyframe and
// jumping back onto inter frames (decoded again from their keyframe).
TEST_P(VideoCodecs, EachFrameShowsItsPictureInAnyOrder) {
  const auto [encoder, codec, leading] = GetParam();
  const std::vector<Bytes> packets = EncodeVideo(encoder, SquarePictures(6), 3);
  ASSERT_EQ(packets.size(), 6u + leading);
  for (size_t i = 0; i < packets.size(); ++i)
    EXPECT_EQ(fw::swf::IsVideoKeyframe(codec, packets[i].data(), packets[i].size()),
              i >= leading && (i - leading) % 3 == 0)
        << "frame " << i;
  auto movie = LoadMovie(Build({.codec = codec, .packets = packets}));
  ASSERT_TRUE(movie);
  Player p(movie);
  for (int n : {0, 1, 2, 3, 4, 5, 1, 4, 2, 0, 5}) {
    p.GotoFrame(n + static_cast<int>(leading));
    const QImage img = RenderPlayer(p, 64, 48);
    EXPECT_PIXEL(img, 24, 24, kColours[static_cast<size_t>(n)], 12) << encoder << " frame " << n;
    EXPECT_PIXEL(img, 4, 4, kGrey, 12) << encoder << " frame " << n;
    EXPECT_PIXEL(img, 40, 24, kGrey, 12) << encoder << " frame " << n;
    EXPECT_FALSE(p.LastPictureDamaged());
    EXPECT_FALSE(p.LastPictureCut());
  }
}

INSTANTIATE_TEST_SUITE_P(Encoders, VideoCodecs,
                         ::testing::Values(Codec{"flv1", kH263, 0}, Codec{"flashsv", kScreen, 0},
                                           Codec{"h264", kAvc, 1}),
                         [](const ::testing::TestParamInfo<Codec>& info) { return std::string(info.param.encoder); });

// The video fills the size its definition declares, through the placement's matrix,
// under the placement's colour transform and inside a mask like any character.
TEST(SwfVideo, DrawnAtItsDeclaredSizeThroughMatrixColourTransformAndMask) {
  const std::vector<Bytes> packets = EncodeVideo("flv1", SolidPictures(64, 48, 1), 1);
  ASSERT_EQ(packets.size(), 1u);
  struct Case {
    const char* what;
    VideoMovie movie;
    int x, y;
    uint32_t want;
  };
  const uint32_t red = kColours[0];
  const std::vector<Case> cases = {
      // Declared 16 x 12, placed at (20, 10) and doubled: it covers 20..52 x 10..34.
      {"inside", {.packets = packets, .w = 16, .h = 12, .matrix = {2, 2, 0, 0, 400, 200}}, 36, 22, red},
      {"left of it", {.packets = packets, .w = 16, .h = 12, .matrix = {2, 2, 0, 0, 400, 200}}, 17, 22, 0xffffff},
      {"below it", {.packets = packets, .w = 16, .h = 12, .matrix = {2, 2, 0, 0, 400, 200}}, 36, 37, 0xffffff},
      {"red taken out", {.packets = packets, .cxform = CxForm{.mr = 0}}, 32, 24, red & 0x00ffff},
      {"masked side", {.packets = packets, .mask = true}, 16, 16, red},
      {"unmasked side", {.packets = packets, .mask = true}, 48, 16, 0xffffff},
  };
  for (const Case& c : cases) {
    auto movie = LoadMovie(Build(c.movie));
    ASSERT_TRUE(movie);
    Player p(movie);
    EXPECT_PIXEL(RenderPlayer(p, 64, 48), c.x, c.y, c.want, 12) << c.what;
  }
}

// A frame that does not decode leaves the picture of the last one that did, says the
// picture is damaged, and the next keyframe shows its own picture again.
TEST(SwfVideo, ADamagedFrameShowsWhatDecodedAndTheNextKeyframeRecovers) {
  std::vector<Bytes> packets = EncodeVideo("flv1", SolidPictures(64, 48, 4), 2);
  ASSERT_EQ(packets.size(), 4u);
  packets[1].assign(packets[1].size(), 0xff);  // not even a picture header
  auto movie = LoadMovie(Build({.packets = packets}));
  ASSERT_TRUE(movie);
  Player p(movie);
  p.GotoFrame(1);
  QImage img = RenderPlayer(p, 64, 48);
  EXPECT_TRUE(p.LastPictureDamaged());
  EXPECT_PIXEL(img, 32, 24, kColours[0], 12);
  p.GotoFrame(2);
  img = RenderPlayer(p, 64, 48);
  EXPECT_PIXEL(img, 32, 24, kColours[2], 12);
  // Cut short, a keyframe still gives what it holds; nothing at all draws nothing.
  packets[0].resize(packets[0].size() / 2);
  packets[1].clear();
  movie = LoadMovie(Build({.packets = packets}));
  Player q(movie);
  for (int n : {0, 1, 3}) {
    q.GotoFrame(n);
    RenderPlayer(q, 64, 48);
  }
  EXPECT_PIXEL(RenderPlayer(q, 64, 48), 32, 24, kColours[3], 12);
}

// Decoding counts in the picture's budget: a jump that needs more frames than one
// picture may decode shows an earlier frame and says so, and the next picture goes
// on from there to the frame asked for.
TEST(SwfVideo, AJumpPastThePicturesBudgetGoesOnInTheNextPicture) {
  // 160 frames of 2048 x 1024 from one keyframe, more pixels than one picture may
  // decode: blue, unchanged (one packet repeated, cheap to encode) and red at last.
  const size_t frames = 160;
  const std::vector<Bytes> three = EncodeVideo(
      "flv1", 3, [](size_t i) { return VideoPicture::Solid(2048, 1024, i < 2 ? 0x2040e0 : 0xe02020); }, 4);
  ASSERT_EQ(three.size(), 3u);
  std::vector<Bytes> packets(frames, three[1]);
  packets.front() = three[0];
  packets.back() = three[2];
  auto movie = LoadMovie(Build({.packets = packets, .w = 64, .h = 48}));
  ASSERT_TRUE(movie);
  Player p(movie);
  p.GotoFrame(static_cast<int>(frames) - 1);
  QImage img = RenderPlayer(p, 64, 48);
  EXPECT_TRUE(p.LastPictureCut());
  EXPECT_PIXEL(img, 32, 24, 0x2040e0, 12);
  img = RenderPlayer(p, 64, 48);
  EXPECT_FALSE(p.LastPictureCut());
  EXPECT_PIXEL(img, 32, 24, 0xe02020, 12);
}

// Keyframes are told from the packet headers of every codec; short or foreign bytes
// are never keyframes.
TEST(SwfVideo, KeyframesAreToldFromPacketHeaders) {
  struct Case {
    uint8_t codec;
    Bytes packet;
    bool key;
  };
  const std::vector<Case> cases = {
      {4, {0x00, 0x12}, true},                 // VP6: first bit clear
      {4, {0x80, 0x12}, false},
      {5, {0x00, 0x00, 0x01, 0x00}, true},     // VP6 with alpha: after the alpha offset
      {5, {0x00, 0x00, 0x01, 0x80}, false},
      {5, {0x00, 0x00}, false},
      {7, {0x01, 0, 0, 0, 0, 0, 0, 2, 0x65, 0x88}, true},   // H.264: an IDR slice
      {7, {0x01, 0, 0, 0, 0, 0, 0, 2, 0x41, 0x9a}, false},  // a non-IDR slice
      {7, {0x00, 0, 0, 0, 0x01, 0x64}, false},               // the configuration
      {3, {0x10, 0x20}, false},                              // screen video cut short
      {2, {0xff, 0xff, 0xff, 0xff}, false},                  // no H.263 start code
      {2, {}, false},
      {9, {0x00}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fw::swf::IsVideoKeyframe(c.codec, c.packet.data(), c.packet.size()), c.key)
        << "codec " << int(c.codec) << ", " << c.packet.size() << " bytes";
}

}  // namespace
}  // namespace fwtest
