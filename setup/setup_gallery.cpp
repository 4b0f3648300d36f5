// Shows the wizard on its Installing page, for the screenshots of the README
// (scripts/take-setup-screenshots.py): the real installation passes that page too
// quickly to be photographed. The page is reached through the wizard's own
// handlers; only the file label and the progress are set by hand.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>

#include "app/shell/art.h"
#include "setup/setup_form.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QString::fromLatin1(fw::setup::kSetupTitle));
  fw::setup::TForm1 form;
  form.Next1Click();
  form.RadioButton1->setChecked(true);
  form.RadioButton1Click();
  form.Next1_5Click();
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : form.Edit1->text();
  form.Edit1->setText(folder);
  form.Next2Click();
  form.Next3Click();
  form.ShowPage(form.Panel5);
  form.ProgressBar1->setRange(1, 3);
  form.ProgressBar1->setValue(2);
  form.Label30->setText(folder + QStringLiteral("/Framewell"));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect g = screen->availableGeometry();
    form.move(g.x() + g.width() / 2 - form.width() / 2, g.y() + g.height() / 2 - form.height() / 2);
  }
  form.show();
  return app.exec();
}
