/*
 * Builds a fixed-size, frameless, modal about box: a background picture covering the whole window,
 * with the version, a prompt line, a clickable home-page label and the rights line over it, plus
 * an animated close button. The constructor connects a press on the picture to dragging the
 * window, the link's click to opening its own text through the shell, and the button to closing.
 * It then calls FormCreate to clip the window to rounded corners.
 */
#include "app/shell/about_form.h"

#include "app/shell/art.h"
#include "platform/shell_execute.h"
#include "platform/window_region.h"

using fw::platform::CreateRoundRectRgn;
using fw::platform::SetWindowRgn;

Tabout_form::Tabout_form(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setModal(true);
  setFixedSize(400, 234);
  move(417, 334);
  setWindowTitle(QStringLiteral("About Framewell"));
  setFont(fw::shell::UiFont(11));

  // Image1 is created first, so the labels and the button, created later as its siblings, are
  // stacked above it.
  Image1 = new TImage(this);
  Image1->setGeometry(0, 0, 400, 234);
  Image1->SetPicture(fw::shell::ArtPicture(QStringLiteral("about_background")));

  // Each label shows plain text, so it is never read as rich text. Its transparent background lets
  // the picture show through, and adjustSize sizes it to its text because only its position is
  // given.
  auto make_label = [this](int x, int y, const QString& text, const QString& style, int px,
                           int weight) {
    auto* l = new QLabel(this);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(fw::shell::UiFont(px, weight));
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->setStyleSheet(style + QStringLiteral(" background: transparent;"));
    l->move(x, y);
    l->adjustSize();
    return l;
  };
  Label6 = make_label(361, 69, QString::fromLatin1(kVersion), QStringLiteral("color: rgb(0, 128, 255);"),
                      13, 700);
  Label4 = make_label(24, 164, QStringLiteral("Learn more information please visit"),
                      QStringLiteral("color: #000000;"), 11, 400);
  // Label2 is not built with make_label because it must be a TLabel, which has OnClick. It also
  // gets an underlined font and a hand cursor.
  Label2 = new TLabel(this);
  Label2->setTextFormat(Qt::PlainText);
  Label2->setText(QStringLiteral(FW_HOME_PAGE));
  QFont link = fw::shell::UiFont(11, 500);
  link.setUnderline(true);
  Label2->setFont(link);
  Label2->setStyleSheet(QStringLiteral("color: #0000ff; background: transparent;"));
  Label2->setCursor(Qt::PointingHandCursor);
  Label2->move(24, 180);
  Label2->adjustSize();
  Label1 = make_label(174, 208, QString::fromUtf8(kRightsLine), QStringLiteral("color: #5b6577;"), 10,
                      400);

  OrvButton2 = new TOrvButton(this);
  OrvButton2->setGeometry(343, 1, 45, 19);
  OrvButton2->LoadPicture(fw::shell::ArtPicture(QStringLiteral("close_button")));
  OrvButton2->SetAni(true);

  connect(Image1, &TImage::OnMouseDown, this, &Tabout_form::Image1MouseDown);
  connect(Label2, &TLabel::OnClick, this, &Tabout_form::Label2Click);
  connect(OrvButton2, &TOrvButton::OnClick, this, &Tabout_form::OrvButton2Click);
  FormCreate();
}

void Tabout_form::FormCreate() {
  // Clips the window to a rounded rectangle with 9-pixel corner ellipses, so the picture's square
  // corners are cut off.
  SetWindowRgn(this, CreateRoundRectRgn(1, 1, width(), height(), 9, 9));
}

void Tabout_form::Image1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
  fw::platform::ReleaseCaptureAndDrag(this);
}

void Tabout_form::Label2Click() {
  // The target is read from the label's current text, so changing that text also changes what is
  // opened.
  fw::platform::ShellExecute(QString(), Label2->text(), QString(), QString(),
                             fw::platform::SW_SHOWNORMAL);
}

void Tabout_form::OrvButton2Click() { close(); }
