// The animation's clock: each picture's length as an exact fraction of a second, and
// the running total rounded to a format's unit (hundredths for GIF, milliseconds for
// WebP, the stream's time base for video). Rounding the total rather than every
// picture keeps a film's time exact: 24 pictures a second in hundredths are shown
// 4, 4, 4, 5, 4, 4... and one second of movie lasts one second.
#pragma once

#include <cstdint>
#include <numeric>

namespace fw::exporter {

// Products of two 64-bit counts, exact.
__extension__ typedef __int128 WideInt;

// num / den seconds, den > 0, num >= 0.
struct Fraction {
  int64_t num = 0;
  int64_t den = 1;
  bool operator==(const Fraction&) const = default;
};

// a / b rounded to the nearest integer, ties to even (a >= 0, b > 0).
inline int64_t RoundedQuotient(WideInt a, WideInt b) {
  WideInt q = a / b, r = a % b;
  if (2 * r > b || (2 * r == b && (q & 1) != 0)) ++q;
  return static_cast<int64_t>(q);
}

class FrameClock {
 public:
  // The total so far in units of 1 / per_second, rounded.
  int64_t Ticks(int64_t per_second) const { return RoundedQuotient(static_cast<WideInt>(num_) * per_second, den_); }
  // The total so far in units of `unit` seconds, rounded.
  int64_t Ticks(Fraction unit) const {
    return RoundedQuotient(static_cast<WideInt>(num_) * unit.den, static_cast<WideInt>(den_) * unit.num);
  }
  // Adds one picture of `length`.
  void Advance(Fraction length) {
    const int64_t g = std::gcd(den_, length.den);
    const WideInt den = static_cast<WideInt>(den_ / g) * length.den;
    WideInt num = static_cast<WideInt>(num_) * (length.den / g) + static_cast<WideInt>(length.num) * (den_ / g);
    WideInt d = den;
    const WideInt c = Gcd(num, d);
    if (c > 1) num /= c, d /= c;
    // Beyond any film the program makes; stay representable rather than wrap.
    if (num > INT64_MAX || d > INT64_MAX) return;
    num_ = static_cast<int64_t>(num);
    den_ = static_cast<int64_t>(d);
  }
  // Adds one picture and gives its length in units of 1 / per_second: the
  // difference of the rounded totals.
  int64_t Step(Fraction length, int64_t per_second) {
    const int64_t before = Ticks(per_second);
    Advance(length);
    return Ticks(per_second) - before;
  }
  Fraction Total() const { return {num_, den_}; }

 private:
  static WideInt Gcd(WideInt a, WideInt b) {
    while (b != 0) {
      WideInt t = a % b;
      a = b;
      b = t;
    }
    return a < 0 ? -a : a;
  }
  int64_t num_ = 0;
  int64_t den_ = 1;
};

}  // namespace fw::exporter
