/*
 * Draws image buttons from a picture strip of four equal frames and cross-fades the normal frame
 * into the hover frame through one lookup table built once for the whole program. Pointer enter
 * and leave set the fade direction and start a 10 ms timer. Each tick rebuilds both frames at the
 * control's width, blends them into the surface and moves the level by 10. Press, release, enable
 * changes and ShowRest stop the fade and draw a whole frame at once. The image control adds
 * keyboard activation and pointer signals, and the free helpers draw the focus ring, recognise
 * activation keys and copy sprite-sheet cells.
 */
#include "app/shell/orv_button.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <stdexcept>

namespace {

using FadeTable = std::array<std::array<int32_t, 511>, 256>;

// A function-local static, so the table is built on first use and then shared. Example: level 128,
// d -160 gives -20480 >> 8 = -80.
const FadeTable& SharedFadeTable() {
  // 256 x 511 entries are half a megabyte: one table serves every button.
  static const FadeTable table = [] {
    FadeTable t{};
    for (int level = 0; level < 256; ++level) {
      for (int d = -255; d <= 255; ++d) {
        // The shift of a negative product rounds towards minus infinity, which is
        // what lets a fade out reach the normal picture's exact bytes.
        t[static_cast<size_t>(level)][static_cast<size_t>(d + 255)] = (level * d) >> 8;
      }
    }
    return t;
  }();
  return table;
}

// Blend walks raw bytes, so every frame must share one 32-bit layout; an image already in ARGB32
// is returned unchanged.
QImage AsArgb(const QImage& img) {
  return img.format() == QImage::Format_ARGB32 ? img : img.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

// Out-of-range arguments read the nearest edge entry: level 300 reads row 255, and d 400 reads d
// 255.
int32_t TOrvButton::fade_table(int level, int d) {
  return SharedFadeTable()[static_cast<size_t>(std::clamp(level, 0, 255))]
                          [static_cast<size_t>(std::clamp(d, -255, 255) + 255)];
}

TOrvButton::TOrvButton(QWidget* parent) : QWidget(parent) {
  // Builds the shared table now, so the first fade tick does not have to.
  SharedFadeTable();
  resize(105, 105);
  fade_timer_.setInterval(10);
  connect(&fade_timer_, &QTimer::timeout, this, &TOrvButton::fade_timerTimer);
  DrawRest();
}

TOrvButton::~TOrvButton() { fade_timer_.stop(); }

void TOrvButton::SetPicture(const TPicture& picture) {
  picture_ = picture;
  // Only non-bitmap pictures are cached as pixels; a bitmap is read afresh in Frame, since callers
  // may draw into it through PictureCanvas.
  strip_ = picture_.HasBitmap() ? QImage() : AsArgb(picture_.ToImage());
  // Example: a 420 x 105 strip makes the button 105 x 105. An empty picture leaves both the size
  // and Ani as they were.
  if (picture_.Width() > 0 && picture_.Height() > 0) {
    resize(picture_.Width() / 4, picture_.Height());
    ani_ = true;
  }
  DrawRest();
}

void TOrvButton::LoadPicture(const TPicture& picture) {
  picture_ = picture;
  strip_ = picture_.HasBitmap() ? QImage() : AsArgb(picture_.ToImage());
  DrawRest();
}

QImage* TOrvButton::PictureCanvas() {
  if (picture_.IsEmpty()) return picture_.CreateBitmap(width(), height());
  if (!picture_.HasBitmap()) throw std::runtime_error(kCanOnlyModifyBitmap);
  return picture_.Bitmap();
}

void TOrvButton::Invalidate() { DrawRest(); }

void TOrvButton::SetHint(const QString& hint) {
  hint_ = hint;
  setToolTip(show_hint_ ? hint_ : QString());
}

void TOrvButton::SetShowHint(bool show) {
  show_hint_ = show;
  setToolTip(show_hint_ ? hint_ : QString());
}

// Example: a 420-wide strip and k 2 copy columns 210 to 314; with frame_width 120 and k 3 the copy
// starts at 360 and runs 60 columns past the strip.
QImage TOrvButton::Frame(int k, int frame_width) const {
  const QImage strip = picture_.HasBitmap() ? AsArgb(picture_.BitmapImage()) : strip_;
  if (strip.isNull()) return {};
  const int w = frame_width < 0 ? strip.width() / 4 : frame_width;
  const int h = strip.height();
  if (w <= 0 || h <= 0) return {};
  // Parts of the rectangle outside the strip come out transparent.
  return strip.copy(k * w, 0, w, h);
}

void TOrvButton::DrawFrame(int k) {
  surface_ = Frame(k);
  update();
}

void TOrvButton::DrawRest() { DrawFrame(isEnabled() ? 0 : 3); }

void TOrvButton::ShowRest() {
  StopFade();
  fade_level_ = 0;
  DrawRest();
}

void TOrvButton::StopFade() {
  fade_timer_.stop();
  fade_rising_ = false;
  fade_falling_ = false;
}

// The result is written into normal_buffer_ itself. Example: normal byte 200, hover byte 40, level
// 128 gives 200 - 80 = 120.
void TOrvButton::Blend(int level) {
  // Every byte of a pixel moves towards the hover picture by the table's share;
  // the alpha byte goes along with the three colour bytes, so transparent edges
  // of the art blend as the colours do.
  const auto& row_table = SharedFadeTable()[static_cast<size_t>(std::clamp(level, 0, 255))];
  // The smaller height and row length bound the loop, so neither buffer is read past its end.
  const int h = std::min(normal_buffer_.height(), hover_buffer_.height());
  const qsizetype bytes = std::min<qsizetype>(normal_buffer_.bytesPerLine(), hover_buffer_.bytesPerLine());
  for (int y = 0; y < h; ++y) {
    uchar* n = normal_buffer_.scanLine(y);
    const uchar* hv = hover_buffer_.constScanLine(y);
    for (qsizetype i = 0; i < bytes; ++i) {
      n[i] = static_cast<uchar>(n[i] + row_table[static_cast<size_t>(hv[i] - n[i] + 255)]);
    }
  }
}

// The level is used before it is stepped, so a rise blends 0, 10, ..., 250 over 26 ticks; a fall
// from 255 blends 255, 245, ..., 5.
void TOrvButton::fade_timerTimer() {
  // The buffers are rebuilt at the control's size every tick, with the control's
  // width as the frame width.
  normal_buffer_ = Frame(0, width());
  hover_buffer_ = Frame(1, width());
  const bool have = !normal_buffer_.isNull() && !hover_buffer_.isNull();
  if (fade_rising_) {
    if (have) {
      Blend(fade_level_);
      surface_ = normal_buffer_;
      update();
    }
    fade_level_ += 10;
  }
  if (fade_falling_) {
    if (have) {
      Blend(fade_level_);
      surface_ = normal_buffer_;
      update();
    }
    fade_level_ -= 10;
  }
  // Level 255 still leaves the hover bytes short (255 * 10 >> 8 = 9), so each end draws the whole
  // frame instead of a last blend.
  if (fade_level_ < 0 || fade_level_ > 255) {
    if (fade_rising_) {
      fade_level_ = 255;
      DrawFrame(1);
    }
    if (fade_falling_) {
      fade_level_ = 0;
      DrawFrame(0);
    }
    StopFade();
  }
}

void TOrvButton::paintEvent(QPaintEvent*) {
  if (surface_.isNull()) return;
  {
    QPainter p(this);
    p.drawImage(0, 0, surface_);
  }
  if (hasFocus()) PaintFocusRing(this);
}

void TOrvButton::SetKeyboard(bool on) { setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus); }

void TOrvButton::keyPressEvent(QKeyEvent* event) {
  if (focusPolicy() != Qt::NoFocus && isEnabled() && IsActivationKey(event)) {
    emit OnClick();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TOrvButton::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void TOrvButton::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void TOrvButton::enterEvent(QEnterEvent* event) {
  if (isEnabled() && ani_) {
    fade_rising_ = true;
    fade_falling_ = false;
    fade_timer_.start();
  } else if (isEnabled()) {
    DrawFrame(1);
  }
  QWidget::enterEvent(event);
  emit OnMouseEnter();
}

void TOrvButton::leaveEvent(QEvent* event) {
  if (isEnabled() && ani_) {
    fade_falling_ = true;
    fade_rising_ = false;
    fade_timer_.start();
  } else if (isEnabled()) {
    DrawFrame(0);
  }
  QWidget::leaveEvent(event);
  emit OnMouseLeave();
}

void TOrvButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    StopFade();
    // The level is set to full hover, so a leave after the press fades down from 255.
    fade_level_ = 255;
    DrawFrame(2);
  }
  const QPoint pos = event->position().toPoint();
  emit OnMouseDown(event->button(), event->modifiers(), pos.x(), pos.y());
}

void TOrvButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    StopFade();
    DrawFrame(1);
  }
  const QPoint pos = event->position().toPoint();
  // A handler of OnMouseUp may destroy the button; the guarded pointer keeps OnClick from being
  // emitted on a destroyed object.
  QPointer<TOrvButton> self(this);
  emit OnMouseUp(event->button(), event->modifiers(), pos.x(), pos.y());
  // A click counts only when the release falls inside the button.
  if (self && event->button() == Qt::LeftButton && rect().contains(pos)) emit OnClick();
}

void TOrvButton::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  emit OnMouseMove(event->modifiers(), pos.x(), pos.y());
}

void TOrvButton::changeEvent(QEvent* event) {
  // Enabling or disabling stops any fade and shows frame 0 or 3 at once.
  if (event->type() == QEvent::EnabledChange) {
    StopFade();
    DrawRest();
  }
  QWidget::changeEvent(event);
}

void TOrvButton::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // While fading, the timer redraws at the new width on its next tick, so the rest frame would
  // only be overwritten.
  if (!fade_timer_.isActive()) DrawRest();
}

TOrvImage::TOrvImage(QWidget* parent) : TImage(parent) {}

void TOrvImage::SetKeyboard(bool on) { setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus); }

void TOrvImage::paintEvent(QPaintEvent* event) {
  TImage::paintEvent(event);
  if (hasFocus()) PaintFocusRing(this);
}

void TOrvImage::keyPressEvent(QKeyEvent* event) {
  if (focusPolicy() != Qt::NoFocus && IsActivationKey(event)) {
    emit OnActivate();
    return;
  }
  TImage::keyPressEvent(event);
}

void TOrvImage::focusInEvent(QFocusEvent* event) {
  TImage::focusInEvent(event);
  update();
}

void TOrvImage::focusOutEvent(QFocusEvent* event) {
  TImage::focusOutEvent(event);
  update();
}

void PaintFocusRing(QWidget* control) {
  QPainter p(control);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x0a, 0x84, 0xff), 2));
  p.setBrush(Qt::NoBrush);
  // The inset keeps the 2-pixel pen inside the control's edge.
  p.drawRoundedRect(QRectF(control->rect()).adjusted(1, 1, -1, -1), 4, 4);
}

bool IsActivationKey(const QKeyEvent* event) {
  // Combinations with Ctrl or Alt are left to shortcuts.
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
  const int k = event->key();
  return k == Qt::Key_Space || k == Qt::Key_Return || k == Qt::Key_Enter;
}

void TOrvImage::enterEvent(QEnterEvent* event) {
  TImage::enterEvent(event);
  emit OnMouseEnter();
}

void TOrvImage::leaveEvent(QEvent* event) {
  TImage::leaveEvent(event);
  emit OnMouseLeave();
}

void CopySheetCell(TImage* target, const QImage& sheet, int x, int y, int w, int h) {
  if (!target) return;
  QImage* canvas = target->Canvas();
  QPainter p(canvas);
  // Source mode replaces the target's pixels, alpha included, instead of blending the cell over
  // what was drawn before.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(QRect(0, 0, w, h), sheet, QRect(x, y, w, h));
  p.end();
  target->update();
}
