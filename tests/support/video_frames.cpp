#include "tests/support/video_frames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace fwtest {

std::vector<Bytes> EncodeVideo(const std::string& codec_name, const std::vector<VideoPicture>& pictures,
                               int keyframe_every) {
  return EncodeVideo(codec_name, pictures.size(), [&](size_t i) { return pictures[i]; }, keyframe_every);
}

std::vector<Bytes> EncodeVideo(const std::string& codec_name, size_t count,
                               const std::function<VideoPicture(size_t)>& picture_at, int keyframe_every) {
  std::vector<Bytes> out;
  if (count == 0) return out;
  const VideoPicture first = picture_at(0);
  // By the codec's name (`flv1`), which is not always its encoder's (`flv`).
  const AVCodecDescriptor* desc = avcodec_descriptor_get_by_name(codec_name.c_str());
  const AVCodec* codec = desc ? avcodec_find_encoder(desc->id) : nullptr;
  if (!codec) return out;
  const int w = first.w, h = first.h;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  SwsContext* sws = nullptr;
  const AVPixelFormat format = codec->id == AV_CODEC_ID_FLASHSV ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_YUV420P;
  ctx->width = w;
  ctx->height = h;
  ctx->pix_fmt = format;
  ctx->time_base = {1, 24};
  ctx->gop_size = keyframe_every;
  ctx->max_b_frames = 0;
  ctx->thread_count = 1;
  // A fixed, fine quantiser: the tests compare colours.
  ctx->flags |= AV_CODEC_FLAG_QSCALE;
  ctx->global_quality = FF_QP2LAMBDA * 2;
  bool ok = avcodec_open2(ctx, codec, nullptr) >= 0;
  frame->format = format;
  frame->width = w;
  frame->height = h;
  ok = ok && av_frame_get_buffer(frame, 0) >= 0;
  sws = sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, format, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr,
                       nullptr);
  ok = ok && sws;
  for (size_t i = 0; ok && i < count; ++i) {
    const VideoPicture pic = i == 0 ? first : picture_at(i);
    std::vector<uint32_t> bgra(size_t(w) * h);
    for (size_t k = 0; k < bgra.size() && k < pic.rgb.size(); ++k) bgra[k] = 0xff000000u | pic.rgb[k];
    const uint8_t* src[4] = {reinterpret_cast<const uint8_t*>(bgra.data()), nullptr, nullptr, nullptr};
    const int stride[4] = {w * 4, 0, 0, 0};
    ok = av_frame_make_writable(frame) >= 0;
    sws_scale(sws, src, stride, 0, h, frame->data, frame->linesize);
    frame->pts = static_cast<int64_t>(i);
    frame->pict_type = i % static_cast<size_t>(keyframe_every) == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    ok = ok && avcodec_send_frame(ctx, frame) >= 0;
    while (ok && avcodec_receive_packet(ctx, packet) == 0) {
      out.emplace_back(packet->data, packet->data + packet->size);
      av_packet_unref(packet);
    }
  }
  if (!ok || out.size() != count) out.clear();
  sws_freeContext(sws);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return out;
}

}  // namespace fwtest
