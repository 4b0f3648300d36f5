// Tlogo_flash: the splash. It fades in over 30 ms steps, holds for two seconds at
// full opacity, fades out and closes; a mouse button pressed or released on it
// skips the phase it is in.
#pragma once

#include <QDialog>
#include <QTimer>
#include <cstdint>

#include "app/shell/picture.h"

class Tlogo_flash : public QDialog {
  Q_OBJECT
 public:
  explicit Tlogo_flash(QWidget* parent = nullptr);

  int32_t splash_alpha = 0;  // opacity counter; its low 8 bits are applied
  bool splash_fading_out = false;

  TImage* Image1;
  QTimer* Timer1;  // 30 ms: fading
  QTimer* Timer2;  // 2000 ms: holding

  void FormShow();
  void Timer1Timer();
  void Timer2Timer();
  void Image1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void Image1MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

  // The opacity last applied to the window, 0..255.
  int AppliedAlpha() const { return applied_alpha_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SetAlpha(int32_t alpha);
  void SkipPhase();
  int applied_alpha_ = 0;
};
