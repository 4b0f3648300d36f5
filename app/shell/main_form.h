// TForm1: the main window. A borderless 790 x 530 frame painted with one
// background picture and moved by dragging it, carrying the preview panel with
// the two players, the playback and range controls, the movie information, the
// output size and sampling choices, the effect choice and the export button.
//
// main_form.cpp sets the window up (controls in place, the rounded outline, the
// mouse hook, the application folder, start values, the players) and runs the
// frame's own buttons; main_form_movie.cpp runs the movie controls (opening,
// playback, the frame strip and range, sampling, the hand-over to export) over the
// session, which does the work; the output and effect controls get their
// behaviour from the modules that own them.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QString>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include "app/movie/movie_state.h"
#include "app/session/session.h"
#include "app/shell/orv_button.h"
#include "app/shell/size_controls.h"
#include "app/shell/skin_controls.h"
#include "platform/mouse_hook.h"

class FlashPlayer;
class QKeyEvent;
class QPainter;

class TForm1 : public QWidget, private fw::session::SessionHooks {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // --- State shared with the other windows ---
  // The open movie, its players, the output settings and the sampling choice; the
  // export dialog runs its export through it.
  fw::session::Session session;
  QString exe_dir;  // the executable's folder, ending in exactly one "/"
  fw::platform::HHOOK mouse_hook = nullptr;
  const fw::movie::MovieState& movie = session.state();
  double& proportion_ratio = session.output().proportion_ratio;  // output width / height
  bool& proportion_locked = session.output().proportion_locked;
  bool updating_edits = false;    // the program is writing into SS_EDIT / ES_EDIT
  QImage strip_bitmap;            // where the frame strip is composed
  bool panel_docked = false;      // the effects panel stands beside the window
  FlashPlayer* preview_player = nullptr;
  FlashPlayer* render_player = nullptr;

  // --- Controls ---
  TImage* MAIN_IMAGE;
  TOrvButton* EXIT_BUTTON;
  TOrvButton* MIN_BUTTON;
  TOrvButton* HELP_BUTTON;
  TOrvButton* ABOUT_BUTTON;
  TOrvButton* HOME_BUTTON;
  TOrvButton* EMAIL_BUTTON;
  TOrvButton* OPEN_BUTTON;
  TPathEdit* path;  // a long path keeps its file name in sight
  QFrame* Panel3;  // black preview panel holding both players
  TOrvButton* PLAY_BUTTON;
  TOrvButton* PAUSE_BUTTON;
  TOrvButton* STOP_BUTTON;
  TOrvButton* PREV_BUTTON;
  TOrvButton* NEXT_BUTTON;
  TOrvButton* CAP_BUTTON;
  TPaintBox* PaintBox1;  // frame strip
  TImage* Image1;        // hidden: the strip's background
  TImage* Image2;        // hidden: one column of the strip's fill
  TImage* Panel1;        // start marker
  TImage* Panel2;        // end marker
  TImage* work_image;    // bar over the work area
  QPushButton* SpeedButton1;
  QPushButton* SpeedButton2;
  QLabel* Label12;  // ":" before SS_EDIT
  QLabel* Label13;  // ":" before ES_EDIT
  QLineEdit* SS_EDIT;
  QLineEdit* ES_EDIT;
  QLabel* frame_readout;  // "Frame 12 / 59": the preview's frame and the last frame
  QLabel* Label4;
  QLabel* size_info;
  QLabel* Label3;
  QLabel* aspect_info;
  QLabel* Label2;
  QLabel* frame_info;
  QLabel* Label10;
  QLabel* work_info;
  QRadioButton* RadioButton1;
  QSpinBox* IPS;
  QLabel* Label6;
  QLabel* total_info;
  QRadioButton* RadioButton3;
  QSpinBox* IPS1;
  QLabel* Label1;
  QLabel* Label44;
  TSkinComboBox* ComboBox2;
  QLabel* Label14;
  TSkinSpinEdit* pic_width;
  QLabel* Label15;
  TSkinSpinEdit* pic_height;
  QCheckBox* CheckBox5;
  QLabel* Label18;
  TSkinComboBox* ComboBox1;
  TImage* effects_Image;
  QLabel* Label11;
  TOrvButton* OrvButton1;
  TOrvButton* RUN_BUTTON;
  QTimer* Timer1 = nullptr;  // follows the preview while it plays
  TImage* main_button3;         // hidden: the dialog buttons' sprite sheet
  QVector<QImage> ImageList1;   // the effects' 32 x 32 icons, by tag

  // --- Handlers ---
  void FormCreate();
  void FormShow();
  bool FormCloseQuery();
  void WMMove();
  void MAIN_IMAGEMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void EXIT_BUTTONClick();
  void MIN_BUTTONClick();
  void HELP_BUTTONClick();
  void ABOUT_BUTTONClick();
  void HOME_BUTTONClick();
  void EMAIL_BUTTONClick();
  void pathKeyPress();
  // Sees every key pressed in the window before the focused control does (the
  // window's keyboard preview). Returns true when the key has been handled and the
  // control must not see its key-down. The window itself handles no key yet.
  bool FormKeyDown(int key, Qt::KeyboardModifiers shift);

  // Output size, filter and effect (main_form_output.cpp).
  void ComboBox2Change();
  void CheckBox5Click();
  void pic_widthChange();
  void pic_heightChange();
  void pic_widthEditKeyDown(int key, Qt::KeyboardModifiers shift);
  void pic_widthEditKeyPress(QChar key);
  void ComboBox1Change();
  void OrvButton1Click();  // opens the effects panel
  // Shows effect `tag` (0..11) by its name and icon and makes it the colour effect.
  void ShowColourEffect(int tag);
  void CAP_BUTTONClick();

  // The output settings the right side's controls show and edit.
  fw::processing::OutputSettings& Output();

  // The mouse hook procedure (marker drags); passes every message on.
  intptr_t MouseHookProc(int code, int msg, const fw::platform::MOUSEHOOKSTRUCT& rec);

  // --- Movie, playback and range (main_form_movie.cpp) ---
  void OPEN_BUTTONClick();
  // Opens `file` as a file picked in the Open dialog would be: a movie given on the
  // program's command line (a file manager's "Open With").
  void OpenGivenFile(const QString& file);
  void OpenDialog1Show(QWidget* dialog);
  void PLAY_BUTTONClick();
  void PAUSE_BUTTONClick();
  void STOP_BUTTONClick();
  void PREV_BUTTONClick();
  void NEXT_BUTTONClick();
  void Timer1Timer();
  void PaintBox1Paint(QPainter* canvas);
  void PaintBox1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void SpeedButton1Click();
  void SpeedButton2Click();
  void SS_EDITChange();
  void ES_EDITChange();
  // A typed frame is checked when the person has finished typing it: Enter, the
  // focus leaving, or kEditPauseMs without a key (edit_pause).
  static constexpr int kEditPauseMs = 1200;
  QTimer* edit_pause = nullptr;
  // The edit being typed into whose number is not checked yet, or null.
  QLineEdit* typing_edit() const { return typing_edit_; }
  void FinishTypedFrame(QLineEdit* edit);
  // The key filter of both edits: true when the typed character is discarded.
  bool SH_EDITKeyPress(const QKeyEvent& key);
  void IPSChange();
  void IPS1Change();
  void RadioButton1Click();
  void RadioButton3Click();
  void RUN_BUTTONClick();

  // The open dialog's filters, the first selected.
  static constexpr const char* kSwfFilter = "Flash SWF (*.swf)";
  static constexpr const char* kOtherFilter = "Other Media (*)";

  // The help page beside the executable.
  static constexpr const char* kHelpFile = "Framewell HELP.html";

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void CreatePlayers();
  void ConnectOutputControls();
  void ConnectMovieControls();
  // Shows what the session holds: labels, buttons, markers, the work bar, the
  // players' places, the sampling controls.
  void ShowSession();
  // The part of the Open button's work after a file was chosen: the file opened off
  // the window's thread, the session shown, or the reason in the message dialog.
  void OpenChosenFile(const QString& file);
  // Writes into the frame edits with updating_edits set.
  void WriteEdits(const fw::session::EditWrites& writes);
  void ApplyEditAnswer(QLineEdit* edit, const fw::session::EditAnswer& answer);
  void TypingFrame(QLineEdit* edit);
  QLineEdit* typing_edit_ = nullptr;
  // The render player belongs to a capture's thread while it runs.
  bool render_busy_ = false;
  void FollowPlayers();
  void ShowFrameReadout();
  // SessionHooks: opening set the output size; the size boxes show it and the
  // "Constrain Proportion" step runs (main_form_output.cpp).
  void ConstrainProportion(fw::processing::OutputSettings& output) override;
  void SetBusyCursor(bool busy) override;
};
