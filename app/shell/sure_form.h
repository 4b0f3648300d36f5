// Tsure_Form: the program's one message and confirmation window.
//
// A caller sets sure_kind and sure_text, shows the dialog modally centred on its
// own window (ShowSureForm does the steps every caller takes), and reads
// sure_yes, sure_all and sure_cancel after it has closed. The four answer buttons
// are picture controls drawn from cells of the main window's sprite sheet
// main_button3; the close button answers like No.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QString>
#include <cstdint>

#include "app/shell/orv_button.h"

// Which buttons the dialog offers.
inline constexpr int32_t skAsk = 0;        // OK, Cancel
inline constexpr int32_t skNotice = 1;     // OK
inline constexpr int32_t skOverwrite = 2;  // OK, Yes to all, No, Cancel

class Tsure_Form : public QDialog {
  Q_OBJECT
 public:
  explicit Tsure_Form(QWidget* parent = nullptr);

  // Written by the caller before showing; read when the dialog comes up.
  int32_t sure_kind = skAsk;
  QString sure_text;  // "\r" breaks a line
  // Written by the dialog; cleared each time it comes up.
  bool sure_yes = false;
  bool sure_all = false;
  bool sure_cancel = false;

  TImage* Image1;
  QLabel* Label1;  // its hint is its tool tip: callers that shorten a name set it and clear it
  TOrvImage* OK_button;
  TOrvImage* YESALL_button;
  TOrvImage* NO_button;
  TOrvImage* cancel_button;
  TOrvButton* OrvButton2;

  // Top of each button's row in main_button3 (cells of 75 x 29: normal at x 0,
  // hover at 75, pressed at 150).
  static constexpr int kOkRow = 58;
  static constexpr int kCancelRow = 87;
  static constexpr int kYesAllRow = 174;
  static constexpr int kNoRow = 203;

  void FormCreate();
  void FormActivate();
  void Image1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void OrvButton2Click();

  void OK_buttonMouseEnter();
  void OK_buttonMouseLeave();
  void OK_buttonMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void OK_buttonMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void YESALL_buttonMouseEnter();
  void YESALL_buttonMouseLeave();
  void YESALL_buttonMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void YESALL_buttonMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void NO_buttonMouseEnter();
  void NO_buttonMouseLeave();
  void NO_buttonMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void NO_buttonMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void cancel_buttonMouseEnter();
  void cancel_buttonMouseLeave();
  void cancel_buttonMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void cancel_buttonMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

  // The sprite sheet the buttons are drawn from: the main window's main_button3
  // while there is a main window, the program's own sheet otherwise.
  static QImage ButtonSheet();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void DrawCell(TOrvImage* button, int column, int row_y);
};

// Shows the dialog as every caller does: centred on `caller`, with the kind and
// text set, hidden first, then modally. Read the answer flags afterwards.
void ShowSureForm(QWidget* caller, int32_t kind, const QString& text);
