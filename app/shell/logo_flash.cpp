/*
 * Shows the modal splash. It fades in by 15 alpha every 30 ms, holds at full opacity for 2
 * seconds, then fades out by 10 per tick and closes. Timer1 drives both fades and
 * splash_fading_out picks the direction, while Timer2 times the hold. A click skips the current
 * phase.
 */
#include "app/shell/logo_flash.h"

#include <QShowEvent>

#include "app/shell/art.h"

Tlogo_flash::Tlogo_flash(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setModal(true);
  setFixedSize(430, 239);
  setWindowTitle(QStringLiteral("Framewell"));

  Image1 = new TImage(this);
  Image1->setGeometry(0, 0, 430, 239);
  Image1->SetPicture(fw::shell::ArtPicture(QStringLiteral("splash")));

  Timer1 = new QTimer(this);
  Timer1->setInterval(30);
  Timer2 = new QTimer(this);
  Timer2->setInterval(2000);

  connect(Timer1, &QTimer::timeout, this, &Tlogo_flash::Timer1Timer);
  connect(Timer2, &QTimer::timeout, this, &Tlogo_flash::Timer2Timer);
  connect(Image1, &TImage::OnMouseDown, this, &Tlogo_flash::Image1MouseDown);
  connect(Image1, &TImage::OnMouseUp, this, &Tlogo_flash::Image1MouseUp);

  SetAlpha(0);
}

void Tlogo_flash::SetAlpha(int32_t alpha) {
  // Only the low byte is kept, so 270 would become 14; Timer1Timer clamps above 255 before it
  // calls this.
  applied_alpha_ = alpha & 0xFF;
  setWindowOpacity(applied_alpha_ / 255.0);
}

void Tlogo_flash::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void Tlogo_flash::FormShow() {
  splash_alpha = 0;
  splash_fading_out = false;
  Timer1->start();
}

void Tlogo_flash::Timer1Timer() {
  // Fade-in shows 0, 15, ..., 255; the next tick finds 270, pins the opacity at 255 and starts the
  // hold.
  if (splash_alpha > 255) {
    splash_alpha = 255;
    SetAlpha(255);
    Timer1->stop();
    Timer2->start();
    return;
  }
  SetAlpha(splash_alpha);
  if (splash_fading_out) {
    splash_alpha -= 10;
  } else {
    splash_alpha += 15;
  }
  // Fade-out shows 255, 245, ..., 5; once the value reaches -5 the splash closes.
  if (splash_alpha < 0) {
    Timer1->stop();
    close();
  }
}

void Tlogo_flash::Timer2Timer() {
  splash_fading_out = true;
  Timer2->stop();
  Timer1->start();
}

void Tlogo_flash::SkipPhase() {
  // During fade-in a click jumps to full opacity and the hold. During the hold it starts fade-out,
  // and during fade-out it does nothing. Press and release both skip, so one click during fade-in
  // goes straight on to fade-out.
  if (Timer1->isActive() && !splash_fading_out) {
    splash_alpha = 255;
    SetAlpha(255);
    Timer1->stop();
    Timer2->start();
  } else if (Timer2->isActive()) {
    splash_fading_out = true;
    Timer2->stop();
    Timer1->start();
  }
}

void Tlogo_flash::Image1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int, int) { SkipPhase(); }
void Tlogo_flash::Image1MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) { SkipPhase(); }
