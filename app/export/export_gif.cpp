#include "app/export/export_gif.h"

#include <climits>
#include <cstring>
#include <stdexcept>

#include "app/export/step_timer.h"
#include "app/gif/gif_image.h"

namespace fw::exporter {

namespace {

class RealGif : public AnimatedGif {
 public:
  RealGif(GifQuality quality, GifTimes* times) : times_(times) {
    // The image starts from the process-wide defaults (web palette, nearest colour,
    // 8 bits); only the qualities that differ change them, on this image alone.
    switch (quality) {
      case GifQuality::kBest: gif_.Reduction = gif::rdOctree; break;
      case GifQuality::kGeneral: break;
      case GifQuality::kGood:
        gif_.Reduction = gif::rdWeb216;
        gif_.Dither = gif::dkFloydSteinberg;
        break;
    }
  }

  int32_t AppendFrame(const QImage& picture) override {
    StepTimer t(times_ ? &times_->reducing : nullptr);
    return gif_.AppendFrame(picture);
  }
  void AddLoopExtension(int32_t frame) override {
    gif::TGIFSubImage& f = gif_.Images()[frame];
    auto& loop = f.ExtList().Add(std::make_unique<gif::TGIFAppExtNSLoop>(f));
    loop.LoopCount = 0;  // for ever
  }
  void AddDelayExtension(int32_t frame, uint16_t hundredths) override {
    gif::TGIFSubImage& f = gif_.Images()[frame];
    auto& control = f.ExtList().Add(std::make_unique<gif::TGIFGraphicControlExtension>(f));
    control.DelayCs = hundredths;
  }

  void ReduceToSharedPalette(std::vector<QImage>& film) override {
    StepTimer t(times_ ? &times_->reducing : nullptr);
    // The whole film as one tall picture, so that one octree sees every colour of
    // every picture and gives the one palette all frames draw from.
    int width = 0;
    int64_t height = 0;
    for (const QImage& p : film) {
      width = std::max(width, p.width());
      height += p.height();
    }
    if (width < 1 || height < 1) return;
    if (height > INT32_MAX / 4) throw std::runtime_error("the film of \"Best\" is too long to hold in one picture");
    std::vector<QSize> sizes;
    sizes.reserve(film.size());
    for (const QImage& p : film) sizes.push_back(p.size());
    QImage tall(width, static_cast<int>(height), QImage::Format_RGB888);
    if (tall.isNull()) throw std::runtime_error("not enough memory for the film of \"Best\"");
    // Pictures narrower than the film (the output size changed while the export
    // ran) stand at its left edge with black beside them, and keep their own size.
    tall.fill(Qt::black);
    int y = 0;
    for (QImage& p : film) {
      QImage rgb = p.format() == QImage::Format_RGB888 ? p : p.convertToFormat(QImage::Format_RGB888);
      const size_t row_bytes = static_cast<size_t>(rgb.width()) * 3;
      for (int r = 0; r < rgb.height(); ++r) std::memcpy(tall.scanLine(y + r), rgb.constScanLine(r), row_bytes);
      y += rgb.height();
      p = QImage();  // the tall picture holds it now
    }
    QImage indexed = gif::ReduceToIndexed(tall, gif::rdOctree, gif::dkNearest, 8);
    tall = QImage();
    const QList<QRgb> table = indexed.colorTable();
    y = 0;
    for (size_t i = 0; i < film.size(); ++i) {
      QImage slot(sizes[i], QImage::Format_Indexed8);
      if (slot.isNull() && !sizes[i].isEmpty()) throw std::runtime_error("not enough memory for the film of \"Best\"");
      slot.setColorTable(table);
      for (int r = 0; r < slot.height(); ++r)
        std::memcpy(slot.scanLine(r), indexed.constScanLine(y + r), static_cast<size_t>(slot.width()));
      y += slot.height();
      film[i] = std::move(slot);
    }
  }

  void CompactFrames() override {
    StepTimer t(times_ ? &times_->optimising : nullptr);
    gif_.CompactFrames();
  }
  void UnifyColorTables() override {
    StepTimer t(times_ ? &times_->optimising : nullptr);
    gif_.UnifyColorTables();
  }
  int32_t FrameCount() override { return gif_.FrameCount(); }
  void WriteToFile(const std::string& path) override {
    StepTimer t(times_ ? &times_->encoding : nullptr);
    gif_.WriteToFile(path);
  }

 private:
  gif::TGIFImage gif_;
  GifTimes* times_;
};

}  // namespace

AnimatedGifFactory RealGifFactory(GifTimes* times) {
  return [times](GifQuality quality) -> std::unique_ptr<AnimatedGif> { return std::make_unique<RealGif>(quality, times); };
}

}  // namespace fw::exporter
