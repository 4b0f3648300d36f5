// TForm3: the effects panel. A borderless 202 x 529 window that slides out of the
// main window's right edge, offers the twelve colour effects and a close button,
// and while it stands beside the main window (panel_docked, a flag of the main
// window) moving either window moves the other. Choosing an effect shows its name
// and icon on the main window and makes it the colour effect of every exported
// picture; then the panel slides back in and closes.
#pragma once

#include <QDialog>
#include <array>

#include "app/shell/orv_button.h"

class TForm3 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm3(QWidget* parent = nullptr);

  TImage* Image1;
  std::array<TOrvButton*, 12> effect_buttons{};  // by tag, "None" to "Blue"
  TOrvButton* OrvButton4;                        // close

  // Each step of a slide moves the visible edge by this many pixels and waits
  // this long, letting pending window messages run.
  static constexpr int kSlideStep = 20;
  static constexpr int kSlideSleepMs = 10;

  void FormCreate();
  void FormShow();
  void FormClose();
  void WMMove();
  void Image1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  // Bound to all twelve effect buttons; the button's tag picks the effect.
  void OrvButton1Click(int tag);
  void OrvButton4Click();

  // The slides beside the main window (the panel must be shown for SlideOut).
  void SlideOut();
  void SlideIn();

  // How many steps the last slide took (for the tests of its timing).
  int last_slide_steps = 0;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
};
