// TRUN_FORM: the export dialog. For now the window itself: its outline, its
// background that drags it, and its close button; the destination, format and
// export controls join it with the export dialog's own work.
#pragma once

#include <QDialog>

#include "app/shell/orv_button.h"

class TRUN_FORM : public QDialog {
  Q_OBJECT
 public:
  explicit TRUN_FORM(QWidget* parent = nullptr);

  TImage* Image1;
  TOrvButton* OrvButton2;  // close

  void FormCreate();
  void Image1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void OrvButton2Click();
};
