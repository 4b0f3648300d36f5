/*
 * Renders the SVG drawings in the ":/art" resource folder to ARGB32 images at each drawing's
 * declared size, and keeps them in one process-wide cache keyed by name. It also supplies the UI
 * font and the style sheets of the standard controls. ArtImage renders a name on its first request
 * and stores the result, even a null one, so no name is rendered twice. LoadArt fills the cache
 * for every name ArtNames finds, and ArtPicture wraps a cached image in a TPicture. StyleSheet
 * appends MessageBoxStyle after its own rules.
 */
#include "app/shell/art.h"

#include <QDir>
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace fw::shell {

namespace {

// A function-local static, built on the first call and kept for the rest of the process; no entry
// is ever removed.
QHash<QString, QImage>& Cache() {
  static QHash<QString, QImage> cache;
  return cache;
}

// Loads ":/art/<name>.svg", so "splash" becomes ":/art/splash.svg". It returns a null image when
// the file is missing or invalid, or when it declares an empty size.
QImage Render(const QString& name) {
  QSvgRenderer renderer(QStringLiteral(":/art/%1.svg").arg(name));
  if (!renderer.isValid()) return {};
  const QSize size = renderer.defaultSize();
  if (size.isEmpty()) return {};
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  // The new image's pixels are undefined, so it is cleared first; areas the drawing leaves
  // uncovered stay transparent.
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
  // Painting must be finished before the image is read for the conversion below.
  p.end();
  // The image is painted in premultiplied form and handed out as straight ARGB32, the format the
  // header promises.
  return img.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

QStringList ArtNames() {
  QStringList names;
  // Only files matching "*.svg" are listed; chopped(4) strips the extension, so "splash.svg" gives
  // "splash".
  for (const QString& file : QDir(QStringLiteral(":/art")).entryList({QStringLiteral("*.svg")})) {
    names << file.chopped(4);
  }
  return names;
}

void LoadArt() {
  // The returned image is discarded; the call is made only to fill the cache.
  for (const QString& name : ArtNames()) ArtImage(name);
}

QImage ArtImage(const QString& name) {
  auto& cache = Cache();
  auto it = cache.find(name);
  // A hit returns the stored image, including a null one stored for a name that failed.
  if (it != cache.end()) return *it;
  QImage img = Render(name);
  // Failed renders are cached as null images too, so an unknown name is tried once and then
  // answered from the cache.
  cache.insert(name, img);
  return img;
}

TPicture ArtPicture(const QString& name) {
  QImage img = ArtImage(name);
  // A null image becomes a default TPicture instead of going through FromBitmap.
  return img.isNull() ? TPicture() : TPicture::FromBitmap(img);
}

QFont UiFont(int pixel_size, int weight) {
  QFont f(QString::fromLatin1(kUiFontFamily));
  // The SansSerif hint lets Qt choose another sans face when kUiFontFamily is not installed.
  f.setStyleHint(QFont::SansSerif);
  // The size is set in pixels, not points, to match the fixed pixel geometry of the windows.
  f.setPixelSize(pixel_size);
  // The weight is cast straight to QFont::Weight, so callers pass values on that enum's own scale.
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

// The rules select controls by the dynamic properties "role" and "zone" and by the object name
// "path"; the arrow and indicator images come from the same ":/art" drawings.
QString StyleSheet() {
  return QStringLiteral(R"(
QLabel { color: #374151; background: transparent; }
QLabel:disabled { color: #a7b0be; }
QLabel[role="caption"] { color: #7b8698; }
QLabel[role="value"] { color: #111827; font-weight: 600; }
QLabel[role="heading"] { color: #111827; font-weight: 700; }
QLabel[zone="stage"] { color: #8e9bb2; font-weight: 700; }
QLineEdit#path { background: transparent; border: none; color: silver; font-size: 12px;
  selection-background-color: #0a84ff; }
QLineEdit[zone="stage"] { background: #0f131c; border: 1px solid #2c3850; border-radius: 4px;
  color: #e8edf5; padding: 0px 3px; selection-background-color: #0a84ff; font-size: 11px; }
QLineEdit[zone="stage"]:focus { border-color: #0a84ff; }
QPushButton[zone="stage"] { background: #273146; border: 1px solid #33405a; border-radius: 4px;
  color: #c9d3e3; font-size: 10px; font-weight: 600; padding: 0px; }
QPushButton[zone="stage"]:hover { background: #2f3b55; color: #ffffff; border-color: #46587c; }
QPushButton[zone="stage"]:pressed { background: #0062d6; color: #ffffff; }
QSpinBox, QComboBox { background: #ffffff; border: 1px solid #cbd3df; border-radius: 5px;
  padding: 0px 4px; color: #1f2937; selection-background-color: #0a84ff; }
QSpinBox:hover, QComboBox:hover { border-color: #86bcff; }
QSpinBox:focus, QComboBox:focus { border-color: #0a84ff; }
QSpinBox:disabled, QComboBox:disabled { color: #a7b0be; background: #f1f3f6; border-color: #e0e4ea; }
QSpinBox::up-button, QSpinBox::down-button { width: 16px; border: none; background: transparent; }
QSpinBox::up-button { subcontrol-origin: border; subcontrol-position: top right; }
QSpinBox::down-button { subcontrol-origin: border; subcontrol-position: bottom right; }
QSpinBox::up-arrow { image: url(:/art/arrow_up.svg); width: 8px; height: 5px; }
QSpinBox::down-arrow { image: url(:/art/arrow_down.svg); width: 8px; height: 5px; }
QComboBox::drop-down { border: none; width: 18px; }
QComboBox::down-arrow { image: url(:/art/arrow_down.svg); width: 8px; height: 5px; }
QComboBox QAbstractItemView { background: #ffffff; border: 1px solid #cbd3df; outline: 0px;
  selection-background-color: #e6f1ff; selection-color: #0a6fe0; color: #1f2937; }
QRadioButton, QCheckBox { color: #1f2937; spacing: 5px; background: transparent; }
QRadioButton:disabled, QCheckBox:disabled { color: #a7b0be; }
QRadioButton::indicator { width: 14px; height: 14px; image: url(:/art/radio_off.svg); }
QRadioButton::indicator:checked { image: url(:/art/radio_on.svg); }
QRadioButton::indicator:disabled { image: url(:/art/radio_disabled.svg); }
QCheckBox::indicator { width: 14px; height: 14px; image: url(:/art/check_off.svg); }
QCheckBox::indicator:checked { image: url(:/art/check_on.svg); }
QToolTip { background: #1d2433; color: #e8edf5; border: 1px solid #2c3850; padding: 3px 6px; }
)") + MessageBoxStyle();
}

QString MessageBoxStyle() {
  return QStringLiteral(R"(
QMessageBox { background: #fbfcfe; }
QMessageBox QLabel { color: #1f2937; font-size: 12px; }
QMessageBox QPushButton { background: #ffffff; border: 1px solid #c3ccd9; border-radius: 6px; color: #1f2937;
  font-size: 12px; font-weight: 600; min-width: 68px; min-height: 22px; padding: 0px 8px; }
QMessageBox QPushButton:hover { background: #eef6ff; border-color: #86bcff; color: #0062d6; }
QMessageBox QPushButton:pressed { background: #d9eaff; }
QMessageBox QPushButton[primary="true"] { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3a9dff, stop:1 #0062d6);
  border: 1px solid #0062d6; color: #ffffff; }
QMessageBox QPushButton:focus { border: 2px solid #004fb0; }
)");
}

}  // namespace fw::shell
