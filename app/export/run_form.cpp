/*
 * Builds a fixed-size, frameless modal dialog whose background image fills it, with a close button
 * at the top right. The constructor creates both children and wires their signals, then FormCreate
 * clips the window to a rounded rectangle. Pressing on the background starts a window drag.
 */
#include "app/export/run_form.h"

#include "app/shell/art.h"
#include "platform/window_region.h"

using fw::platform::CreateRoundRectRgn;
using fw::platform::SetWindowRgn;

TRUN_FORM::TRUN_FORM(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setModal(true);
  setFixedSize(459, 326);
  setWindowTitle(QStringLiteral("Export"));
  setFont(fw::shell::UiFont(11));

  Image1 = new TImage(this);
  Image1->setGeometry(0, 0, 459, 326);
  Image1->SetPicture(fw::shell::ArtPicture(QStringLiteral("run_background")));

  OrvButton2 = new TOrvButton(this);
  OrvButton2->setGeometry(399, 1, 45, 19);
  OrvButton2->LoadPicture(fw::shell::ArtPicture(QStringLiteral("close_button")));
  OrvButton2->SetAni(true);

  connect(Image1, &TImage::OnMouseDown, this, &TRUN_FORM::Image1MouseDown);
  connect(OrvButton2, &TOrvButton::OnClick, this, &TRUN_FORM::OrvButton2Click);
  FormCreate();
}

void TRUN_FORM::FormCreate() {
  // The region is taken from the current size, so this call must come after setFixedSize.
  SetWindowRgn(this, CreateRoundRectRgn(1, 1, width(), height(), 9, 9));
}

void TRUN_FORM::Image1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
  // A press with any button starts the drag.
  fw::platform::ReleaseCaptureAndDrag(this);
}

void TRUN_FORM::OrvButton2Click() { close(); }
