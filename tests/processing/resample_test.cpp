// The resampler: identities, the exact nearest formula, symmetry and energy of the
// B-spline, kernel widening on reduction, edges, and the refusal of empty sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/processing/resample.h"
#include "tests/processing/picture_helpers.h"

namespace fw::processing {
namespace {

using fwtest::At;
using fwtest::Flat;
using fwtest::MakeRgb;
using fwtest::Rgb;

TEST(Resample, SharpenAndSawtoothAtScaleOneAreTheIdentity) {
  // Odd and prime sizes, random content: any tap off the centre would show.
  for (QSize size : {QSize(1, 1), QSize(37, 23), QSize(2, 61)}) {
    QImage src = fwtest::RandomRgb(size.width(), size.height(), 7);
    for (ResizeFilter f : {ResizeFilter::kSharpen, ResizeFilter::kSawtooth}) {
      SCOPED_TRACE("size " + std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                   " filter " + std::to_string(static_cast<int>(f)));
      std::string where;
      EXPECT_TRUE(fwtest::SamePixels(Resample(src, size.width(), size.height(), f), src, &where)) << where;
    }
  }
}

TEST(Resample, SmoothAtScaleOneSoftensButKeepsFlatAreas) {
  // A lone bright pixel spreads with the B-spline weights 1/6, 4/6, 1/6 per axis.
  QImage dot = MakeRgb(5, 5, [](int x, int y) { return x == 2 && y == 2 ? Rgb{216, 216, 216} : Rgb{}; });
  QImage out = Resample(dot, 5, 5, ResizeFilter::kSmooth);
  EXPECT_EQ(At(out, 2, 2).r, 96);  // 216 * 4/6 * 4/6
  EXPECT_EQ(At(out, 1, 2).r, 24);  // 216 * 1/6 * 4/6
  EXPECT_EQ(At(out, 1, 1).r, 6);   // 216 * 1/6 * 1/6
  EXPECT_EQ(At(out, 0, 2).r, 0);

  QImage flat = Flat(9, 4, {12, 130, 250});
  EXPECT_TRUE(fwtest::SamePixels(Resample(flat, 9, 4, ResizeFilter::kSmooth), flat));
}

TEST(Resample, SawtoothTakesTheTruncatedSourcePixel) {
  // Every source pixel names itself: red = column, green = row.
  QImage src = MakeRgb(7, 5, [](int x, int y) { return Rgb{x, y, 0}; });
  struct Case {
    int w, h;
  };
  for (Case c : {Case{3, 2}, Case{5, 3}, Case{11, 9}, Case{1, 1}}) {
    QImage out = Resample(src, c.w, c.h, ResizeFilter::kSawtooth);
    ASSERT_EQ(out.size(), QSize(c.w, c.h));
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        ASSERT_EQ(At(out, x, y), (Rgb{x * 7 / c.w, y * 5 / c.h, 0}))
            << c.w << "x" << c.h << " at " << x << "," << y;
      }
    }
  }
}

TEST(Resample, BSplineEnlargementOfOneBrightPixelIsSymmetricAndKeepsItsEnergy) {
  const int n = 9;
  QImage dot = MakeRgb(n, n, [](int x, int y) { return x == 4 && y == 4 ? Rgb{250, 250, 250} : Rgb{}; });
  for (int scale : {2, 3}) {
    SCOPED_TRACE(scale);
    const int m = n * scale;
    QImage out = Resample(dot, m, m, ResizeFilter::kSmooth);
    double sum = 0;
    for (int y = 0; y < m; ++y) {
      for (int x = 0; x < m; ++x) {
        int v = At(out, x, y).r;
        sum += v;
        ASSERT_EQ(v, At(out, m - 1 - x, y).r) << "left-right at " << x << "," << y;
        ASSERT_EQ(v, At(out, x, m - 1 - y).r) << "top-bottom at " << x << "," << y;
        ASSERT_EQ(v, At(out, y, x).r) << "diagonal at " << x << "," << y;
      }
    }
    // Each output pixel covers 1/scale^2 of a source pixel; rounding each of the
    // few dozen lit pixels costs at most half a level.
    EXPECT_NEAR(sum, 250.0 * scale * scale, 0.01 * 250.0 * scale * scale);
  }
}

TEST(Resample, FlatPicturesStayFlatAtEverySize) {
  // Weights sum to exactly one and edges take the edge pixel, so no size, filter
  // or edge may move a flat colour.
  QImage flat = Flat(13, 7, {1, 128, 254});
  for (ResizeFilter f : {ResizeFilter::kSmooth, ResizeFilter::kSharpen, ResizeFilter::kSawtooth}) {
    for (QSize s : {QSize(1, 1), QSize(2, 40), QSize(26, 14), QSize(5, 3), QSize(100, 1)}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(f)) + " " + std::to_string(s.width()) + "x" +
                   std::to_string(s.height()));
      EXPECT_TRUE(fwtest::SamePixels(Resample(flat, s.width(), s.height(), f), Flat(s.width(), s.height(), {1, 128, 254})));
    }
  }
}

TEST(Resample, ReductionWidensTheKernelSoFineStripesAverage) {
  // Columns alternate 0 and 255. Reduced by 3, every output centre falls on a source
  // pixel: a kernel of unit width would take that pixel alone (Lanczos) or mostly
  // (B-spline), keeping a full-strength pattern; widened threefold, every output
  // pixel averages about as many dark as bright columns.
  QImage stripes = MakeRgb(63, 4, [](int x, int) { int v = (x % 2) * 255; return Rgb{v, v, v}; });
  for (ResizeFilter f : {ResizeFilter::kSmooth, ResizeFilter::kSharpen}) {
    QImage out = Resample(stripes, 21, 2, f);
    for (int x = 1; x < 20; ++x) EXPECT_NEAR(At(out, x, 0).r, 127.5, 12) << static_cast<int>(f) << " at " << x;
  }
}

TEST(Resample, LanczosEnlargementInterpolatesARampAtPixelCentres) {
  // Output pixel i of a 2x enlargement sits at source position i/2 - 1/4; on a
  // linear ramp Lanczos-3 reproduces the line away from the clamped edges.
  QImage ramp = MakeRgb(20, 1, [](int x, int) { return Rgb{10 * x + 20, 0, 0}; });
  QImage out = Resample(ramp, 40, 1, ResizeFilter::kSharpen);
  for (int i = 6; i < 34; ++i) EXPECT_NEAR(At(out, i, 0).r, 10 * (i / 2.0 - 0.25) + 20, 1.0) << i;
}

TEST(Resample, IndexedSourcesAreResampledAsColour) {
  QImage indexed(4, 2, QImage::Format_Indexed8);
  indexed.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  indexed.fill(1);
  QImage out = Resample(indexed, 8, 4, ResizeFilter::kSharpen);
  EXPECT_EQ(out.format(), QImage::Format_RGB888);
  EXPECT_EQ(At(out, 5, 3), (Rgb{255, 255, 255}));
}

TEST(WorkImage, IndexedPicturesMustCoverTheirIndexes) {
  QImage indexed(3, 1, QImage::Format_Indexed8);
  indexed.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  indexed.fill(0);
  indexed.setPixel(2, 0, 1);
  WorkImage image;
  image.AssignIndexed(indexed);
  EXPECT_TRUE(image.IsIndexed());
  EXPECT_EQ(At(image.RgbCopy(), 2, 0), (Rgb{255, 255, 255}));

  // An index beyond the table, or a picture that is not indexed, is refused and
  // the work image keeps what it had.
  QImage beyond = indexed.copy();
  beyond.setColorTable({qRgb(0, 0, 0)});
  EXPECT_THROW(image.AssignIndexed(beyond), PictureError);
  EXPECT_THROW(image.AssignIndexed(fwtest::Flat(2, 2, {})), PictureError);
  EXPECT_EQ(At(image.Picture(), 2, 0), (Rgb{255, 255, 255}));
}

TEST(ResizeToOutput, ZeroOrNegativeSizesAreRefusedAndThePictureKept) {
  WorkImage image;
  QImage src = fwtest::RandomRgb(6, 4, 3);
  image.Assign(src);
  for (QSize s : {QSize(0, 4), QSize(6, 0), QSize(0, 0), QSize(-1, 5)}) {
    EXPECT_THROW(ResizeToOutput(image, s.width(), s.height(), ResizeFilter::kSmooth), PictureError);
    EXPECT_TRUE(fwtest::SamePixels(image.Picture(), src));
  }
  WorkImage empty;
  EXPECT_THROW(ResizeToOutput(empty, 10, 10, ResizeFilter::kSharpen), PictureError);
}

TEST(ResizeToOutput, ResamplesOnceAlsoAtTheSameSize) {
  WorkImage image;
  image.Assign(MakeRgb(5, 5, [](int x, int y) { return x == 2 && y == 2 ? Rgb{216, 216, 216} : Rgb{}; }));
  ResizeToOutput(image, 5, 5, ResizeFilter::kSmooth);
  EXPECT_EQ(At(image.Picture(), 2, 2).r, 96);  // one pass, not two (two would give 54)
  ResizeToOutput(image, 11, 3, ResizeFilter::kSharpen);
  EXPECT_EQ(image.Picture().size(), QSize(11, 3));
  EXPECT_EQ(image.Picture().format(), QImage::Format_RGB888);
}

}  // namespace
}  // namespace fw::processing
