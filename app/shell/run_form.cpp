/*
 * A frameless modal export dialog built from fixed-position controls, with one setup group per
 * output format. FormShow restores the saved destination and format each time the dialog is shown,
 * and Settings() turns the controls' states into export settings. The start button runs the export
 * through run_export inside RunExportThenSave; it closes the dialog only when both the export and
 * the saving of choices succeed. The dialog is itself the export's caller; when export_off_thread
 * is set, ThreadCaller carries every call back onto the dialog's thread. While export_busy is set,
 * closing, Escape and the close button only request a cancel, and Wait keeps the window's events
 * running while advancing the movie clock.
 */
#include "app/shell/run_form.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <thread>

#include "app/export/dialog_rules.h"
#include "app/export/export_settings.h"
#include "app/export/output_formats.h"
#include "app/shell/art.h"
#include "app/shell/forms.h"
#include "app/shell/off_thread.h"
#include "app/shell/sure_form.h"
#include "platform/application.h"
#include "platform/paths.h"
#include "platform/shell_execute.h"
#include "platform/window_region.h"

using fw::platform::CreateRoundRectRgn;
using fw::platform::SetWindowRgn;
namespace ex = fw::exporter;

namespace {

// Plain text keeps a caption from ever being read as rich text. adjustSize() fits the label to its
// text in the current font.
QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->move(x, y);
  l->adjustSize();
  return l;
}

// Radio buttons and check boxes take the room their caption needs, at their place.
template <class Box>
Box* MakeBox(QWidget* parent, const QString& text, int x, int y) {
  auto* b = new Box(text, parent);
  b->move(x, y);
  b->adjustSize();
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

// The id is what the group's checkedId() returns later; Settings() casts it back to the matching
// export enum.
QRadioButton* MakeRadio(QWidget* parent, QButtonGroup* group, int id, const QString& text, int x, int y) {
  auto* r = MakeBox<QRadioButton>(parent, text, x, y);
  group->addButton(r, id);
  return r;
}

// The colour is set through the widget's own style sheet as a #rrggbb name.
void SetCaptionColour(QWidget* w, QRgb rgb) {
  w->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(rgb).name()));
}

// Puts a caption so that it ends just before the control it names, wherever the
// font makes it end.
void CaptionBefore(QWidget* caption, const QWidget* control) {
  // Example: a caption at x 50 that is 90 wide, naming a control at x 137, gets min(50, 137 - 4 -
  // 90) = 43 and moves left to 43. A caption narrow enough keeps x 50, and x never drops below 4.
  // Vertically, the caption is centred on the control.
  caption->adjustSize();
  caption->move(std::max(4, std::min(caption->x(), control->x() - 4 - caption->width())),
                control->y() + control->height() / 2 - caption->height() / 2);
}

// Keeps a row of choices at their places where the captions allow, else moves
// them apart (at least `gap` pixels) and back from the group's right edge. Returns
// false when the row cannot fit at all.
bool FitRow(const QList<QWidget*>& row, int left, int right, int gap = 6) {
  // Only buttons are resized to their captions; any other widget in a row keeps the width it was
  // given.
  for (QWidget* w : row)
    if (qobject_cast<QAbstractButton*>(w)) w->adjustSize();
  // Forward pass: each widget keeps its place unless that would bring it closer than `gap` to the
  // previous widget's right edge, in which case it is pushed right.
  int end = left - gap;
  for (QWidget* w : row) {
    w->move(std::max(w->x(), end + gap), w->y());
    end = w->x() + w->width();
  }
  // Backward pass: each widget is pulled left so it ends by `limit`, and the next widget to the
  // left must then end `gap` before it. Example: with right 273, a last widget at x 210 that is 90
  // wide ends at 300, so it moves to 183, and the limit for its neighbour becomes 177.
  int limit = right;
  for (auto it = row.rbegin(); it != row.rend(); ++it) {
    QWidget* w = *it;
    if (w->x() + w->width() > limit) w->move(limit - w->width(), w->y());
    limit = w->x() - gap;
  }
  // When the pull from the right pushed the first widget past `left`, the row cannot fit. `row`
  // must not be empty, because front() is read.
  return row.front()->x() >= left;
}

// The delay presets, as the list shows them.
const char* const kDelayPresets[] = {"No Time Delay", "0.05 Sec.", "0.1 Sec.", "0.5 Sec.",
                                     "0.8 Sec.",      "1 Sec.",    "2 Sec.",   "5 Sec."};
// The last preset: every picture lasts its frames at the movie's own speed. The
// delay edit then shows this text.
const char* const kMovieSpeed = "Movie speed";

}  // namespace

// Wait and AdvanceMovieClock read time and sleep only through these two functions. Real() takes
// fractional milliseconds from the steady clock and blocks the calling thread when it sleeps.
WaitClock WaitClock::Real() {
  WaitClock c;
  c.now_ms = [] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  c.sleep_ms = [](int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  return c;
}

// The export's caller while its work runs on a thread of its own: every call is
// made on the dialog's thread, waiting for the answer where there is one, so the
// export sees the dialog exactly as when it runs inside the start button. Calls
// already on the dialog's thread go straight through.
class TRUN_FORM::ThreadCaller : public ex::ExportCaller {
 public:
  // Holds a reference to the form, which owns this object through thread_caller_, so the form
  // outlives it.
  explicit ThreadCaller(TRUN_FORM& form) : form_(form) {}

  ex::ExportRoundSettings ReadSettings() override {
    // Ask reads the answer after fw::shell::OnWindowThread returns, so it relies on that call
    // having run the lambda on the dialog's thread by then.
    return Ask([this] { return form_.ReadSettings(); });
  }
  void ShowNotice(const std::string& text) override {
    // ShowNotice returns nothing, so the comma expression gives Ask an int to return.
    Ask([&] { return (form_.ShowNotice(text), 0); });
  }
  ex::OverwriteAnswer AskOverwrite(const std::string& text, const std::string& hint) override {
    return Ask([&] { return form_.AskOverwrite(text, hint); });
  }
  bool AskOpenFolder(const std::string& text) override {
    return Ask([&] { return form_.AskOpenFolder(text); });
  }
  void OpenFolder(const std::string& folder) override {
    // The queued calls capture their arguments by value, because they may run after this method
    // has returned and its strings are gone.
    Tell([this, folder] { form_.OpenFolder(folder); });
  }
  void ShowProgress(int32_t value, int32_t maximum, const std::string& text) override {
    Tell([this, value, maximum, text] { form_.ShowProgress(value, maximum, text); });
  }
  // Off the window's thread the window's messages run all along.
  void LetMessagesRun() override {
    // When called off the window's thread this does nothing: the dialog thread's own event loop
    // keeps running meanwhile.
    if (OnWindowThread()) form_.LetMessagesRun();
  }
  void Wait(int32_t milliseconds) override {
    if (OnWindowThread()) return form_.Wait(milliseconds);
    // Off the window's thread the export thread really sleeps, and then the movie clock advances
    // on that thread.
    form_.wait_clock.sleep_ms(milliseconds);
    // The render player belongs to the export's thread while it runs.
    form_.AdvanceMovieClock();
  }
  void SetBusyCursor(bool busy) override {
    Tell([this, busy] { form_.SetBusyCursor(busy); });
  }
  void SetDelayText(const std::string& text) override {
    Tell([this, text] { form_.SetDelayText(text); });
  }
  void PictureLost(int32_t round, const std::string& error) override {
    Tell([this, round, error] { form_.PictureLost(round, error); });
  }
  void PictureWarning(int32_t round, const std::string& warning) override {
    Tell([this, round, warning] { form_.PictureWarning(round, warning); });
  }
  void FileWritten(const std::string& path) override {
    Tell([this, path] { form_.FileWritten(path); });
  }

 private:
  // Compares the calling thread with the thread the form object lives in.
  bool OnWindowThread() const { return QThread::currentThread() == form_.thread(); }
  template <class F>
  auto Ask(F&& f) -> decltype(f()) {
    // The answer is value-initialised, so the return type must be default-constructible, and it
    // stays at that default if the lambda never assigns it.
    decltype(f()) answer{};
    fw::shell::OnWindowThread(&form_, [&] { answer = f(); });
    return answer;
  }
  // Queued behind every earlier call, so the window shows them in order.
  void Tell(std::function<void()> f) {
    // On the window's thread the call runs at once, so it keeps its order with calls made directly
    // on the form.
    if (OnWindowThread()) return f();
    // Posted to the form's event loop. It runs after every call that was queued before it.
    QMetaObject::invokeMethod(&form_, std::move(f), Qt::QueuedConnection);
  }
  TRUN_FORM& form_;
};

// thread_caller_ is built in the initialiser list with a reference to this dialog, and is used
// only when export_off_thread is set.
TRUN_FORM::TRUN_FORM(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), thread_caller_(std::make_unique<ThreadCaller>(*this)) {
  setModal(true);
  // The fixed size matches the background picture Image1, which covers the whole dialog.
  setFixedSize(459, 326);
  setWindowTitle(QStringLiteral("Export"));
  setFont(fw::shell::UiFont(11));
  setStyleSheet(fw::shell::StyleSheet() + QStringLiteral(R"(
QGroupBox { border: 1px solid #d5dbe4; border-radius: 6px; margin-top: 5px; background: rgba(255,255,255,150); }
QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 4px; top: 0px;
  padding: 0px 2px; color: #7b8698; background: #fbfcfe; font-size: 8px; font-weight: 600; }
QLineEdit#Edit1 { background: #ffffff; border: 1px solid #cbd3df; border-radius: 3px; padding: 0px 3px;
  color: #1f2937; selection-background-color: #0a84ff; }
QLineEdit#Edit1:focus { border-color: #0a84ff; }
QLineEdit#Edit1:disabled { background: #f1f3f6; color: #a7b0be; border-color: #e0e4ea; }
QLineEdit#ani_delay { background: #ffffff; border: none; padding: 0px 1px; color: #1f2937;
  selection-background-color: #0a84ff; }
)"));

  // The controls must exist before the connections and event filters below refer to them.
  CreateControls();

  connect(Image1, &TImage::OnMouseDown, this, &TRUN_FORM::Image1MouseDown);
  // toggled fires both when a button is checked and when it is unchecked. Only the button being
  // checked reacts, so each change of destination runs one handler once.
  connect(RadioButton1, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RadioButton1Click();
  });
  connect(RadioButton2, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RadioButton2Click();
  });
  connect(openfolderbutton, &TOrvButton::OnClick, this, &TRUN_FORM::openfolderbuttonClick);
  // This also fires for changes made in code, such as the setCurrentIndex in FormShow, including a
  // change to -1.
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TRUN_FORM::ComboBox1Change);
  connect(jpeg_quality, &TTrackBar::OnChange, this, &TRUN_FORM::jpeg_qualityChange);
  // activated fires only on the user's choice, not for setCurrentIndex in code, so the preset
  // chosen during construction does not overwrite the edit's "0.1".
  connect(ani_delay1, &QComboBox::activated, this, &TRUN_FORM::ani_delay1Select);
  connect(ico_c, &TColorSwatch::OnMouseDown, this, &TRUN_FORM::ico_cMouseDown);
  connect(OrvButton1, &TOrvButton::OnClick, this, &TRUN_FORM::OrvButton1Click);
  connect(OrvButton2, &TOrvButton::OnClick, this, &TRUN_FORM::OrvButton2Click);
  // eventFilter routes mouse presses on Edit1 to Edit1Click and key presses on ani_delay to
  // ani_delayKeyPress.
  Edit1->installEventFilter(this);
  ani_delay->installEventFilter(this);

  // Returns an empty string when the dialog is cancelled or nothing was selected;
  // openfolderbuttonClick then leaves Edit1 as it was.
  browse_folder = [](QWidget* owner, const QString& start) {
    // Qt's own browser everywhere: it offers new and deleted folders, its context
    // menu and hidden folders on every desktop.
    QFileDialog dlg(owner, QStringLiteral("Browse for Folder"), start);
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // Lists every folder, hidden ones included, without the "." and ".." entries.
    dlg.setFilter(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    return dlg.selectedFiles().first();
  };
  // QColorDialog::getColor returns an invalid colour on cancel, which ico_cMouseDown checks before
  // using it.
  choose_colour = [](QWidget* owner, const QColor& start) {
    return QColorDialog::getColor(start, owner, QStringLiteral("Color"));
  };

  std::string exe_dir = fw::platform::executable_dir();
  // FormShow reads the saved choices from these locations, and RunExportThenSave writes them back
  // there after a successful export.
  setup_locations = ex::DefaultSetupLocations(exe_dir);

  // FormCreate runs last because it reads RadioButton2 and changes Edit1 and openfolderbutton.
  FormCreate();
}

TRUN_FORM::~TRUN_FORM() = default;

// Every setup group takes the same place below the format list and starts hidden; ComboBox1Change
// shows at most one of them.
QGroupBox* TRUN_FORM::MakeGroup(int height) {
  auto* g = new QGroupBox(QStringLiteral("Setup"), this);
  g->setGeometry(112, 158, 281, height);
  g->hide();
  return g;
}

void TRUN_FORM::CreateControls() {
  // Created first, so every later sibling sits above it. Pressing on it drags the window
  // (Image1MouseDown).
  Image1 = new TImage(this);
  Image1->setGeometry(0, 0, 459, 326);
  Image1->SetPicture(fw::shell::ArtPicture(QStringLiteral("run_background")));

  // Destination.
  Label1 = MakeLabel(this, QStringLiteral("Destination Folder :"), 24, 48);
  Label1->setProperty("role", QStringLiteral("heading"));
  Label1->adjustSize();
  destination_group_ = new QButtonGroup(this);
  RadioButton1 = MakeRadio(this, destination_group_, 0, QStringLiteral("Original Image Folder"), 32, 68);
  // The button keeps at least 153 by 17 even when its caption needs less room.
  RadioButton1->resize(std::max(153, RadioButton1->width()), 17);
  RadioButton1->setChecked(true);
  RadioButton2 = MakeRadio(this, destination_group_, 1, QStringLiteral("To Folder "), 32, 90);
  RadioButton2->resize(std::max(RadioButton2->width(), 79), 16);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(111, 88, 282, 19);
  openfolderbutton = new TOrvButton(this);
  openfolderbutton->setGeometry(400, 88, 20, 20);
  // MAIN_BUTTON5 keeps a hidden copy of the same art, which Edit1Click copies from to restore this
  // button's first cell.
  openfolderbutton->LoadPicture(fw::shell::ArtPicture(QStringLiteral("main_button5")));
  openfolderbutton->SetAni(true);
  openfolderbutton->setCursor(Qt::PointingHandCursor);
  openfolderbutton->SetHint(QStringLiteral("Browse for folder"));
  openfolderbutton->SetShowHint(true);
  MAIN_BUTTON5 = new TImage(this);
  MAIN_BUTTON5->setGeometry(0, 0, 80, 20);
  MAIN_BUTTON5->SetPicture(fw::shell::ArtPicture(QStringLiteral("main_button5")));
  MAIN_BUTTON5->hide();

  // Format.
  Label2 = MakeLabel(this, QStringLiteral("Output Format :"), 24, 116);
  Label2->setProperty("role", QStringLiteral("heading"));
  Label2->adjustSize();
  Label3 = MakeLabel(this, QStringLiteral("File Format "), 48, 137);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setGeometry(112, 134, 281, 20);
  // One entry per output format in format order, so the list index is the format number that
  // GroupOf, Settings() and Choices() use.
  for (int32_t f = 0; f < ex::kOutputFormatCount; ++f)
    ComboBox1->addItem(QString::fromLatin1(ex::FormatRow(f)->caption));
  ComboBox1->setCurrentIndex(0);

  // Animated GIF.
  gif_setup = MakeGroup(56);
  Label5 = MakeLabel(gif_setup, QStringLiteral("Time Delay (Sec.):"), 50, 13);
  ani_delay1 = new QComboBox(gif_setup);
  ani_delay1->setGeometry(137, 10, 81, 21);
  for (const char* p : kDelayPresets) ani_delay1->addItem(QString::fromLatin1(p));
  ani_delay1->addItem(QString::fromLatin1(kMovieSpeed));
  // Index 2 is "0.1 Sec.", which matches the edit's starting text "0.1".
  ani_delay1->setCurrentIndex(2);
  // The edit is laid over the list's text area and raised above it, so the list works as a
  // drop-down of presets for the typed delay.
  ani_delay = new QLineEdit(QStringLiteral("0.1"), gif_setup);
  ani_delay->setObjectName(QStringLiteral("ani_delay"));
  ani_delay->setGeometry(139, 12, 59, 17);
  ani_delay->setFrame(false);
  ani_delay->raise();
  Cycle_check = MakeBox<QCheckBox>(gif_setup, QStringLiteral("Cycle"), 225, 11);
  Cycle_check->setChecked(true);
  Label6 = MakeLabel(gif_setup, QStringLiteral("Quality:"), 31, 36);
  gif_quality_group_ = new QButtonGroup(this);
  // The button ids are the ex::GifQuality values that Settings() reads back.
  RadioButton4 = MakeRadio(gif_setup, gif_quality_group_, static_cast<int>(ex::GifQuality::kGeneral),
                           QStringLiteral("General"), 76, 35);
  RadioButton5 = MakeRadio(gif_setup, gif_quality_group_, static_cast<int>(ex::GifQuality::kGood),
                           QStringLiteral("Good"), 148, 35);
  RadioButton3 = MakeRadio(gif_setup, gif_quality_group_, static_cast<int>(ex::GifQuality::kBest),
                           QStringLiteral("Best"), 210, 35);
  RadioButton3->setChecked(true);

  // JPEG.
  jpeg_setup = MakeGroup(57);
  Label7 = new TSpreadLabel(QStringLiteral("Low High"), jpeg_setup);
  Label7->setGeometry(40, 18, 193, Label7->sizeHint().height());
  // The initial 80 matches the track bar's starting position; jpeg_qualityChange rewrites the text
  // whenever the position changes.
  Label8 = MakeLabel(jpeg_setup, QStringLiteral("Quality : 80"), 113, 19);
  Label8->setProperty("role", QStringLiteral("value"));
  Label9 = MakeLabel(jpeg_setup, QStringLiteral("1"), 17, 36);
  Label10 = MakeLabel(jpeg_setup, QStringLiteral("100"), 248, 36);
  jpeg_quality = new TTrackBar(jpeg_setup);
  jpeg_quality->setGeometry(32, 37, 209, 12);
  jpeg_quality->SetRange(1, 100);
  jpeg_quality->SetPosition(80);
  // Both end labels sit on the track bar's line.
  Label9->move(Label9->x(), jpeg_quality->y() + jpeg_quality->height() / 2 - Label9->height() / 2);
  Label10->move(Label10->x(), Label9->y());

  // BMP.
  bmp_setup = MakeGroup(57);
  bmp_group_ = new QButtonGroup(this);
  bmp_bw = MakeRadio(bmp_setup, bmp_group_, static_cast<int>(ex::BmpColors::kBlackWhite), QStringLiteral("B/W"), 64,
                     12);
  bmp_bw1 = MakeRadio(bmp_setup, bmp_group_, static_cast<int>(ex::BmpColors::kBlackWhiteDithering),
                      QStringLiteral("B/W_Dithering"), 144, 12);
  bmp_16 = MakeRadio(bmp_setup, bmp_group_, static_cast<int>(ex::BmpColors::k16), QStringLiteral("16 Color"), 11, 34);
  bmp_256 =
      MakeRadio(bmp_setup, bmp_group_, static_cast<int>(ex::BmpColors::k256), QStringLiteral("256 Color"), 88, 34);
  bmp_24 = MakeRadio(bmp_setup, bmp_group_, static_cast<int>(ex::BmpColors::k24),
                     QStringLiteral("24-Bit True Color"), 168, 34);
  bmp_24->setChecked(true);

  // TGA.
  tga_setup = MakeGroup(57);
  tga_comession = MakeBox<QCheckBox>(tga_setup, QStringLiteral("Compression"), 102, 11);
  tga_group_ = new QButtonGroup(this);
  tga_bw = MakeRadio(tga_setup, tga_group_, static_cast<int>(ex::DepthChoice::kMonochrome),
                     QStringLiteral("Monochrome"), 8, 34);
  tga_256 =
      MakeRadio(tga_setup, tga_group_, static_cast<int>(ex::DepthChoice::k256), QStringLiteral("256 Color"), 98, 34);
  tga_24 = MakeRadio(tga_setup, tga_group_, static_cast<int>(ex::DepthChoice::k24),
                     QStringLiteral("24-Bit True Color"), 176, 34);
  tga_24->setChecked(true);

  // TIFF.
  TIF_SETUP = MakeGroup(57);
  Label11 = MakeLabel(TIF_SETUP, QStringLiteral("Compression :"), 64, 12);
  TIF_COMBOBOX1 = new QComboBox(TIF_SETUP);
  TIF_COMBOBOX1->setGeometry(136, 9, 132, 21);
  // Settings() casts this list's index straight to ex::TiffCompression, so the order of the
  // entries stands for that enum's values.
  TIF_COMBOBOX1->addItems({QStringLiteral("UNCOMPRESSED"), QStringLiteral("LZW"), QStringLiteral("JPEG"),
                           QStringLiteral("ZIP")});
  TIF_COMBOBOX1->setCurrentIndex(0);
  tif_group_ = new QButtonGroup(this);
  TIF_BW = MakeRadio(TIF_SETUP, tif_group_, static_cast<int>(ex::DepthChoice::kMonochrome),
                     QStringLiteral("Monochrome"), 11, 34);
  TIF_256 =
      MakeRadio(TIF_SETUP, tif_group_, static_cast<int>(ex::DepthChoice::k256), QStringLiteral("256 Color"), 100, 34);
  TIF_24 = MakeRadio(TIF_SETUP, tif_group_, static_cast<int>(ex::DepthChoice::k24),
                     QStringLiteral("24-Bit True Color"), 171, 34);
  TIF_24->setChecked(true);

  // ICO.
  ICO_SETUP = MakeGroup(66);
  ico_tc = MakeBox<QCheckBox>(ICO_SETUP, QStringLiteral("TranspColor "), 68, 10);
  ico_c = new TColorSwatch(ICO_SETUP);
  ico_c->setGeometry(158, 9, 57, 17);
  ico_c->SetColor(Qt::white);
  Label12 = MakeLabel(ICO_SETUP, QStringLiteral("Size :"), 11, 30);
  ico_size_group_ = new QButtonGroup(this);
  // The ids are the icon sizes in pixels, which Settings() uses directly as ico_size.
  ico_size_16 = MakeRadio(ICO_SETUP, ico_size_group_, 16, QStringLiteral("16*16"), 60, 29);
  ico_size_32 = MakeRadio(ICO_SETUP, ico_size_group_, 32, QStringLiteral("32*32"), 125, 29);
  ico_size_64 = MakeRadio(ICO_SETUP, ico_size_group_, 64, QStringLiteral("64*64"), 190, 29);
  ico_size_32->setChecked(true);
  Label13 = MakeLabel(ICO_SETUP, QStringLiteral("Color :"), 11, 47);
  ico_colour_group_ = new QButtonGroup(this);
  ico_16 = MakeRadio(ICO_SETUP, ico_colour_group_, static_cast<int>(ex::IcoColors::k16), QStringLiteral("16 Color"),
                     60, 46);
  ico_256 = MakeRadio(ICO_SETUP, ico_colour_group_, static_cast<int>(ex::IcoColors::k256),
                      QStringLiteral("256 Color"), 125, 46);
  ico_32 = MakeRadio(ICO_SETUP, ico_colour_group_, static_cast<int>(ex::IcoColors::k16M),
                     QStringLiteral("16M Color"), 190, 46);
  ico_256->setChecked(true);
  // WebP, APNG, MP4 and WebM: the delay row comes from gif_setup when shown.
  webp_setup = MakeGroup(56);
  webp_quality_label = MakeLabel(webp_setup, QStringLiteral("Quality:"), 31, 36);
  webp_quality = new QSpinBox(webp_setup);
  webp_quality->setRange(0, 100);
  // The WebP quality, WebP lossless box and video CRF start from the values of a
  // default-constructed ExportSettings.
  webp_quality->setValue(ex::ExportSettings{}.webp_quality);
  webp_quality->setGeometry(76, 33, 52, 19);
  webp_lossless = MakeBox<QCheckBox>(webp_setup, QStringLiteral("Lossless"), 148, 35);
  webp_lossless->setChecked(ex::ExportSettings{}.webp_lossless);
  apng_setup = MakeGroup(37);
  video_setup = MakeGroup(56);
  video_crf_label = MakeLabel(video_setup, QStringLiteral("Quality (CRF):"), 31, 36);
  video_crf = new QSpinBox(video_setup);
  // The minimum, -1, is shown as "Auto". ComboBox1Change lowers the maximum to 51 for MP4 and
  // keeps 63 for WebM.
  video_crf->setRange(-1, 63);
  video_crf->setSpecialValueText(QStringLiteral("Auto"));
  video_crf->setValue(ex::ExportSettings{}.video_crf);
  video_crf->setGeometry(120, 33, 56, 19);
  // Run after both spin boxes have their geometry, because the captions are placed against them.
  CaptionBefore(webp_quality_label, webp_quality);
  CaptionBefore(video_crf_label, video_crf);

  // The captions of each row end where the next choice begins.
  Label12->move(Label12->x(), ico_size_16->y() + ico_size_16->height() / 2 - Label12->height() / 2);
  Label13->move(Label13->x(), ico_16->y() + ico_16->height() / 2 - Label13->height() / 2);

  // Runs after every group is filled, because it refits the children each group has at this point.
  FitSetupGroups();

  // Names for finding the controls from outside (tests, accessibility).
#define FW_NAME(control) control->setObjectName(QStringLiteral(#control))
  // Each object name is the member's own spelling, so renaming a member also changes the name it
  // is found by.
  FW_NAME(Label1); FW_NAME(RadioButton1); FW_NAME(RadioButton2); FW_NAME(openfolderbutton);
  FW_NAME(Label2); FW_NAME(Label3); FW_NAME(ComboBox1); FW_NAME(gif_setup); FW_NAME(Label5);
  FW_NAME(ani_delay1); FW_NAME(Cycle_check); FW_NAME(Label6); FW_NAME(RadioButton3);
  FW_NAME(RadioButton4); FW_NAME(RadioButton5); FW_NAME(jpeg_setup); FW_NAME(Label7); FW_NAME(Label8);
  FW_NAME(Label9); FW_NAME(Label10); FW_NAME(jpeg_quality); FW_NAME(bmp_setup); FW_NAME(bmp_bw);
  FW_NAME(bmp_bw1); FW_NAME(bmp_16); FW_NAME(bmp_256); FW_NAME(bmp_24); FW_NAME(tga_setup);
  FW_NAME(tga_comession); FW_NAME(tga_bw); FW_NAME(tga_256); FW_NAME(tga_24); FW_NAME(TIF_SETUP);
  FW_NAME(Label11); FW_NAME(TIF_COMBOBOX1); FW_NAME(TIF_BW); FW_NAME(TIF_256); FW_NAME(TIF_24);
  FW_NAME(ICO_SETUP); FW_NAME(ico_tc); FW_NAME(ico_c); FW_NAME(Label12); FW_NAME(ico_size_16);
  FW_NAME(ico_size_32); FW_NAME(ico_size_64); FW_NAME(Label13); FW_NAME(ico_16); FW_NAME(ico_256);
  FW_NAME(ico_32);
  FW_NAME(webp_setup);
  FW_NAME(webp_quality_label);
  FW_NAME(webp_quality);
  FW_NAME(webp_lossless);
  FW_NAME(apng_setup);
  FW_NAME(video_setup);
  FW_NAME(video_crf_label);
  FW_NAME(video_crf);
#undef FW_NAME

  // Progress and the two buttons.
  Label4 = MakeLabel(this, QStringLiteral("Current Progress :"), 16, 240);
  Label4->setProperty("role", QStringLiteral("heading"));
  Label4->adjustSize();
  // The maximum is set later by ShowProgress, once the export reports it.
  Gauge1 = new TGauge(this);
  Gauge1->setGeometry(16, 264, 321, 15);
  Gauge1->SetMinValue(0);
  Gauge1->setFont(fw::shell::UiFont(10));

  OrvButton1 = new TOrvButton(this);
  OrvButton1->setGeometry(355, 228, 84, 84);
  OrvButton1->LoadPicture(fw::shell::ArtPicture(QStringLiteral("start_button")));
  OrvButton1->SetAni(true);
  OrvButton1->setCursor(Qt::PointingHandCursor);
  OrvButton2 = new TOrvButton(this);
  OrvButton2->setGeometry(399, 1, 45, 19);
  OrvButton2->LoadPicture(fw::shell::ArtPicture(QStringLiteral("close_button")));
  OrvButton2->SetAni(true);
  OrvButton2->setCursor(Qt::PointingHandCursor);
  // Both reachable with Tab, after the choices; Enter anywhere starts.
  OrvButton1->SetKeyboard(true);
  OrvButton2->SetKeyboard(true);
}

void TRUN_FORM::FitSetupGroups() {
  // The rows of every group, with the captions that name a control.
  struct Group {
    QGroupBox* box;
    QList<QList<QWidget*>> rows;
    QList<std::pair<QWidget*, QWidget*>> captions;
  };
  const QList<Group> groups = {
      {gif_setup, {{Cycle_check}, {RadioButton4, RadioButton5, RadioButton3}}, {{Label5, ani_delay1}, {Label6, RadioButton4}}},
      {bmp_setup, {{bmp_bw, bmp_bw1}, {bmp_16, bmp_256, bmp_24}}, {}},
      {tga_setup, {{tga_comession}, {tga_bw, tga_256, tga_24}}, {}},
      {TIF_SETUP, {{TIF_BW, TIF_256, TIF_24}}, {{Label11, TIF_COMBOBOX1}}},
      {ICO_SETUP, {{ico_size_16, ico_size_32, ico_size_64}, {ico_16, ico_256, ico_32}},
       {{ico_tc, ico_c}, {Label12, ico_size_16}, {Label13, ico_16}}},
  };
  for (const Group& g : groups) {
    // The program's type where it fits; one pixel smaller where a row of captions
    // would otherwise run out of the group. Each try starts from the given places.
    const QList<QWidget*> children = g.box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    QList<QPoint> places;
    for (QWidget* w : children) places.push_back(w->pos());
    // Tries sizes 11, 10 and 9 and stops at the first one that fits. If none fits, the group keeps
    // the size-9 layout.
    for (int size : {11, 10, 9}) {
      for (qsizetype i = 0; i < children.size(); ++i) {
        children[i]->move(places[i]);
        children[i]->setFont(fw::shell::UiFont(size));
      }
      bool fits = true;
      // Clear of the rounded border on both sides.
      for (const QList<QWidget*>& row : g.rows) fits = FitRow(row, 6, g.box->width() - 8) && fits;
      for (auto [caption, control] : g.captions) {
        CaptionBefore(caption, control);
        // A caption that still reaches past its control's left edge means this font size does not
        // fit.
        if (caption->x() + caption->width() > control->x()) fits = false;
      }
      if (fits) break;
    }
  }
}

// Nine groups. MP4 and WebM share video_setup, and ComboBox1Change hides every one of them before
// showing one.
QList<QGroupBox*> TRUN_FORM::SetupGroups() const {
  return {gif_setup, jpeg_setup, bmp_setup, tga_setup, TIF_SETUP, ICO_SETUP, webp_setup, apng_setup, video_setup};
}

// Takes the format list's index. Formats without a setup group, and -1, give nullptr, so no group
// is shown.
QGroupBox* TRUN_FORM::GroupOf(int32_t output_format) const {
  switch (output_format) {
    case ex::kAnimatedGif: return gif_setup;
    case ex::kJpeg: return jpeg_setup;
    case ex::kBmp: return bmp_setup;
    case ex::kTga: return tga_setup;
    case ex::kTiff: return TIF_SETUP;
    case ex::kIco: return ICO_SETUP;
    case ex::kWebp: return webp_setup;
    case ex::kApng: return apng_setup;
    case ex::kMp4:
    case ex::kWebm: return video_setup;
    default: return nullptr;
  }
}

void TRUN_FORM::FormCreate() {
  // Clips the frameless window to a rounded rectangle the size of the dialog.
  SetWindowRgn(this, CreateRoundRectRgn(1, 1, width(), height(), 9, 9));
  export_busy = false;
  ApplyDestinationLook(false);
}

// The colours mark which destination is chosen. The edit and the browse button are usable only for
// "To Folder".
void TRUN_FORM::ApplyDestinationLook(bool focus_edit) {
  const bool to_folder = RadioButton2->isChecked();
  SetCaptionColour(RadioButton1, to_folder ? kOtherCaption : kChosenCaption);
  SetCaptionColour(RadioButton2, to_folder ? kChosenCaption : kOtherCaption);
  Edit1->setEnabled(to_folder);
  openfolderbutton->setEnabled(to_folder);
  if (to_folder && focus_edit) Edit1->setFocus(Qt::OtherFocusReason);
}

void TRUN_FORM::RadioButton1Click() { ApplyDestinationLook(false); }

// Choosing "To Folder" also moves the focus into the folder edit.
void TRUN_FORM::RadioButton2Click() { ApplyDestinationLook(true); }

void TRUN_FORM::Edit1Click() {
  if (!RadioButton2->isChecked()) return;
  ApplyDestinationLook(true);
  // The folder button shows its first face again (the strip's left cell).
  if (QImage* canvas = openfolderbutton->PictureCanvas()) {
    QPainter p(canvas);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRect(0, 0, 20, 20), MAIN_BUTTON5->Picture().ToImage(), QRect(0, 0, 20, 20));
    p.end();
    openfolderbutton->Invalidate();
  }
}

void TRUN_FORM::openfolderbuttonClick() {
  // The browser opens on the folder already chosen, or on the user's home.
  QString start = Edit1->text();
  // A typed folder that does not exist also falls back to the home folder.
  if (start.isEmpty() || !QDir(start).exists()) start = QDir::homePath();
  const QString chosen = browse_folder ? browse_folder(this, start) : QString();
  // The chosen path is shown with the platform's own separators.
  if (!chosen.isEmpty()) Edit1->setText(QDir::toNativeSeparators(chosen));
}

void TRUN_FORM::ComboBox1Change() {
  // Hiding every group first leaves at most one visible.
  for (QGroupBox* g : SetupGroups()) g->hide();
  if (QGroupBox* g = GroupOf(ComboBox1->currentIndex())) {
    if (g == gif_setup || g == webp_setup || g == apng_setup || g == video_setup) {
      // One delay row for every animation: it moves into the group shown, at the
      // same places. A video plays once, so it has no "Cycle".
      for (QWidget* w : {static_cast<QWidget*>(Label5), static_cast<QWidget*>(ani_delay1),
                         static_cast<QWidget*>(ani_delay), static_cast<QWidget*>(Cycle_check)}) {
        // Widgets already in this group stay as they are. Others move into it at the same
        // coordinates, and show() is needed because setParent hides a widget.
        if (w->parentWidget() == g) continue;
        const QPoint at = w->pos();
        w->setParent(g);
        w->move(at);
        w->show();
      }
      // Reparenting can change the stacking, so the edit is raised again over the list.
      ani_delay->raise();
      Cycle_check->setVisible(g != video_setup);
      // setMaximum also lowers a current value above 51 when MP4 is chosen.
      video_crf->setMaximum(ComboBox1->currentIndex() == ex::kMp4 ? 51 : 63);
    }
    g->move(112, 158);
    g->show();
  }
}

void TRUN_FORM::jpeg_qualityChange() {
  Label8->setText(QStringLiteral("Quality : %1").arg(jpeg_quality->Position()));
  Label8->adjustSize();
}

// The "Movie speed" caption itself goes into the edit; Settings() recognises it by comparing the
// edit's text with kMovieSpeed.
void TRUN_FORM::ani_delay1Select() {
  const QString item = ani_delay1->currentText();
  if (item == QLatin1String(kMovieSpeed)) {
    ani_delay->setText(item);
    ani_delay->setFocus(Qt::OtherFocusReason);
    ani_delay->selectAll();
    return;
  }
  // The number is the text before the first space: "0.05 Sec." gives 0.05. For "No Time Delay",
  // "No" is not a decimal, so the shortest form of 0 is shown.
  const qsizetype space = item.indexOf(QLatin1Char(' '));
  const std::string number = (space < 0 ? item : item.left(space)).toStdString();
  const double seconds = ex::ReadDecimal(number).value_or(0.0);
  ani_delay->setText(QString::fromStdString(ex::ShortestDecimal(seconds)));
  ani_delay->setFocus(Qt::OtherFocusReason);
  ani_delay->selectAll();
}

// Returning true swallows the key. Returning false lets the edit handle it normally.
bool TRUN_FORM::ani_delayKeyPress(QKeyEvent* key) {
  // Only typed characters are filtered: moving keys, Delete, Tab and shortcuts with
  // Ctrl (copy, paste, undo) pass as in any edit.
  const QString text = key->text();
  if (text.isEmpty() || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab ||
      key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
      (key->modifiers() & Qt::ControlModifier))
    return false;
  if (key->key() == Qt::Key_Backspace) return false;
  // Only a single digit or dot gets through, so "-" or "a" is dropped. The filter does not limit
  // how many dots are typed.
  if (text.size() == 1 && (text[0] == QLatin1Char('.') || (text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9'))))
    return false;
  return true;
}

// A colour is chosen only while the transparent-colour box is ticked. A cancelled dialog leaves
// the colour unchanged.
void TRUN_FORM::ico_cMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
  if (!ico_tc->isChecked() || !choose_colour) return;
  const QColor c = choose_colour(this, ico_c->Color());
  if (c.isValid()) ico_c->SetColor(c);
}

void TRUN_FORM::Image1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
  // A press on the background starts moving the frameless window.
  fw::platform::ReleaseCaptureAndDrag(this);
}

bool TRUN_FORM::eventFilter(QObject* watched, QEvent* event) {
  // The press is handled and then passed on, so the edit still receives its click.
  if (watched == Edit1 && event->type() == QEvent::MouseButtonPress) {
    Edit1Click();
  } else if (watched == ani_delay && event->type() == QEvent::KeyPress) {
    // Returning true here consumes the key, so the edit never sees it.
    return ani_delayKeyPress(static_cast<QKeyEvent*>(event));
  }
  return QDialog::eventFilter(watched, event);
}

void TRUN_FORM::showEvent(QShowEvent* event) {
  // The window system's own show events (un-minimising) are no new showing.
  if (!event->spontaneous()) {
    FormShow();
    FormActivate();
  }
  QDialog::showEvent(event);
}

void TRUN_FORM::FormShow() {
  // Each showing restores the saved destination folder, destination choice and format.
  const ex::SetupChoices saved = ex::ReadSetup(setup_locations);
  Edit1->setText(QString::fromStdString(saved.output_dir));
  if (saved.output_option == ex::OutputOption::kToFolder) {
    RadioButton2->setChecked(true);
  } else {
    RadioButton1->setChecked(true);
  }
  ApplyDestinationLook(false);
  // A number outside the list selects nothing; the export then writes still GIFs.
  ComboBox1->setCurrentIndex(saved.output_format >= 0 && saved.output_format < ex::kOutputFormatCount
                                 ? saved.output_format
                                 : -1);

  // Updates the quality caption and resets the progress display. ComboBox1Change is called
  // directly because setCurrentIndex emits nothing when the index is unchanged.
  jpeg_qualityChange();
  Gauge1->SetProgress(0);
  Gauge1->SetText(QString());
  Label4->setText(QStringLiteral("Current Progress :"));
  Label4->adjustSize();
  ComboBox1Change();
}

void TRUN_FORM::FormActivate() {
  export_busy = false;

  // Without read_main_window the default settings are used. Either way, the frame bitmap is at
  // least 1 by 1 and filled black.
  const ex::ExportRoundSettings main = read_main_window ? read_main_window() : ex::ExportRoundSettings{};
  const int w = std::max(1, main.output_width), h = std::max(1, main.output_height);
  frame_bitmap = QImage(w, h, QImage::Format_RGB888);
  frame_bitmap.fill(Qt::black);
}

// Drops the frame bitmap's pixels once the dialog closes.
void TRUN_FORM::FormClose() { frame_bitmap = QImage(); }

void TRUN_FORM::closeEvent(QCloseEvent* event) {
  // While an export runs the window stays; closing it asks the export to stop.
  if (export_busy) {
    // While busy, a close request becomes a cancel request and the window stays open.
    OrvButton2Click();
    event->ignore();
    return;
  }
  FormClose();
  QDialog::closeEvent(event);
}

void TRUN_FORM::keyPressEvent(QKeyEvent* event) {
  // Enter is the start button's, wherever the focus is (a control that uses Enter
  // itself, like an open list, keeps it); Escape is the close button's (reject).
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    // During an export OrvButton1Click returns at once, so Enter cannot start a second export.
    OrvButton1Click();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TRUN_FORM::reject() {
  // Escape and the window system's close: the close button's rule.
  if (export_busy) {
    OrvButton2Click();
    return;
  }
  FormClose();
  QDialog::reject();
}

ex::ExportSettings TRUN_FORM::Settings() const {
  ex::ExportSettings s;
  s.output_option = RadioButton2->isChecked() ? ex::OutputOption::kToFolder : ex::OutputOption::kOriginalFolder;
  s.output_dir = Edit1->text().toStdString();
  s.output_format = ComboBox1->currentIndex();
  s.gif_delay = ani_delay->text().toStdString();
  // With "Movie speed" the delay string is replaced by the default settings' delay, so the caption
  // text is never passed on as a delay.
  s.movie_speed = ani_delay->text() == QLatin1String(kMovieSpeed);
  if (s.movie_speed) s.gif_delay = ex::ExportSettings{}.gif_delay;
  s.webp_quality = webp_quality->value();
  s.webp_lossless = webp_lossless->isChecked();
  s.video_crf = video_crf->value();
  // checkedId() is -1 when no button is checked; max(0, …) maps that case to the enum's value 0.
  s.gif_quality = static_cast<ex::GifQuality>(std::max(0, gif_quality_group_->checkedId()));
  s.gif_loop = Cycle_check->isChecked();
  s.jpeg_quality = jpeg_quality->Position();
  s.bmp_colors = static_cast<ex::BmpColors>(std::max(0, bmp_group_->checkedId()));
  s.tga_colors = static_cast<ex::DepthChoice>(std::max(0, tga_group_->checkedId()));
  s.tga_compression = tga_comession->isChecked();
  s.tiff_colors = static_cast<ex::DepthChoice>(std::max(0, tif_group_->checkedId()));
  s.tiff_compression = static_cast<ex::TiffCompression>(std::max(0, TIF_COMBOBOX1->currentIndex()));
  // Falls back to 32 pixels when no size is checked.
  s.ico_size = ico_size_group_->checkedId() > 0 ? ico_size_group_->checkedId() : 32;
  s.ico_colors = static_cast<ex::IcoColors>(std::max(0, ico_colour_group_->checkedId()));
  s.ico_transparent = ico_tc->isChecked();
  const QColor c = ico_c->Color();
  s.ico_transparent_color = {static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
                             static_cast<uint8_t>(c.blue())};
  return s;
}

ex::SetupChoices TRUN_FORM::Choices() const {
  ex::SetupChoices c;
  c.output_dir = Edit1->text().toStdString();
  c.output_option = RadioButton2->isChecked() ? ex::OutputOption::kToFolder : ex::OutputOption::kOriginalFolder;
  c.output_format = ComboBox1->currentIndex();
  return c;
}

void TRUN_FORM::OrvButton1Click() {
  // Wait and LetMessagesRun process events during an export, so a second click or Enter can arrive
  // here and is ignored.
  if (export_busy) return;
  export_busy = true;
  export_cancel = false;
  // The movie clock starts at the press, so the first AdvanceMovieClock measures from this moment.
  movie_clock_ms_ = wait_clock.now_ms();
  // RunExportThenSave gets the export work, the setup locations and a function that gives the
  // choices to save. Without run_export, the work returns an empty report.
  const ex::StartOutcome outcome = ex::RunExportThenSave(
      [this] { return run_export ? run_export(*this) : ex::ExportReport{}; }, setup_locations,
      [this] { return Choices(); });
  // Cleared before any message is shown, so closing afterwards no longer counts as a cancel.
  export_busy = false;
  if (!outcome.export_error.empty()) {
    // An error after the picture loop ends the export; the dialog stays open with
    // its choices unsaved.
    fw::platform::Application::ShowException(QString::fromStdString(outcome.export_error));
    return;
  }
  // Every "%s" in kUnableToWrite is replaced by the path that could not be written.
  if (!outcome.saved.ok) {
    fw::platform::Application::ShowException(QString::fromLatin1(kUnableToWrite)
                                                 .replace(QStringLiteral("%s"),
                                                          QString::fromStdString(outcome.saved.failed_path)));
    return;
  }
  // The dialog closes only after the export succeeded and the choices were saved.
  close();
}

void TRUN_FORM::OrvButton2Click() {
  if (export_busy) {
    // Raises the form's cancel flag and, when set, calls request_cancel; the dialog stays open
    // until the export returns.
    export_cancel = true;
    if (request_cancel) request_cancel();
    return;
  }
  close();
}

// --- ExportCaller ---

ex::ExportRoundSettings TRUN_FORM::ReadSettings() {
  // The main window's round settings, with the settings part replaced by this dialog's choices.
  ex::ExportRoundSettings rs = read_main_window ? read_main_window() : ex::ExportRoundSettings{};
  rs.settings = Settings();
  return rs;
}

void TRUN_FORM::ShowNotice(const std::string& text) {
  ShowSureForm(this, skNotice, QString::fromStdString(text));
}

ex::OverwriteAnswer TRUN_FORM::AskOverwrite(const std::string& text, const std::string& hint) {
  // Without a question dialog the answer is cancel.
  Tsure_Form* dlg = sure_Form;
  if (!dlg) return ex::OverwriteAnswer::kCancel;
  // The hint is a tooltip only while this question is open and is cleared afterwards.
  if (!hint.empty()) dlg->Label1->setToolTip(QString::fromStdString(hint));
  ShowSureForm(this, skOverwrite, QString::fromStdString(text));
  dlg->Label1->setToolTip(QString());
  // Lets pending events run after the question closes, before its flags are read.
  LetMessagesRun();
  return ex::AnswerFromFlags(dlg->sure_yes, dlg->sure_all, dlg->sure_cancel);
}

bool TRUN_FORM::AskOpenFolder(const std::string& text) {
  if (!sure_Form) return false;
  ShowSureForm(this, skAsk, QString::fromStdString(text));
  // Returns false when there is no question dialog; otherwise it returns the yes flag the question
  // left.
  return sure_Form->sure_yes;
}

void TRUN_FORM::OpenFolder(const std::string& folder) {
  // Always a local folder: a typed relative folder whose name looks like "name:" must
  // not be taken for a web address or another scheme.
  const QString local = QFileInfo(QString::fromStdString(folder)).absoluteFilePath();
  fw::platform::ShellExecute(QStringLiteral("open"), local, QString(), QString(), fw::platform::SW_SHOWNORMAL);
}

void TRUN_FORM::ShowProgress(int32_t value, int32_t maximum, const std::string& text) {
  Gauge1->SetMinValue(0);
  // A negative maximum is clamped to 0.
  Gauge1->SetMaxValue(std::max(0, maximum));
  Gauge1->SetProgress(value);
  Gauge1->SetText(QString::fromStdString(text));
}

void TRUN_FORM::LetMessagesRun() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TRUN_FORM::Wait(int32_t milliseconds) {
  // The window stays live while it waits, and the movie moves on by all the time
  // that passed since it last did, the rounds' own work included.
  const double start = wait_clock.now_ms();
  // Example for Wait(100): events are processed for at most the time left, then the thread sleeps
  // 1 ms if the wait is not over, until 100 ms have passed. With zero or a negative wait, the loop
  // is skipped but the clock still advances.
  while (wait_clock.now_ms() - start < milliseconds) {
    const int left = static_cast<int>(std::ceil(milliseconds - (wait_clock.now_ms() - start)));
    QCoreApplication::processEvents(QEventLoop::AllEvents, std::max(left, 1));
    if (wait_clock.now_ms() - start < milliseconds) wait_clock.sleep_ms(1);
  }
  AdvanceMovieClock();
}

void TRUN_FORM::AdvanceMovieClock() {
  const double now = wait_clock.now_ms();
  // A negative stored time counts as unset, so 0 ms have passed. Example: a start press at 1000 ms
  // and a wait ending at 1350 ms pass 350 ms and store 1350.
  const double passed = movie_clock_ms_ < 0 ? 0.0 : now - movie_clock_ms_;
  movie_clock_ms_ = now;
  if (advance_movie_clock) advance_movie_clock(passed);
}

ex::ExportCaller& TRUN_FORM::Caller() {
  // With export_off_thread, the export gets the thread-hopping caller; otherwise it calls this
  // dialog directly.
  if (export_off_thread) return *thread_caller_;
  return *this;
}

ex::ExportReport TRUN_FORM::RunWork(const std::function<ex::ExportReport()>& work) {
  // Without export_off_thread, the work runs here on the dialog's thread; otherwise it goes
  // through fw::shell::RunOffWindowThread.
  if (!export_off_thread) return work();
  return fw::shell::RunOffWindowThread(work);
}

void TRUN_FORM::SetBusyCursor(bool busy) {
  if (busy) {
    setCursor(Qt::WaitCursor);
  } else {
    unsetCursor();
  }
}

// Replaces the delay edit's text with what the export reports.
void TRUN_FORM::SetDelayText(const std::string& text) { ani_delay->setText(QString::fromStdString(text)); }
