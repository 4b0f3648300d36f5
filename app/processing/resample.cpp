#include "app/processing/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace fw::processing {
namespace {

// Fixed point: weights carry 14 fraction bits (a tap of 1.0 is 16384); the
// intermediate rows between the two passes carry 6, which leaves room in an int16
// for the overshoot of Lanczos lobes (-0.3 .. 1.3 of 255) and keeps every product
// sum within 32 bits.
constexpr int kWeightBits = 14;
constexpr int kWeightOne = 1 << kWeightBits;
constexpr int kInterBits = 6;
constexpr int kHorizontalShift = kWeightBits - kInterBits;
constexpr int kVerticalShift = kWeightBits + kInterBits;

double CubicBSpline(double x) {
  x = std::fabs(x);
  if (x < 1.0) return (4.0 - 6.0 * x * x + 3.0 * x * x * x) / 6.0;
  if (x < 2.0) {
    double t = 2.0 - x;
    return t * t * t / 6.0;
  }
  return 0.0;
}

double Sinc(double x) {
  if (x == 0.0) return 1.0;
  double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double Lanczos3(double x) {
  x = std::fabs(x);
  return x < 3.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0;
}

// The taps of one axis: for output position i, `taps` weights starting at source
// index start[i], all inside the source (edge samples folded onto the edge pixel).
struct AxisTaps {
  int taps = 0;
  std::vector<int> start;
  std::vector<int16_t> weights;  // taps per output position
};

struct Span {
  int first = 0;
  std::vector<int> weights;  // fixed point, summing to kWeightOne
};

Span ComputeSpan(int src, int dst, int i, ResizeFilter filter) {
  const double support = filter == ResizeFilter::kSmooth ? 2.0 : 3.0;
  const double scale = static_cast<double>(dst) / src;
  const double widen = scale < 1.0 ? 1.0 / scale : 1.0;
  const double radius = support * widen;
  const double centre = (i + 0.5) / scale - 0.5;

  int lo = static_cast<int>(std::ceil(centre - radius));
  int hi = static_cast<int>(std::floor(centre + radius));
  const int first = std::clamp(lo, 0, src - 1);
  const int last = std::clamp(hi, 0, src - 1);
  std::vector<double> w(static_cast<size_t>(last - first + 1), 0.0);
  double sum = 0.0;
  for (int s = lo; s <= hi; ++s) {
    double d = (s - centre) / widen;
    double k = filter == ResizeFilter::kSmooth ? CubicBSpline(d) : Lanczos3(d);
    w[static_cast<size_t>(std::clamp(s, 0, src - 1) - first)] += k;
    sum += k;
  }
  Span span;
  span.first = first;
  span.weights.resize(w.size());
  if (sum == 0.0) {  // cannot happen for these kernels; keep the nearest pixel
    span.weights[static_cast<size_t>(std::clamp(static_cast<int>(std::lround(centre)), first, last) - first)] = kWeightOne;
    return span;
  }
  int total = 0;
  size_t biggest = 0;
  for (size_t k = 0; k < w.size(); ++k) {
    span.weights[k] = static_cast<int>(std::lround(w[k] / sum * kWeightOne));
    total += span.weights[k];
    if (w[k] > w[biggest]) biggest = k;
  }
  // Rounding leaves the sum a little off 1.0; the largest tap absorbs the rest so
  // that flat areas stay exactly flat.
  span.weights[biggest] += kWeightOne - total;
  return span;
}

AxisTaps ComputeTaps(int src, int dst, ResizeFilter filter) {
  // The mapping is mirror-symmetric: output i' = dst-1-i sees the mirror image of
  // what output i sees. Computing only the first half and mirroring it keeps the
  // fixed-point weights exactly symmetric, so a symmetric picture stays symmetric.
  const int half = (dst + 1) / 2;
  std::vector<Span> spans(static_cast<size_t>(dst));
  for (int i = 0; i < half; ++i) spans[static_cast<size_t>(i)] = ComputeSpan(src, dst, i, filter);
  for (int i = half; i < dst; ++i) {
    const Span& m = spans[static_cast<size_t>(dst - 1 - i)];
    Span& s = spans[static_cast<size_t>(i)];
    s.first = src - 1 - (m.first + static_cast<int>(m.weights.size()) - 1);
    s.weights.assign(m.weights.rbegin(), m.weights.rend());
  }

  AxisTaps axis;
  for (const Span& s : spans) axis.taps = std::max(axis.taps, static_cast<int>(s.weights.size()));
  axis.start.resize(static_cast<size_t>(dst));
  axis.weights.assign(static_cast<size_t>(dst) * static_cast<size_t>(axis.taps), 0);
  for (int i = 0; i < dst; ++i) {
    const Span& s = spans[static_cast<size_t>(i)];
    // Every row of taps has the same length; a short span is padded with zero
    // weights, moved left where it would run past the last source pixel.
    int start = std::min(s.first, src - axis.taps);
    axis.start[static_cast<size_t>(i)] = start;
    int16_t* w = &axis.weights[static_cast<size_t>(i) * static_cast<size_t>(axis.taps)];
    for (size_t k = 0; k < s.weights.size(); ++k) {
      w[static_cast<size_t>(s.first - start) + k] = static_cast<int16_t>(s.weights[k]);
    }
  }
  return axis;
}

inline uint8_t ClampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// One row through the horizontal taps, three channels per pixel. `In` is uint8_t
// (source pixels) or int16_t (rows the vertical pass made); the sums are shifted
// down by `shift` with rounding and stored through `store`.
template <int kTaps, typename In, typename Store>
void HorizontalRowT(const In* s, const AxisTaps& h, int dst_width, int shift, Store store) {
  const int taps = kTaps > 0 ? kTaps : h.taps;
  const int16_t* w = h.weights.data();
  const int half = 1 << (shift - 1);
  for (int x = 0; x < dst_width; ++x, w += taps) {
    const In* p = s + static_cast<size_t>(h.start[static_cast<size_t>(x)]) * 3;
    int r = half, g = half, b = half;
    for (int k = 0; k < taps; ++k, p += 3) {
      r += w[k] * p[0];
      g += w[k] * p[1];
      b += w[k] * p[2];
    }
    store(3 * static_cast<size_t>(x), r >> shift, g >> shift, b >> shift);
  }
}

// Dispatches to a loop with the tap count fixed at compile time for the counts the
// usual scale factors give, so the inner loop unrolls.
template <typename In, typename Store>
void HorizontalRow(const In* s, const AxisTaps& h, int dst_width, int shift, Store store) {
  switch (h.taps) {
    case 4: return HorizontalRowT<4>(s, h, dst_width, shift, store);
    case 6: return HorizontalRowT<6>(s, h, dst_width, shift, store);
    case 8: return HorizontalRowT<8>(s, h, dst_width, shift, store);
    case 12: return HorizontalRowT<12>(s, h, dst_width, shift, store);
    default: return HorizontalRowT<0>(s, h, dst_width, shift, store);
  }
}

// Sums `taps` rows of `len` values with the weights of one output row into `acc`,
// which starts at the rounding offset. A plain loop over whole rows, which the
// compiler turns into vector code.
template <typename In>
void VerticalSum(const In* const* rows, const int16_t* w, int taps, size_t len, int32_t rounding, int32_t* acc) {
  std::fill(acc, acc + len, rounding);
  for (int k = 0; k < taps; ++k) {
    const int32_t wk = w[k];
    if (wk == 0) continue;
    const In* row = rows[k];
    for (size_t i = 0; i < len; ++i) acc[i] += wk * row[i];
  }
}

std::string SizeText(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

// Horizontal pass first, on every source row: the better order when the picture
// gets taller (fewer rows go through the costlier horizontal pass). Filtered rows
// are made as the vertical pass first needs them and kept in a ring of `v.taps`
// rows, the window of one output row, which stays in cache.
void HorizontalFirst(const QImage& src, const AxisTaps& h, const AxisTaps& v, QImage& dst) {
  const int width = dst.width(), height = dst.height();
  const size_t len = static_cast<size_t>(width) * 3;
  const int ring_rows = v.taps;
  std::unique_ptr<int16_t[]> ring(new int16_t[len * static_cast<size_t>(ring_rows)]);
  std::unique_ptr<int32_t[]> acc(new int32_t[len]);
  std::vector<const int16_t*> rows(static_cast<size_t>(v.taps));
  auto slot = [&](int row) { return ring.get() + static_cast<size_t>(row % ring_rows) * len; };
  int have_lo = 0, have_hi = 0;  // source rows [have_lo, have_hi) are in the ring

  for (int y = 0; y < height; ++y) {
    const int first = v.start[static_cast<size_t>(y)];
    const int last = first + v.taps;  // exclusive
    if (first < have_lo || first >= have_hi) have_lo = have_hi = first;  // the window jumped
    have_lo = std::max(have_lo, last - ring_rows);
    for (; have_hi < last; ++have_hi) {
      int16_t* out = slot(have_hi);
      HorizontalRow(src.constScanLine(have_hi), h, width, kHorizontalShift, [out](size_t i, int r, int g, int b) {
        out[i] = static_cast<int16_t>(r);
        out[i + 1] = static_cast<int16_t>(g);
        out[i + 2] = static_cast<int16_t>(b);
      });
    }
    for (int k = 0; k < v.taps; ++k) rows[static_cast<size_t>(k)] = slot(first + k);
    VerticalSum(rows.data(), &v.weights[static_cast<size_t>(y) * static_cast<size_t>(v.taps)], v.taps, len,
                1 << (kVerticalShift - 1), acc.get());
    uint8_t* o = dst.scanLine(y);
    const int32_t* a = acc.get();
    for (size_t i = 0; i < len; ++i) o[i] = ClampByte(a[i] >> kVerticalShift);
  }
}

// Vertical pass first, straight from the source rows: the better order when the
// picture gets shorter. Each output row is summed vertically into one row of
// source width, then filtered horizontally.
void VerticalFirst(const QImage& src, const AxisTaps& h, const AxisTaps& v, QImage& dst) {
  const int width = dst.width(), height = dst.height();
  const size_t len = static_cast<size_t>(src.width()) * 3;
  std::unique_ptr<int32_t[]> acc(new int32_t[len]);
  std::unique_ptr<int16_t[]> line(new int16_t[len]);
  std::vector<const uint8_t*> rows(static_cast<size_t>(v.taps));
  for (int y = 0; y < height; ++y) {
    const int first = v.start[static_cast<size_t>(y)];
    for (int k = 0; k < v.taps; ++k) rows[static_cast<size_t>(k)] = src.constScanLine(first + k);
    VerticalSum(rows.data(), &v.weights[static_cast<size_t>(y) * static_cast<size_t>(v.taps)], v.taps, len,
                1 << (kHorizontalShift - 1), acc.get());
    for (size_t i = 0; i < len; ++i) line[i] = static_cast<int16_t>(acc[i] >> kHorizontalShift);
    uint8_t* o = dst.scanLine(y);
    HorizontalRow(line.get(), h, width, kVerticalShift, [o](size_t i, int r, int g, int b) {
      o[i] = ClampByte(r);
      o[i + 1] = ClampByte(g);
      o[i + 2] = ClampByte(b);
    });
  }
}

QImage Filtered(const QImage& src, int width, int height, ResizeFilter filter) {
  const AxisTaps h = ComputeTaps(src.width(), width, filter);
  const AxisTaps v = ComputeTaps(src.height(), height, filter);
  QImage dst = NewPicture(width, height, QImage::Format_RGB888);
  // Both orders give the same fixed-point arithmetic: 14-bit weights, a 6-bit
  // fraction between the passes.
  try {
    if (height < src.height()) VerticalFirst(src, h, v, dst);
    else HorizontalFirst(src, h, v, dst);
  } catch (const std::bad_alloc&) {
    throw PictureError("Not enough memory to resize to " + SizeText(width, height) + " pixels");
  }
  return dst;
}

QImage Nearest(const QImage& src, int width, int height) {
  const int64_t sw = src.width(), sh = src.height();
  std::vector<int> column(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) column[static_cast<size_t>(x)] = static_cast<int>(x * sw / width);
  QImage dst = NewPicture(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = src.constScanLine(static_cast<int>(y * sh / height));
    uint8_t* o = dst.scanLine(y);
    for (int x = 0; x < width; ++x, o += 3) {
      const uint8_t* p = s + static_cast<size_t>(column[static_cast<size_t>(x)]) * 3;
      o[0] = p[0];
      o[1] = p[1];
      o[2] = p[2];
    }
  }
  return dst;
}

}  // namespace

QImage Resample(const QImage& source, int width, int height, ResizeFilter filter) {
  if (width < 1 || height < 1) {
    throw PictureError("Cannot resize to " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels: the output width and height must be at least 1");
  }
  if (source.isNull() || source.width() < 1 || source.height() < 1) {
    throw PictureError("Cannot resize an empty picture");
  }
  QImage rgb = source.format() == QImage::Format_RGB888 ? source : source.convertToFormat(QImage::Format_RGB888);
  if (rgb.isNull()) throw PictureError("Not enough memory to convert the picture for resizing");
  if (filter == ResizeFilter::kSawtooth) return Nearest(rgb, width, height);
  return Filtered(rgb, width, height, filter);
}

void ResizeToOutput(WorkImage& image, int output_width, int output_height, ResizeFilter filter) {
  QImage resized = Resample(image.Picture(), output_width, output_height, filter);
  image.Assign(resized);
}

}  // namespace fw::processing
