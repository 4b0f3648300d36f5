/*
 * Builds the save-picture dialog on Qt's non-native QFileDialog. Its filter list holds only the
 * writable capture types, and a preview label is added to the dialog's grid. Positions in that
 * list map to indices of the full CaptureFileTypes list through WritableTypes, which each helper
 * recomputes on every call. TypeSelected sets the default suffix when a filter is picked, and
 * ShowPreview fills the label as the current file changes. Execute resets the filter, suffix,
 * folder, file and preview before each modal run, and returns the path passed through
 * WithDefaultExtension.
 */
#include "app/shell/capture_dialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QStringList>
#include <vector>

#include "app/export/capture_file.h"

namespace {

// The types the picture writer produces, by their place in the full type list: a
// type offered but refused only after Save would waste the person's choice.
std::vector<int> WritableTypes() {
  // Holds indices into the full list, not the types themselves; with only entries 0 and 2
  // writable, this returns {0, 2}.
  std::vector<int> types;
  const auto& all = fw::exporter::CaptureFileTypes();
  for (int i = 0; i < static_cast<int>(all.size()); ++i) {
    if (all[static_cast<size_t>(i)].writable) types.push_back(i);
  }
  return types;
}

QStringList TypeList() {
  QStringList list;
  // The filters come in the same order as WritableTypes, so position p in the dialog's list
  // corresponds to types[p].
  for (int i : WritableTypes()) list << QString::fromStdString(fw::exporter::CaptureFilter(i));
  return list;
}

// The full list's index of the entry at `position` of the dialog's list, or -1.
int TypeAt(qsizetype position) {
  const std::vector<int> types = WritableTypes();
  // indexOf gives -1 for an unmatched filter, and that -1 fails the range check here.
  return position >= 0 && position < static_cast<qsizetype>(types.size()) ? types[static_cast<size_t>(position)] : -1;
}

QString FilterOf(int type) { return QString::fromStdString(fw::exporter::CaptureFilter(type)); }

}  // namespace

TSaveImageDialog::TSaveImageDialog(QWidget* parent) : QFileDialog(parent) {
  setObjectName(QStringLiteral("SaveDialog1"));
  // Qt's own dialog everywhere: the same list, texts and preview pane on every desktop.
  setOption(QFileDialog::DontUseNativeDialog);
  setOption(QFileDialog::DontConfirmOverwrite);
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  setWindowTitle(QStringLiteral("Save Picture"));
  setLabelText(QFileDialog::Accept, QStringLiteral("Save"));

  preview_ = new QLabel(this);
  preview_->setObjectName(QStringLiteral("preview"));
  preview_->setFixedSize(180, 180);
  preview_->setAlignment(Qt::AlignCenter);
  preview_->setFrameShape(QFrame::StyledPanel);
  preview_->setStyleSheet(QStringLiteral("QLabel#preview { background: #f1f3f6; color: #7b8698; }"));
  // The preview is added only when the dialog's layout is a QGridLayout.
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
    // The preview goes in a new rightmost column that spans every row.
    grid->addWidget(preview_, 0, grid->columnCount(), grid->rowCount(), 1, Qt::AlignTop);
  }
  resize(780, 470);
  connect(this, &QFileDialog::currentChanged, this, &TSaveImageDialog::ShowPreview);
  connect(this, &QFileDialog::filterSelected, this, &TSaveImageDialog::TypeSelected);
}

int TSaveImageDialog::SelectedType() const {
  const int i = TypeAt(TypeList().indexOf(selectedNameFilter()));
  // A filter that matches no writable type falls back to kCaptureDefaultType.
  return i < 0 ? fw::exporter::kCaptureDefaultType : i;
}

void TSaveImageDialog::TypeSelected(const QString& filter) {
  const int i = TypeAt(TypeList().indexOf(filter));
  if (i < 0) return;
  // The first extension of the chosen type becomes the suffix that Qt appends to a typed name that
  // has none.
  setDefaultSuffix(QString::fromLatin1(fw::exporter::CaptureFileTypes()[static_cast<size_t>(i)].extensions.front()));
}

void TSaveImageDialog::ShowPreview(const QString& path) {
  QImageReader reader(path);
  // Only the size is read here. It is invalid when the format cannot report it, and then no
  // preview is shown.
  const QSize size = reader.size();
  // Only pictures small enough to be read quickly are shown.
  if (!QFileInfo(path).isFile() || !size.isValid() || size.width() > 8000 || size.height() > 8000) {
    preview_->setPixmap(QPixmap());
    preview_->setText(QStringLiteral("No preview"));
    return;
  }
  // The picture is decoded at a size that fits 172 x 172 and keeps its shape, so 1600 x 900
  // becomes 172 x 96.
  reader.setScaledSize(size.scaled(preview_->size() - QSize(8, 8), Qt::KeepAspectRatio));
  const QImage img = reader.read();
  if (img.isNull()) {
    preview_->setPixmap(QPixmap());
    preview_->setText(QStringLiteral("No preview"));
  } else {
    preview_->setPixmap(QPixmap::fromImage(img));
  }
}

std::optional<QString> TSaveImageDialog::Execute(const QString& folder, const QString& file_name) {
  setNameFilters(TypeList());
  selectNameFilter(FilterOf(fw::exporter::kCaptureDefaultType));
  // Called directly so that the suffix matches the preselected filter before the user picks
  // anything.
  TypeSelected(FilterOf(fw::exporter::kCaptureDefaultType));
  if (!folder.isEmpty()) setDirectory(folder);
  selectFile(file_name);
  preview_->setPixmap(QPixmap());
  preview_->setText(QStringLiteral("No preview"));
  if (exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = selectedFiles();
  // An accepted dialog with no selected file is treated like a cancel.
  if (files.isEmpty()) return std::nullopt;
  return QString::fromStdString(fw::exporter::WithDefaultExtension(files.front().toStdString(), SelectedType()));
}
