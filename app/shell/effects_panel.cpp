/*
 * Builds the frameless effects panel: a background image, twelve effect buttons stacked 40 pixels
 * apart from y 28, and a close button, all clipped to a rounded window region. Form1's
 * panel_docked flag is shared state. The slides clear it while they move the panel and set it when
 * they end, and WMMove drags the main window along only while it is set. Choosing an effect or
 * pressing close slides the panel in and closes it, and closing enables Form1's OrvButton1 again.
 */
#include "app/shell/effects_panel.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMoveEvent>
#include <QShowEvent>
#include <QThread>

#include "app/processing/colour_effects.h"
#include "app/shell/art.h"
#include "app/shell/forms.h"
#include "app/shell/main_form.h"
#include "platform/window_region.h"

using fw::platform::CreateRoundRectRgn;
using fw::platform::SetWindowRgn;

TForm3::TForm3(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint) {
  setFixedSize(202, 529);
  setWindowTitle(QStringLiteral("Effects"));

  Image1 = new TImage(this);
  Image1->setGeometry(0, 0, 202, 529);
  Image1->SetPicture(fw::shell::ArtPicture(QStringLiteral("effects_background")));

  // Tags 0 to 11 load the drawings "effect_button_00" to "effect_button_11" and sit at y 28 to
  // 468.
  for (int tag = 0; tag < 12; ++tag) {
    auto* b = new TOrvButton(this);
    b->setGeometry(4, 28 + 40 * tag, 192, 40);
    b->LoadPicture(fw::shell::ArtPicture(QStringLiteral("effect_button_%1").arg(tag, 2, 10, QLatin1Char('0'))));
    b->SetAni(true);
    b->Tag = tag;
    b->setCursor(Qt::PointingHandCursor);
    effect_buttons[static_cast<size_t>(tag)] = b;
    // The button is captured so that the click passes on its own tag.
    connect(b, &TOrvButton::OnClick, this, [this, b] { OrvButton1Click(b->Tag); });
  }

  OrvButton4 = new TOrvButton(this);
  OrvButton4->setGeometry(144, 0, 45, 19);
  OrvButton4->LoadPicture(fw::shell::ArtPicture(QStringLiteral("close_button")));
  OrvButton4->SetAni(true);

  connect(Image1, &TImage::OnMouseDown, this, &TForm3::Image1MouseDown);
  connect(OrvButton4, &TOrvButton::OnClick, this, &TForm3::OrvButton4Click);
  FormCreate();
}

void TForm3::FormCreate() {
  // Corners are rounded with a 9 x 9 ellipse; the same rounding is used in every region of the
  // slides.
  SetWindowRgn(this, CreateRoundRectRgn(0, 0, width(), height(), 9, 9));
  if (Form1) Form1->panel_docked = false;
}

void TForm3::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only shows started by the program run FormShow, not shows the window system makes on its own.
  if (!event->spontaneous()) FormShow();
}

void TForm3::FormShow() {
  // Nothing shows before the slide starts.
  SetWindowRgn(this, CreateRoundRectRgn(0, 0, 0, 0, 9, 9));
  // The panel closed under the pointer last time: no button stays hovered.
  for (TOrvButton* b : effect_buttons) b->ShowRest();
  OrvButton4->ShowRest();
}

void TForm3::closeEvent(QCloseEvent* event) {
  FormClose();
  QDialog::closeEvent(event);
}

void TForm3::FormClose() {
  if (Form1) Form1->OrvButton1->setEnabled(true);
}

void TForm3::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  WMMove();
}

void TForm3::WMMove() {
  if (!Form1 || !Form1->panel_docked) return;
  // The main window's own move handler stays idle while the flag is clear.
  Form1->panel_docked = false;
  // This puts the main window's right edge 2 pixels past the panel's left edge, so the two windows
  // overlap slightly.
  Form1->move(x() - Form1->width() + 2, y());
  Form1->panel_docked = true;
}

void TForm3::Image1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
  // Lets a drag on the background move the frameless window.
  fw::platform::ReleaseCaptureAndDrag(this);
}

void TForm3::SlideOut() {
  if (!Form1) return;
  Form1->panel_docked = false;
  const int w = width();
  int c = w;
  move(x(), Form1->y());
  last_slide_steps = 0;
  // With w = 202, c runs 202, 182, ..., 2 and then is clamped to 0, so the slide takes 11 steps.
  // Each step shows only the rightmost w - c columns, placed at the main window's right edge.
  while (c > 0) {
    move(Form1->x() + Form1->width() - c, Form1->y());
    SetWindowRgn(this, CreateRoundRectRgn(c, 0, w, height(), 9, 9));
    // Lets the moves and region changes paint between steps. Move events during the slide see
    // panel_docked cleared, so they leave the main window alone.
    QCoreApplication::processEvents();
    QThread::msleep(kSlideSleepMs);
    ++last_slide_steps;
    c -= kSlideStep;
    if (c < 0) c = 0;
  }
  Form1->panel_docked = true;
}

void TForm3::SlideIn() {
  if (!Form1) return;
  Form1->panel_docked = false;
  const int w = width();
  int c = 0;
  move(x(), Form1->y());
  last_slide_steps = 0;
  // c runs 0, 20, ..., 200 (11 steps); once 220 is clamped to 202, the loop ends.
  while (c < w) {
    SetWindowRgn(this, CreateRoundRectRgn(c, 0, w, height(), 9, 9));
    move(Form1->x() + Form1->width() - c, Form1->y());
    QCoreApplication::processEvents();
    QThread::msleep(kSlideSleepMs);
    ++last_slide_steps;
    c += kSlideStep;
    if (c > w) c = w;
  }
  Form1->panel_docked = true;
}

void TForm3::OrvButton1Click(int tag) {
  // Tags outside kColourEffectNames pick no effect, but the panel still slides in and closes.
  if (Form1 && tag >= 0 && tag < static_cast<int>(fw::processing::kColourEffectNames.size())) {
    Form1->ShowColourEffect(tag);
  }
  SlideIn();
  close();
}

void TForm3::OrvButton4Click() {
  SlideIn();
  close();
}
