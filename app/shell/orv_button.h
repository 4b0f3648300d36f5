// The image buttons every window of the main application is drawn with.
//
// TOrvButton shows one of the four frames of a picture strip (normal, hover,
// pressed, disabled; each frame a quarter of the strip's width) and can cross-fade
// between the normal and hover frames in 10 ms steps when the pointer comes and
// goes (Ani). TOrvImage is a picture control that also reports the pointer coming
// and going; dialogs build their buttons from it with cells of a sprite sheet.
#pragma once

#include <QImage>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>

#include "app/shell/picture.h"

class TOrvButton : public QWidget {
  Q_OBJECT
 public:
  explicit TOrvButton(QWidget* parent = nullptr);
  ~TOrvButton() override;

  // Picture (write): a picture with width and height above 0 makes the button one
  // frame wide (width div 4) and as high as the strip, and switches Ani on.
  const TPicture& Picture() const { return picture_; }
  void SetPicture(const TPicture& picture);
  // A picture stored with a form: placed into the button as it is, without the
  // size and Ani rule (forms give their buttons sizes of their own).
  void LoadPicture(const TPicture& picture);

  bool Ani() const { return ani_; }
  void SetAni(bool ani) { ani_ = ani; }

  // The strip's bitmap, for callers that draw into it; an empty picture first
  // becomes a bitmap of the control's size. Throws std::runtime_error with
  // kCanOnlyModifyBitmap when the picture is not a bitmap. Call Invalidate()
  // after drawing, as a change of the picture repaints the button.
  QImage* PictureCanvas();
  // Repaints the button from its picture (frame 0, or 3 when disabled).
  void Invalidate();
  // Back to the rest look at once (no fade): a window hidden under the pointer gets
  // no leave event, and would show its button hovered when it comes back.
  void ShowRest();

  void SetHint(const QString& hint);
  void SetShowHint(bool show);
  int Tag = 0;

  // Reachable with Tab: the focused button shows a focus ring, and Space or Enter
  // clicks it.
  void SetKeyboard(bool on);

  // Blend level between the normal (0) and the hover picture (255), and the
  // direction the fade is moving in.
  int fade_level() const { return fade_level_; }
  bool fade_rising() const { return fade_rising_; }
  bool fade_falling() const { return fade_falling_; }
  QTimer* fade_timer() { return &fade_timer_; }

  // One tick of the fade: blend, draw, move the level on, and stop at either end.
  void fade_timerTimer();

  // What the button currently shows (the last frame or blend drawn).
  const QImage& Surface() const { return surface_; }

  // floor(level * d / 256) for level 0..255 and d -255..255, as an arithmetic
  // shift; one table shared by every button.
  static int32_t fade_table(int level, int d);

 signals:
  void OnClick();
  void OnMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void OnMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void OnMouseMove(Qt::KeyboardModifiers shift, int x, int y);
  void OnMouseEnter();
  void OnMouseLeave();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // Frame k of the strip (w = strip width div 4, full height), or of `frame_width`
  // wide frames when one is given.
  QImage Frame(int k, int frame_width = -1) const;
  void DrawFrame(int k);
  void DrawRest();  // frame 0 when enabled, 3 when disabled
  void StopFade();
  void Blend(int level);

  TPicture picture_;
  QImage strip_;  // the picture as pixels, ARGB32
  bool ani_ = false;
  int fade_level_ = 0;
  bool fade_rising_ = false;
  bool fade_falling_ = false;
  QImage normal_buffer_;
  QImage hover_buffer_;
  QTimer fade_timer_;
  QImage surface_;
  QString hint_;
  bool show_hint_ = false;
};

// A picture control that also reports the pointer entering and leaving.
class TOrvImage : public TImage {
  Q_OBJECT
 public:
  explicit TOrvImage(QWidget* parent = nullptr);
  // Reachable with Tab: the focused control shows a focus ring, and Space or Enter
  // activate it (OnActivate).
  void SetKeyboard(bool on);

 signals:
  void OnMouseEnter();
  void OnMouseLeave();
  void OnActivate();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

// The keyboard focus drawn over an image control: a ring inside its edge.
void PaintFocusRing(QWidget* control);
// Space, Return and Enter press an image control from the keyboard.
bool IsActivationKey(const QKeyEvent* event);

// Copies a cell of a sprite sheet into the top-left corner of an image control's
// bitmap (creating the bitmap at the control's size when it has none).
void CopySheetCell(TImage* target, const QImage& sheet, int x, int y, int w, int h);
