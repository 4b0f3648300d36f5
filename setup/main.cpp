// FramewellSetup: the wizard that installs Framewell, its help page and Uninstall.
#include <QIcon>
#include <QScreen>

#include "app/shell/art.h"
#include "platform/application.h"
#include "platform/resources.h"
#include "setup/payload_blob.h"
#include "setup/setup_form.h"

int main(int argc, char** argv) {
  fw::platform::Application app(argc, argv);
  const QString title = QString::fromLatin1(fw::setup::kSetupTitle);
  QApplication::setApplicationName(QStringLiteral("FramewellSetup"));
  QApplication::setApplicationDisplayName(title);
  // Without its payload the installation reports "Setup be damaged!".
  fw::platform::RegisterResourceData(fw_setup_payload_rcc);
  // The message boxes in the typeface and look of the windows.
  app.setFont(fw::shell::UiFont(11));
  app.setStyleSheet(fw::shell::MessageBoxStyle());
  app.setWindowIcon(QIcon(QPixmap::fromImage(fw::shell::ArtImage(QStringLiteral("app_icon")))));

  int result = 0;
  {
    fw::setup::TForm1 form;
    // Centred on the screen, where a user looks for it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect g = screen->availableGeometry();
      form.move(g.x() + g.width() / 2 - form.width() / 2, g.y() + g.height() / 2 - form.height() / 2);
    }
    QObject::connect(&form, &fw::setup::TForm1::Ended, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    form.show();
    result = app.exec();
  }
  fw::platform::UnregisterResourceData(fw_setup_payload_rcc);
  return result;
}
