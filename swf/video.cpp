#include "swf/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <QPainter>
#include <algorithm>
#include <cstring>
#include <mutex>

#include "swf/player.h"
#include "swf/reader.h"
#include "swf/tinted_bitmaps.h"

namespace fw::swf {

namespace {

// The picture size libavcodec assumes before a frame says its own, for the cost of
// decoding a frame of a stream that declares none.
constexpr int64_t kUnknownFramePixels = 320 * 240;

// Sorenson H.263: a 17-bit start code, version, temporal reference, the picture size
// (custom sizes carried inline) and then the picture type, 0 for intra.
bool H263Keyframe(const uint8_t* data, size_t size) {
  Reader r(data, size);
  if (r.ub(17) != 1) return false;
  r.ub(5);
  r.ub(8);
  const uint32_t format = r.ub(3);
  if (format == 0) r.ub(16);
  if (format == 1) r.ub(32);
  const uint32_t type = r.ub(2);
  return !r.error() && type == 0;
}

// Screen video 1 and 2: the picture in blocks, each with its byte count; a block of
// no bytes is left as the previous frame had it, so a frame with every block is whole.
bool ScreenKeyframe(const uint8_t* data, size_t size) {
  Reader r(data, size);
  const uint32_t block_w = (r.ub(4) + 1) * 16, width = r.ub(12);
  const uint32_t block_h = (r.ub(4) + 1) * 16, height = r.ub(12);
  if (r.error() || width == 0 || height == 0) return false;
  const uint32_t blocks = ((width + block_w - 1) / block_w) * ((height + block_h - 1) / block_h);
  for (uint32_t i = 0; i < blocks; ++i) {
    const uint32_t n = r.ub(16);  // big-endian, as the whole packet is
    if (r.error() || n == 0) return false;
    r.skip(n);
  }
  return !r.error();
}

// H.264 as an AVC packet: type (0 configuration, 1 pictures), composition time, then
// NAL units each after a 4-byte length; an IDR slice (type 5) starts a keyframe.
bool AvcKeyframe(const uint8_t* data, size_t size) {
  if (size < 4 || data[0] != 1) return false;
  size_t pos = 4;
  while (pos + 5 <= size) {
    const uint32_t len = (uint32_t{data[pos]} << 24) | (uint32_t{data[pos + 1]} << 16) |
                         (uint32_t{data[pos + 2]} << 8) | data[pos + 3];
    if ((data[pos + 4] & 0x1f) == 5) return true;
    if (len > size - pos - 4) break;
    pos += 4 + len;
  }
  return false;
}

AVCodecID CodecIdOf(uint8_t codec) {
  switch (codec) {
    case VideoDef::H263: return AV_CODEC_ID_FLV1;
    case VideoDef::ScreenVideo: return AV_CODEC_ID_FLASHSV;
    case VideoDef::Vp6: return AV_CODEC_ID_VP6F;
    case VideoDef::Vp6Alpha: return AV_CODEC_ID_VP6A;
    case VideoDef::ScreenVideo2: return AV_CODEC_ID_FLASHSV2;
    case VideoDef::Avc: return AV_CODEC_ID_H264;
    default: return AV_CODEC_ID_NONE;
  }
}

bool HasAlpha(uint8_t codec) { return codec == VideoDef::Vp6Alpha; }

}  // namespace

bool IsVideoKeyframe(uint8_t codec, const uint8_t* data, size_t size) {
  if (size == 0) return false;
  switch (codec) {
    case VideoDef::H263: return H263Keyframe(data, size);
    case VideoDef::ScreenVideo:
    case VideoDef::ScreenVideo2: return ScreenKeyframe(data, size);
    // VP6: the first bit of the frame is 0 on a keyframe; with alpha the picture
    // follows a 3-byte offset to the alpha plane.
    case VideoDef::Vp6: return (data[0] & 0x80) == 0;
    case VideoDef::Vp6Alpha: return size > 3 && (data[3] & 0x80) == 0;
    case VideoDef::Avc: return AvcKeyframe(data, size);
    default: return false;
  }
}

struct VideoDecoder::Impl {
  const VideoDef& def;
  AVCodecContext* ctx = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* scratch = nullptr;
  AVFrame* latest = nullptr;  // the last picture decoded, not yet converted
  SwsContext* sws = nullptr;
  bool unusable = false;  // no decoder for the codec, or it would not open
  int fed = -1;           // the number of the last frame sent to the decoder
  int shown = -1;         // the number of the frame `picture` shows
  QImage picture;

  explicit Impl(const VideoDef& d) : def(d) {
    // Damaged streams are expected and reported through the picture; the library's
    // own messages would only fill the log of a batch run.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    const AVCodec* codec = avcodec_find_decoder(CodecIdOf(def.codec));
    ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    packet = av_packet_alloc();
    scratch = av_frame_alloc();
    latest = av_frame_alloc();
    if (!ctx || !packet || !scratch || !latest) {
      unusable = true;
      return;
    }
    // One thread: a player runs on one thread, and batch runs put movies side by side.
    ctx->thread_count = 1;
    ctx->max_pixels = std::max<int64_t>(def.max_pixels, 1);
    if (def.deblocking == 1) ctx->skip_loop_filter = AVDISCARD_ALL;
    if (def.codec == VideoDef::Avc) SetAvcConfiguration();
    unusable = avcodec_open2(ctx, codec, nullptr) < 0;
  }

  ~Impl() {
    sws_freeContext(sws);
    av_frame_free(&latest);
    av_frame_free(&scratch);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
  }

  // H.264 decodes with the configuration record of the stream's first configuration
  // packet.
  void SetAvcConfiguration() {
    for (const auto& [number, f] : def.frames) {
      if (f.data.size() <= 4 || f.data[0] != 0) continue;
      const size_t n = f.data.size() - 4;
      auto* extra = static_cast<uint8_t*>(av_mallocz(n + AV_INPUT_BUFFER_PADDING_SIZE));
      if (!extra) return;
      std::memcpy(extra, f.data.data() + 4, n);
      ctx->extradata = extra;
      ctx->extradata_size = static_cast<int>(n);
      return;
    }
  }

  // Sends one frame's packet and keeps the picture it gives. False when the frame
  // does not decode.
  bool Decode(const VideoDef::Frame& f) {
    const uint8_t* data = f.data.data();
    size_t size = f.data.size();
    if (def.codec == VideoDef::Avc) {
      if (size < 4 || data[0] != 1) return true;  // configuration or end of sequence
      data += 4;
      size -= 4;
    }
    if (size == 0 || size > static_cast<size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return false;
    if (av_new_packet(packet, static_cast<int>(size)) < 0) return false;
    std::memcpy(packet->data, data, size);
    if (f.key) packet->flags |= AV_PKT_FLAG_KEY;
    const int sent = avcodec_send_packet(ctx, packet);
    av_packet_unref(packet);
    bool ok = sent >= 0;
    for (;;) {
      const int got = avcodec_receive_frame(ctx, scratch);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
      if (got < 0) {
        ok = false;
        break;
      }
      if (scratch->decode_error_flags || (scratch->flags & AV_FRAME_FLAG_CORRUPT)) ok = false;
      av_frame_unref(latest);
      av_frame_move_ref(latest, scratch);
    }
    return ok;
  }

  // The latest decoded picture as premultiplied ARGB.
  void Convert() {
    const int w = latest->width, h = latest->height;
    if (w <= 0 || h <= 0 || int64_t{w} * h > std::max<int64_t>(def.max_pixels, 1)) return;
    const auto format = static_cast<AVPixelFormat>(latest->format);
    sws = sws_getCachedContext(sws, w, h, format, w, h, AV_PIX_FMT_BGRA,
                               SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!sws) return;
    // BGRA bytes are Qt's ARGB32 words on a little-endian machine; opaque codecs
    // give alpha 255, which is premultiplied already.
    QImage out(w, h, HasAlpha(def.codec) ? QImage::Format_ARGB32 : QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return;
    uint8_t* dst[4] = {out.bits(), nullptr, nullptr, nullptr};
    int stride[4] = {static_cast<int>(out.bytesPerLine()), 0, 0, 0};
    if (sws_scale(sws, latest->data, latest->linesize, 0, h, dst, stride) != h) return;
    if (HasAlpha(def.codec)) out.convertTo(QImage::Format_ARGB32_Premultiplied);
    picture = std::move(out);
  }
};

VideoDecoder::VideoDecoder(const VideoDef& def) : impl_(std::make_unique<Impl>(def)) {}
VideoDecoder::~VideoDecoder() = default;

QImage VideoDecoder::FrameAt(int n, const std::function<bool(int64_t)>& spend, bool& damaged, bool& cut) {
  Impl& d = *impl_;
  const auto& frames = d.def.frames;
  const auto upto = frames.upper_bound(n);
  if (upto == frames.begin()) return {};  // no frame yet
  const int target = std::prev(upto)->first;
  if (d.unusable) {
    damaged = true;
    return {};
  }
  if (target == d.fed) return d.picture;
  // The last keyframe at or before the target; a stream without one decodes from its
  // first frame, as far as that goes.
  auto key = frames.begin();
  for (auto it = upto; it != frames.begin();) {
    --it;
    if (it->second.key) {
      key = it;
      break;
    }
  }
  const bool resume = d.fed >= 0 && d.fed < target && key->first <= d.fed;
  auto it = resume ? frames.upper_bound(d.fed) : key;
  if (!resume) {
    avcodec_flush_buffers(d.ctx);
    d.fed = -1;
  }
  bool decoded = false;
  for (; it != upto; ++it) {
    // The size the stream codes, once a frame has said it.
    const int64_t pixels = d.ctx->width > 0 && d.ctx->height > 0 ? int64_t{d.ctx->width} * d.ctx->height
                           : d.def.width > 0 && d.def.height > 0 ? int64_t{d.def.width} * d.def.height
                                                                  : kUnknownFramePixels;
    if (!spend(pixels)) {
      cut = true;
      break;
    }
    if (!d.Decode(it->second)) damaged = true;
    d.fed = it->first;
    decoded = true;
  }
  if (decoded && d.latest->width > 0) {
    d.Convert();
    d.shown = d.fed;
  }
  return d.picture;
}

void Player::DrawVideo(Picture& pic, QPainter& p, const Instance& inst, const QTransform& m, const CxForm& cx) const {
  const auto& def = *static_cast<const VideoDef*>(inst.def);
  std::unique_ptr<VideoDecoder>& decoder = caches_.videos[inst.character];
  if (!decoder) decoder = std::make_unique<VideoDecoder>(def);
  bool damaged = false, cut = false;
  auto spend = [&pic](int64_t pixels) {
    if (pic.video < pixels) return false;
    pic.video -= pixels;
    return true;
  };
  QImage img = decoder->FrameAt(inst.ratio, spend, damaged, cut);
  if (damaged) pic.met.damaged = true;
  if (cut) pic.met.cut = true;
  if (img.isNull()) return;
  if (!cx.identity()) {
    if (!pic.SpendRaster(int64_t{img.width()} * img.height())) return;
    img = Recolour(img, cx);
  }
  // The stream's pictures fill the size the definition gives, whatever size they are
  // coded at.
  const double w = def.width > 0 ? def.width : img.width();
  const double h = def.height > 0 ? def.height : img.height();
  p.setTransform(QTransform::fromScale(20 * w / img.width(), 20 * h / img.height()) * m);
  p.setRenderHint(QPainter::SmoothPixmapTransform, def.smoothing);
  p.drawImage(QPointF(0, 0), img);
}

}  // namespace fw::swf
