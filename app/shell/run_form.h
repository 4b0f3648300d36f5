// TRUN_FORM: the export dialog. The user picks where the pictures go, the output
// format and the format's options, and presses start, which runs the export inside
// the dialog and then closes it.
//
// The dialog is the export's caller (fw::exporter::ExportCaller): the engine reads
// the choices from its controls in every round, shows its progress here, asks its
// questions through the message dialog centred on this window, and lets window
// messages run so the close button can stop it. Three of the choices are kept in
// Setup.ini (app/export/setup_ini.h), read each time the dialog comes up and
// written after each start.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <functional>
#include <memory>

#include "app/export/batch_export.h"
#include "app/export/setup_ini.h"
#include "app/shell/orv_button.h"
#include "app/shell/skin_controls.h"

// The clock the dialog's waits read and sleep on: the real one, or a test's own.
struct WaitClock {
  std::function<double()> now_ms;           // milliseconds on a steady clock
  std::function<void(int32_t)> sleep_ms;    // sleeps on the calling thread
  static WaitClock Real();
};

class TRUN_FORM : public QDialog, public fw::exporter::ExportCaller {
  Q_OBJECT
 public:
  explicit TRUN_FORM(QWidget* parent = nullptr);
  ~TRUN_FORM() override;

  // --- State ---
  bool export_busy = false;    // an export is running
  bool export_cancel = false;  // the close button asked the running export to stop
  QImage frame_bitmap;         // 24-bit, the output size; exists while the dialog is up
  // Where Setup.ini is read and written; set from exe_dir when the dialog is made.
  fw::exporter::SetupLocations setup_locations;

  // --- Controls ---
  TImage* Image1;  // background; dragging it moves the window
  QLabel* Label1;
  QRadioButton* RadioButton1;  // "Original Image Folder"
  QRadioButton* RadioButton2;  // "To Folder "
  QLineEdit* Edit1;
  TOrvButton* openfolderbutton;
  TImage* MAIN_BUTTON5;  // hidden: the folder button's faces
  QLabel* Label2;
  QLabel* Label3;
  QComboBox* ComboBox1;
  QLabel* Label4;
  TGauge* Gauge1;
  TOrvButton* OrvButton1;  // start
  TOrvButton* OrvButton2;  // close

  QGroupBox* gif_setup;
  QLabel* Label5;  // "Time Delay (Sec.):"
  QComboBox* ani_delay1;
  QLineEdit* ani_delay;
  QCheckBox* Cycle_check;
  QLabel* Label6;  // "Quality:"
  QRadioButton* RadioButton3;  // "Best"
  QRadioButton* RadioButton4;  // "General"
  QRadioButton* RadioButton5;  // "Good"

  QGroupBox* jpeg_setup;
  TSpreadLabel* Label7;  // "Low" ... "High"
  QLabel* Label8;        // "Quality : N"
  QLabel* Label9;        // "1"
  QLabel* Label10;       // "100"
  TTrackBar* jpeg_quality;

  QGroupBox* bmp_setup;
  QRadioButton* bmp_bw;
  QRadioButton* bmp_bw1;
  QRadioButton* bmp_16;
  QRadioButton* bmp_256;
  QRadioButton* bmp_24;

  QGroupBox* tga_setup;
  QCheckBox* tga_comession;
  QRadioButton* tga_bw;
  QRadioButton* tga_256;
  QRadioButton* tga_24;

  QGroupBox* TIF_SETUP;
  QLabel* Label11;  // "Compression :"
  QComboBox* TIF_COMBOBOX1;
  QRadioButton* TIF_BW;
  QRadioButton* TIF_256;
  QRadioButton* TIF_24;

  QGroupBox* ICO_SETUP;
  QCheckBox* ico_tc;
  TColorSwatch* ico_c;
  QLabel* Label12;  // "Size :"
  QRadioButton* ico_size_16;
  QRadioButton* ico_size_32;
  QRadioButton* ico_size_64;
  QLabel* Label13;  // "Color :"
  QRadioButton* ico_16;
  QRadioButton* ico_256;
  QRadioButton* ico_32;
  // The animations after the first nine. Their groups borrow the delay row of
  // gif_setup (Label5, ani_delay1, ani_delay, Cycle_check) while shown, so the delay
  // and its "Movie speed" preset are one choice for every animation.
  QGroupBox* webp_setup;
  QLabel* webp_quality_label;  // "Quality:"
  QSpinBox* webp_quality;
  QCheckBox* webp_lossless;  // "Lossless"
  QGroupBox* apng_setup;
  QGroupBox* video_setup;   // MP4 and WebM
  QLabel* video_crf_label;  // "Quality (CRF):"
  QSpinBox* video_crf;      // -1 shows "Auto"

  // The setup groups, in the order of the formats that show them.
  QList<QGroupBox*> SetupGroups() const;
  // The group the format shows, or nullptr.
  QGroupBox* GroupOf(int32_t output_format) const;

  // --- Handlers ---
  void FormCreate();
  void FormShow();
  void FormActivate();
  void FormClose();
  void Image1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void RadioButton1Click();
  void RadioButton2Click();
  void Edit1Click();
  void openfolderbuttonClick();
  void ComboBox1Change();
  void jpeg_qualityChange();
  void ani_delay1Select();
  // True when the key is swallowed.
  bool ani_delayKeyPress(QKeyEvent* key);
  void ico_cMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void OrvButton1Click();
  void OrvButton2Click();

  // The choices the controls hold.
  fw::exporter::ExportSettings Settings() const;
  fw::exporter::SetupChoices Choices() const;

  // The export itself, with this dialog as its caller. Replaced by the program's
  // session when it is wired; tests replace it too. Returns what the export did;
  // throws for an error after the picture loop.
  std::function<fw::exporter::ExportReport(TRUN_FORM&)> run_export;
  // The part of the round's settings that is not the dialog's (output size, filter,
  // effect, sampling); the dialog fills in its own choices.
  std::function<fw::exporter::ExportRoundSettings()> read_main_window;
  // Asks the running export to stop (the engine's RequestCancel).
  std::function<void()> request_cancel;
  // Lets the render player's movie time pass (the timed mode's movie plays on the
  // real clock while the dialog waits).
  std::function<void(double milliseconds)> advance_movie_clock;

  // Runs the export's work (run_export) on a thread of its own while this window
  // keeps answering; the export then talks to the dialog through Caller(), which
  // brings every question, progress step and settings read to the window's thread
  // in the order the export makes them. Off by default: the work runs inside the
  // start button's handler, letting window messages run at the export's own points.
  bool export_off_thread = false;
  // The caller an export wired by run_export must use: the dialog itself, or its
  // thread-crossing stand-in when the work runs off the window's thread.
  fw::exporter::ExportCaller& Caller();
  // Runs `work` as export_off_thread says; an error it throws is thrown here.
  fw::exporter::ExportReport RunWork(const std::function<fw::exporter::ExportReport()>& work);
  // The clock of Wait and of the timed mode's movie.
  WaitClock wait_clock = WaitClock::Real();
  // Moves the render player's movie on by the time passed since it last moved.
  void AdvanceMovieClock();

  // The system's choosers, replaceable so tests need no modal window: the folder
  // browser (an empty answer is a cancel) and the colour chooser (an invalid colour
  // is a cancel).
  std::function<QString(QWidget* parent, const QString& start)> browse_folder;
  std::function<QColor(QWidget* parent, const QColor& start)> choose_colour;

  // --- ExportCaller ---
  fw::exporter::ExportRoundSettings ReadSettings() override;
  void ShowNotice(const std::string& text) override;
  fw::exporter::OverwriteAnswer AskOverwrite(const std::string& text, const std::string& hint) override;
  bool AskOpenFolder(const std::string& text) override;
  void OpenFolder(const std::string& folder) override;
  void ShowProgress(int32_t value, int32_t maximum, const std::string& text) override;
  void LetMessagesRun() override;
  void Wait(int32_t milliseconds) override;
  void SetBusyCursor(bool busy) override;
  void SetDelayText(const std::string& text) override;

  // The destination captions' colours.
  static constexpr QRgb kChosenCaption = 0xff000000;   // RGB 0, 0, 0
  static constexpr QRgb kOtherCaption = 0xff9e9e9e;    // RGB 158, 158, 158
  static constexpr const char* kUnableToWrite = "Unable to write to %s";

  // Escape and the window system's close: while busy the close button's rule.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void FitSetupGroups();
  void ApplyDestinationLook(bool focus_edit);
  QGroupBox* MakeGroup(int height);
  QButtonGroup* gif_quality_group_;
  QButtonGroup* bmp_group_;
  QButtonGroup* tga_group_;
  QButtonGroup* tif_group_;
  QButtonGroup* ico_size_group_;
  QButtonGroup* ico_colour_group_;
  QButtonGroup* destination_group_;
  double movie_clock_ms_ = -1;  // wait_clock's time when the movie's clock was last moved on
  class ThreadCaller;
  std::unique_ptr<ThreadCaller> thread_caller_;
};
