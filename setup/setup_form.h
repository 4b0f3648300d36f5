// The FramewellSetup wizard: one fixed 494 x 358 window with seven pages shown one
// at a time, the licence gate, the destination choice and the cancel confirmation.
// "Install" hands the choices to Install() (install_actions.h) and shows what it
// reports; "Finish" may start the installed program.
#pragma once

#include <QWidget>
#include <functional>

#include "setup/install_actions.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace fw::setup {

// The window's and the application's title.
inline constexpr const char* kSetupTitle = "Setup-Framewell";
// The cancel confirmation, exactly as shown (the comma after "complete" is the
// full-width comma U+FF0C).
inline constexpr const char* kExitSetupQuestion =
    "Exit Setup is not complete\uFF0C" "If you exit now, the program will not be installed.\r"
    "You may run setup again another time to complete the installed.\rExit Setup?";
// The licence shown on the Licence page.
QString LicenseText();
// The destination offered at start: /opt/Framewell (an administrator's choice; the
// Licence page replaces it for anyone else).
QString DefaultDestination();
// The Folder page's statement of the space the installation takes, from the bytes
// it really writes (InstalledBytes), in MB of 2^20 bytes rounded up to a tenth.
QString RequiredSpaceText(qint64 bytes);
// Why "Create a Quick Launch icon" is not offered: Linux desktops have no such bar.
inline constexpr const char* kQuickLaunchNote =
    "Linux desktops have no Quick Launch bar; Framewell is added to the applications menu instead.";

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);

  // The pages, in order.
  QWidget* Panel1;    // Welcome
  QWidget* Panel1_5;  // Licence
  QWidget* Panel2;    // Folder
  QWidget* Panel3;    // Tasks
  QWidget* Panel4;    // Ready
  QWidget* Panel5;    // Installing
  QWidget* Panel6;    // Finished

  QLineEdit* Edit1;             // destination folder
  QPlainTextEdit* Memo1;        // the licence text
  QRadioButton* RadioButton1;   // "I accept the agreement"
  QRadioButton* RadioButton2;   // "I do not accept the agreement"
  QCheckBox* CheckBox1;         // "Create a desktop icon"
  QCheckBox* CheckBox2;         // "Create a Quick Launch icon"
  QCheckBox* CheckBox3;         // "Launch Framewell"
  QLabel* Label20;              // Ready: the destination
  QLabel* Label30;              // Installing: the file being written
  QLabel* Label_desktop_task;   // Ready: "Create a desktop icon"
  QLabel* Label_quick_task;     // Ready: "Create a Quick Launch icon"
  QLabel* Label_space;          // Folder: "The program requires at least ... MB of disk space."
  QProgressBar* ProgressBar1;

  // Buttons, named after their page (1 Welcome ... 6 Finished, 1_5 Licence).
  QPushButton *Next1, *Cancel1;
  QPushButton *Back1_5, *Next1_5, *Cancel1_5;
  QPushButton *Browse2, *Back2, *Next2, *Cancel2;
  QPushButton *Back3, *Next3, *Cancel3;
  QPushButton *Back4, *Install4, *Cancel4;
  QPushButton* Cancel5;
  QPushButton* Finish6;

  QWidget* CurrentPage() const { return current_; }
  // Hides the page shown and shows `page` at the window's top-left corner, with the
  // keyboard focus on its default button (or its first control while that is off).
  void ShowPage(QWidget* page);
  // The page's highlighted button, which Enter presses, and its Cancel, which
  // Escape presses; null where the page has none.
  QPushButton* DefaultButton(QWidget* page) const;
  QPushButton* CancelButton(QWidget* page) const;

  // Builds the installation's request from the destination and the desktop choice;
  // RequestFor (the current user's folders) unless replaced.
  std::function<InstallRequest(const QString& destination, bool desktop_icon)> MakeRequest =
      RequestFor;

  void Next1Click();
  void Back1_5Click();
  void Next1_5Click();
  void RadioButton1Click();
  void RadioButton2Click();
  void Browse2Click();
  void Back2Click();
  void Next2Click();
  void Back3Click();
  void Next3Click();
  void Back4Click();
  void Install4Click();
  void Finish6Click();
  void CancelClick();

 signals:
  // The program is to end now (Finish, a confirmed cancel or close); the
  // application quits on it, since a window already hidden by Finish closes
  // without ending the event loop.
  void Ended();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool AskExitSetup();
  void EndProgram();

  QWidget* current_ = nullptr;
  bool installing_ = false;
  bool end_after_install_ = false;
  bool ending_ = false;
};

}  // namespace fw::setup
