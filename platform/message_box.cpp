#include "platform/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

namespace fw::platform {

namespace {
MessageBoxHandler& Handler() {
  static MessageBoxHandler handler;
  return handler;
}
}  // namespace

void SetMessageBoxHandler(MessageBoxHandler handler) { Handler() = std::move(handler); }

void MarkPrimary(QWidget* button) {
  if (!button) return;
  button->setProperty("primary", true);
  // A style sheet reads properties when it polishes a widget.
  button->style()->unpolish(button);
  button->style()->polish(button);
}

int MessageBox(QWidget* owner, const QString& text, const QString& caption, int type) {
  if (Handler()) return Handler()(text, caption, type);
  QMessageBox box(owner);
  box.setWindowTitle(caption);
  QString shown = text;
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  box.setTextFormat(Qt::PlainText);
  box.setText(shown);
  switch (type & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  const bool yes_no = (type & 0x0F) == MB_YESNO;
  box.setStandardButtons(yes_no ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
  box.setDefaultButton(yes_no ? QMessageBox::Yes : QMessageBox::Ok);
  // The answer Enter gives is drawn as the primary one, focused or not.
  MarkPrimary(box.defaultButton());
  // Plain text buttons, as in the system's own boxes.
  for (QAbstractButton* b : box.buttons()) b->setIcon(QIcon());
  const int pressed = box.exec();
  if (!yes_no) return IDOK;
  return pressed == QMessageBox::Yes ? IDYES : IDNO;
}

void MessageBeep() { QApplication::beep(); }

}  // namespace fw::platform
