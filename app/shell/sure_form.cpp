/*
 * Builds and runs the modal message and confirmation dialog. The constructor lays out the
 * background, label, four answer picture buttons and close button, wires them, and then FormCreate
 * sets the rounded window shape and clears the flags. Each non-spontaneous showing runs
 * FormActivate, which clears the answers, redraws the normal cells, and shows and places only the
 * buttons that sure_kind asks for before setting the label text. Button handlers draw cells from
 * ButtonSheet (column 0 normal, 1 hover, 2 pressed); on release they set the answer flags and
 * close. ShowSureForm centres the dialog, sets kind and text, hides it and runs it modally.
 */
#include "app/shell/sure_form.h"

#include <QShowEvent>
#include <QWidget>

#include "app/shell/art.h"
#include "app/shell/forms.h"
#include "platform/window_region.h"

using fw::platform::CreateRoundRectRgn;
using fw::platform::SetWindowRgn;

namespace {

// Connects a dialog button's four mouse events to its handlers.
template <typename EnterFn, typename LeaveFn, typename DownFn, typename UpFn>
void WireButton(Tsure_Form* form, TOrvImage* button, EnterFn enter, LeaveFn leave, DownFn down,
                UpFn up) {
  QObject::connect(button, &TOrvImage::OnMouseEnter, form, enter);
  QObject::connect(button, &TOrvImage::OnMouseLeave, form, leave);
  QObject::connect(button, &TOrvImage::OnMouseDown, form, down);
  QObject::connect(button, &TOrvImage::OnMouseUp, form, up);
  // Space and Enter on the focused button answer as its click does.
  button->SetKeyboard(true);
  // up is a member-function pointer called on form with the left button, which passes the
  // handler's right-button test. A keyboard press therefore sets the same flags and closes the
  // dialog.
  QObject::connect(button, &TOrvImage::OnActivate, form,
                   [form, up] { (form->*up)(Qt::LeftButton, Qt::NoModifier, 0, 0); });
}

}  // namespace

Tsure_Form::Tsure_Form(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setModal(true);
  // This matches the background picture's geometry below, and FormCreate's window shape reads this
  // size.
  setFixedSize(363, 197);
  setWindowTitle(QStringLiteral("Framewell"));

  Image1 = new TImage(this);
  Image1->setGeometry(0, 0, 363, 197);
  Image1->SetPicture(fw::shell::ArtPicture(QStringLiteral("sure_background")));

  Label1 = new QLabel(this);
  Label1->move(56, 70);
  Label1->setTextFormat(Qt::PlainText);
  Label1->setFont(fw::shell::UiFont(12));
  Label1->setAttribute(Qt::WA_TranslucentBackground);
  Label1->setStyleSheet(QStringLiteral("color: #1f2937; background: transparent;"));

  auto make_button = [this](int x) {
    auto* b = new TOrvImage(this);
    // The x passed in is the overwrite layout; FormActivate re-places the buttons each showing.
    b->setGeometry(x, 148, 75, 29);
    b->setCursor(Qt::PointingHandCursor);
    return b;
  };
  OK_button = make_button(32);
  YESALL_button = make_button(107);
  NO_button = make_button(182);
  cancel_button = make_button(257);

  OrvButton2 = new TOrvButton(this);
  OrvButton2->setGeometry(306, 1, 45, 19);
  OrvButton2->LoadPicture(fw::shell::ArtPicture(QStringLiteral("close_button")));
  OrvButton2->SetAni(true);

  connect(Image1, &TImage::OnMouseDown, this, &Tsure_Form::Image1MouseDown);
  connect(OrvButton2, &TOrvButton::OnClick, this, &Tsure_Form::OrvButton2Click);
  WireButton(this, OK_button, &Tsure_Form::OK_buttonMouseEnter, &Tsure_Form::OK_buttonMouseLeave,
             &Tsure_Form::OK_buttonMouseDown, &Tsure_Form::OK_buttonMouseUp);
  WireButton(this, YESALL_button, &Tsure_Form::YESALL_buttonMouseEnter,
             &Tsure_Form::YESALL_buttonMouseLeave, &Tsure_Form::YESALL_buttonMouseDown,
             &Tsure_Form::YESALL_buttonMouseUp);
  WireButton(this, NO_button, &Tsure_Form::NO_buttonMouseEnter, &Tsure_Form::NO_buttonMouseLeave,
             &Tsure_Form::NO_buttonMouseDown, &Tsure_Form::NO_buttonMouseUp);
  WireButton(this, cancel_button, &Tsure_Form::cancel_buttonMouseEnter,
             &Tsure_Form::cancel_buttonMouseLeave, &Tsure_Form::cancel_buttonMouseDown,
             &Tsure_Form::cancel_buttonMouseUp);

  // This runs last, because the window shape uses width() and height() from setFixedSize.
  FormCreate();
}

void Tsure_Form::FormCreate() {
  SetWindowRgn(this, CreateRoundRectRgn(1, 1, width(), height(), 9, 9));
  // The flags are cleared here too, so a caller reading them before any showing sees no answer.
  sure_yes = false;
  sure_all = false;
  sure_cancel = false;
  sure_kind = skAsk;
}

QImage Tsure_Form::ButtonSheet() {
  if (main_window) {
    // findChild searches the main window's descendants by object name. If the image is missing or
    // its bitmap is empty, the program's own sheet is used.
    if (auto* sheet = main_window->findChild<TImage*>(QStringLiteral("main_button3"))) {
      if (!sheet->Picture().BitmapImage().isNull()) return sheet->Picture().BitmapImage();
    }
  }
  return fw::shell::ArtImage(QStringLiteral("main_button3"));
}

void Tsure_Form::DrawCell(TOrvImage* button, int column, int row_y) {
  // The column selects x in steps of 75. For example, column 2 on kNoRow reads the pressed cell at
  // (150, 203), 75 x 29.
  CopySheetCell(button, ButtonSheet(), column * 75, row_y, 75, 29);
}

void Tsure_Form::showEvent(QShowEvent* event) {
  // The window system's own show events (un-minimising) are no new showing.
  if (!event->spontaneous()) FormActivate();
  QDialog::showEvent(event);
  // The keyboard starts on the first answer (OK); Tab goes through the others and
  // Escape closes the dialog as its close button does.
  if (!event->spontaneous() && OK_button->isVisibleTo(this)) OK_button->setFocus(Qt::ActiveWindowFocusReason);
}

void Tsure_Form::FormActivate() {
  sure_yes = false;
  sure_all = false;
  sure_cancel = false;

  // A release draws the hover cell just before closing, so each showing starts again from the
  // normal cells.
  DrawCell(OK_button, 0, kOkRow);
  DrawCell(YESALL_button, 0, kYesAllRow);
  DrawCell(NO_button, 0, kNoRow);
  DrawCell(cancel_button, 0, kCancelRow);

  // Hiding all four first leaves only the kind's buttons visible. For an unknown kind OK stays
  // hidden, and showEvent then gives it no focus.
  OK_button->hide();
  YESALL_button->hide();
  NO_button->hide();
  cancel_button->hide();

  switch (sure_kind) {
    case skAsk:
      // The pair spans 96..267, whose middle, 181.5, is half the dialog's 363 width.
      OK_button->move(96, 148);
      cancel_button->move(192, 148);
      OK_button->show();
      cancel_button->show();
      break;
    case skNotice:
      OK_button->move(142, 148);
      OK_button->show();
      break;
    case skOverwrite:
      OK_button->move(32, 148);
      YESALL_button->move(107, 148);
      NO_button->move(182, 148);
      cancel_button->move(257, 148);
      OK_button->show();
      YESALL_button->show();
      NO_button->show();
      cancel_button->show();
      break;
    default:
      // An unknown kind offers no button; the close button still ends the dialog.
      break;
  }

  // A carriage return breaks the line; "\r\n" counts once.
  QString shown = sure_text;
  // "\r\n" must be replaced first; replacing a lone "\r" first would turn it into two breaks.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  Label1->setText(shown);
  // The label has no set size, so it is sized to its text.
  Label1->adjustSize();
}

void Tsure_Form::Image1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
  fw::platform::ReleaseCaptureAndDrag(this);
}

// Closing sets no flag, so all three stay false as FormActivate left them, which is the same
// answer No gives.
void Tsure_Form::OrvButton2Click() { close(); }

// The right mouse button neither presses nor releases a dialog button.

void Tsure_Form::OK_buttonMouseEnter() { DrawCell(OK_button, 1, kOkRow); }
void Tsure_Form::OK_buttonMouseLeave() { DrawCell(OK_button, 0, kOkRow); }
void Tsure_Form::OK_buttonMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
  // Presses draw the pressed cell; the answer is given only on release.
  if (button != Qt::RightButton) DrawCell(OK_button, 2, kOkRow);
}
void Tsure_Form::OK_buttonMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
  if (button == Qt::RightButton) return;
  DrawCell(OK_button, 1, kOkRow);
  sure_yes = true;
  close();
}

void Tsure_Form::YESALL_buttonMouseEnter() { DrawCell(YESALL_button, 1, kYesAllRow); }
void Tsure_Form::YESALL_buttonMouseLeave() { DrawCell(YESALL_button, 0, kYesAllRow); }
void Tsure_Form::YESALL_buttonMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
  if (button != Qt::RightButton) DrawCell(YESALL_button, 2, kYesAllRow);
}
void Tsure_Form::YESALL_buttonMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
  if (button == Qt::RightButton) return;
  DrawCell(YESALL_button, 1, kYesAllRow);
  // Yes to all sets both sure_yes and sure_all.
  sure_yes = true;
  sure_all = true;
  close();
}

void Tsure_Form::NO_buttonMouseEnter() { DrawCell(NO_button, 1, kNoRow); }
void Tsure_Form::NO_buttonMouseLeave() { DrawCell(NO_button, 0, kNoRow); }
void Tsure_Form::NO_buttonMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
  if (button != Qt::RightButton) DrawCell(NO_button, 2, kNoRow);
}
void Tsure_Form::NO_buttonMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
  if (button == Qt::RightButton) return;
  DrawCell(NO_button, 1, kNoRow);
  // No clears sure_yes and leaves sure_cancel false, which tells it apart from Cancel.
  sure_yes = false;
  close();
}

void Tsure_Form::cancel_buttonMouseEnter() { DrawCell(cancel_button, 1, kCancelRow); }
void Tsure_Form::cancel_buttonMouseLeave() { DrawCell(cancel_button, 0, kCancelRow); }
void Tsure_Form::cancel_buttonMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
  if (button != Qt::RightButton) DrawCell(cancel_button, 2, kCancelRow);
}
void Tsure_Form::cancel_buttonMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
  if (button == Qt::RightButton) return;
  DrawCell(cancel_button, 1, kCancelRow);
  sure_yes = false;
  // Cancel is the only answer that sets sure_cancel.
  sure_cancel = true;
  close();
}

void ShowSureForm(QWidget* caller, int32_t kind, const QString& text) {
  Tsure_Form* dlg = sure_Form;
  // If no dialog exists yet, nothing is shown and the flags keep their old values.
  if (!dlg) return;
  if (caller) {
    const QRect c = caller->frameGeometry();
    // For example, a caller frame of 800 x 600 at (100, 50) puts the dialog at (319, 252), using
    // 363 / 2 = 181 and 197 / 2 = 98.
    dlg->move(c.left() + c.width() / 2 - dlg->width() / 2,
              c.top() + c.height() / 2 - dlg->height() / 2);
  }
  dlg->sure_kind = kind;
  dlg->sure_text = text;
  // Hiding first makes exec show the dialog afresh, so its non-spontaneous show event re-runs
  // FormActivate with the new kind and text.
  dlg->hide();
  dlg->exec();
}
