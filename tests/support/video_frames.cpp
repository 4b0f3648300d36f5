/*
 * Encodes test pictures into video packets with libavcodec and wraps them in a playable movie.
 * EncodeVideo turns each 0xRRGGBB picture into BGRA, converts it with swscale into the encoder's
 * pixel format and collects exactly one packet per picture. For H.264, NalUnits, AvcConfiguration
 * and AvcPicture rewrite the start-code output into AVC packets and put the configuration record
 * first. BuildVideoMovie writes a movie whose root frame n carries packet n and sets the placed
 * stream's ratio to n.
 */
#include "tests/support/video_frames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdint>

namespace fwtest {

namespace {

// The NAL units of an H.264 stream in start-code form (each after 00 00 01, the
// zeros before the next start code not part of it).
std::vector<Bytes> NalUnits(const uint8_t* p, size_t n) {
  std::vector<Bytes> out;
  // SIZE_MAX marks that no start code has been seen yet, so bytes before the first start code are
  // dropped.
  size_t start = SIZE_MAX;
  auto close = [&](size_t end) {
    while (end > start && p[end - 1] == 0) --end;
    out.emplace_back(p + start, p + end);
  };
  for (size_t i = 0; i + 3 <= n;) {
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
      if (start != SIZE_MAX) close(i);
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  // A start code at the very end opens no unit, since start would equal n.
  if (start != SIZE_MAX && start < n) close(n);
  return out;
}

void PutBigEndian(Bytes& b, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// What a VideoFrame tag of codec 7 carries: an AVC packet, type 0 with the decoder's
// configuration record (made from the encoder's SPS and PPS) or type 1 with the
// picture's NAL units, each after its 4-byte length; then a composition time of 0.
Bytes AvcConfiguration(const uint8_t* headers, size_t size) {
  Bytes sps, pps;
  for (Bytes& nal : NalUnits(headers, size)) {
    if (nal.empty()) continue;
    // The low five bits are the NAL unit type: 7 for SPS and 8 for PPS. Only the first unit of
    // each type is kept.
    if ((nal[0] & 0x1f) == 7 && sps.empty()) sps = std::move(nal);
    else if ((nal[0] & 0x1f) == 8 && pps.empty()) pps = std::move(nal);
  }
  // The SPS must have at least 4 bytes because bytes 1..3 give the profile, compatibility and
  // level copied below.
  if (sps.size() < 4 || pps.empty()) return {};
  // The first four bytes are AVC packet type 0 and a 3-byte composition time of 0. Then come
  // configuration version 1, the profile, compatibility and level, 0xff for 4-byte NAL lengths,
  // and 0xe1 for one SPS.
  Bytes out = {0, 0, 0, 0, 1, sps[1], sps[2], sps[3], 0xff, 0xe1};
  PutBigEndian(out, static_cast<uint32_t>(sps.size()), 2);
  out.insert(out.end(), sps.begin(), sps.end());
  // This byte is the count of one PPS.
  out.push_back(1);
  PutBigEndian(out, static_cast<uint32_t>(pps.size()), 2);
  out.insert(out.end(), pps.begin(), pps.end());
  return out;
}

Bytes AvcPicture(const Bytes& annex_b) {
  Bytes out = {1, 0, 0, 0};
  for (const Bytes& nal : NalUnits(annex_b.data(), annex_b.size())) {
    // Each unit gets the 4-byte length announced by the 0xff in the configuration.
    PutBigEndian(out, static_cast<uint32_t>(nal.size()), 4);
    out.insert(out.end(), nal.begin(), nal.end());
  }
  return out;
}

}  // namespace

std::vector<Bytes> EncodeVideo(const std::string& codec_name, const std::vector<VideoPicture>& pictures,
                               int keyframe_every) {
  return EncodeVideo(codec_name, pictures.size(), [&](size_t i) { return pictures[i]; }, keyframe_every);
}

std::vector<Bytes> EncodeVideo(const std::string& codec_name, size_t count,
                               const std::function<VideoPicture(size_t)>& picture_at, int keyframe_every) {
  std::vector<Bytes> out;
  if (count == 0) return out;
  // The first picture fixes the size of the whole stream.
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
  // Screen video is fed BGR24; every other encoder gets YUV420P.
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
  const bool avc = codec->id == AV_CODEC_ID_H264;
  if (avc) {
    // The configuration apart from the pictures, each picture out as it goes in, and
    // keyframes only where asked for.
    ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    // scenecut=0 stops x264 from adding keyframes of its own, and qp=8 fixes the quantiser.
    av_opt_set(ctx->priv_data, "x264-params", "scenecut=0:qp=8", 0);
  }
  // Once ok turns false, the loop stops and the packets are cleared, but the frees at the end
  // still run.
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
    // Pixels missing from pic.rgb stay zero. On a little-endian machine, 0xAARRGGBB is stored as
    // B, G, R, A, which matches AV_PIX_FMT_BGRA.
    for (size_t k = 0; k < bgra.size() && k < pic.rgb.size(); ++k) bgra[k] = 0xff000000u | pic.rgb[k];
    const uint8_t* src[4] = {reinterpret_cast<const uint8_t*>(bgra.data()), nullptr, nullptr, nullptr};
    const int stride[4] = {w * 4, 0, 0, 0};
    // The encoder may still hold the frame's buffer from the previous send.
    ok = av_frame_make_writable(frame) >= 0;
    sws_scale(sws, src, stride, 0, h, frame->data, frame->linesize);
    frame->pts = static_cast<int64_t>(i);
    frame->pict_type = i % static_cast<size_t>(keyframe_every) == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    ok = ok && avcodec_send_frame(ctx, frame) >= 0;
    // Packets are drained after each send and the encoder is never flushed. An encoder that delays
    // output yields fewer packets than pictures, and the check below then empties the result.
    while (ok && avcodec_receive_packet(ctx, packet) == 0) {
      out.emplace_back(packet->data, packet->data + packet->size);
      av_packet_unref(packet);
    }
  }
  if (!ok || out.size() != count) out.clear();
  if (avc && !out.empty()) {
    // With the global header flag set, extradata holds the SPS and PPS in start-code form.
    Bytes configuration = AvcConfiguration(ctx->extradata, static_cast<size_t>(std::max(ctx->extradata_size, 0)));
    for (Bytes& packet : out) packet = AvcPicture(packet);
    if (configuration.empty()) out.clear();
    else out.insert(out.begin(), std::move(configuration));
  }
  sws_freeContext(sws);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return out;
}

Bytes BuildVideoMovie(const VideoMovie& v) {
  MovieBuilder mb;
  mb.size_px(v.stage_w, v.stage_h).frame_rate(v.frame_rate);
  mb.tags().background(255, 255, 255);
  mb.tags().define_video_stream(1, static_cast<uint16_t>(v.packets.size()), v.w, v.h, v.codec, v.deblocking,
                                v.smoothing);
  if (v.mask) {
    ShapeBuilder square;
    square.set_styles(-1, square.add_solid_fill({0, 0, 0, 255}), -1);
    square.rect(0, 0, 32 * 20, 32 * 20);
    mb.tags().define_shape(2, square);
  }
  // With a mask, the video moves to depth 2 so that the mask at depth 1 clips it.
  const uint16_t depth = v.mask ? 2 : 1;
  for (size_t i = 0; i < v.packets.size(); ++i) {
    mb.tags().video_frame(1, static_cast<uint16_t>(i), v.packets[i]);
    if (i == 0) {
      if (v.mask) mb.tags().place({.depth = 1, .character = 2, .matrix = Matrix::translate(0, 0), .clip_depth = 2});
      mb.tags().place({.depth = depth, .character = 1, .matrix = v.matrix, .cxform = v.cxform, .ratio = 0});
    } else {
      // Later frames move the same depth and set ratio i, which selects video frame i.
      mb.tags().place({.depth = depth, .move = true, .ratio = static_cast<uint16_t>(i)});
    }
    mb.tags().show_frame();
  }
  mb.tags().end();
  return mb.build();
}

}  // namespace fwtest
