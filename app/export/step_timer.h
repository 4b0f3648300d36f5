// Adds the wall time of a scope to a running total, so an export can say where its
// time went (drawing, resizing, reducing, encoding, ...) without a profiler.
#pragma once

#include <chrono>

namespace fw::exporter {

class StepTimer {
 public:
  // `sink` may be null: nothing is counted then.
  explicit StepTimer(double* sink) : sink_(sink), start_(Clock::now()) {}
  ~StepTimer() {
    if (sink_) *sink_ += std::chrono::duration<double>(Clock::now() - start_).count();
  }
  StepTimer(const StepTimer&) = delete;
  StepTimer& operator=(const StepTimer&) = delete;

 private:
  using Clock = std::chrono::steady_clock;
  double* sink_;
  Clock::time_point start_;
};

}  // namespace fw::exporter
