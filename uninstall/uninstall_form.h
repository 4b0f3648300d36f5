// The Uninstall window: one status page with the path being removed and a progress
// bar. Its role is chosen when it is created (see uninstall_actions.h); the
// removal runs at the first tick of its timer once it is shown.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "uninstall/uninstall_actions.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace fw::uninstall {

inline constexpr const char* kUninstallTitle = "Framewell Uninstall";

// Where the window finds what it works on; the program passes the real ones.
struct UninstallContext {
  QString executable;  // the running program's full path
  QString proc_root = QStringLiteral("/proc");
  QString temp_root;   // where the private folder is made; empty: the system's
  std::function<bool(const QString& program, const QString& folder)> start_program;
  QString home_page;
  std::function<bool(const QString& address)> open_page;
  std::function<AllowedFolders(const QString& exe_dir)> allowed_folders = AllowedFoldersFor;
};

UninstallContext DefaultContext();

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(UninstallContext context, QWidget* parent = nullptr);

  // The work done at creation: the role's questions, checks and the copy. False when
  // the program ends here without showing the window.
  bool FormCreate();

  QLabel* Label_file;  // the path being removed
  QProgressBar* ProgressBar1;
  QPushButton* Button_cancel;
  QTimer* Timer1;

  bool cancelled() const { return cancelled_; }
  bool program_running() const { return program_running_; }

  void Timer1Timer();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Remove();

  UninstallContext context_;
  QString exe_dir_;
  LoadedList list_;
  AllowedFolders allowed_;
  bool cancelled_ = false;
  bool program_running_ = false;
};

}  // namespace fw::uninstall
