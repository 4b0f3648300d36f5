#include "app/export/export_settings.h"

#include <charconv>
#include <cmath>

#include "app/movie/movie_state.h"

namespace fw::exporter {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<double> ReadDecimal(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Check the shape ourselves: from_chars would also take "inf", "nan" and hex
  // digits, none of which a user means by a delay.
  size_t i = 0, digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    size_t exp_digits = 0;
    while (j < text.size() && IsDigit(text[j])) ++j, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
    i = j;
  }
  if (i != text.size()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

double DelaySeconds(std::string_view gif_delay) { return ReadDecimal(gif_delay).value_or(0.1); }

uint16_t DelayHundredths(double seconds) {
  long double hundredths = static_cast<long double>(seconds) * 100.0L;
  if (!std::isfinite(hundredths)) return 0;
  // Reduce modulo 2^16 before converting, so that delays too large for a 64-bit
  // integer still keep their low 16 bits instead of overflowing the conversion.
  long double rounded = std::fabs(hundredths) < 9.0e18L
                            ? static_cast<long double>(movie::RoundHalfEven(hundredths))
                            : std::nearbyintl(hundredths);
  long double low = std::fmod(rounded, 65536.0L);
  if (low < 0) low += 65536.0L;
  return static_cast<uint16_t>(static_cast<uint32_t>(low));
}

std::string ShortestDecimal(double seconds) {
  // Fifteen significant digits as the delay edit has always shown them; to_chars is
  // free of the user's locale, which must not turn the point into a comma.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::general, 15);
  if (ec != std::errc()) return "0.1";
  return std::string(buf, end);
}

}  // namespace fw::exporter
