// The main window's right side: the output-size group, the resize filter, the
// effect choice and the capture button. The handlers read their controls, call the
// widget-free output settings and capture (app/processing), and show the answer.
#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include "app/shell/sure_form.h"
#include "app/movie/flash_player.h"
#include "app/export/capture_file.h"
#include "app/processing/colour_effects.h"
#include "app/shell/capture_dialog.h"
#include "app/shell/effects_panel.h"
#include "app/shell/flash_player_host.h"
#include "app/shell/forms.h"
#include "app/shell/main_form.h"
#include "app/shell/off_thread.h"

fw::processing::OutputSettings& TForm1::Output() { return session.output(); }

void TForm1::ConstrainProportion(fw::processing::OutputSettings& output) {
  // The sizes are the movie's and the ratio already the new movie's; the boxes show
  // them and the lock box's click runs again (CheckBox5Click). The boxes are the
  // window's: an open running off its thread comes here for it.
  fw::shell::OnWindowThread(this, [&] {
    output.lock_checked = CheckBox5->isChecked();
    output.AfterOpen(movie.movie_width, movie.movie_height);
  });
}

void TForm1::ConnectOutputControls() {
  fw::processing::OutputSettings& out = Output();
  pic_width->Bind(&out.width);
  pic_height->Bind(&out.height);
  out.width.on_change = [this] { pic_widthChange(); };
  out.height.on_change = [this] { pic_heightChange(); };
  out.on_size_choice_shown = [this] {
    // Shown without running ComboBox2Change: that handler answers only the user's
    // pick (activated), never the program's.
    ComboBox2->setCurrentIndex(Output().size_choice);
  };
  out.on_caption_shown = [this] {
    CheckBox5->setText(Output().lock_caption);
    // The caption grows with the ratio; the box never cuts it.
    const int fit = CheckBox5->sizeHint().width();
    CheckBox5->resize(std::min(std::max(200, fit), 766 - CheckBox5->x()), CheckBox5->height());
  };

  connect(ComboBox2, &QComboBox::activated, this, &TForm1::ComboBox2Change);
  connect(CheckBox5, &QCheckBox::clicked, this, &TForm1::CheckBox5Click);
  connect(ComboBox1, &QComboBox::activated, this, &TForm1::ComboBox1Change);
  for (TSkinSpinEdit* box : {pic_width, pic_height}) {
    connect(box, &TSkinSpinEdit::EditKeyDown, this, &TForm1::pic_widthEditKeyDown);
    connect(box, &TSkinSpinEdit::EditKeyPress, this, &TForm1::pic_widthEditKeyPress);
  }
  connect(OrvButton1, &TOrvButton::OnClick, this, &TForm1::OrvButton1Click);
  connect(CAP_BUTTON, &TOrvButton::OnClick, this, &TForm1::CAP_BUTTONClick);
}

void TForm1::ComboBox2Change() {
  Output().PickSizeChoice(ComboBox2->currentIndex());
  if (ComboBox2->currentIndex() == 1) pic_width->setFocus(Qt::OtherFocusReason);
}

void TForm1::CheckBox5Click() {
  Output().lock_checked = CheckBox5->isChecked();
  Output().LockClicked();
}

void TForm1::pic_widthChange() { Output().WidthChanged(); }

void TForm1::pic_heightChange() { Output().HeightChanged(); }

void TForm1::pic_widthEditKeyDown(int, Qt::KeyboardModifiers) { Output().KeyInSizeBox(); }

void TForm1::pic_widthEditKeyPress(QChar) { Output().KeyInSizeBox(); }

void TForm1::ComboBox1Change() {
  // Nothing shows; the filter is what the next resize reads.
  Output().resize_filter = ComboBox1->currentIndex();
}

void TForm1::OrvButton1Click() {
  if (!Form3) return;
  OrvButton1->setEnabled(false);
  Form3->show();
  Form3->SlideOut();
}

void TForm1::ShowColourEffect(int tag) {
  const auto& names = fw::processing::kColourEffectNames;
  if (tag < 0 || tag >= static_cast<int>(names.size())) return;
  const std::string name(names[static_cast<size_t>(tag)]);
  Label11->setText(QString::fromStdString(name));
  Output().colour_effect = name;
  effects_Image->SetPicture(TPicture::FromBitmap(ImageList1.value(tag)));
  // The preview shows what the effect does before anything is exported.
  if (preview_player) preview_player->SetShownEffect(name);
}

namespace {

// The capture's dialogs: the save-picture dialog and the program's own question.
// The capture runs off the window's thread; its dialogs come up on it.
class WindowCaptureCaller : public fw::exporter::CaptureCaller {
 public:
  WindowCaptureCaller(TForm1* form, QString folder, QString name)
      : form_(form), folder_(std::move(folder)), name_(std::move(name)) {}

  std::optional<std::string> AskFileName() override {
    std::optional<std::string> chosen;
    fw::shell::OnWindowThread(form_, [&] {
      TSaveImageDialog dialog(form_);
      if (std::optional<QString> file = dialog.Execute(folder_, name_)) chosen = file->toStdString();
    });
    return chosen;
  }

  bool AskOverwrite(const std::string& text, const std::string& hint) override {
    bool yes = false;
    fw::shell::OnWindowThread(form_, [&] {
      if (!sure_Form) return;
      if (!hint.empty()) sure_Form->Label1->setToolTip(QString::fromStdString(hint));
      ShowSureForm(form_, skAsk, QString::fromStdString(text));
      sure_Form->Label1->setToolTip(QString());
      yes = sure_Form->sure_yes;
    });
    return yes;
  }

  // Off the window's thread its messages run all along.
  void LetMessagesRun() override {
    if (QThread::currentThread() == form_->thread()) QCoreApplication::processEvents();
  }

 private:
  TForm1* form_;
  QString folder_;
  QString name_;
};

}  // namespace

void TForm1::CAP_BUTTONClick() {
  if (!render_player || !preview_player) return;
  render_player->show();
  render_player->resize(std::max(1, Output().output_width), std::max(1, Output().output_height));
  struct HideAfter {
    FlashPlayer* player;
    ~HideAfter() { player->hide(); }
  } hide{render_player};
  // The save dialog opens in the movie's folder with the movie's name.
  const QFileInfo movie_file(QString::fromStdString(movie.movie_path));
  WindowCaptureCaller caller(this, movie.movie_path.empty() ? QString() : movie_file.absolutePath(),
                             movie_file.completeBaseName());
  // The frame the preview stands on at the click, whatever it shows later.
  const int frame = session.preview_player().CurrentFrame();
  // Drawing a heavy movie's picture and writing it take long: they run off the
  // window's thread, which keeps painting and playing the preview meanwhile (the
  // person's input waits, as under a modal dialog). Errors of the grab, the resize
  // and the write are not caught here: they reach the standard error box, and an
  // existing file is left as it was.
  struct Busy {
    bool& flag;
    explicit Busy(bool& f) : flag(f) { flag = true; }
    ~Busy() { flag = false; }
  } busy(render_busy_);
  fw::shell::RunOffWindowThread([&] { return session.Capture(caller, frame); }, QEventLoop::ExcludeUserInputEvents);
}
