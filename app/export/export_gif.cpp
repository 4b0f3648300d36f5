#include "app/export/export_gif.h"

#include <QElapsedTimer>
#include <chrono>
#include <deque>
#include <future>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/export/step_timer.h"
#include "app/gif/gif_image.h"
#include "app/gif/gif_stream.h"
#include "app/gif/work_queue.h"

namespace fw::exporter {

namespace {

// The GIF's own work on a picture (its reduction, its optimisation against the one
// before, the work file) runs on a thread of its own while the caller draws the next
// picture: a frame is handed over once its extensions are known, that is when the
// next picture comes or the frames end. The pictures reach the stream in the same
// order as before, so the file is the same. A failure of that work is reported by
// the next call, which then takes no picture.
class RealGif : public AnimatedGif {
 public:
  RealGif(GifQuality quality, GifTimes* times) : quality_(quality), times_(times) {}
  ~RealGif() override {
    stage_.reset();  // its thread ends before the stream and film it works on go
  }

  void SetWorkFolder(const std::string& folder) override { folder_ = folder; }
  void SetLossy(int32_t lossy) override { lossy_ = lossy; }

  int32_t AppendFrame(const QImage& picture) override {
    Settle(false);
    Stream().CheckFrame(picture);  // the stream is made here, not on the stage
    HandOver();
    newest_ = Newest{picture};
    return ++appended_ - 1;
  }
  void AddLoopExtension(int32_t frame) override { NewestFrame(frame).loop = true; }
  void AddDelayExtension(int32_t frame, uint16_t hundredths) override {
    Newest& f = NewestFrame(frame);
    f.delays.push_back(hundredths);
  }

  void AddFilmPicture(const QImage& picture) override {
    Settle(false);
    if (!film_) film_ = std::make_unique<gif::TGIFFilm>(folder_);
    Stage([this, picture] {
      StepTimer t(times_ ? &times_->reducing : nullptr);
      film_->Add(picture);
    });
  }
  int32_t FilmCount() override {
    Settle(true);
    return film_ ? film_->Count() : 0;
  }
  bool ReduceFilm(const std::function<bool()>& stop, const std::function<void(const QImage&)>& each) override {
    Settle(true);
    if (!film_) return true;
    // The film's own work, without what `each` does with its pictures.
    QElapsedTimer clock;
    clock.start();
    qint64 handed_on = 0;
    const bool done = film_->Reduce(stop, [&](const QImage& slot) {
      QElapsedTimer inner;
      inner.start();
      each(slot);
      handed_on += inner.nsecsElapsed();
    });
    Settle(true);
    if (times_) times_->reducing += static_cast<double>(clock.nsecsElapsed() - handed_on) / 1e9;
    // The film's work file and the frames' grow together until here.
    film_bytes_ = film_->WorkFileBytes();
    film_.reset();  // its work file goes
    return done;
  }

  void CompactFrames() override {
    HandOver();
    Settle(true);
    StepTimer t(times_ ? &times_->optimising : nullptr);
    Stream().CompactFrames();
  }
  uint64_t WorkFileBytes() override { return film_bytes_ + (stream_ ? stream_->WorkFileBytes() : 0); }
  void UnifyColorTables() override { unify_ = true; }
  int32_t FrameCount() override {
    HandOver();
    Settle(true);
    return stream_ ? stream_->FrameCount() : 0;
  }
  bool WriteToFile(const std::string& path, const std::function<bool()>& stop) override {
    HandOver();
    Settle(true);
    StepTimer t(times_ ? &times_->encoding : nullptr);
    return Stream().WriteToFile(path, unify_, stop);
  }

 private:
  // The newest picture, kept until its extensions are known.
  struct Newest {
    QImage picture;
    bool loop = false;
    std::vector<uint16_t> delays;
  };

  gif::TGIFStream& Stream() {
    if (!stream_) {
      // The stream starts from the process-wide defaults (web palette, nearest
      // colour, 8 bits); only the qualities that differ change them, on this one.
      stream_ = std::make_unique<gif::TGIFStream>(folder_);
      stream_->Lossy = lossy_;
      switch (quality_) {
        case GifQuality::kBest: stream_->Reduction = gif::rdOctree; break;
        case GifQuality::kGeneral: break;
        case GifQuality::kGood:
          stream_->Reduction = gif::rdWeb216;
          stream_->Dither = gif::dkFloydSteinberg;
          break;
      }
    }
    return *stream_;
  }
  Newest& NewestFrame(int32_t frame) {
    if (!newest_ || frame != appended_ - 1) throw std::logic_error("extensions go on the newest frame of the animation");
    return *newest_;
  }
  // The newest picture goes to the stream, with its extensions.
  void HandOver() {
    if (!newest_) return;
    Stage([this, f = std::move(*newest_)] {
      StepTimer t(times_ ? &times_->reducing : nullptr);
      gif::TGIFSubImage& frame = stream_->AppendFrame(f.picture);
      if (f.loop) {
        auto& loop = frame.ExtList().Add(std::make_unique<gif::TGIFAppExtNSLoop>(frame));
        loop.LoopCount = 0;  // for ever
      }
      for (const uint16_t hundredths : f.delays) {
        auto& control = frame.ExtList().Add(std::make_unique<gif::TGIFGraphicControlExtension>(frame));
        control.DelayCs = hundredths;
      }
    });
    newest_.reset();
  }
  void Stage(std::function<void()> job) {
    // Two pictures wait at most: memory stays that of a few pictures.
    if (!stage_) stage_ = std::make_unique<gif::WorkQueue>(1, 2);
    running_.push_back(stage_->Add(std::move(job)));
  }
  // Reports the first failure of the work handed over so far: of what has ended,
  // or with `all` of everything, waiting for it.
  void Settle(bool all) {
    while (!running_.empty() &&
           (all || running_.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready)) {
      std::future<void> done = std::move(running_.front());
      running_.pop_front();
      done.get();
    }
  }

  GifQuality quality_;
  GifTimes* times_;
  std::string folder_;
  std::unique_ptr<gif::TGIFStream> stream_;
  std::unique_ptr<gif::TGIFFilm> film_;
  std::optional<Newest> newest_;
  int32_t appended_ = 0;
  bool unify_ = false;
  int32_t lossy_ = 0;
  uint64_t film_bytes_ = 0;
  std::deque<std::future<void>> running_;
  std::unique_ptr<gif::WorkQueue> stage_;
};

}  // namespace

AnimatedGifFactory RealGifFactory(GifTimes* times) {
  return [times](GifQuality quality) -> std::unique_ptr<AnimatedGif> { return std::make_unique<RealGif>(quality, times); };
}

}  // namespace fw::exporter
