// The portable maps through Qt's own writer: P6 colour (.ppm, .pxm), P5 grey (.pgm)
// and P4 black and white (.pbm), chosen by the file's extension.
#include <QBuffer>
#include <QFileInfo>

#include "app/export/still_common.h"

namespace fw::exporter {

void WritePortableMap(const WorkImage& image, const std::string& path) {
  if (image.IsNull()) throw processing::PictureError("There is no picture to write");
  const QString ext = QFileInfo(QString::fromStdString(path)).suffix().toLower();
  const char* qt_format = ext == QLatin1String("pgm") ? "PGM" : ext == QLatin1String("pbm") ? "PBM" : "PPM";
  // Black and white by the same luminance threshold as every 1-bit file here, not
  // by Qt's own dithering.
  const QImage pic = std::string(qt_format) == "PBM" ? detail::PictureAtDepth(image, detail::Depth::kBlackWhite)
                                                           .convertToFormat(QImage::Format_Mono, Qt::ThresholdDither)
                                                     : image.RgbCopy();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!pic.save(&buffer, qt_format))
    throw StillWriteError(std::string("The picture could not be coded as ") + qt_format);
  detail::WriteAtomically(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace fw::exporter
