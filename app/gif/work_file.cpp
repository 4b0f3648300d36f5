/*
 * Writes records through one zstd compression stream into a spool file and reads them back through
 * one decompression stream. Put feeds bytes with ZSTD_e_continue; Rewind ends the frame with
 * Drain(ZSTD_e_end), frees the compressor and resizes buffer_ to the decoder's input size; Get
 * then refills that buffer from the file as the decoder consumes it. Writing and reading share
 * buffer_, so the order is every Put, then Rewind, then the Gets.
 */
#include "app/gif/work_file.h"

#include <zstd.h>

#include <algorithm>
#include <stdexcept>

#include "platform/spool_file.h"

namespace fw::gif {
namespace {

// Fast enough to keep up with the drawing; the window does most of the work.
constexpr int kLevel = 1;
// The window: two records, within 1 MiB .. 16 MiB (the memory of the codec).
int WindowLog(std::size_t record_bytes) {
  // Starts at 2^20 and grows until the window covers two records or reaches 2^24: a 3 MiB record
  // needs 6 MiB, so the log climbs past 22 (4 MiB) to 23 (8 MiB).
  int log = 20;
  while (log < 24 && (std::size_t{1} << log) < 2 * record_bytes) ++log;
  return log;
}

void Check(std::size_t code) {
  if (ZSTD_isError(code)) throw std::runtime_error(std::string("The work file cannot be coded: ") + ZSTD_getErrorName(code));
}

}  // namespace

struct WorkFile::Codec {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_DCtx* d = nullptr;
  ~Codec() {
    ZSTD_freeCCtx(c);
    ZSTD_freeDCtx(d);
  }
};

WorkFile::WorkFile(const std::string& folder, std::size_t record_bytes)
    : file_(std::make_unique<platform::SpoolFile>(folder)), codec_(std::make_unique<Codec>()) {
  if (codec_->c == nullptr) throw std::runtime_error("The work file cannot be coded: out of memory");
  Check(ZSTD_CCtx_setParameter(codec_->c, ZSTD_c_compressionLevel, kLevel));
  Check(ZSTD_CCtx_setParameter(codec_->c, ZSTD_c_windowLog, WindowLog(record_bytes)));
  buffer_.resize(ZSTD_CStreamOutSize());
}

WorkFile::~WorkFile() = default;

uint64_t WorkFile::size() const { return file_->size(); }

void WorkFile::Drain(int mode) {
  ZSTD_inBuffer in{nullptr, 0, 0};
  for (;;) {
    ZSTD_outBuffer out{buffer_.data(), buffer_.size(), 0};
    // With no input, each call only flushes what the codec holds; one output buffer may not take
    // it all, so the loop ends only when zero bytes are left to flush.
    const std::size_t left = ZSTD_compressStream2(codec_->c, &out, &in, static_cast<ZSTD_EndDirective>(mode));
    Check(left);
    file_->Write(buffer_.data(), out.pos);
    if (left == 0) return;
  }
}

void WorkFile::Put(const void* data, std::size_t size) {
  if (!writing_) throw std::logic_error("a work file is not written after it was read");
  ZSTD_inBuffer in{data, size, 0};
  // ZSTD_e_continue may keep data inside the codec, so bytes given here can reach the file only
  // with the next Put or with Drain.
  while (in.pos < in.size) {
    ZSTD_outBuffer out{buffer_.data(), buffer_.size(), 0};
    Check(ZSTD_compressStream2(codec_->c, &out, &in, ZSTD_e_continue));
    file_->Write(buffer_.data(), out.pos);
  }
}

void WorkFile::Rewind() {
  // Only the first Rewind ends the stream; later ones just restart reading, and Put throws from
  // then on because writing_ is false.
  if (writing_) {
    Drain(ZSTD_e_end);
    writing_ = false;
    ZSTD_freeCCtx(codec_->c);
    codec_->c = nullptr;
    buffer_.assign(ZSTD_DStreamInSize(), 0);
  }
  if (codec_->d == nullptr) codec_->d = ZSTD_createDCtx();
  if (codec_->d == nullptr) throw std::runtime_error("The work file cannot be read: out of memory");
  Check(ZSTD_DCtx_reset(codec_->d, ZSTD_reset_session_only));
  // Caps the window the decoder accepts at 2^24, the largest WindowLog picks.
  Check(ZSTD_DCtx_setParameter(codec_->d, ZSTD_d_windowLogMax, 24));
  file_->Rewind();
  read_ = 0;
  in_at_ = in_end_ = 0;
}

void WorkFile::Get(void* data, std::size_t size) {
  if (writing_) throw std::logic_error("a work file is read after Rewind");
  ZSTD_outBuffer out{data, size, 0};
  while (out.pos < out.size) {
    if (in_at_ == in_end_) {
      // read_ counts compressed bytes already taken, so output still short with none left means
      // the stream was cut off.
      const uint64_t left = file_->size() - read_;
      if (left == 0) throw std::runtime_error("The work file ends early: its records are damaged");
      const std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(left, buffer_.size()));
      file_->Read(buffer_.data(), take);
      read_ += take;
      in_at_ = 0, in_end_ = take;
    }
    ZSTD_inBuffer in{buffer_.data() + in_at_, in_end_ - in_at_, 0};
    const std::size_t code = ZSTD_decompressStream(codec_->d, &out, &in);
    if (ZSTD_isError(code)) throw std::runtime_error("The work file's records are damaged");
    // Input the decoder did not consume stays in buffer_ for the next loop or the next Get.
    in_at_ += in.pos;
  }
}

}  // namespace fw::gif
