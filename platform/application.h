// The application object of the windowed programs. It stands in for the
// standard error box: an exception that escapes an event handler is shown in a
// critical message box and the program goes on with its next event.
#pragma once

#include <QApplication>
#include <functional>

namespace fw::platform {

class Application : public QApplication {
 public:
  Application(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // Shows an unexpected error's text. Replaceable so tests can see what would have
  // been shown without a modal box; an empty function restores the message box.
  using ErrorReporter = std::function<void(const QString& text)>;
  static void SetErrorReporter(ErrorReporter reporter);
  static void ShowException(const QString& text);
};

}  // namespace fw::platform
