#include "app/shell/effects_panel.h"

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

  for (int tag = 0; tag < 12; ++tag) {
    auto* b = new TOrvButton(this);
    b->setGeometry(4, 28 + 40 * tag, 192, 40);
    b->LoadPicture(fw::shell::ArtPicture(QStringLiteral("effect_button_%1").arg(tag, 2, 10, QLatin1Char('0'))));
    b->SetAni(true);
    b->Tag = tag;
    b->setCursor(Qt::PointingHandCursor);
    effect_buttons[static_cast<size_t>(tag)] = b;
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
  SetWindowRgn(this, CreateRoundRectRgn(0, 0, width(), height(), 9, 9));
  if (Form1) Form1->panel_docked = false;
}

void TForm3::Image1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
  fw::platform::ReleaseCaptureAndDrag(this);
}

void TForm3::OrvButton4Click() { close(); }
