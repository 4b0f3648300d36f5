// The export's per-picture step for still files and the capture's writer by
// extension, both through the rows of output_formats.h.
#include <QFileInfo>
#include <QString>

#include <string>

#include "app/export/output_formats.h"

namespace fw::exporter {

StillWriteReport SaveStill(WorkImage& image, int32_t output_format, const ExportSettings& options,
                           const std::string& path) {
  // A format list with nothing selected writes still GIFs.
  const OutputFormatRow* row = FormatRow(output_format);
  if (!row) row = FormatRow(kStillGif);
  if (row->animated) throw StillWriteError("The animated GIF is not written picture by picture");
  if (row->apply_options) row->apply_options(image, options);
  return row->write(image, path);
}

StillWriteReport SaveByExtension(const WorkImage& image, const std::string& path) {
  const QString ext = QFileInfo(QString::fromStdString(path)).suffix().toLower();
  const OutputFormatRow* row = RowForExtension(ext.toStdString());
  if (!row || !row->writable || !row->write) {
    throw StillWriteError(ext.isEmpty() ? "A picture file needs an extension that names its format"
                                        : "Pictures cannot be written as \"." + ext.toStdString() + "\" files");
  }
  return row->write(image, path);
}

}  // namespace fw::exporter
