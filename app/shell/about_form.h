// Tabout_form: the about box, with the version, a link to the home page and the
// rights line; dragged by its picture, closed by its close button.
#pragma once

#include <QDialog>
#include <QLabel>

#include "app/shell/orv_button.h"

class Tabout_form : public QDialog {
  Q_OBJECT
 public:
  explicit Tabout_form(QWidget* parent = nullptr);

  TImage* Image1;
  QLabel* Label6;  // version
  QLabel* Label4;
  TLabel* Label2;  // home page address
  QLabel* Label1;  // rights line
  TOrvButton* OrvButton2;

  static constexpr const char* kVersion = "3.5";
  static constexpr const char* kRightsLine = "\u00A9 2026 Framewell. All rights reserved.";

  void FormCreate();
  void Image1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void Label2Click();
  void OrvButton2Click();
};
