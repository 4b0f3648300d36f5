// The main window's movie controls: opening, playback, the frame strip, the range
// markers, buttons and edits, the sampling step and capture mode, and the hand-over
// to the export dialog. Each handler reads its controls, calls the session and shows
// what it answers.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>

#include "app/shell/flash_player_host.h"
#include "app/shell/forms.h"
#include "app/shell/main_form.h"
#include "app/shell/off_thread.h"
#include "app/shell/run_form.h"
#include "app/shell/sure_form.h"
#include "platform/message_box.h"

using fw::session::CaptureMode;
using fw::session::EditWrites;
using fw::session::Marker;
using fw::session::MovieView;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The hourglass over the main window while it lasts.
class BusyCursor {
 public:
  explicit BusyCursor(QWidget* w) : w_(w) { w_->setCursor(Qt::WaitCursor); }
  ~BusyCursor() { w_->unsetCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  QWidget* w_;
};

}  // namespace

void TForm1::ConnectMovieControls() {
  // The movie's numbers share their row with the next caption; at this size a frame
  // size like "1000 x 1000" ends before "Total Frames:" begins.
  for (auto [caption, value] : {std::pair{Label4, size_info}, std::pair{Label3, aspect_info},
                                std::pair{Label2, frame_info}, std::pair{Label10, work_info}}) {
    for (QLabel* l : {caption, value}) l->setStyleSheet(QStringLiteral("font-size: 10px;"));
    caption->ensurePolished();
    const int w = caption->sizeHint().width();
    caption->setGeometry(value->x() - 4 - w, caption->y(), w, caption->height());
  }
  connect(OPEN_BUTTON, &TOrvButton::OnClick, this, &TForm1::OPEN_BUTTONClick);
  connect(PLAY_BUTTON, &TOrvButton::OnClick, this, &TForm1::PLAY_BUTTONClick);
  connect(PAUSE_BUTTON, &TOrvButton::OnClick, this, &TForm1::PAUSE_BUTTONClick);
  connect(STOP_BUTTON, &TOrvButton::OnClick, this, &TForm1::STOP_BUTTONClick);
  connect(PREV_BUTTON, &TOrvButton::OnClick, this, &TForm1::PREV_BUTTONClick);
  connect(NEXT_BUTTON, &TOrvButton::OnClick, this, &TForm1::NEXT_BUTTONClick);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
  connect(PaintBox1, &TPaintBox::OnPaint, this, &TForm1::PaintBox1Paint);
  connect(PaintBox1, &TPaintBox::OnMouseDown, this, &TForm1::PaintBox1MouseDown);
  connect(SpeedButton1, &QPushButton::clicked, this, &TForm1::SpeedButton1Click);
  connect(SpeedButton2, &QPushButton::clicked, this, &TForm1::SpeedButton2Click);
  // A typed frame counts once the person has finished typing it: Enter, the focus
  // leaving the edit, or a pause. Checked at every keystroke, "45" typed after a
  // start of 12 would be corrected at its "4" and end as something else entirely.
  connect(SS_EDIT, &QLineEdit::textEdited, this, [this] { TypingFrame(SS_EDIT); });
  connect(ES_EDIT, &QLineEdit::textEdited, this, [this] { TypingFrame(ES_EDIT); });
  // Enter here; the focus leaving in the window's event filter (a line edit's own
  // signal for it stays silent when the text equals the last one finished).
  connect(SS_EDIT, &QLineEdit::returnPressed, this, [this] { FinishTypedFrame(SS_EDIT); });
  connect(ES_EDIT, &QLineEdit::returnPressed, this, [this] { FinishTypedFrame(ES_EDIT); });
  edit_pause = new QTimer(this);
  edit_pause->setSingleShot(true);
  edit_pause->setInterval(kEditPauseMs);
  connect(edit_pause, &QTimer::timeout, this, [this] { FinishTypedFrame(typing_edit_); });
  for (QLineEdit* edit : {SS_EDIT, ES_EDIT}) edit->setAcceptDrops(false);
  connect(IPS, &QSpinBox::valueChanged, this, &TForm1::IPSChange);
  connect(IPS1, &QSpinBox::valueChanged, this, &TForm1::IPS1Change);
  // Selecting a radio button, by the user or the program, runs its click handler.
  connect(RadioButton1, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RadioButton1Click();
  });
  connect(RadioButton3, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RadioButton3Click();
  });
  connect(RUN_BUTTON, &TOrvButton::OnClick, this, &TForm1::RUN_BUTTONClick);
}

// --- Showing the session ---

void TForm1::FollowPlayers() {
  if (preview_player) preview_player->Follow();
  if (render_player && !render_busy_) render_player->Follow();
  ShowFrameReadout();
}

void TForm1::ShowFrameReadout() {
  if (!session.view().playback_enabled || !preview_player) {
    frame_readout->clear();
    return;
  }
  frame_readout->setText(
      QStringLiteral("Frame %1 / %2").arg(preview_player->CurrentFrame()).arg(session.state().last_frame));
}

void TForm1::ShowSession() {
  const MovieView& v = session.view();
  // A chosen path too long for the box loses its middle, never the file's name.
  path->SetPath(Q(v.path_text), v.path_chosen);
  // The prompt is silver; a chosen file is written in the field's own colour.
  path->setStyleSheet(v.path_chosen ? QStringLiteral("color: #e8edf5;") : QString());
  for (auto [label, text] : {std::pair{size_info, &v.size_info}, std::pair{aspect_info, &v.aspect_info},
                             std::pair{frame_info, &v.frame_info}, std::pair{work_info, &v.work_info}}) {
    label->setText(Q(*text));
    label->ensurePolished();
    label->resize(std::max(70, label->sizeHint().width()), label->height());
  }
  total_info->setText(Q(v.total_info));
  total_info->adjustSize();
  total_info->setVisible(v.total_info_visible);
  for (TOrvButton* b : {PLAY_BUTTON, PAUSE_BUTTON, STOP_BUTTON, PREV_BUTTON, NEXT_BUTTON, CAP_BUTTON})
    b->setEnabled(v.playback_enabled);
  Panel1->move(v.start_marker_left, Panel1->y());
  Panel2->move(v.end_marker_left, Panel2->y());
  work_image->setGeometry(v.WorkBarLeft(), work_image->y(), std::max(v.WorkBarWidth(), 0), work_image->height());
  work_image->setVisible(v.work_image_visible);
  if (preview_player) {
    preview_player->setGeometry(v.preview_rect);
    preview_player->setVisible(v.preview_visible);
  }
  if (render_player) {
    render_player->setGeometry(v.render_rect);
    render_player->setVisible(v.render_visible);
  }
  FollowPlayers();
  PaintBox1->update();
}

void TForm1::WriteEdits(const EditWrites& writes) {
  updating_edits = true;
  if (writes.ss_edit) SS_EDIT->setText(Q(*writes.ss_edit));
  if (writes.es_edit) ES_EDIT->setText(Q(*writes.es_edit));
  updating_edits = false;
}

// --- Opening ---

void TForm1::OpenDialog1Show(QWidget* dialog) {
  // Kept above the main window, at its place and size.
  dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

void TForm1::OPEN_BUTTONClick() {
  setCursor(Qt::WaitCursor);
  session.BeginOpen();
  Timer1->stop();
  FollowPlayers();
  OPEN_BUTTON->setEnabled(false);
  QCoreApplication::processEvents();

  QFileDialog OpenDialog1(this);
  OpenDialog1.setFileMode(QFileDialog::ExistingFile);
  OpenDialog1.setNameFilters({QString::fromLatin1(kSwfFilter), QString::fromLatin1(kOtherFilter)});
  OpenDialog1.selectNameFilter(QString::fromLatin1(kSwfFilter));
  OpenDialog1.setObjectName(QStringLiteral("OpenDialog1"));
  OpenDialog1.setWindowTitle(QStringLiteral("Open"));
  // The open movie's folder, or the home folder: never where the program was started.
  const QString shown_folder =
      movie.movie_path.empty() ? QString() : QFileInfo(QString::fromStdString(movie.movie_path)).absolutePath();
  OpenDialog1.setDirectory(!shown_folder.isEmpty() && QFileInfo(shown_folder).isDir() ? shown_folder : QDir::homePath());
  OpenDialog1Show(&OpenDialog1);
  if (OpenDialog1.exec() == QDialog::Accepted && !OpenDialog1.selectedFiles().isEmpty())
    OpenChosenFile(OpenDialog1.selectedFiles().constFirst());
  QCoreApplication::processEvents();
  OPEN_BUTTON->setEnabled(true);
  unsetCursor();
}

void TForm1::OpenChosenFile(const QString& file) {
  if (preview_player) preview_player->hide();
  if (render_player) render_player->hide();
  QCoreApplication::processEvents();

  // Parsing a large movie takes a while: it runs off the window's thread, which
  // keeps painting and answering meanwhile. Nothing on this thread drives the
  // players until it is done (both halted, hidden; the person's input waits).
  const std::string chosen = file.toStdString();
  const fw::session::OpenResult r = fw::shell::RunOffWindowThread([this, &chosen] { return session.Open(chosen); },
                                                                  QEventLoop::ExcludeUserInputEvents);
  if (r.ok()) {
    IPS->setValue(session.step());
    IPS1->setValue(session.timed_count());
    (session.capture_mode() == CaptureMode::kGeneral ? RadioButton1 : RadioButton3)->setChecked(true);
    WriteEdits(r.writes);
    ShowSession();
    // The preview is the active control.
    if (preview_player) {
      setFocus();
      preview_player->setFocus();
    }
  } else {
    ShowSession();
    unsetCursor();
    ShowSureForm(this, skNotice, Q(r.message));
  }
}

void TForm1::OpenGivenFile(const QString& file) {
  // As the Open button does, with the file already chosen.
  setCursor(Qt::WaitCursor);
  session.BeginOpen();
  Timer1->stop();
  FollowPlayers();
  OpenChosenFile(file);
  QCoreApplication::processEvents();
  unsetCursor();
}

void TForm1::SetBusyCursor(bool busy) {
  if (busy) {
    setCursor(Qt::WaitCursor);
  } else {
    unsetCursor();
  }
}

// --- Playback ---

void TForm1::PLAY_BUTTONClick() {
  FinishTypedFrame(typing_edit_);
  if (session.Play()) Timer1->start();
  FollowPlayers();
}

void TForm1::PAUSE_BUTTONClick() {
  session.Pause();
  Timer1->stop();
  FollowPlayers();
}

void TForm1::STOP_BUTTONClick() {
  const EditWrites w = session.Stop();
  Timer1->stop();
  WriteEdits(w);
  FollowPlayers();
  PaintBox1->update();
}

void TForm1::PREV_BUTTONClick() {
  session.PreviousFrame();
  FollowPlayers();
  PaintBox1->update();
}

void TForm1::NEXT_BUTTONClick() {
  session.NextFrame();
  FollowPlayers();
  PaintBox1->update();
}

void TForm1::Timer1Timer() {
  const fw::session::Session::Tick t = session.TimerTick();
  EditWrites w;
  w.ss_edit = std::to_string(t.frame);
  WriteEdits(w);
  PaintBox1->repaint();
  ShowFrameReadout();
  if (t.finished) {
    Timer1->stop();
    FollowPlayers();
  }
}

bool TForm1::FormKeyDown(int key, Qt::KeyboardModifiers) {
  if (key != Qt::Key_Space) return false;
  if (session.SpaceKey()) Timer1->start();
  FollowPlayers();
  return true;
}

// --- Frame strip ---

void TForm1::PaintBox1Paint(QPainter* canvas) {
  const std::optional<int32_t> fill = session.StripFill();
  if (!fill || strip_bitmap.isNull()) return;
  QPainter p(&strip_bitmap);
  p.drawImage(0, 0, Image1->Picture().ToImage());
  if (*fill >= 0) {
    const QImage column = Image2->Picture().ToImage();
    for (int x = fw::session::kStripFirstColumn; x <= fw::session::kStripFirstColumn + *fill && x < strip_bitmap.width();
         ++x) {
      p.drawImage(x, 0, column);
    }
  }
  p.end();
  canvas->drawImage(0, 0, strip_bitmap);
}

void TForm1::PaintBox1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int x, int) {
  const std::optional<EditWrites> w = session.StripClick(x);
  if (!w) return;
  FollowPlayers();
  PaintBox1->update();
  WriteEdits(*w);
}

// --- Range ---

void TForm1::SpeedButton1Click() {
  if (session.SetStartFromPlayhead()) ShowSession();
}

void TForm1::SpeedButton2Click() {
  const std::optional<EditWrites> w = session.SetEndFromPlayhead();
  if (!w) return;
  ShowSession();
  WriteEdits(*w);
}

void TForm1::ApplyEditAnswer(QLineEdit* edit, const fw::session::EditAnswer& answer) {
  if (!answer.acted) return;
  ShowSession();
  // The corrected text is the value the range took; checking it again would give
  // the same answer, so it is written with the guard.
  if (answer.correction) {
    updating_edits = true;
    edit->setText(Q(*answer.correction));
    updating_edits = false;
  }
}

void TForm1::TypingFrame(QLineEdit* edit) {
  if (updating_edits) return;
  // Another edit's unfinished number counts before this one's starts.
  if (typing_edit_ && typing_edit_ != edit) FinishTypedFrame(typing_edit_);
  typing_edit_ = edit;
  edit_pause->start();
}

void TForm1::FinishTypedFrame(QLineEdit* edit) {
  if (!edit || edit != typing_edit_) return;
  typing_edit_ = nullptr;
  edit_pause->stop();
  if (edit == SS_EDIT) {
    SS_EDITChange();
  } else {
    ES_EDITChange();
  }
}

void TForm1::SS_EDITChange() {
  if (updating_edits) return;
  ApplyEditAnswer(SS_EDIT, session.StartEdited(SS_EDIT->text().toStdString()));
}

void TForm1::ES_EDITChange() {
  if (updating_edits) return;
  ApplyEditAnswer(ES_EDIT, session.EndEdited(ES_EDIT->text().toStdString()));
}

bool TForm1::SH_EDITKeyPress(const QKeyEvent& key) {
  // Delete edits as usual; every typed character but a digit is discarded, control
  // characters (backspace, the clipboard keys) included. Tab and Shift+Tab move on
  // to the next control, and Enter finishes the number.
  switch (key.key()) {
    case Qt::Key_Delete:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      return false;
    default:
      break;
  }
  if (key.key() == Qt::Key_Backspace) return true;
  const QString text = key.text();
  if (text.isEmpty()) return false;
  for (QChar c : text) {
    if (!fw::session::Session::AcceptsEditCharacter(c.unicode())) return true;
  }
  return false;
}

intptr_t TForm1::MouseHookProc(int code, int msg, const fw::platform::MOUSEHOOKSTRUCT& rec) {
  using namespace fw::platform;
  if (msg == WM_MOUSEMOVE || msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP) {
    const Marker target = rec.hwnd == Panel1 ? Marker::kStart : rec.hwnd == Panel2 ? Marker::kEnd : Marker::kNone;
    const bool was_dragging = session.dragging();
    const EditWrites w = session.MouseMessage(msg, target, rec.pt.x());
    if (was_dragging || session.dragging()) {
      const MovieView& v = session.view();
      Panel1->move(v.start_marker_left, Panel1->y());
      Panel2->move(v.end_marker_left, Panel2->y());
      work_image->setGeometry(v.WorkBarLeft(), work_image->y(), std::max(v.WorkBarWidth(), 0), work_image->height());
    }
    if (w.ss_edit || w.es_edit) {
      WriteEdits(w);
      ShowSession();
    }
  }
  return CallNextHookEx(mouse_hook, code, msg, rec);
}

// --- Sampling and capture mode ---

void TForm1::IPSChange() {
  session.SetStep(IPS->value());
  total_info->setText(Q(session.view().total_info));
  total_info->adjustSize();
}

void TForm1::IPS1Change() { session.SetTimedCount(IPS1->value()); }

void TForm1::RadioButton1Click() {
  if (!RadioButton1->isChecked()) return;
  session.SetCaptureMode(CaptureMode::kGeneral);
  IPS->setEnabled(session.step_enabled());
  Label6->setEnabled(session.step_enabled());
  IPS1->setEnabled(session.timed_count_enabled());
  Label1->setEnabled(session.timed_count_enabled());
}

void TForm1::RadioButton3Click() {
  if (!RadioButton3->isChecked()) return;
  session.SetCaptureMode(CaptureMode::kSpecial);
  IPS1->setEnabled(session.timed_count_enabled());
  Label1->setEnabled(session.timed_count_enabled());
  IPS->setEnabled(session.step_enabled());
  Label6->setEnabled(session.step_enabled());
}

// --- Hand-over to export ---

void TForm1::RUN_BUTTONClick() {
  // A frame still being typed is part of what the person asked for.
  FinishTypedFrame(typing_edit_);
  fw::processing::OutputSettings& out = session.output();
  out.output_width = pic_width->value();
  out.output_height = pic_height->value();
  out.resize_filter = ComboBox1->currentIndex();
  session.SetStep(IPS->value());
  session.SetTimedCount(IPS1->value());
  switch (session.HandOverToExport()) {
    case fw::session::HandOver::kNoMovie: {
      QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                      QString::fromLatin1(fw::session::kNoMovieForExport), QMessageBox::Ok, this);
      fw::platform::MarkPrimary(box.button(QMessageBox::Ok));
      box.exec();
      return;
    }
    case fw::session::HandOver::kNoPath:
      return;
    case fw::session::HandOver::kReady:
      break;
  }
  {
    BusyCursor busy(this);
    ShowSession();
    if (render_player) {
      setFocus();
      render_player->setFocus();
    }
  }
  if (IPS->value() <= 0) IPS->setValue(1);
  if (RUN_FORM) RUN_FORM->exec();
}
