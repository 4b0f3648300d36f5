#include "app/shell/startup.h"

#include <QIcon>
#include <QScreen>
#include <QTimer>

#include "app/shell/run_form.h"
#include "app/shell/sure_form.h"
#include "app/shell/about_form.h"
#include "app/shell/art.h"
#include "app/shell/effects_panel.h"
#include "app/shell/forms.h"
#include "app/shell/logo_flash.h"
#include "app/shell/main_form.h"

namespace fw::shell {

void WireExportDialog() {
  // The export dialog runs the session's export with itself as the caller, and
  // reads the main window's output and sampling choices through the session.
  RUN_FORM->setup_locations = fw::exporter::DefaultSetupLocations(Form1->exe_dir.toStdString());
  RUN_FORM->read_main_window = [] { return Form1->session.RoundSettings({}); };
  RUN_FORM->advance_movie_clock = [](double ms) { Form1->session.render_player().AdvanceClock(ms); };
  // The export's work runs off the window's thread, so the window answers while a
  // heavy frame is drawn or a long GIF is written.
  RUN_FORM->export_off_thread = true;
  RUN_FORM->run_export = [](TRUN_FORM& dialog) {
    std::unique_ptr<fw::session::ExportRun> run = Form1->session.PrepareExport(dialog.Caller());
    dialog.request_cancel = [&run] { run->RequestCancel(); };
    struct Unwire {
      TRUN_FORM& d;
      ~Unwire() { d.request_cancel = {}; }
    } unwire{dialog};
    return dialog.RunWork([&run] { return run->Run(); });
  };
}

void CreateForms(QApplication& app) {
  QApplication::setApplicationName(QStringLiteral("Framewell"));
  QApplication::setApplicationDisplayName(QStringLiteral("Framewell"));
  LoadArt();
  app.setWindowIcon(QIcon(QPixmap::fromImage(ArtImage(QStringLiteral("app_icon")))));
  app.setFont(UiFont(11));
  app.setStyleSheet(StyleSheet());

  Form1 = new TForm1();
  RUN_FORM = new TRUN_FORM(Form1);
  WireExportDialog();
  about_form = new Tabout_form(Form1);
  logo_flash = new Tlogo_flash();
  sure_Form = new Tsure_Form(Form1);
  Form3 = new TForm3(Form1);
}

void FreeForms() {
  // The dialogs belong to the main window; freeing it frees them.
  delete logo_flash;
  logo_flash = nullptr;
  Form3 = nullptr;
  sure_Form = nullptr;
  about_form = nullptr;
  RUN_FORM = nullptr;
  delete Form1;
  Form1 = nullptr;
}

void OpenMovieGivenAtStart(const QStringList& arguments) {
  if (arguments.size() < 2 || arguments.at(1).isEmpty()) return;
  Form1->OpenGivenFile(arguments.at(1));
}

int RunFramewell(QApplication& app) {
  CreateForms(app);

  if (const QScreen* s = QGuiApplication::primaryScreen()) {
    const QRect g = s->geometry();
    logo_flash->move(g.x() + g.width() / 2 - logo_flash->width() / 2,
                     g.y() + g.height() / 2 - logo_flash->height() / 2);
  }
  logo_flash->exec();
  delete logo_flash;
  logo_flash = nullptr;

  Form1->show();
  // Once the window is up and its loop runs, so a long open is painted meanwhile.
  QTimer::singleShot(0, Form1, [args = QCoreApplication::arguments()] { OpenMovieGivenAtStart(args); });
  const int rc = app.exec();
  FreeForms();
  return rc;
}

}  // namespace fw::shell
