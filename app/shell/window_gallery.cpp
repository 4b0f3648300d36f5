// fw-window-gallery VIEW: shows one of the program's windows as a user meets it,
// for screenshots and for looking at the windows while drawing them. It prints
// "GEOMETRY x y width height" of the window once it is up and runs until ended.
//
// Views: splash (held at full opacity), main, about, sure-ask, sure-notice,
// sure-overwrite, export, export-gif, export-jpg, export-bmp, export-tga,
// export-tif, export-ico, export-webp, export-apng, export-mp4, export-webm, effects.
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "app/export/output_formats.h"
#include "app/shell/run_form.h"
#include "app/shell/sure_form.h"
#include "app/shell/about_form.h"
#include "app/shell/effects_panel.h"
#include "app/shell/forms.h"
#include "app/shell/logo_flash.h"
#include "app/shell/main_form.h"
#include "app/shell/startup.h"
#include "platform/application.h"

namespace {

void Announce(QWidget* w) {
  QTimer::singleShot(300, w, [w] {
    const QRect g = w->frameGeometry();
    std::printf("GEOMETRY %d %d %d %d\n", g.x(), g.y(), g.width(), g.height());
    std::fflush(stdout);
  });
}

}  // namespace

int main(int argc, char** argv) {
  fw::platform::Application app(argc, argv);
  const char* view = argc > 1 ? argv[1] : "main";
  fw::shell::CreateForms(app);

  int rc = 0;
  if (std::strcmp(view, "splash") == 0) {
    const QRect g = logo_flash->screen()->geometry();
    logo_flash->move(g.width() / 2 - logo_flash->width() / 2, g.height() / 2 - logo_flash->height() / 2);
    logo_flash->show();
    // A click during the fade-in jumps to full opacity; keep it there.
    logo_flash->Image1MouseDown(Qt::LeftButton, Qt::NoModifier, 0, 0);
    logo_flash->Timer2->stop();
    Announce(logo_flash);
    rc = app.exec();
  } else if (std::strcmp(view, "main") == 0) {
    Form1->show();
    Announce(Form1);
    rc = app.exec();
  } else if (std::strcmp(view, "about") == 0) {
    Form1->show();
    Announce(about_form);
    about_form->exec();
  } else if (std::strncmp(view, "sure-", 5) == 0) {
    struct Kind { const char* name; int32_t kind; const char* text; };
    const Kind kinds[] = {
        {"sure-ask", skAsk,
         "                 Generation process finish!\r         Do you want to open destination folder?"},
        {"sure-notice", skNotice, "          Please select output folder!"},
        {"sure-overwrite", skOverwrite, "intro.gif\ralready exist,overwrite currently file?"},
    };
    for (const Kind& k : kinds) {
      if (std::strcmp(view, k.name) != 0) continue;
      Form1->show();
      Announce(sure_Form);
      ShowSureForm(Form1, k.kind, QString::fromUtf8(k.text));
    }
  } else if (std::strncmp(view, "export", 6) == 0) {
    // "export" as it first comes up, or "export-FORMAT" with that format chosen and
    // its setup group shown (FORMAT as --format names it: gif, jpg, bmp, ...).
    const fw::exporter::OutputFormatRow* row = view[6] == '-' ? fw::exporter::RowForCliName(view + 7) : nullptr;
    const int format = row ? row->id : -1;
    // The gallery neither reads nor writes the program's own settings.
    RUN_FORM->setup_locations = {};
    Form1->show();
    QTimer::singleShot(0, RUN_FORM, [format] {
      if (format >= 0) RUN_FORM->ComboBox1->setCurrentIndex(format);
    });
    Announce(RUN_FORM);
    RUN_FORM->exec();
  } else if (std::strcmp(view, "effects") == 0) {
    Form1->show();
    Form3->move(Form1->x() + Form1->width() - 2, Form1->y());
    Form3->show();
    Announce(Form3);
    rc = app.exec();
  } else {
    std::fprintf(stderr, "unknown view %s\n", view);
    rc = 2;
  }
  fw::shell::FreeForms();
  return rc;
}
