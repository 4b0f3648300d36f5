// The output size, resize filter and colour effect the main window's right side
// chooses, with the exact behaviour of its controls, kept apart from any widget.
//
// The two size boxes are integer spin boxes (0..10000) whose typing rules, lock
// arithmetic and re-entry guard the windows must follow to the letter; the model
// here runs all of it, and the widgets only show its texts and hand it the user's
// keys. The tests drive the same model as a user drives the window.
//
// The pictures themselves are made by resample.h (ResizeToOutput) and
// colour_effects.h (ApplyColourEffect); capture is in capture.h.
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/processing/picture_recipe.h"

namespace fw::processing {

// `value` written with the format "#.##": at most two decimals (its decimal digits,
// to 15 significant ones, rounded half away from zero: 1.005 gives "1.01" and
// 3 / 40 gives ".08"), no trailing zeros, no separator with nothing after it, no
// digit before the separator below 1 (".75"). 0 is written "0". `separator` is the
// user's decimal separator. The movie's aspect label and the lock caption both use it.
std::string FormatHashDotHash(double value, std::string_view separator = ".");

// Raised when a size box's text is a number too large for a 32-bit integer; the
// text is the conversion error shown to the user.
class SizeTextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One integer spin box: its value, the text it shows and its change handler.
//
// Typing (Type, and SetText from the program): the text is accepted only as an
// optional leading minus and one or more digits; anything else is shown but changes
// nothing. An accepted number is clamped to the range, and the box then shows the
// clamped number if it was outside. When the clamped number differs from the value,
// it becomes the value and the change handler runs. While the handler runs, further
// text written into this box is shown but neither stored nor reported (one level of
// re-entry between the two lock rules, no ping-pong); once the handler is done the
// box shows again what the user's typing left in it, so the text shown is the value
// the output uses.
class SpinValue {
 public:
  // A box keeping its value itself.
  SpinValue(int32_t min, int32_t max, int32_t value);
  // A box whose value lives in `*storage` (a field of the settings that others read
  // and may write directly; ShowValue then brings the text up to date).
  SpinValue(int32_t* storage, int32_t min, int32_t max);
  SpinValue(const SpinValue&) = delete;
  SpinValue& operator=(const SpinValue&) = delete;

  int32_t Value() const { return *value_; }
  const QString& Text() const { return text_; }
  int32_t Min() const { return min_; }
  int32_t Max() const { return max_; }

  // The box's whole text after a key. Throws SizeTextError for a number beyond 32
  // bits (the value then stays).
  void Type(const QString& text);
  void SetText(const QString& text) { Type(text); }
  // From the program: clamps, shows, and runs the change handler even when the
  // value does not change.
  void SetValue(int64_t value);
  // An arrow button: value + delta, clamped, as SetValue.
  void Step(int delta) { SetValue(static_cast<int64_t>(*value_) + delta); }
  // The box lost the keyboard focus: text that is no number shows the value again.
  void EditingFinished();
  // Shows the value as it stands (after it was written directly), running nothing.
  void ShowValue() { Show(QString::number(*value_)); }

  // The box's text as an integer, 0 when it is not one (what the lock rules read).
  int64_t TextAsInteger() const;

  std::function<void()> on_change;                  // the box's change handler
  std::function<void(const QString&)> on_show;     // the view shows this text

 private:
  void Show(const QString& text);
  void RunChange();

  int32_t own_value_ = 0;
  int32_t* value_;
  int32_t min_, max_;
  QString text_;
  bool in_change_ = false;
};

inline constexpr int32_t kMaxOutputSide = 10000;

// The state of the output-size group and the effect choice: one instance for the
// whole run, owned by the session. Its picture recipe (size, filter, effect) is what
// the export and the capture take, and the open operation writes; the two boxes edit
// output_width and output_height with the rules above.
class OutputSettings : public PictureRecipe {
 public:
  OutputSettings();
  OutputSettings(const OutputSettings&) = delete;
  OutputSettings& operator=(const OutputSettings&) = delete;

  int32_t size_choice = 0;    // 0 "Original Size", 1 "User-defined"
  bool proportion_locked = true;
  double proportion_ratio = 0.0;  // width / height; 0 before the first movie

  SpinValue width{&output_width, 0, kMaxOutputSide};    // the width box
  SpinValue height{&output_height, 0, kMaxOutputSide};  // the height box

  bool lock_checked = true;  // the "Constrain Proportion" box's tick
  QString lock_caption = QStringLiteral("Constrain Proportion");
  QChar decimal_separator = QLocale::system().decimalPoint().front();

  // The movie's size, which "Original Size" and "User-defined" restore.
  int32_t movie_width = 0;
  int32_t movie_height = 0;

  // A size choice picked from the list: the lock goes off, both boxes take the
  // movie's size, and the lock box's click runs again.
  void PickSizeChoice(int32_t index);
  // The lock box was clicked (or its click is run again): ticked takes the ratio from
  // the boxes when the height is not 0 and writes it into the caption.
  void LockClicked();
  // A key was pressed in either size box: the list shows "User-defined"; the key
  // itself then goes to the box.
  void KeyInSizeBox();
  // What opening a movie does here: the ratio becomes the movie's, both sides take
  // the movie's size (with the lock already on the new ratio, setting them one
  // after the other ends at the movie's size too) and AfterOpen runs.
  void MovieOpened(int32_t movie_w, int32_t movie_h);
  // The open operation has written the sizes: remember the movie's size, show the
  // values in the boxes and run the lock box's click again.
  void AfterOpen(int32_t movie_w, int32_t movie_h);

  // The lock rules, run as the boxes' change handlers.
  void WidthChanged();
  void HeightChanged();

  // Told when size_choice or lock_caption changes, so a view can show it.
  std::function<void()> on_size_choice_shown;
  std::function<void()> on_caption_shown;
};

}  // namespace fw::processing
