/*
 * Builds the installer's wizard window and drives the installation from it. The constructor makes
 * seven fixed-size pages on one form, and ShowPage swaps them so exactly one is shown and focused.
 * The button slots move between the pages, and Install4Click runs Install() synchronously with a
 * WizardObserver that turns its reports into page changes, progress and questions. Three flags
 * coordinate closing: installing_, ending_ and end_after_install_. Together they decide whether a
 * close is asked about, refused, deferred until the installation has written its list, or
 * accepted, and they make sure Ended is emitted only once.
 */
#include "setup/setup_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSvgRenderer>
#include <QThread>
#include <functional>

#include "app/shell/art.h"
#include "platform/message_box.h"
#include "platform/processes.h"
#include "platform/user_folders.h"
#include "setup/install_actions.h"

namespace fw::setup {

namespace {

// The form is fixed at this size, so every page, band and control below is placed by absolute
// pixel positions inside it.
constexpr int kWidth = 494;
constexpr int kHeight = 358;
// The band runs from here to kHeight, making it 44 pixels tall; AddButton centres its 23-pixel
// buttons in it at y = 325.
constexpr int kBandTop = 314;  // the button band at the bottom of every page

QString Title() { return QString::fromLatin1(kSetupTitle); }

// The image starts transparent and is drawn at exactly `size`, so the picture fills the label
// without scaling and any area the drawing leaves unpainted stays see-through.
QPixmap SvgPixmap(const QString& path, QSize size) {
  QSvgRenderer renderer(path);
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
  p.end();
  return QPixmap::fromImage(img);
}

// adjustSize fits the label to its text as it is now. Labels created empty and filled later
// (Label20, Label30) therefore get a fixed width from their callers, or they would stay
// zero-sized.
QLabel* AddLabel(QWidget* page, int x, int y, const QString& text, int px = 11, int weight = 400) {
  auto* l = new QLabel(text, page);
  l->setFont(shell::UiFont(px, weight));
  l->move(x, y);
  l->adjustSize();
  return l;
}

// Every wizard button sits in the bottom band at the same height and size; only the x position
// differs, for example 240, 318 and 408 for Back, Next and Cancel.
QPushButton* AddButton(QWidget* page, int x, const QString& text) {
  auto* b = new QPushButton(text, page);
  b->setGeometry(x, kBandTop + 11, 75, 23);
  b->setCursor(Qt::PointingHandCursor);
  // Enter presses the button that has the focus, as in any dialog.
  b->setAutoDefault(true);
  return b;
}

// The page's frame: a white page with the button band, and for the inner pages a
// header with its title, subtitle and the program's icon.
QWidget* AddPage(QWidget* form, const QString& title, const QString& subtitle) {
  // The object names "page", "band" and "header" are what FormStyle's selectors match, so renaming
  // them loses the styling. Pages start hidden; only ShowPage shows one.
  auto* page = new QWidget(form);
  page->setObjectName(QStringLiteral("page"));
  page->setGeometry(0, 0, kWidth, kHeight);
  page->hide();
  auto* band = new QFrame(page);
  band->setObjectName(QStringLiteral("band"));
  band->setGeometry(0, kBandTop, kWidth, kHeight - kBandTop);
  // The welcome and finished pages pass an empty title and get no header; they use
  // AddSidePicture's 164-pixel column instead, which is why their text starts at x = 184.
  if (!title.isEmpty()) {
    auto* header = new QFrame(page);
    header->setObjectName(QStringLiteral("header"));
    header->setGeometry(0, 0, kWidth, 58);
    AddLabel(header, 22, 12, title, 13, 700);
    AddLabel(header, 36, 33, subtitle, 11);
    auto* icon = new QLabel(header);
    icon->setPixmap(QPixmap::fromImage(shell::ArtImage(QStringLiteral("app_icon")))
                        .scaled(44, 44, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon->setGeometry(kWidth - 58, 7, 44, 44);
  }
  return page;
}

QLabel* AddSidePicture(QWidget* page, const QString& resource) {
  auto* pic = new QLabel(page);
  pic->setGeometry(0, 0, 164, kBandTop);
  pic->setPixmap(SvgPixmap(resource, QSize(164, kBandTop)));
  return pic;
}

// Applied after shell::StyleSheet(), so these rules win over equal-specificity rules from there.
// "fw--setup--TForm1" is Qt's selector spelling of the namespaced class name, and ":default"
// styles the buttons given setDefault in the constructor.
QString FormStyle() {
  return QStringLiteral(R"(
fw--setup--TForm1, QWidget#page { background: #ffffff; }
QFrame#header { background: #ffffff; border-bottom: 1px solid #e3e7ee; }
QFrame#band { background: #f5f7fa; border-top: 1px solid #e3e7ee; }
QFrame#ready_box { background: #ffffff; border: 1px solid #cbd3df; border-radius: 5px; }
QPushButton { background: #ffffff; border: 1px solid #cbd3df; border-radius: 5px; color: #1f2937;
  font-size: 11px; font-weight: 600; padding: 0px 6px; }
QPushButton:hover { border-color: #86bcff; color: #0a6fe0; }
QPushButton:pressed { background: #e6f1ff; }
QPushButton:default { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #3a9dff, stop:1 #6d5dfc);
  border: 1px solid #4f7df5; color: #ffffff; }
QPushButton:default:hover { border-color: #2f5fd0; }
QPushButton:disabled { background: #f1f3f6; border-color: #e0e4ea; color: #a7b0be; }
QPushButton:focus { border: 2px solid #0a6fe0; }
QPushButton:default:focus { border: 2px solid #1f2f7a; }
QRadioButton:focus, QCheckBox:focus { background: #e6f1ff; border-radius: 3px; }
QLineEdit { background: #ffffff; border: 1px solid #cbd3df; border-radius: 5px; padding: 0px 5px;
  color: #1f2937; selection-background-color: #0a84ff; }
QLineEdit:focus { border-color: #0a84ff; }
QPlainTextEdit { background: #ffffff; border: 1px solid #cbd3df; border-radius: 5px; color: #1f2937;
  font-size: 11px; }
QProgressBar { background: #eef1f5; border: 1px solid #d6dce6; border-radius: 5px; }
QProgressBar::chunk { border-radius: 4px;
  background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #3a9dff, stop:1 #6d5dfc); }
)");
}

// The installation's reports, shown on the wizard as they come.
class WizardObserver : public InstallObserver {
 public:
  // Gets ShowPage as a callback rather than calling the form directly. It lives only for the
  // duration of one synchronous Install() call in Install4Click.
  WizardObserver(TForm1* form, std::function<void(QWidget*)> show_page)
      : form_(form), show_page_(std::move(show_page)) {}

  // With the range 1..kPayloadCount and the value at the minimum, the bar starts empty. The value
  // moves 1, 2, 3 as payloads are written, so the bar shows 0%, 50% and then 100%.
  void Started(const QString&) override {
    show_page_(form_->Panel5);
    form_->ProgressBar1->setRange(1, kPayloadCount);
    form_->ProgressBar1->setValue(1);
  }
  // Lets the page change and the label and bar updates paint during the synchronous installation.
  // It also delivers user input, which is why keyPressEvent and closeEvent check installing_.
  void BeforePayload(int) override { QCoreApplication::processEvents(); }
  void PayloadWritten(int n, const QString& path) override {
    form_->Label30->setText(path);
    form_->ProgressBar1->setValue(n);
    // A short pause after each file so the path and progress stay visible briefly. Nothing
    // repaints until the next BeforePayload processes events.
    QThread::msleep(18);
  }
  void Beep() override { platform::MessageBeep(); }
  // Only an explicit Yes replaces the foreign file; No or closing the box keeps it, and Install
  // then leaves that entry out of the list.
  bool ReplaceForeignFile(const QString& path) override {
    return platform::MessageBox(form_, QString::fromLatin1(kReplaceForeignEntry).arg(path),
                                QStringLiteral("Tip"),
                                platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES;
  }
  void StartMenuFolderFailed() override {
    platform::MessageBox(form_, QString::fromLatin1(kStartMenuFailed), Title(), platform::MB_OK);
  }

 private:
  TForm1* form_;
  std::function<void(QWidget*)> show_page_;
};

}  // namespace

// The folder field's first value. Next1_5Click replaces it with RecommendedDestination() for users
// who are not administrators.
QString DefaultDestination() { return QStringLiteral("/opt/Framewell"); }

// Rounds up to a tenth of a MiB. For example, 1,500,000 bytes gives (15,000,000 + 1,048,575) /
// 1,048,576 = 15 tenths, shown as "1.5 MB", and exactly 1,048,576 bytes gives 10 tenths, "1.0 MB".
QString RequiredSpaceText(qint64 bytes) {
  // "At least": tenths of a MB rounded up, so the statement is never below the truth.
  const qint64 tenths = (bytes * 10 + (1 << 20) - 1) / (1 << 20);
  return QStringLiteral("The program requires at least %1.%2 MB of disk space.")
      .arg(tenths / 10)
      .arg(tenths % 10);
}

QString LicenseText() {
  return QStringLiteral(
      "FRAMEWELL LICENSE AGREEMENT\n"
      "\n"
      "Please read this agreement before installing Framewell. By installing, copying or "
      "using Framewell you accept its terms.\n"
      "\n"
      "1. Use. You may install Framewell on any number of computers you use and convert any "
      "movie you have the right to convert. The pictures and animations you make with it are "
      "yours.\n"
      "\n"
      "2. Copies. You may copy and hand on the unchanged FramewellSetup program, free of "
      "charge. You may not sell it or pass it on as part of another product without the "
      "authors' written consent.\n"
      "\n"
      "3. Movies of others. Framewell reads the movies you give it. Respect the rights of "
      "their makers: converting a movie does not give you any right to it.\n"
      "\n"
      "4. No warranty. Framewell is provided \"as is\", without warranty of any kind, express "
      "or implied, including the warranties of merchantability and fitness for a particular "
      "purpose.\n"
      "\n"
      "5. Limitation of liability. In no event shall the authors be liable for any damage "
      "arising from the use of, or the inability to use, Framewell, even if they were told "
      "such damage could happen.\n"
      "\n"
      "6. Removal. Uninstall removes the files Setup installed. Pictures and animations you "
      "made stay where you saved them.\n"
      "\n"
      "If you do not accept these terms, choose \"I do not accept the agreement\" and leave "
      "Setup.\n");
}

// The title, system menu, minimize and close hints are kept, but maximize is left out; together
// with the fixed size this keeps the absolute layout intact.
TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  setWindowTitle(Title());
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kWidth, kHeight);
  setAttribute(Qt::WA_StyledBackground);
  setFont(shell::UiFont(11));
  setStyleSheet(shell::StyleSheet() + FormStyle());

  // Welcome.
  Panel1 = AddPage(this, {}, {});
  AddSidePicture(Panel1, QStringLiteral(":/setup/wizard_welcome.svg"));
  AddLabel(Panel1, 184, 22, QStringLiteral("Welcome to the Framewell"), 17, 700);
  AddLabel(Panel1, 184, 46, QStringLiteral("Setup Wizard"), 17, 700);
  AddLabel(Panel1, 184, 96, QStringLiteral("This will install Framewell 3.5.1 on your computer."));
  AddLabel(Panel1, 184, 128, QStringLiteral("Click Next to continue,or Cancel to exit Setup."));
  Next1 = AddButton(Panel1, 323, QStringLiteral("Next >"));
  Cancel1 = AddButton(Panel1, 408, QStringLiteral("Cancel"));

  // Licence.
  Panel1_5 = AddPage(this, QStringLiteral("License Agreement"),
                     QStringLiteral("Please read the following important information before continuing."));
  AddLabel(Panel1_5, 36, 70,
           QStringLiteral("Please read the following License Agreement. You must accept the terms of this"));
  AddLabel(Panel1_5, 36, 86, QStringLiteral("agreement before continuing with the installation."));
  // Read-only, with an always-visible scroll bar to signal that the text continues. Its text is
  // selectable by keyboard and mouse but cannot be edited.
  Memo1 = new QPlainTextEdit(Panel1_5);
  Memo1->setGeometry(36, 108, 422, 150);
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setPlainText(LicenseText());
  // Read with the keyboard too (arrows, Page Up/Down), and Tab goes on to the choice.
  Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Memo1->setTabChangesFocus(true);
  RadioButton1 = new QRadioButton(QStringLiteral("I accept the agreement"), Panel1_5);
  RadioButton1->setGeometry(36, 266, 300, 18);
  // Both radio buttons share a parent, so they are mutually exclusive. "Do not accept" starts
  // checked and Next starts disabled, so the user must click "accept" before going on.
  RadioButton2 = new QRadioButton(QStringLiteral("I do not accept the agreement"), Panel1_5);
  RadioButton2->setGeometry(36, 287, 300, 18);
  RadioButton2->setChecked(true);
  Back1_5 = AddButton(Panel1_5, 240, QStringLiteral("< Back"));
  Next1_5 = AddButton(Panel1_5, 318, QStringLiteral("Next >"));
  Next1_5->setEnabled(false);
  Cancel1_5 = AddButton(Panel1_5, 408, QStringLiteral("Cancel"));

  // Folder.
  Panel2 = AddPage(this, QStringLiteral("Select Destination Location"),
                   QStringLiteral("Where should Framewell be install?"));
  AddLabel(Panel2, 36, 76, QStringLiteral("Setup will install Framewell into the following folder."));
  AddLabel(Panel2, 36, 104,
           QStringLiteral("To continue,click Next,If you would like to select a different folder,click Browse."),
           10);
  // The field's text is the destination the Ready page copies into Label20. Install4Click takes
  // the destination from Label20, not from this field.
  Edit1 = new QLineEdit(DefaultDestination(), Panel2);
  Edit1->setGeometry(36, 134, 332, 24);
  Browse2 = new QPushButton(QStringLiteral("Browse..."), Panel2);
  Browse2->setGeometry(378, 134, 80, 24);
  // Computed once, from the sizes of the registered payload resources and the icon, when the form
  // is built.
  Label_space = AddLabel(Panel2, 36, 288, RequiredSpaceText(InstalledBytes()));
  Back2 = AddButton(Panel2, 240, QStringLiteral("< Back"));
  Next2 = AddButton(Panel2, 318, QStringLiteral("Next >"));
  Cancel2 = AddButton(Panel2, 408, QStringLiteral("Cancel"));

  // Tasks.
  Panel3 = AddPage(this, QStringLiteral("Select Additional Tasks"),
                   QStringLiteral("which additional tasks should be performed?"));
  AddLabel(Panel3, 36, 72,
           QStringLiteral("Select the additional tasks you would like setup to perform while installing Framewell,"),
           10);
  AddLabel(Panel3, 36, 88, QStringLiteral("then click Next."), 10);
  AddLabel(Panel3, 36, 120, QStringLiteral("Additional icons:"), 11, 600);
  CheckBox1 = new QCheckBox(QStringLiteral("Create a desktop icon"), Panel3);
  CheckBox1->setGeometry(52, 144, 300, 18);
  CheckBox1->setChecked(true);
  CheckBox2 = new QCheckBox(QStringLiteral("Create a Quick Launch icon"), Panel3);
  CheckBox2->setGeometry(52, 166, 300, 18);
  // There is no Quick Launch bar to put an icon in: the choice is shown off and
  // says why, rather than promising something that would not happen.
  CheckBox2->setChecked(false);
  CheckBox2->setEnabled(false);
  CheckBox2->setToolTip(QString::fromLatin1(kQuickLaunchNote));
  Back3 = AddButton(Panel3, 240, QStringLiteral("< Back"));
  Next3 = AddButton(Panel3, 318, QStringLiteral("Next >"));
  Cancel3 = AddButton(Panel3, 408, QStringLiteral("Cancel"));

  // Ready.
  Panel4 = AddPage(this, QStringLiteral("Ready to install"),
                   QStringLiteral("Setup now ready to begin installing Framewell on your computer."));
  AddLabel(Panel4, 36, 70,
           QStringLiteral("Click install to continue with the installation,or click Back if you want to review or"),
           10);
  AddLabel(Panel4, 36, 86, QStringLiteral("change any settings."), 10);
  auto* box = new QFrame(Panel4);
  box->setObjectName(QStringLiteral("ready_box"));
  box->setGeometry(36, 110, 422, 194);
  AddLabel(box, 10, 8, QStringLiteral("Destination location:"), 11, 600);
  // Filled by Next3Click and given a fixed width because it starts empty; its text is the
  // destination Install4Click and Finish6Click use.
  Label20 = AddLabel(box, 24, 26, {});
  Label20->setFixedWidth(390);
  AddLabel(box, 10, 52, QStringLiteral("Start Menu folder:"), 11, 600);
  AddLabel(box, 24, 70, QStringLiteral("Framewell"));
  AddLabel(box, 10, 96, QStringLiteral("Additional tasks:"), 11, 600);
  AddLabel(box, 24, 114, QStringLiteral("Additional icons:"));
  Label_desktop_task = AddLabel(box, 38, 132, QStringLiteral("Create a desktop icon"));
  Label_quick_task = AddLabel(box, 38, 150, QStringLiteral("Create a Quick Launch icon"));
  Back4 = AddButton(Panel4, 240, QStringLiteral("< Back"));
  Install4 = AddButton(Panel4, 318, QStringLiteral("Install"));
  Cancel4 = AddButton(Panel4, 408, QStringLiteral("Cancel"));

  // Installing.
  Panel5 = AddPage(this, QStringLiteral("Installing"),
                   QStringLiteral("Please wait while Setup installs Framewell on your Computer."));
  AddLabel(Panel5, 36, 80, QStringLiteral("Extracting files..."));
  // Shows the destination folder first (set by Next3Click), then the path of each payload as
  // WizardObserver reports it.
  Label30 = AddLabel(Panel5, 36, 100, {});
  Label30->setFixedWidth(422);
  ProgressBar1 = new QProgressBar(Panel5);
  ProgressBar1->setGeometry(36, 126, 422, 18);
  ProgressBar1->setTextVisible(false);
  Cancel5 = AddButton(Panel5, 408, QStringLiteral("Cancel"));

  // Finished.
  Panel6 = AddPage(this, {}, {});
  AddSidePicture(Panel6, QStringLiteral(":/setup/wizard_finished.svg"));
  AddLabel(Panel6, 184, 22, QStringLiteral("Completing the Setup Wizard."), 17, 700);
  AddLabel(Panel6, 184, 76, QStringLiteral("Setup has finished installing Framewell on your "));
  AddLabel(Panel6, 184, 94, QStringLiteral("computer. The application may be launched by click the"));
  AddLabel(Panel6, 184, 112, QStringLiteral("installed icon."));
  AddLabel(Panel6, 184, 144, QStringLiteral("Click Finish to exit Setup"));
  CheckBox3 = new QCheckBox(QStringLiteral("Launch Framewell"), Panel6);
  CheckBox3->setGeometry(184, 180, 260, 18);
  CheckBox3->setChecked(true);
  Finish6 = AddButton(Panel6, 408, QStringLiteral("Finish"));

  // Marks each page's forward button so the ":default" style highlights it and ShowPage and
  // keyPressEvent treat it as the button Enter presses. The Installing page has none.
  for (QPushButton* b : {Next1, Next1_5, Next2, Next3, Install4, Finish6}) b->setDefault(true);

  connect(Next1, &QPushButton::clicked, this, &TForm1::Next1Click);
  connect(Back1_5, &QPushButton::clicked, this, &TForm1::Back1_5Click);
  connect(Next1_5, &QPushButton::clicked, this, &TForm1::Next1_5Click);
  // The clicked signal comes from user action only, so setChecked in the constructor does not
  // change Next1_5's state. Only these slots enable or disable it.
  connect(RadioButton1, &QRadioButton::clicked, this, &TForm1::RadioButton1Click);
  connect(RadioButton2, &QRadioButton::clicked, this, &TForm1::RadioButton2Click);
  connect(Browse2, &QPushButton::clicked, this, &TForm1::Browse2Click);
  connect(Back2, &QPushButton::clicked, this, &TForm1::Back2Click);
  connect(Next2, &QPushButton::clicked, this, &TForm1::Next2Click);
  connect(Back3, &QPushButton::clicked, this, &TForm1::Back3Click);
  connect(Next3, &QPushButton::clicked, this, &TForm1::Next3Click);
  connect(Back4, &QPushButton::clicked, this, &TForm1::Back4Click);
  connect(Install4, &QPushButton::clicked, this, &TForm1::Install4Click);
  connect(Finish6, &QPushButton::clicked, this, &TForm1::Finish6Click);
  for (QPushButton* b : {Cancel1, Cancel1_5, Cancel2, Cancel3, Cancel4}) {
    connect(b, &QPushButton::clicked, this, &TForm1::CancelClick);
  }
  // The Installing page's Cancel does nothing: the installation runs to its end.

  ShowPage(Panel1);
}

// Hides the previous page before showing the new one, so the form always shows a single page.
// Raising it keeps it above the other page widgets that share the form.
void TForm1::ShowPage(QWidget* page) {
  if (current_) current_->hide();
  current_ = page;
  page->move(0, 0);
  page->show();
  page->raise();
  QPushButton* def = DefaultButton(page);
  // The licence page's Next stays disabled until the agreement is accepted, so focus goes to
  // whichever radio button is checked. The Installing page has no default button, so its Cancel
  // gets the focus.
  if (def && def->isEnabled()) {
    def->setFocus(Qt::OtherFocusReason);
  } else if (page == Panel1_5) {
    (RadioButton1->isChecked() ? RadioButton1 : RadioButton2)->setFocus(Qt::OtherFocusReason);
  } else if (QPushButton* cancel = CancelButton(page)) {
    cancel->setFocus(Qt::OtherFocusReason);
  }
}

// The same page-to-button mapping that keyPressEvent uses for Enter. Panel5 returns null, so Enter
// does nothing while installing.
QPushButton* TForm1::DefaultButton(QWidget* page) const {
  if (page == Panel1) return Next1;
  if (page == Panel1_5) return Next1_5;
  if (page == Panel2) return Next2;
  if (page == Panel3) return Next3;
  if (page == Panel4) return Install4;
  if (page == Panel6) return Finish6;
  return nullptr;
}

// Panel6 has no Cancel and returns null; Escape there is handled by closing instead.
QPushButton* TForm1::CancelButton(QWidget* page) const {
  if (page == Panel1) return Cancel1;
  if (page == Panel1_5) return Cancel1_5;
  if (page == Panel2) return Cancel2;
  if (page == Panel3) return Cancel3;
  if (page == Panel4) return Cancel4;
  if (page == Panel5) return Cancel5;
  return nullptr;
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  // Keys the focused control leaves alone: Enter for the highlighted button,
  // Escape for Cancel (on the last page, for closing, which asks nothing there).
  const int key = event->key();
  // Only a bare Enter or Return triggers the default button. The button is skipped while Install()
  // runs, because BeforePayload's event processing could otherwise start a second step
  // mid-installation.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    QPushButton* def = DefaultButton(current_);
    if (def && def->isVisible() && def->isEnabled() && !installing_) def->animateClick();
    return;
  }
  if (key == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    // On the finished page closeEvent accepts without a question. On the Installing page Escape is
    // swallowed, since its Cancel is not connected.
    if (current_ == Panel6) {
      close();
    } else if (current_ != Panel5) {
      if (QPushButton* cancel = CancelButton(current_)) cancel->click();
    }
    return;
  }
  QWidget::keyPressEvent(event);
}

void TForm1::Next1Click() { ShowPage(Panel1_5); }
void TForm1::Back1_5Click() { ShowPage(Panel1); }

void TForm1::Next1_5Click() {
  // Runs on every pass forward from the licence page, so for users who are not administrators any
  // folder typed earlier is reset to the recommended one.
  if (!platform::IsUserAnAdmin()) Edit1->setText(RecommendedDestination());
  ShowPage(Panel2);
}

void TForm1::RadioButton1Click() { Next1_5->setEnabled(true); }
void TForm1::RadioButton2Click() { Next1_5->setEnabled(false); }

void TForm1::Browse2Click() {
  const QString folder = QFileDialog::getExistingDirectory(
      this, QStringLiteral("Select Destination Location:"), Edit1->text());
  // An empty result means the dialog was cancelled, and the typed folder is kept.
  if (!folder.isEmpty()) Edit1->setText(folder);
}

void TForm1::Back2Click() { ShowPage(Panel1_5); }
void TForm1::Next2Click() { ShowPage(Panel3); }
void TForm1::Back3Click() { ShowPage(Panel2); }

void TForm1::Next3Click() {
  ShowPage(Panel4);
  // The Ready page's label becomes the record of the destination: Install4Click and Finish6Click
  // read it, so the field edited after this point only counts once the user passes this page
  // again.
  Label20->setText(Edit1->text());
  Label30->setText(Edit1->text());
  Label_desktop_task->setVisible(CheckBox1->isChecked());
  // The Quick Launch line follows the disabled box, which stays unchecked, so the line stays
  // hidden.
  Label_quick_task->setVisible(CheckBox2->isChecked());
}

void TForm1::Back4Click() { ShowPage(Panel3); }

void TForm1::Install4Click() {
  // WizardObserver's Started call switches to the Installing page, so the form leaves the Ready
  // page only once the folder exists. On FolderFailed no page change happened, and the code below
  // picks the next page.
  WizardObserver observer(this, [this](QWidget* page) { ShowPage(page); });
  // installing_ brackets the synchronous call so closeEvent defers a confirmed close and
  // keyPressEvent ignores Enter while events are processed inside Install().
  installing_ = true;
  const InstallResult result =
      Install(MakeRequest(Label20->text(), CheckBox1->isChecked()), observer);
  installing_ = false;
  switch (result) {
    case InstallResult::FolderFailed:
      platform::MessageBox(this, QString::fromLatin1(kCreateFolderFailed), Title(),
                           platform::MB_OK);
      ShowPage(Panel2);
      // Goes back to the folder page so another folder can be chosen; for users who are not
      // administrators the field is reset to the recommended folder.
      if (!platform::IsUserAnAdmin()) Edit1->setText(RecommendedDestination());
      break;
    case InstallResult::PayloadDamaged:
      platform::MessageBox(this, QString::fromLatin1(kSetupDamaged), Title(), platform::MB_OK);
      EndProgram();
      // Returns straight away, because EndProgram has already ended the program and the
      // deferred-close check below would call it a second time.
      return;
    case InstallResult::Installed:
      ShowPage(Panel6);
      break;
  }
  // A close confirmed during the installation was deferred until Install() had written its list;
  // it is carried out here, after the page for the result has been set.
  if (end_after_install_) EndProgram();
}

void TForm1::Finish6Click() {
  // The window is hidden and pending events run first, so the form is gone from the screen before
  // the program starts.
  hide();
  QCoreApplication::processEvents();
  if (CheckBox3->isChecked()) {
    QString destination = Label20->text();
    // Adds the separator when the typed destination lacks one, the same way Install builds file
    // paths, so the path matches the installed program.
    if (!destination.endsWith(QLatin1Char('/'))) destination += QLatin1Char('/');
    platform::StartProgram(destination + ProgramFileName(), destination);
  }
  EndProgram();
}

// True only for an explicit Yes in the question box.
bool TForm1::AskExitSetup() {
  return platform::MessageBox(this, QString::fromUtf8(kExitSetupQuestion), QStringLiteral("Tip"),
                              platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES;
}

void TForm1::CancelClick() {
  if (AskExitSetup()) EndProgram();
}

// ending_ is set before close() so closeEvent accepts without asking again. Ended is emitted here
// rather than in closeEvent, which only emits when ending_ was still false, so it fires once.
void TForm1::EndProgram() {
  ending_ = true;
  close();
  emit Ended();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Closing from the finished page needs no question. The check on ending_ keeps Ended from being
  // emitted twice when EndProgram caused this close.
  if (ending_ || current_ == Panel6) {
    event->accept();
    if (!ending_) {
      ending_ = true;
      emit Ended();
    }
    return;
  }
  if (!AskExitSetup()) {
    event->ignore();
    return;
  }
  // The window stays open and the installation goes on; Install4Click sees end_after_install_ when
  // Install() returns and ends the program then.
  if (installing_) {
    // The files being written are finished and listed first, so that what is on
    // the disk can be uninstalled; the program ends right after.
    end_after_install_ = true;
    event->ignore();
    return;
  }
  ending_ = true;
  event->accept();
  emit Ended();
}

}  // namespace fw::setup
