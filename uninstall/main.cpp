// Uninstall: removes what FramewellSetup installed.
#include <QIcon>
#include <QScreen>

#include "app/shell/art.h"
#include "platform/application.h"
#include "uninstall/uninstall_form.h"

int main(int argc, char** argv) {
  fw::platform::Application app(argc, argv);
  const QString title = QString::fromLatin1(fw::uninstall::kUninstallTitle);
  QApplication::setApplicationName(QStringLiteral("Uninstall"));
  QApplication::setApplicationDisplayName(title);
  // The message boxes in the typeface and look of the windows.
  app.setFont(fw::shell::UiFont(11));
  app.setStyleSheet(fw::shell::MessageBoxStyle());
  app.setWindowIcon(QIcon(QPixmap::fromImage(fw::shell::ArtImage(QStringLiteral("app_icon")))));

  fw::uninstall::TForm1 form(fw::uninstall::DefaultContext());
  if (!form.FormCreate()) return 0;
  // Centred on the screen, where a user looks for it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect g = screen->availableGeometry();
    form.move(g.x() + g.width() / 2 - form.width() / 2, g.y() + g.height() / 2 - form.height() / 2);
  }
  form.show();
  return app.exec();
}
