// Uninstall: removes what FramewellSetup installed.
#include <QIcon>

#include "app/shell/art.h"
#include "platform/application.h"
#include "uninstall/uninstall_form.h"

int main(int argc, char** argv) {
  fw::platform::Application app(argc, argv);
  const QString title = QString::fromLatin1(fw::uninstall::kUninstallTitle);
  QApplication::setApplicationName(QStringLiteral("Uninstall"));
  QApplication::setApplicationDisplayName(title);
  app.setWindowIcon(QIcon(QPixmap::fromImage(fw::shell::ArtImage(QStringLiteral("app_icon")))));

  fw::uninstall::TForm1 form(fw::uninstall::DefaultContext());
  if (!form.FormCreate()) return 0;
  form.show();
  return app.exec();
}
