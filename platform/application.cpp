/*
 * Catches exceptions that escape event delivery and shows their text instead of letting them end
 * the program. notify wraps the base dispatch and hands each caught error to ShowException.
 * ShowException calls the reporter kept in a function-local static when one is set, and otherwise
 * shows a modal critical box, only one at a time.
 */
#include "platform/application.h"

#include <QMessageBox>
#include <QPushButton>
#include <exception>

#include "platform/message_box.h"

namespace fw::platform {

namespace {
Application::ErrorReporter& reporter() {
  static Application::ErrorReporter r;
  return r;
}
bool& showing_error() {
  static bool showing = false;
  return showing;
}
}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

void Application::SetErrorReporter(ErrorReporter r) { reporter() = std::move(r); }

void Application::ShowException(const QString& text) {
  if (reporter()) {
    reporter()(text);
    return;
  }
  // An error raised while the box itself is up would stack boxes without end.
  if (showing_error()) return;
  showing_error() = true;
  QMessageBox box(QMessageBox::Critical, applicationName(), text, QMessageBox::Ok);
  MarkPrimary(box.button(QMessageBox::Ok));
  box.exec();
  showing_error() = false;
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowException(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    ShowException(QStringLiteral("Unknown error."));
  }
  // An event whose handler threw counts as not handled.
  return false;
}

}  // namespace fw::platform
