/*
 * Builds and runs the main window's frame: the constructor lays out every control through the
 * small factory helpers, wires the output and movie handlers and the frame buttons, installs an
 * application-wide event filter and then runs FormCreate for the start state and the two players.
 * FormCloseQuery releases the mouse hook, the players and the strip picture, and runs from both
 * closeEvent and the destructor; it nulls what it frees, so a second run deletes nothing more. The
 * event filter previews each key once for the focused control, passing it to FormKeyDown before
 * the path box and the frame edits get their own turn.
 */
#include "app/shell/main_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMoveEvent>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>

#include "app/shell/about_form.h"
#include "app/shell/art.h"
#include "app/shell/effects_panel.h"
#include "app/shell/flash_player_host.h"
#include "app/shell/forms.h"
#include "platform/paths.h"
#include "platform/shell_execute.h"
#include "platform/window_region.h"

using fw::platform::CreateRoundRectRgn;
using fw::platform::SetWindowRgn;
using fw::shell::ArtPicture;

namespace {

// Creates an image button at its place with its strip, as the form stores it.
TOrvButton* MakeButton(QWidget* parent, const char* art, int x, int y, int w, int h,
                       const char* hint = nullptr) {
  // Each button gets its picture strip from the art by name; a tooltip-style hint is set and shown
  // only when one is given.
  auto* b = new TOrvButton(parent);
  b->setGeometry(x, y, w, h);
  b->LoadPicture(ArtPicture(QString::fromLatin1(art)));
  b->SetAni(true);
  b->setCursor(Qt::PointingHandCursor);
  if (hint) {
    b->SetHint(QString::fromLatin1(hint));
    b->SetShowHint(true);
  }
  return b;
}

QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y, const char* zone = nullptr) {
  auto* l = new QLabel(text, parent);
  // Plain text, so a caption is never read as markup; the optional "zone" becomes a dynamic
  // property the style sheet can select on.
  l->setTextFormat(Qt::PlainText);
  if (zone) l->setProperty("zone", QString::fromLatin1(zone));
  l->move(x, y);
  l->adjustSize();
  return l;
}

// A caption that ends where its value begins, whatever the font's width.
QLabel* MakeCaption(QWidget* parent, const QString& text, int x, int y, int value_x) {
  auto* l = MakeLabel(parent, text, x, y);
  l->setProperty("role", QStringLiteral("caption"));
  l->adjustSize();
  // The caption ends 4 pixels before its value; e.g. "Size:" at x 543 with value_x 571 gives right
  // 567: a 30-pixel caption starts at min(543, 537) = 537, a 20-pixel one stays at 543 and widens
  // to 24, both ending at 567.
  const int right = value_x - 4;
  l->setGeometry(std::min(x, right - l->width()), y, std::max(l->width(), right - x), l->height());
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}

QSpinBox* MakeSpin(QWidget* parent, int x, int y, int w, int lo, int hi, int value) {
  auto* s = new QSpinBox(parent);
  // Spin boxes share the 21-pixel height of the other edits; the value is set after the range so
  // it is not clipped by the default range.
  s->setGeometry(x, y, w, 21);
  s->setRange(lo, hi);
  s->setValue(value);
  s->setAlignment(Qt::AlignRight);
  return s;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
  // The construction order matters: controls first, since the connect steps and FormCreate use
  // them; Timer1 is made in CreateControls before ConnectMovieControls connects it.
  main_window = this;
  setFixedSize(790, 530);
  setWindowTitle(QStringLiteral("FRAMEWELL ANIMATION"));
  setStyleSheet(fw::shell::StyleSheet());
  setFont(fw::shell::UiFont(11));
  CreateControls();
  ConnectOutputControls();

  connect(MAIN_IMAGE, &TImage::OnMouseDown, this, &TForm1::MAIN_IMAGEMouseDown);
  connect(EXIT_BUTTON, &TOrvButton::OnClick, this, &TForm1::EXIT_BUTTONClick);
  connect(MIN_BUTTON, &TOrvButton::OnClick, this, &TForm1::MIN_BUTTONClick);
  connect(HELP_BUTTON, &TOrvButton::OnClick, this, &TForm1::HELP_BUTTONClick);
  connect(ABOUT_BUTTON, &TOrvButton::OnClick, this, &TForm1::ABOUT_BUTTONClick);
  connect(HOME_BUTTON, &TOrvButton::OnClick, this, &TForm1::HOME_BUTTONClick);
  connect(EMAIL_BUTTON, &TOrvButton::OnClick, this, &TForm1::EMAIL_BUTTONClick);
  ConnectMovieControls();
  // Keyboard preview: the window sees every key before its controls do.
  qApp->installEventFilter(this);

  FormCreate();
}

TForm1::~TForm1() {
  qApp->removeEventFilter(this);
  // The size boxes show settings that go before the controls do.
  pic_width->Bind(nullptr);
  pic_height->Bind(nullptr);
  // Cleared only while it still names this window, so a newer main window stays registered.
  if (main_window == this) main_window = nullptr;
  // Runs the close clean-up even when the window is destroyed without a close event.
  FormCloseQuery();
}

void TForm1::CreateControls() {
  MAIN_IMAGE = new TImage(this);
  MAIN_IMAGE->setGeometry(0, 0, 790, 530);
  MAIN_IMAGE->SetPicture(ArtPicture(QStringLiteral("main_background")));

  // Frame buttons.
  MIN_BUTTON = MakeButton(this, "min_button", 704, 2, 27, 21);
  EXIT_BUTTON = MakeButton(this, "exit_button", 731, 2, 45, 21);
  HELP_BUTTON = MakeButton(this, "help_button", 7, 496, 67, 21);
  ABOUT_BUTTON = MakeButton(this, "about_button", 79, 496, 67, 21);
  HOME_BUTTON = MakeButton(this, "home_button", 151, 496, 67, 21);
  EMAIL_BUTTON = MakeButton(this, "email_button", 223, 496, 67, 21);

  // Movie path and preview.
  OPEN_BUTTON = MakeButton(this, "open_button", 380, 49, 67, 31);
  path = new TPathEdit(this);
  path->setObjectName(QStringLiteral("path"));
  path->setGeometry(99, 54, 265, 21);
  path->setReadOnly(true);
  path->setFrame(false);
  path->setText(QStringLiteral("Click 'Open' button to load your SWF file."));
  path->setCursorPosition(0);

  Panel3 = new QFrame(this);
  Panel3->setObjectName(QStringLiteral("Panel3"));
  Panel3->setGeometry(21, 87, 478, 318);
  Panel3->setAutoFillBackground(true);
  QPalette black = Panel3->palette();
  black.setColor(QPalette::Window, Qt::black);
  Panel3->setPalette(black);

  // Playback.
  PLAY_BUTTON = MakeButton(this, "play_button", 26, 419, 34, 31, "Play");
  PAUSE_BUTTON = MakeButton(this, "pause_button", 66, 419, 34, 31, "Pause");
  STOP_BUTTON = MakeButton(this, "stop_button", 106, 419, 34, 31, "Stop");
  PREV_BUTTON = MakeButton(this, "prev_button", 146, 419, 34, 31, "Previous frame");
  NEXT_BUTTON = MakeButton(this, "next_button", 186, 419, 34, 31, "Next frame");
  CAP_BUTTON = MakeButton(this, "cap_button", 226, 419, 34, 31, "Capture");

  // Frame strip, markers and range.
  PaintBox1 = new TPaintBox(this);
  PaintBox1->setGeometry(274, 427, 219, 15);
  Image1 = new TImage(this);
  Image1->setGeometry(274, 427, 219, 15);
  Image1->SetPicture(ArtPicture(QStringLiteral("strip_background")));
  Image1->hide();
  Image2 = new TImage(this);
  Image2->setGeometry(274, 427, 1, 15);
  Image2->SetPicture(ArtPicture(QStringLiteral("strip_fill")));
  Image2->hide();
  work_image = new TImage(this);
  // The work bar starts after the 11-pixel start marker and is 207 − 11 = 196 pixels wide until
  // ShowSession sets its real place.
  work_image->setGeometry(285, 415, 207 - 11, 4);
  work_image->SetPicture(ArtPicture(QStringLiteral("work_bar")));
  work_image->SetStretch(true);
  work_image->hide();
  Panel1 = new TImage(this);
  Panel1->setGeometry(274, 408, 11, 18);
  Panel1->SetPicture(ArtPicture(QStringLiteral("marker_start")));
  Panel1->setToolTip(QStringLiteral("Start"));
  Panel1->setCursor(Qt::SizeHorCursor);
  Panel2 = new TImage(this);
  Panel2->setGeometry(481, 408, 11, 18);
  Panel2->SetPicture(ArtPicture(QStringLiteral("marker_end")));
  Panel2->setToolTip(QStringLiteral("End"));
  Panel2->setCursor(Qt::SizeHorCursor);

  SpeedButton1 = new QPushButton(QStringLiteral("StartFrame"), this);
  SpeedButton1->setGeometry(276, 444, 58, 16);
  SpeedButton1->setToolTip(QStringLiteral("Set Start"));
  SpeedButton1->setFlat(true);
  SpeedButton1->setFocusPolicy(Qt::NoFocus);
  SpeedButton1->setProperty("zone", QStringLiteral("stage"));
  SpeedButton2 = new QPushButton(QStringLiteral("EndFrame"), this);
  SpeedButton2->setGeometry(385, 444, 58, 16);
  SpeedButton2->setToolTip(QStringLiteral("Set End"));
  SpeedButton2->setFlat(true);
  SpeedButton2->setFocusPolicy(Qt::NoFocus);
  SpeedButton2->setProperty("zone", QStringLiteral("stage"));
  Label12 = MakeLabel(this, QStringLiteral(":"), 336, 444, "stage");
  Label13 = MakeLabel(this, QStringLiteral(":"), 444, 444, "stage");
  // Both frame edits start at "0" and carry the "stage" zone.
  for (QLineEdit** edit : {&SS_EDIT, &ES_EDIT}) {
    *edit = new QLineEdit(QStringLiteral("0"), this);
    (*edit)->setProperty("zone", QStringLiteral("stage"));
    // An empty context menu stands in for the usual one.
    (*edit)->setContextMenuPolicy(Qt::PreventContextMenu);
  }
  SS_EDIT->setGeometry(341, 444, 41, 17);
  ES_EDIT->setGeometry(449, 444, 41, 17);
  // Where the preview stands, under the playback buttons: Previous, Next and playing
  // move the picture, and this says which frame it is.
  frame_readout = MakeLabel(this, QString(), 28, 456, "stage");
  frame_readout->setObjectName(QStringLiteral("frame_readout"));
  frame_readout->setFixedWidth(232);

  // Movie information.
  size_info = MakeLabel(this, QString(), 571, 83);
  aspect_info = MakeLabel(this, QString(), 571, 107);
  frame_info = MakeLabel(this, QString(), 699, 83);
  work_info = MakeLabel(this, QString(), 699, 107);
  for (QLabel* value : {size_info, aspect_info, frame_info, work_info}) {
    value->setProperty("role", QStringLiteral("value"));
    value->resize(70, value->height());
  }
  Label4 = MakeCaption(this, QStringLiteral("Size:"), 543, 83, 571);
  Label3 = MakeCaption(this, QStringLiteral("Aspect:"), 530, 107, 571);
  Label2 = MakeCaption(this, QStringLiteral("Total Frames:"), 635, 83, 699);
  Label10 = MakeCaption(this, QStringLiteral("Work Area:"), 645, 107, 699);

  // Output size and filter.
  Label44 = MakeLabel(this, QStringLiteral("Output Size:"), 519, 162);
  Label44->setProperty("role", QStringLiteral("heading"));
  Label44->adjustSize();
  ComboBox2 = new TSkinComboBox(this);
  ComboBox2->setGeometry(615, 158, 151, 22);
  ComboBox2->addItems({QStringLiteral("Original Size"), QStringLiteral("User-defined")});
  ComboBox2->setCurrentIndex(0);
  ComboBox2->FitItems();
  Label14 = MakeLabel(this, QStringLiteral("Width:"), 519, 192);
  pic_width = new TSkinSpinEdit(this);
  pic_width->setGeometry(560, 188, 74, 21);
  Label15 = MakeLabel(this, QStringLiteral("Height:"), 648, 192);
  pic_height = new TSkinSpinEdit(this);
  pic_height->setGeometry(692, 188, 74, 21);
  CheckBox5 = new QCheckBox(QStringLiteral("Constrain Proportion"), this);
  CheckBox5->setGeometry(517, 216, 200, 18);
  CheckBox5->setChecked(true);
  Label18 = MakeLabel(this, QStringLiteral("Interpolation Option for resize:"), 519, 243);
  ComboBox1 = new TSkinComboBox(this);
  ComboBox1->setGeometry(692, 239, 74, 22);
  ComboBox1->addItems({QStringLiteral("Smooth"), QStringLiteral("Sharpen"), QStringLiteral("Sawtooth")});
  ComboBox1->setCurrentIndex(1);
  ComboBox1->FitItems();
  // Where the typeface is wider than the program's own, the list goes below its
  // caption rather than over it.
  if (Label18->geometry().right() + 4 >= ComboBox1->x()) {
    ComboBox1->move(ComboBox1->x(), Label18->geometry().bottom() + 4);
  }

  // Capture mode and sampling.
  RadioButton1 = new QRadioButton(QStringLiteral("General"), this);
  RadioButton1->setGeometry(513, 308, 62, 18);
  RadioButton1->setChecked(true);
  total_info = MakeLabel(this, QString(), 576, 311);
  total_info->setProperty("role", QStringLiteral("value"));
  IPS = MakeSpin(this, 532, 330, 62, 1, 10000, 1);
  Label6 = MakeLabel(this, QStringLiteral("frames snatch at a picture."), 600, 333);
  RadioButton3 = new QRadioButton(QStringLiteral("For Special SWF"), this);
  RadioButton3->setGeometry(513, 356, 160, 18);
  IPS1 = MakeSpin(this, 532, 378, 62, 1, 10000, 30);
  IPS1->setEnabled(false);
  Label1 = MakeLabel(this, QStringLiteral("Total frames."), 600, 381);
  Label1->setEnabled(false);

  // Effect.
  effects_Image = new TImage(this);
  effects_Image->setGeometry(519, 425, 20, 20);
  effects_Image->SetStretch(true);
  Label11 = MakeLabel(this, QStringLiteral("None"), 547, 427);
  Label11->setProperty("role", QStringLiteral("value"));
  Label11->resize(110, Label11->height());
  OrvButton1 = MakeButton(this, "effects_button", 682, 421, 84, 26);

  RUN_BUTTON = MakeButton(this, "run_button", 649, 474, 93, 44);

  // The keyboard reaches every button as the eye reads the window (Enter presses the
  // focused one; Space stays the play and pause key): the movie row, the transport,
  // the range edits, the right side from top to bottom, Export, the footer and the
  // frame's own buttons. A disabled button is passed over.
  const QList<QWidget*> keyboard_order = {
      OPEN_BUTTON, path,         PLAY_BUTTON, PAUSE_BUTTON, STOP_BUTTON, PREV_BUTTON, NEXT_BUTTON,
      CAP_BUTTON,  SS_EDIT,      ES_EDIT,     ComboBox2,    pic_width,   pic_height,  CheckBox5,
      ComboBox1,   RadioButton1, IPS,         RadioButton3, IPS1,        OrvButton1,  RUN_BUTTON,
      HELP_BUTTON, ABOUT_BUTTON, HOME_BUTTON, EMAIL_BUTTON, MIN_BUTTON,  EXIT_BUTTON};
  // Only the image buttons need keyboard use switched on; the standard controls take focus on
  // their own.
  for (QWidget* w : keyboard_order) {
    if (auto* b = qobject_cast<TOrvButton*>(w)) b->SetKeyboard(true);
  }
  // Chains the 27 widgets pairwise with 26 calls, so Tab follows the list and wraps as Qt does.
  for (qsizetype i = 1; i < keyboard_order.size(); ++i) setTabOrder(keyboard_order[i - 1], keyboard_order[i]);
  Timer1 = new QTimer(this);
  Timer1->setInterval(30);

  // Hidden parts: the dialog buttons' sheet and the effects' icons.
  main_button3 = new TImage(this);
  main_button3->setObjectName(QStringLiteral("main_button3"));
  main_button3->setGeometry(0, 0, 300, 261);
  main_button3->SetPicture(ArtPicture(QStringLiteral("main_button3")));
  main_button3->hide();
  // Icons are loaded by zero-padded tag, "effect_00" to "effect_11", so ImageList1's index equals
  // the effect tag.
  for (int tag = 0; tag < 12; ++tag) {
    ImageList1.push_back(
        fw::shell::ArtImage(QStringLiteral("effect_%1").arg(tag, 2, 10, QLatin1Char('0'))));
  }
  // value(0) yields an empty image instead of failing if no icon loaded.
  effects_Image->SetPicture(TPicture::FromBitmap(ImageList1.value(0)));
}

void TForm1::FormCreate() {
  // Rounds the borderless window's corners with 9-pixel arcs.
  SetWindowRgn(this, CreateRoundRectRgn(1, 1, width(), height(), 9, 9));

  // The lambda holds this; the hook is released in FormCloseQuery before the window's players and
  // strip go.
  mouse_hook = fw::platform::SetWindowsHookEx(
      fw::platform::WH_MOUSE,
      [this](int code, int msg, const fw::platform::MOUSEHOOKSTRUCT& rec) {
        return MouseHookProc(code, msg, rec);
      });

  // The trailing slash lets HELP_BUTTONClick join exe_dir and the help file name directly.
  exe_dir = QString::fromStdString(fw::platform::with_trailing_slash(fw::platform::executable_dir()));

  // The session calls back through this window's SessionHooks (proportion step, busy cursor) from
  // here on.
  session.SetHooks(this);
  session.SetDecimalSeparator(QLocale().decimalPoint().toStdString());
  // proportion_ratio and proportion_locked are references into the session's output settings, so
  // these writes reset the session itself.
  proportion_ratio = 0.0;
  proportion_locked = true;
  Output().lock_checked = true;
  CheckBox5->setChecked(true);
  updating_edits = false;
  // Same 219 x 15 size as PaintBox1, which PaintBox1Paint composes into and copies out whole.
  strip_bitmap = QImage(219, 15, QImage::Format_RGB32);
  strip_bitmap.fill(Qt::black);

  // The transport stays disabled until ShowSession enables it from the session's playback_enabled
  // after a movie opens.
  PLAY_BUTTON->setEnabled(false);
  PAUSE_BUTTON->setEnabled(false);
  STOP_BUTTON->setEnabled(false);
  PREV_BUTTON->setEnabled(false);
  NEXT_BUTTON->setEnabled(false);
  CAP_BUTTON->setEnabled(false);

  CreatePlayers();
}

void TForm1::CreatePlayers() {
  // One guarded step: any failure leaves the program without players, and says
  // nothing.
  try {
    // Both hosts wrap players owned by the session; they become children of Panel3 only after
    // construction succeeds.
    preview_player = new FlashPlayer(session.preview_player(), nullptr);
    render_player = new FlashPlayer(session.render_player(), nullptr);
    // A heavy movie's pictures take long to draw: the window's thread only moves the
    // preview on. The render player is never seen (it stands beside the panel).
    preview_player->DrawOffWindowThread();
    preview_player->SetBackgroundColor(-1);
    render_player->SetBackgroundColor(-1);
    preview_player->setParent(Panel3);
    render_player->setParent(Panel3);
    preview_player->hide();
    // The render player is shown though unseen, and its x is pinned to kRenderPlayerLeft while its
    // y is kept.
    render_player->show();
    render_player->move(fw::session::kRenderPlayerLeft, render_player->y());
    session.SetPlayersExist(true);
  } catch (...) {
    session.SetPlayersExist(false);
    // Deleting a null pointer is a no-op, so this holds however far the try block got.
    delete preview_player;
    preview_player = nullptr;
  }
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous shows, such as a restore from the taskbar, leave the window where the person put
  // it; only a program-driven show recentres it.
  if (!event->spontaneous()) FormShow();
}

void TForm1::FormShow() {
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  const QRect g = s->geometry();
  // Centres on the window's screen; e.g. a 1920 x 1080 screen at (0, 0) puts the 790 x 530 window
  // at (565, 275).
  move(g.x() + g.width() / 2 - width() / 2, g.y() + g.height() / 2 - height() / 2);
}

bool TForm1::FormCloseQuery() {
  if (mouse_hook) {
    fw::platform::UnhookWindowsHookEx(mouse_hook);
    mouse_hook = nullptr;
  }
  // Releasing the strip picture makes PaintBox1Paint draw nothing afterwards, as it skips a null
  // bitmap.
  strip_bitmap = QImage();
  delete preview_player;
  preview_player = nullptr;
  delete render_player;
  render_player = nullptr;
  if (Timer1) Timer1->stop();
  session.SetPlayersExist(false);
  // Never refuses, so closeEvent always accepts.
  return true;
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (FormCloseQuery()) {
    event->accept();
  } else {
    event->ignore();
  }
}

void TForm1::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  WMMove();
}

void TForm1::WMMove() {
  if (panel_docked && Form3) {
    panel_docked = false;
    // The docked panel follows the window, 2 pixels inside its right edge at the same top; e.g.
    // the window at (100, 50) puts it at (888, 50).
    Form3->move(x() + width() - 2, y());
    panel_docked = true;
  }
}

void TForm1::MAIN_IMAGEMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
  // A press anywhere on the background picture starts a window drag, standing in for the missing
  // title bar.
  fw::platform::ReleaseCaptureAndDrag(this);
}

void TForm1::EXIT_BUTTONClick() { close(); }

void TForm1::MIN_BUTTONClick() { setWindowState(windowState() | Qt::WindowMinimized); }

void TForm1::HELP_BUTTONClick() {
  // Opens the help page beside the executable through the shell's default handler.
  fw::platform::ShellExecute(QStringLiteral("open"), exe_dir + QString::fromLatin1(kHelpFile),
                             QString(), QString(), fw::platform::SW_SHOWNORMAL);
}

void TForm1::ABOUT_BUTTONClick() {
  // Does nothing while no about dialog exists; otherwise it runs modally.
  if (about_form) about_form->exec();
}

void TForm1::HOME_BUTTONClick() {
  fw::platform::ShellExecute(QString(), QStringLiteral(FW_HOME_PAGE), QString(), QString(),
                             fw::platform::SW_SHOWNORMAL);
}

void TForm1::EMAIL_BUTTONClick() {
  fw::platform::ShellExecute(QStringLiteral("open"),
                             QStringLiteral("MAILTO:") + QStringLiteral(FW_SUPPORT_EMAIL), QString(),
                             QString(), fw::platform::SW_SHOWNORMAL);
}

void TForm1::pathKeyPress() {
  // The false flag shows the text as a prompt, not as a chosen path.
  path->SetPath(QStringLiteral("Please click 'Open' button to load your SWF file."), false);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // The focus leaving a frame edit finishes the number typed into it.
  if (event->type() == QEvent::FocusOut && (watched == SS_EDIT || watched == ES_EDIT))
    FinishTypedFrame(static_cast<QLineEdit*>(watched));
  // Every other event passes on untouched.
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  auto* target = static_cast<QWidget*>(watched);
  // A key travels from the focused control to its parents; preview it once.
  if (target->window() != this || (QApplication::focusWidget() && target != QApplication::focusWidget()))
    return false;
  // Keys reaching a parent after the focused control, or belonging to another window, are not
  // previewed again.
  auto* key = static_cast<QKeyEvent*>(event);
  // The key's character still reaches the path box's and the edits' key handlers
  // after the window has handled its key-down.
  const bool handled = FormKeyDown(key->key(), key->modifiers());
  // Only a character typed into the path box replaces the path with the hint;
  // moving keys, Tab and modifiers leave it.
  if (target == path && !key->text().isEmpty() && key->text().at(0).isPrint() &&
      !(key->modifiers() & Qt::ControlModifier))
    pathKeyPress();
  // Returning true eats the key so the edit never inserts a rejected character.
  if ((target == SS_EDIT || target == ES_EDIT) && SH_EDITKeyPress(*key)) return true;
  return handled;
}
