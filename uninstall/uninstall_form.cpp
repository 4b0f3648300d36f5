/*
 * Builds the Uninstall status window and runs the uninstall from it. FormCreate picks the role
 * from the executable's name. The launcher asks for confirmation, checks that Framewell is not
 * running, copies itself and the list away and starts that copy. The remover loads and checks the
 * list into list_ and allowed_. Once the window is shown, one timer tick either shows the running
 * warning or calls Remove, which removes each listed path, then the empty menu group, and reports.
 * The cancelled_ and program_running_ flags carry FormCreate's outcome to that tick.
 */
#include "uninstall/uninstall_form.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include "app/shell/art.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/shell_execute.h"
#include "setup/install_actions.h"

#ifndef FW_HOME_PAGE
// Used only when the build does not define FW_HOME_PAGE.
#define FW_HOME_PAGE "https://www.example.org/framewell/"
#endif

namespace fw::uninstall {

namespace {

constexpr int kWidth = 496;
constexpr int kHeight = 360;
// The bottom band holding Cancel is the last 44 pixels (360 - 316).
constexpr int kBandTop = 316;

QString Title() { return QString::fromLatin1(kUninstallTitle); }
QString Tip() { return QStringLiteral("Tip"); }

// adjustSize fits the label to its text, so a label made with empty text needs a width set by the
// caller, as Label_file gets.
QLabel* AddLabel(QWidget* parent, int x, int y, const QString& text, int px = 11,
                 int weight = 400) {
  auto* l = new QLabel(text, parent);
  l->setFont(shell::UiFont(px, weight));
  l->move(x, y);
  l->adjustSize();
  return l;
}

// Qt style sheets name a namespaced class with "--" in place of "::", hence the first selector.
QString FormStyle() {
  return QStringLiteral(R"(
fw--uninstall--TForm1 { background: #ffffff; }
QFrame#header { background: #ffffff; border-bottom: 1px solid #e3e7ee; }
QFrame#band { background: #f5f7fa; border-top: 1px solid #e3e7ee; }
QPushButton { background: #ffffff; border: 1px solid #cbd3df; border-radius: 5px; color: #1f2937;
  font-size: 11px; font-weight: 600; padding: 0px 6px; }
QPushButton:hover { border-color: #86bcff; color: #0a6fe0; }
QPushButton:pressed { background: #e6f1ff; }
QPushButton:focus { border: 2px solid #0a6fe0; }
QProgressBar { background: #eef1f5; border: 1px solid #d6dce6; border-radius: 5px; }
QProgressBar::chunk { border-radius: 4px;
  background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #3a9dff, stop:1 #6d5dfc); }
)");
}

}  // namespace

// The started copy runs with its own private folder as working folder.
UninstallContext DefaultContext() {
  return {.executable = QCoreApplication::applicationFilePath(),
          .proc_root = QStringLiteral("/proc"),
          .temp_root = QDir::tempPath(),
          .start_program = [](const QString& program, const QString& folder) {
            return platform::StartProgram(program, folder);
          },
          .home_page = QStringLiteral(FW_HOME_PAGE),
          .open_page = [](const QString& address) {
            return platform::ShellExecute(QStringLiteral("open"), address);
          },
          .allowed_folders = AllowedFoldersFor};
}

TForm1::TForm1(UninstallContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
  // An empty temp_root falls back to the system's temporary folder, so CopyToPrivateFolder always
  // gets a root.
  if (context_.temp_root.isEmpty()) context_.temp_root = QDir::tempPath();
  // exe_dir_ ends in '/', so the list and origin paths are built by appending a file name.
  exe_dir_ = QFileInfo(context_.executable).absolutePath() + QLatin1Char('/');

  setWindowTitle(Title());
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kWidth, kHeight);
  setAttribute(Qt::WA_StyledBackground);
  setFont(shell::UiFont(11));
  setStyleSheet(FormStyle());

  auto* header = new QFrame(this);
  header->setObjectName(QStringLiteral("header"));
  header->setGeometry(0, 0, kWidth, 58);
  AddLabel(header, 22, 12, QStringLiteral("Uninstall Status"), 13, 700);
  AddLabel(header, 36, 33, QStringLiteral("Please wait while Framewell is removed from your computer."));
  auto* icon = new QLabel(header);
  icon->setPixmap(QPixmap::fromImage(shell::ArtImage(QStringLiteral("app_icon")))
                      .scaled(44, 44, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  icon->setGeometry(kWidth - 58, 7, 44, 44);

  AddLabel(this, 36, 80, QStringLiteral("Uninstall Framewell..."));
  Label_file = AddLabel(this, 36, 100, {});
  Label_file->setFixedWidth(424);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setGeometry(36, 126, 424, 18);
  ProgressBar1->setTextVisible(false);
  // A placeholder range, showing empty until Remove sets one step per listed path.
  ProgressBar1->setRange(0, 1);
  ProgressBar1->setValue(0);

  auto* band = new QFrame(this);
  band->setObjectName(QStringLiteral("band"));
  band->setGeometry(0, kBandTop, kWidth, kHeight - kBandTop);
  Button_cancel = new QPushButton(QStringLiteral("Cancel"), band);
  Button_cancel->setGeometry(410, 11, 75, 23);
  // The removal, once started, runs to its end: Cancel has no action.

  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
}

// Returns true only when the window must be shown: for the remover with a valid list, or for the
// launcher when the running warning is due. A launcher that started its copy returns false without
// setting cancelled_.
bool TForm1::FormCreate() {
  const QString name = QFileInfo(context_.executable).fileName();
  if (RoleForName(name) == Role::Launcher) {
    if (platform::MessageBox(nullptr, QString::fromLatin1(kConfirmRemove), Tip(),
                             platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES) {
      cancelled_ = true;
      return false;
    }
    if (MainProgramRunning(platform::GetCurrentProcessId(), context_.proc_root)) {
      cancelled_ = true;
      program_running_ = true;
      return true;  // the warning comes at the timer's first tick
    }
    const QString list = exe_dir_ + QString::fromLatin1(setup::kUninstallListName);
    // Only a list that is too large stops the launcher here; any other problem is left to the
    // remover's full check.
    if (CheckListFile(list) == ListStatus::TooLarge) {
      cancelled_ = true;
      platform::MessageBox(nullptr, QString::fromLatin1(kListTooLarge), Title(), platform::MB_OK);
      return false;
    }
    const auto copy = CopyToPrivateFolder(context_.executable, list, exe_dir_, context_.temp_root);
    // A failed copy and a failed start both end with the same generic error.
    if (!copy || !context_.start_program(*copy, QFileInfo(*copy).absolutePath())) {
      cancelled_ = true;
      platform::MessageBox(nullptr, QString::fromLatin1(kUninstallError), Title(), platform::MB_OK);
    }
    return false;
  }

  // By default the allowed folders are built from the origin file the launcher left beside the
  // copy.
  allowed_ = context_.allowed_folders(exe_dir_);
  list_ = LoadList(exe_dir_ + QString::fromLatin1(setup::kUninstallListName), allowed_);
  if (list_.status != ListStatus::Ok) {
    cancelled_ = true;
    // Unreadable, NoMarker and Refused all show the generic error; only TooLarge gives its reason.
    const char* text = list_.status == ListStatus::TooLarge ? kListTooLarge : kUninstallError;
    platform::MessageBox(nullptr, QString::fromLatin1(text), Title(), platform::MB_OK);
    return false;
  }
  return true;
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Timer1->start();
}

void TForm1::Timer1Timer() {
  // Stopping first makes the work run once per tick, even though Remove and the message boxes
  // process events.
  Timer1->stop();
  // Checked before cancelled_, which is also set in this case.
  if (program_running_) {
    platform::MessageBox(this, QString::fromUtf8(kProgramRunning), Tip(),
                         platform::MB_OK | platform::MB_ICONERROR);
    close();
    return;
  }
  if (cancelled_) return;
  Remove();
}

void TForm1::Remove() {
  const int count = static_cast<int>(list_.paths.size());
  // The minimum of 1 keeps the range valid for an empty list. With 12 paths the range is 1..12,
  // and the bar reaches 12 after the last path.
  ProgressBar1->setRange(1, std::max(1, count));
  ProgressBar1->setValue(0);
  show();
  // Lets the window paint before the blocking work starts.
  QCoreApplication::processEvents();
  QThread::msleep(200);

  // When the menu group cannot be reached, the window closes before anything is removed.
  if (!CanReachMenuGroup(allowed_.applications)) {
    platform::MessageBox(this, QString::fromLatin1(kGroupNotDeleted), Tip(), platform::MB_OK);
    close();
    return;
  }

  for (int i = 0; i < count; ++i) {
    const QString& path = list_.paths[i];
    Label_file->setText(path);
    // A path already gone, or an entry the user has replaced, is passed over.
    RemoveInstalledPath(path, allowed_);
    ProgressBar1->setValue(i + 1);
    // The short pause and the event processing let the label and bar repaint between removals.
    QThread::msleep(10);
    QCoreApplication::processEvents();
  }
  // The menu group goes once its entries are gone; anything else in it keeps it.
  DeleteMenuGroupIfEmpty(allowed_.applications);

  platform::MessageBox(this, QString::fromLatin1(kRemoved), Tip(),
                       platform::MB_OK | platform::MB_ICONQUESTION);
  // open_page may be left empty, for example in tests, and then no page is opened.
  if (context_.open_page) context_.open_page(context_.home_page);
  QCoreApplication::processEvents();
  close();
}

}  // namespace fw::uninstall
