/*
 * Turns a series of pictures, each with a display length, into one animation file. OpenAnimation
 * picks the writer from the options' format: animated WebP goes through libwebp, and APNG, MP4 and
 * WebM go through FFmpeg. The first AddFrame fixes the film's size and, for video, the clock unit.
 * Each later picture is fitted to that size, and a FrameClock gives every frame a timestamp from
 * the exact sum of the earlier lengths. Output goes to the AtomicFile's temporary path. Finish
 * completes the container and commits it, and needs at least one frame; a writer destroyed without
 * Finish frees its encoder state and commits nothing.
 */
#include "app/export/animation_writer.h"

#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "app/export/export_settings.h"
#include "platform/atomic_file.h"

namespace fw::exporter {

namespace {

// Every picture is shown for at least this long, 1/100 s.
constexpr Fraction kShortest{1, 100};

// A zero or negative denominator also gives 1/100 s. For example, 1/200 gives 1*100 < 200*1 and
// becomes 1/100, while 3/100 is kept.
Fraction AtLeastShortest(Fraction length) {
  // length < 1/100 <=> 100 num < den
  return length.den <= 0 || length.num * kShortest.den < length.den * kShortest.num ? kShortest : length;
}

// The picture at the film's size, cut or padded at its top left, in `format`.
QImage Fitted(const QImage& picture, QSize size, QImage::Format format, bool even) {
  QSize target = size;
  // Rounds each side up to even: 321x241 becomes 322x242, so the padding is at most one column and
  // one row.
  if (even) target = QSize((size.width() + 1) & ~1, (size.height() + 1) & ~1);
  QImage converted = picture.convertToFormat(format);
  if (converted.size() == target) return converted;
  QImage canvas(target, format);
  // The fill comes first, so any area the picture does not cover stays transparent, or black when
  // the format has no alpha channel.
  canvas.fill(Qt::transparent);
  if (!canvas.hasAlphaChannel()) canvas.fill(Qt::black);
  QPainter p(&canvas);
  // Source mode copies the picture's alpha as it is instead of blending it over the fill.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  // Only the film-size rectangle is taken, so a larger picture is cut at its right and bottom and
  // a smaller one leaves fill beyond its edges.
  p.drawImage(QPoint(0, 0), converted, QRect(QPoint(0, 0), size));
  return canvas;
}

// ---------------------------------------------------------------------------
// Animated WebP.
//
// libwebp's animation encoder keeps every encoded frame until it assembles the file,
// so the film is encoded in runs of kRun pictures: each run is assembled, its frames
// are taken out of it with the demuxer and appended to the file as they are, and
// the encoder starts again for the next run. The container's header is written
// first and its sizes and flags are set at the end.
class WebpAnimation : public AnimationWriter {
 public:
  // Bounds how many encoded frames the libwebp encoder holds before FlushRun assembles and
  // releases them.
  static constexpr int kRun = 240;

  // The temporary file is opened at once, so an unwritable folder fails before any picture is
  // encoded.
  WebpAnimation(const std::string& target, const AnimationOptions& options) : file_(target), options_(options) {
    if (!WebPConfigInit(&config_)) throw std::runtime_error("the WebP library does not match its headers");
    config_.lossless = options.webp_lossless ? 1 : 0;
    config_.quality = static_cast<float>(std::clamp(options.webp_quality, 0, 100));
    config_.method = 4;
    out_ = std::fopen(file_.temp_path().c_str(), "wb");
    if (!out_) throw platform::FileSystemError("cannot write " + target, errno);
  }
  // Without Finish, the temporary file is closed but never committed, so the target keeps its old
  // content.
  ~WebpAnimation() override {
    if (encoder_) WebPAnimEncoderDelete(encoder_);
    if (out_) std::fclose(out_);
  }

  void AddFrame(const QImage& picture, Fraction length) override {
    if (frames_ == 0) {
      size_ = picture.size();
      // Checked on the first picture only, since every later picture is fitted to this size.
      if (size_.width() > WEBP_MAX_DIMENSION || size_.height() > WEBP_MAX_DIMENSION)
        throw std::runtime_error("WebP pictures are at most 16383 pixels wide and high");
      WriteHeader();
    }
    if (!encoder_) {
      WebPAnimEncoderOptions eo;
      if (!WebPAnimEncoderOptionsInit(&eo)) throw std::runtime_error("the WebP library does not match its headers");
      // In libwebp a loop count of 0 means play for ever.
      eo.anim_params.loop_count = options_.loop ? 0 : 1;
      encoder_ = WebPAnimEncoderNew(size_.width(), size_.height(), &eo);
      if (!encoder_) throw std::runtime_error("out of memory for the WebP encoder");
      // Each run's encoder counts from its own zero, the clock's millisecond total at the run's
      // start; only the differences between timestamps become frame durations.
      run_start_ms_ = clock_.Ticks(1000);
    }
    const QImage image = Fitted(picture, size_, QImage::Format_RGBA8888, false);
    WebPPicture pic;
    if (!WebPPictureInit(&pic)) throw std::runtime_error("the WebP library does not match its headers");
    pic.use_argb = 1;
    pic.width = size_.width();
    pic.height = size_.height();
    // RGBX fixes every alpha byte at opaque, so transparency is dropped when alpha is not wanted.
    const QImage opaque = options_.alpha ? image : image.convertToFormat(QImage::Format_RGBX8888);
    const bool ok = WebPPictureImportRGBA(&pic, opaque.constBits(), static_cast<int>(opaque.bytesPerLine()));
    if (!ok) {
      WebPPictureFree(&pic);
      throw std::runtime_error("out of memory for a WebP picture");
    }
    // The timestamp marks where this picture starts in the run. Its length is known only from the
    // next timestamp, or from the closing one that FlushRun adds.
    const int added =
        WebPAnimEncoderAdd(encoder_, &pic, static_cast<int>(clock_.Ticks(1000) - run_start_ms_), &config_);
    WebPPictureFree(&pic);
    if (!added) throw std::runtime_error(std::string("WebP: ") + WebPAnimEncoderGetError(encoder_));
    // The clock advances after the timestamp is read, so the next picture starts where this one
    // ends.
    clock_.Advance(AtLeastShortest(length));
    ++frames_;
    // For example, the 240th picture of a run triggers assembly and writing, and the next AddFrame
    // makes a new encoder.
    if (++run_frames_ == kRun) FlushRun();
  }

  int32_t FrameCount() const override { return frames_; }

  void Finish() override {
    if (frames_ == 0) throw std::runtime_error("an animation needs at least one picture");
    // Writes the last, partial run; FlushRun returns at once when the run just filled was already
    // written.
    FlushRun();
    // The sizes of the RIFF container and the flags of its extended header.
    const long end = std::ftell(out_);
    // The RIFF size counts everything after the "RIFF" tag and its own four bytes, hence end minus
    // 8.
    Put32At(4, static_cast<uint32_t>(end - 8));
    // Offset 20 is the VP8X flags byte: "RIFF", size, "WEBP", "VP8X" and chunk size take 4 bytes
    // each before it.
    if (any_alpha_) PutAt(20, uint8_t{0x12});  // animation and alpha
    // Checked before commit, so a short write never replaces the target.
    if (std::fflush(out_) != 0 || std::ferror(out_))
      throw platform::FileSystemError("cannot write the WebP file", errno);
    std::fclose(out_);
    out_ = nullptr;
    file_.commit();
  }

 private:
  void Put(const void* data, size_t n) {
    if (std::fwrite(data, 1, n, out_) != n) throw platform::FileSystemError("cannot write the WebP file", errno);
  }
  // Little-endian, in the 3-byte width of WebP's canvas, offset and duration fields.
  void Put24(uint32_t v) {
    const uint8_t b[3] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
    Put(b, 3);
  }
  void Put32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    Put(b, 4);
  }
  // Restores the write position, so appends continue at the file's end after a patch.
  void PutAt(long at, uint8_t v) {
    const long here = std::ftell(out_);
    std::fseek(out_, at, SEEK_SET);
    Put(&v, 1);
    std::fseek(out_, here, SEEK_SET);
  }
  void Put32At(long at, uint32_t v) {
    const long here = std::ftell(out_);
    std::fseek(out_, at, SEEK_SET);
    Put32(v);
    std::fseek(out_, here, SEEK_SET);
  }

  void WriteHeader() {
    Put("RIFF", 4);
    Put32(0);  // set at the end
    Put("WEBPVP8X", 8);
    // VP8X payload: 4 flag bytes plus 3-byte width and height, each stored minus one.
    Put32(10);
    const uint8_t flags[4] = {0x02, 0, 0, 0};  // animation; alpha is added at the end when used
    Put(flags, 4);
    Put24(static_cast<uint32_t>(size_.width() - 1));
    Put24(static_cast<uint32_t>(size_.height() - 1));
    Put("ANIM", 4);
    // ANIM payload: 4 bytes of background colour and 2 of loop count, where 0 means for ever.
    Put32(6);
    Put32(0x00000000);  // background: transparent black
    const uint16_t loops = options_.loop ? 0 : 1;
    const uint8_t l[2] = {static_cast<uint8_t>(loops), static_cast<uint8_t>(loops >> 8)};
    Put(l, 2);
  }

  // Assembles the pictures of the current run and appends their frames.
  void FlushRun() {
    if (!encoder_) return;
    // The run's total length in milliseconds; used as the closing timestamp so the run's last
    // picture gets its full duration.
    const int64_t run_end = clock_.Ticks(1000) - run_start_ms_;
    WebPData data;
    WebPDataInit(&data);
    // A null picture ends the run at run_end, and assembling then yields a complete WebP whose
    // frames are copied out.
    const bool ok = WebPAnimEncoderAdd(encoder_, nullptr, static_cast<int>(run_end), nullptr) &&
                    WebPAnimEncoderAssemble(encoder_, &data);
    // The message is read before the encoder that owns it is deleted.
    const std::string error = ok ? std::string() : WebPAnimEncoderGetError(encoder_);
    WebPAnimEncoderDelete(encoder_);
    encoder_ = nullptr;
    // Reset on failure too, so the next AddFrame starts a fresh run.
    run_frames_ = 0;
    if (!ok) {
      WebPDataClear(&data);
      throw std::runtime_error("WebP: " + error);
    }
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux) {
      WebPDataClear(&data);
      throw std::runtime_error("WebP: the encoder's run could not be read back");
    }
    const bool animated = (WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) != 0;
    WebPIterator it;
    bool first = true;
    try {
      // The demuxer numbers frames from 1.
      if (WebPDemuxGetFrame(demux, 1, &it)) {
        do {
          // A run of one picture is assembled as a still picture without a length.
          const int duration = animated ? it.duration : static_cast<int>(run_end);
          // A run's first frame replaces what the run before left on the canvas.
          const bool blend = it.blend_method == WEBP_MUX_BLEND && !first;
          const bool dispose = it.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND;
          // Accumulated over all runs, so Finish sets the alpha flag if any frame carries alpha.
          any_alpha_ = any_alpha_ || it.has_alpha;
          WriteFrame(it, duration, blend, dispose);
          first = false;
        } while (WebPDemuxNextFrame(&it));
        WebPDemuxReleaseIterator(&it);
      }
    } catch (...) {
      // Frees the iterator, demuxer and assembled data before a failed write's exception leaves.
      WebPDemuxReleaseIterator(&it);
      WebPDemuxDelete(demux);
      WebPDataClear(&data);
      throw;
    }
    WebPDemuxDelete(demux);
    WebPDataClear(&data);
  }

  void WriteFrame(const WebPIterator& it, int duration, bool blend, bool dispose) {
    // The fixed part is 16 bytes, five 24-bit fields and one flag byte, followed by the frame's
    // own chunks.
    const size_t payload = 16 + it.fragment.size;
    Put("ANMF", 4);
    Put32(static_cast<uint32_t>(payload));
    // ANMF stores offsets in units of two pixels.
    Put24(static_cast<uint32_t>(it.x_offset / 2));
    Put24(static_cast<uint32_t>(it.y_offset / 2));
    Put24(static_cast<uint32_t>(it.width - 1));
    Put24(static_cast<uint32_t>(it.height - 1));
    // The field is 24 bits wide, so durations are held to 0..16777215 ms.
    Put24(static_cast<uint32_t>(std::clamp(duration, 0, 0xFFFFFF)));
    // Bit 1 set means no blending; bit 0 set means dispose to background.
    const uint8_t flags = static_cast<uint8_t>((blend ? 0 : 2) | (dispose ? 1 : 0));
    Put(&flags, 1);
    Put(it.fragment.bytes, it.fragment.size);
    // Chunks are padded to an even size; the literal's terminating zero is the pad byte.
    if (payload & 1) Put("", 1);
  }

  platform::AtomicFile file_;
  AnimationOptions options_;
  WebPConfig config_;
  std::FILE* out_ = nullptr;
  WebPAnimEncoder* encoder_ = nullptr;
  FrameClock clock_;
  QSize size_;
  int64_t run_start_ms_ = 0;
  int run_frames_ = 0;
  int32_t frames_ = 0;
  bool any_alpha_ = false;
};

// ---------------------------------------------------------------------------
// APNG, MP4 and WebM through FFmpeg's libraries.

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// FFmpeg reports failures as negative codes; zero and positive results pass.
void Check(int code, const char* what) {
  if (code < 0) throw std::runtime_error(std::string(what) + ": " + AvError(code));
}

class VideoAnimation : public AnimationWriter {
 public:
  VideoAnimation(const std::string& target, const AnimationOptions& options) : file_(target), options_(options) {
    // The encoders' own reports (settings, statistics) are not the user's business;
    // errors still reach the exceptions thrown here.
    static const bool quiet = [] {
      // Lowers FFmpeg's process-wide log level, once per process through the static initializer,
      // and never raises it.
      if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
      return true;
    }();
    (void)quiet;
  }
  ~VideoAnimation() override { Close(); }

  void AddFrame(const QImage& picture, Fraction length) override {
    length = AtLeastShortest(length);
    // The first picture fixes the size, container, encoder and time base.
    if (frames_ == 0) Open(picture.size(), length);
    const QImage image = Fitted(
        picture, size_, source_format_ == AV_PIX_FMT_RGBA ? QImage::Format_RGBA8888 : QImage::Format_RGB888, even_);
    // Makes the frame's buffers writable even if the encoder still holds the previous frame's
    // buffers.
    Check(av_frame_make_writable(frame_), "video frame");
    const uint8_t* src[1] = {image.constBits()};
    const int src_stride[1] = {static_cast<int>(image.bytesPerLine())};
    // sws_ exists only when the encoded pixel format differs from the source's; otherwise rows are
    // copied unchanged.
    if (sws_) {
      sws_scale(sws_, src, src_stride, 0, image.height(), frame_->data, frame_->linesize);
    } else {
      av_image_copy(frame_->data, frame_->linesize, src, src_stride, source_format_, image.width(), image.height());
    }
    const Fraction tick{encoder_->time_base.num, encoder_->time_base.den};
    int64_t pts = clock_.Ticks(tick);
    if (pts <= last_pts_) pts = last_pts_ + 1;
    clock_.Advance(length);
    const int64_t end = std::max(pts + 1, clock_.Ticks(tick));
    last_pts_ = pts;
    frame_->pts = pts;
    // Kept until the matching packet leaves the encoder, since packets can come out later than
    // their frames go in.
    lengths_[pts] = end - pts;
    Check(avcodec_send_frame(encoder_, frame_), "encoding a video frame");
    Drain();
    ++frames_;
  }

  int32_t FrameCount() const override { return frames_; }

  void Finish() override {
    if (frames_ == 0) throw std::runtime_error("an animation needs at least one picture");
    // A null frame flushes the encoder; Drain then writes every remaining packet.
    Check(avcodec_send_frame(encoder_, nullptr), "finishing the video");
    Drain();
    Check(av_write_trailer(format_), "finishing the video file");
    // Closing and checking here makes a failed final write throw before commit; Close then finds
    // pb null.
    Check(avio_closep(&format_->pb), "closing the video file");
    Close();
    file_.commit();
  }

 private:
  void Open(QSize size, Fraction first_length) {
    size_ = size;
    const char* muxer = nullptr;
    const AVCodec* codec = nullptr;
    AVPixelFormat encoded = AV_PIX_FMT_YUV420P;
    source_format_ = AV_PIX_FMT_RGB24;
    switch (options_.format) {
      case kApng:
        muxer = "apng";
        codec = avcodec_find_encoder(AV_CODEC_ID_APNG);
        // APNG's encoded format matches the source format, so no conversion context is made.
        encoded = options_.alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
        break;
      case kMp4:
        muxer = "mp4";
        codec = avcodec_find_encoder_by_name("libx264");
        // 4:2:0 chroma is halved in each direction, which needs even sizes.
        even_ = true;
        break;
      case kWebm:
        muxer = "webm";
        codec = avcodec_find_encoder_by_name("libvpx-vp9");
        if (options_.alpha) encoded = AV_PIX_FMT_YUVA420P;
        even_ = true;
        break;
      default: throw std::invalid_argument("not a video format");
    }
    if (!codec) throw std::runtime_error(std::string("this system's FFmpeg has no encoder for ") + muxer);
    if (options_.alpha) source_format_ = AV_PIX_FMT_RGBA;
    // Same even rounding as Fitted, so the fitted picture and the frame match in size.
    const int width = even_ ? (size.width() + 1) & ~1 : size.width();
    const int height = even_ ? (size.height() + 1) & ~1 : size.height();

    Check(avformat_alloc_output_context2(&format_, nullptr, muxer, file_.temp_path().c_str()), "video container");
    encoder_ = avcodec_alloc_context3(codec);
    if (!encoder_) throw std::bad_alloc();
    encoder_->width = width;
    encoder_->height = height;
    encoder_->pix_fmt = encoded;
    // The stream's clock ticks once per picture of the first length, reduced.
    AVRational tb;
    // For example, a first length of 2/50 s gives a 1/25 s time base and a frame rate of 25.
    av_reduce(&tb.num, &tb.den, first_length.num, first_length.den, INT32_MAX);
    encoder_->time_base = tb;
    encoder_->framerate = av_inv_q(tb);
    // 0 lets FFmpeg choose the thread count.
    encoder_->thread_count = 0;
    // Containers such as MP4 take the codec headers in the stream parameters rather than in
    // packets.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* codec_options = nullptr;
    if (options_.format == kMp4 || options_.format == kWebm) {
      // Pictures drawn in RGB, told to players as the usual limited-range BT.601.
      encoder_->color_range = AVCOL_RANGE_MPEG;
      encoder_->colorspace = AVCOL_SPC_SMPTE170M;
      encoder_->color_primaries = AVCOL_PRI_SMPTE170M;
      encoder_->color_trc = AVCOL_TRC_SMPTE170M;
      const int crf = options_.video_crf >= 0 ? options_.video_crf : (options_.format == kMp4 ? 23 : 32);
      // CRF ranges are 0..51 for libx264 and 0..63 for libvpx-vp9.
      av_dict_set_int(&codec_options, "crf", std::clamp(crf, 0, options_.format == kMp4 ? 51 : 63), 0);
      if (options_.format == kWebm) {
        encoder_->bit_rate = 0;  // constant quality alone
        av_dict_set(&codec_options, "deadline", "good", 0);
        av_dict_set(&codec_options, "cpu-used", "4", 0);
        av_dict_set(&codec_options, "row-mt", "1", 0);
      }
    }
    const int opened = avcodec_open2(encoder_, codec, &codec_options);
    // Freed before Check, so a failure does not leak the dictionary; avcodec_open2 leaves only the
    // options it did not use.
    av_dict_free(&codec_options);
    Check(opened, "opening the video encoder");

    stream_ = avformat_new_stream(format_, nullptr);
    if (!stream_) throw std::bad_alloc();
    // The muxer may change this in avformat_write_header, which is why Drain rescales every
    // packet.
    stream_->time_base = encoder_->time_base;
    // Tells players the VP9 stream carries its transparency beside it.
    if (options_.format == kWebm && options_.alpha) av_dict_set(&stream_->metadata, "alpha_mode", "1", 0);
    Check(avcodec_parameters_from_context(stream_->codecpar, encoder_), "video stream");
    Check(avio_open(&format_->pb, file_.temp_path().c_str(), AVIO_FLAG_WRITE), "opening the video file");
    AVDictionary* muxer_options = nullptr;
    // faststart moves the MP4 index ahead of the media, so playback can begin before the whole
    // file is read.
    if (options_.format == kMp4) av_dict_set(&muxer_options, "movflags", "+faststart", 0);
    if (options_.format == kApng) av_dict_set_int(&muxer_options, "plays", options_.loop ? 0 : 1, 0);
    const int written = avformat_write_header(format_, &muxer_options);
    av_dict_free(&muxer_options);
    Check(written, "writing the video header");

    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!frame_ || !packet_) throw std::bad_alloc();
    frame_->format = encoded;
    frame_->width = width;
    frame_->height = height;
    Check(av_frame_get_buffer(frame_, 0), "video frame");
    if (encoded != source_format_) {
      sws_ =
          sws_getContext(width, height, source_format_, width, height, encoded, SWS_BICUBIC, nullptr, nullptr, nullptr);
      if (!sws_) throw std::runtime_error("no conversion to the video's colours");
    }
  }

  void Drain() {
    for (;;) {
      const int r = avcodec_receive_packet(encoder_, packet_);
      // EAGAIN means the encoder wants more frames; EOF comes after the flush, once everything is
      // out.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      Check(r, "encoding a video frame");
      // Each picture's own length, so the last one lasts as long as it should.
      if (auto it = lengths_.find(packet_->pts); it != lengths_.end()) {
        packet_->duration = it->second;
        lengths_.erase(it);
      }
      av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      Check(av_interleaved_write_frame(format_, packet_), "writing the video file");
    }
  }

  // Each pointer is null after it is freed, so Close from Finish followed by Close from the
  // destructor frees nothing twice.
  void Close() {
    if (sws_) sws_freeContext(sws_), sws_ = nullptr;
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&encoder_);
    if (format_) {
      // pb is still open only when Finish did not run; the temporary file is then left
      // uncommitted.
      if (format_->pb) avio_closep(&format_->pb);
      avformat_free_context(format_);
      format_ = nullptr;
    }
  }

  platform::AtomicFile file_;
  AnimationOptions options_;
  QSize size_;
  bool even_ = false;
  AVPixelFormat source_format_ = AV_PIX_FMT_RGB24;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  AVStream* stream_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  FrameClock clock_;
  std::map<int64_t, int64_t> lengths_;  // pictures still in the encoder: pts -> length
  int64_t last_pts_ = -1;
  int32_t frames_ = 0;
};

}  // namespace

// WebP goes to libwebp; APNG, MP4 and WebM share the FFmpeg writer.
std::unique_ptr<AnimationWriter> OpenAnimation(const std::string& target, const AnimationOptions& options) {
  switch (options.format) {
    case kWebp: return std::make_unique<WebpAnimation>(target, options);
    case kApng:
    case kMp4:
    case kWebm: return std::make_unique<VideoAnimation>(target, options);
    default: throw std::invalid_argument("not an animation format: " + std::to_string(options.format));
  }
}

}  // namespace fw::exporter
