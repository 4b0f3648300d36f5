// Resampling 550 x 400 to twice and to half its size with each filter, next to
// libswscale doing the same job on the same picture in the same run: SWS_POINT for
// "Sawtooth", SWS_BICUBIC with B = 1, C = 0 (the cubic B-spline) for "Smooth",
// SWS_LANCZOS for "Sharpen".
#include <benchmark/benchmark.h>

#include "app/processing/resample.h"
#include "bench/processing/bench_picture.h"

#ifdef FW_HAVE_SWSCALE
extern "C" {
#include <libswscale/swscale.h>
}
#endif

namespace {

using fw::processing::ResizeFilter;

QSize Target(int64_t which) { return which == 0 ? QSize(1100, 800) : QSize(275, 200); }

const char* FilterName(int64_t f) {
  static const char* kNames[] = {"Smooth", "Sharpen", "Sawtooth"};
  return kNames[f];
}

void BM_Resample(benchmark::State& state) {
  const QImage src = BenchPicture();
  const auto filter = static_cast<ResizeFilter>(state.range(0));
  const QSize to = Target(state.range(1));
  for (auto _ : state) {
    QImage out = fw::processing::Resample(src, to.width(), to.height(), filter);
    benchmark::DoNotOptimize(out.constBits());
  }
  state.SetLabel(std::string(FilterName(state.range(0))) + (state.range(1) == 0 ? " 1100x800" : " 275x200"));
}
BENCHMARK(BM_Resample)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

#ifdef FW_HAVE_SWSCALE
void BM_Swscale(benchmark::State& state) {
  const QImage src = BenchPicture();
  const QSize to = Target(state.range(1));
  int flags = SWS_POINT;
  double params[2] = {SWS_PARAM_DEFAULT, SWS_PARAM_DEFAULT};
  if (state.range(0) == 0) {
    flags = SWS_BICUBIC;
    params[0] = 1.0;  // B
    params[1] = 0.0;  // C
  } else if (state.range(0) == 1) {
    flags = SWS_LANCZOS;
  }
  SwsContext* ctx = sws_getContext(src.width(), src.height(), AV_PIX_FMT_RGB24, to.width(), to.height(),
                                   AV_PIX_FMT_RGB24, flags, nullptr, nullptr, params);
  if (!ctx) {
    state.SkipWithError("sws_getContext failed");
    return;
  }
  for (auto _ : state) {
    // The output picture is made per call, as the resampler makes its own.
    QImage out(to, QImage::Format_RGB888);
    const uint8_t* in_planes[1] = {src.constBits()};
    const int in_strides[1] = {static_cast<int>(src.bytesPerLine())};
    uint8_t* out_planes[1] = {out.bits()};
    const int out_strides[1] = {static_cast<int>(out.bytesPerLine())};
    sws_scale(ctx, in_planes, in_strides, 0, src.height(), out_planes, out_strides);
    benchmark::DoNotOptimize(out.constBits());
  }
  sws_freeContext(ctx);
  state.SetLabel(std::string(FilterName(state.range(0))) + (state.range(1) == 0 ? " 1100x800" : " 275x200"));
}
BENCHMARK(BM_Swscale)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
