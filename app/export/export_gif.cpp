#include "app/export/export_gif.h"

#include <QElapsedTimer>
#include <stdexcept>

#include "app/export/step_timer.h"
#include "app/gif/gif_image.h"
#include "app/gif/gif_stream.h"

namespace fw::exporter {

namespace {

class RealGif : public AnimatedGif {
 public:
  RealGif(GifQuality quality, GifTimes* times) : quality_(quality), times_(times) {}

  void SetWorkFolder(const std::string& folder) override { folder_ = folder; }
  void SetLossy(int32_t lossy) override { lossy_ = lossy; }

  int32_t AppendFrame(const QImage& picture) override {
    StepTimer t(times_ ? &times_->reducing : nullptr);
    newest_ = &Stream().AppendFrame(picture);
    return ++appended_ - 1;
  }
  void AddLoopExtension(int32_t frame) override {
    gif::TGIFSubImage& f = Newest(frame);
    auto& loop = f.ExtList().Add(std::make_unique<gif::TGIFAppExtNSLoop>(f));
    loop.LoopCount = 0;  // for ever
  }
  void AddDelayExtension(int32_t frame, uint16_t hundredths) override {
    gif::TGIFSubImage& f = Newest(frame);
    auto& control = f.ExtList().Add(std::make_unique<gif::TGIFGraphicControlExtension>(f));
    control.DelayCs = hundredths;
  }

  void AddFilmPicture(const QImage& picture) override {
    StepTimer t(times_ ? &times_->reducing : nullptr);
    if (!film_) film_ = std::make_unique<gif::TGIFFilm>(folder_);
    film_->Add(picture);
  }
  int32_t FilmCount() override { return film_ ? film_->Count() : 0; }
  bool ReduceFilm(const std::function<bool()>& stop, const std::function<void(const QImage&)>& each) override {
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
    if (times_) times_->reducing += static_cast<double>(clock.nsecsElapsed() - handed_on) / 1e9;
    film_.reset();  // its work file goes
    return done;
  }

  void CompactFrames() override {
    StepTimer t(times_ ? &times_->optimising : nullptr);
    Stream().CompactFrames();
    newest_ = nullptr;
  }
  void UnifyColorTables() override { unify_ = true; }
  int32_t FrameCount() override { return stream_ ? stream_->FrameCount() : 0; }
  bool WriteToFile(const std::string& path, const std::function<bool()>& stop) override {
    StepTimer t(times_ ? &times_->encoding : nullptr);
    return Stream().WriteToFile(path, unify_, stop);
  }

 private:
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
  gif::TGIFSubImage& Newest(int32_t frame) {
    if (newest_ == nullptr || frame != appended_ - 1)
      throw std::logic_error("extensions go on the newest frame of the animation");
    return *newest_;
  }

  GifQuality quality_;
  GifTimes* times_;
  std::string folder_;
  std::unique_ptr<gif::TGIFStream> stream_;
  std::unique_ptr<gif::TGIFFilm> film_;
  gif::TGIFSubImage* newest_ = nullptr;
  int32_t appended_ = 0;
  bool unify_ = false;
  int32_t lossy_ = 0;
};

}  // namespace

AnimatedGifFactory RealGifFactory(GifTimes* times) {
  return [times](GifQuality quality) -> std::unique_ptr<AnimatedGif> { return std::make_unique<RealGif>(quality, times); };
}

}  // namespace fw::exporter
