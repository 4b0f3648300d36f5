// TForm3: the effects panel that slides out of the main window's right edge.
// For now the window and its buttons; choosing an effect and the slides come
// with the effects' own work.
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

  void FormCreate();
  void Image1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void OrvButton4Click();
};
