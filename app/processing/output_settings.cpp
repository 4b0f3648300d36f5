#include "app/processing/output_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "app/movie/movie_state.h"

namespace fw::processing {

std::string FormatHashDotHash(double value, std::string_view separator) {
  if (!std::isfinite(value)) return "0";
  if (value < 0) {
    std::string magnitude = FormatHashDotHash(-value, separator);
    return magnitude == "0" ? magnitude : "-" + magnitude;
  }
  // Far beyond any ratio of two sizes; the digits below would not fit 64 bits.
  if (value > 1e15) return "0";
  // Round to 15 significant digits first, then to hundredths half away from zero on
  // those decimal digits, so 1.005 and 3 / 40 = .075 round up as a person writing
  // them down does, whichever side of the decimal value the nearest double falls.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.14e", value);
  int64_t digits = 0;  // the 15 significant digits as an integer
  const char* c = buf;
  for (; *c && *c != 'e'; ++c) {
    if (*c >= '0' && *c <= '9') digits = digits * 10 + (*c - '0');
  }
  const int exponent = std::atoi(c + 1);
  // value = digits x 10^(exponent - 14); hundredths = digits x 10^(exponent - 12).
  const int shift = exponent - 12;
  int64_t hundredths = 0;
  if (shift >= 0) {
    hundredths = digits;
    for (int i = 0; i < shift; ++i) hundredths *= 10;
  } else if (shift > -18) {
    int64_t div = 1;
    for (int i = 0; i < -shift; ++i) div *= 10;
    hundredths = digits / div + ((digits % div) * 2 >= div ? 1 : 0);
  }
  const int64_t whole = hundredths / 100;
  const int64_t frac = hundredths % 100;
  std::string out = whole > 0 ? std::to_string(whole) : std::string();
  if (frac != 0) {
    std::string f = std::to_string(frac + 100).substr(1);  // two digits
    if (f[1] == '0') f.pop_back();
    out.append(separator);
    out += f;
  }
  return out.empty() ? "0" : out;
}

namespace {

enum class Parsed { kNotNumber, kTooLarge, kNumber };

// An optional leading minus and one or more digits; anything else is no number.
Parsed ParseBoxText(const QString& text, int64_t& out) {
  int i = 0;
  const bool negative = !text.isEmpty() && text[0] == QLatin1Char('-');
  if (negative) i = 1;
  if (i >= text.size()) return Parsed::kNotNumber;
  int64_t v = 0;
  bool too_large = false;
  for (; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return Parsed::kNotNumber;
    if (!too_large) {
      v = v * 10 + (c.unicode() - '0');
      if (v > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) too_large = true;
    }
  }
  if (negative) v = -v;
  if (too_large || v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
    return Parsed::kTooLarge;
  out = v;
  return Parsed::kNumber;
}

}  // namespace

SpinValue::SpinValue(int32_t min, int32_t max, int32_t value)
    : own_value_(std::clamp(value, min, max)), value_(&own_value_), min_(min), max_(max),
      text_(QString::number(own_value_)) {}

SpinValue::SpinValue(int32_t* storage, int32_t min, int32_t max) : value_(storage), min_(min), max_(max) {
  *storage = std::clamp(*storage, min, max);
  text_ = QString::number(*storage);
}

void SpinValue::Show(const QString& text) {
  text_ = text;
  if (on_show) on_show(text_);
}

void SpinValue::RunChange() {
  // What the user's typing (or the program's write) left shown; the other box's
  // rule may write into this box while the handler runs.
  const QString shown = text_;
  in_change_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{in_change_};
  if (on_change) on_change();
  in_change_ = false;
  if (text_ != shown) Show(shown);
}

void SpinValue::Type(const QString& text) {
  if (text != text_) Show(text);
  if (in_change_) return;
  int64_t number = 0;
  switch (ParseBoxText(text, number)) {
    case Parsed::kNotNumber:
      return;
    case Parsed::kTooLarge:
      throw SizeTextError("'" + text.toStdString() + "' is not a valid integer value");
    case Parsed::kNumber:
      break;
  }
  const int64_t clamped = std::clamp<int64_t>(number, min_, max_);
  if (clamped != number) Show(QString::number(clamped));
  if (clamped == *value_) return;
  *value_ = static_cast<int32_t>(clamped);
  RunChange();
}

void SpinValue::SetValue(int64_t value) {
  *value_ = static_cast<int32_t>(std::clamp<int64_t>(value, min_, max_));
  Show(QString::number(*value_));
  if (!in_change_) RunChange();
}

void SpinValue::EditingFinished() {
  int64_t number = 0;
  if (ParseBoxText(text_, number) != Parsed::kNumber) Show(QString::number(*value_));
}

int64_t SpinValue::TextAsInteger() const {
  int64_t number = 0;
  return ParseBoxText(text_, number) == Parsed::kNumber ? number : 0;
}

OutputSettings::OutputSettings() {
  width.on_change = [this] { WidthChanged(); };
  height.on_change = [this] { HeightChanged(); };
}

void OutputSettings::PickSizeChoice(int32_t index) {
  size_choice = index == 1 ? 1 : 0;
  proportion_locked = false;
  // The lock is off, so setting one box does not recompute the other.
  width.SetValue(movie_width);
  height.SetValue(movie_height);
  LockClicked();
}

void OutputSettings::LockClicked() {
  if (lock_checked) {
    proportion_locked = true;
    if (height.Value() != 0) {
      proportion_ratio = static_cast<double>(width.Value()) / static_cast<double>(height.Value());
      lock_caption = QStringLiteral("  Constrain Proportion  ") +
                     QString::fromStdString(FormatHashDotHash(proportion_ratio, QString(decimal_separator).toStdString())) + QStringLiteral(" : 1");
    }
  } else {
    proportion_locked = false;
    lock_caption = QStringLiteral("  Constrain Proportion");
  }
  if (on_caption_shown) on_caption_shown();
}

void OutputSettings::KeyInSizeBox() {
  size_choice = 1;
  if (on_size_choice_shown) on_size_choice_shown();
}

void OutputSettings::MovieOpened(int32_t movie_w, int32_t movie_h) {
  if (movie_h != 0) proportion_ratio = static_cast<double>(movie_w) / static_cast<double>(movie_h);
  output_width = std::clamp(movie_w, 0, kMaxOutputSide);
  output_height = std::clamp(movie_h, 0, kMaxOutputSide);
  AfterOpen(movie_w, movie_h);
}

void OutputSettings::AfterOpen(int32_t movie_w, int32_t movie_h) {
  movie_width = movie_w;
  movie_height = movie_h;
  width.ShowValue();
  height.ShowValue();
  LockClicked();
}

void OutputSettings::WidthChanged() {
  if (!proportion_locked) return;
  const int64_t w = width.TextAsInteger();
  // Before the first movie there is no ratio to hold.
  if (proportion_ratio == 0.0) return;
  height.SetText(QString::number(movie::RoundHalfEven(static_cast<long double>(w) / proportion_ratio)));
}

void OutputSettings::HeightChanged() {
  if (!proportion_locked) return;
  const int64_t h = height.TextAsInteger();
  if (proportion_ratio == 0.0) return;
  width.SetText(QString::number(movie::RoundHalfEven(static_cast<long double>(h) * proportion_ratio)));
}

}  // namespace fw::processing
