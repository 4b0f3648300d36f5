// SaveDialog1: the capture's save-picture dialog. Its type list is the picture
// writer's (fw::exporter::CaptureFileTypes), "JPEG Bitmap" selected when it opens;
// a name typed without an extension gets the first extension of the selected type;
// a preview pane shows the picture of the file under the cursor. The dialog does
// not ask about existing files: the capture asks in the program's own dialog.
#pragma once

#include <QFileDialog>
#include <QLabel>
#include <optional>

class TSaveImageDialog : public QFileDialog {
  Q_OBJECT
 public:
  explicit TSaveImageDialog(QWidget* parent = nullptr);

  // Rebuilds the type list, selects its third entry, opens in `folder` with
  // `file_name` filled in, and runs modally. The chosen file (with its extension),
  // or nothing when the user cancels.
  std::optional<QString> Execute(const QString& folder, const QString& file_name);

  // The index of the selected type in the list.
  int SelectedType() const;

  QLabel* Preview() const { return preview_; }

 private:
  void ShowPreview(const QString& path);
  void TypeSelected(const QString& filter);

  QLabel* preview_ = nullptr;
};
