/*
 * Holds a picture as either a bitmap or SVG bytes with the drawing's default size, and shows it in
 * small mouse-reporting widgets. Width, Height and ToImage use the bitmap when there is one;
 * otherwise ToImage renders the drawing into a fresh image each time. TImage paints its picture on
 * every paint event, and Canvas hands out the bitmap for drawing into. TPaintBox has its owner
 * paint it through OnPaint. TLabel emits OnClick on a left-button release inside it.
 */
#include "app/shell/picture.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>
#include <stdexcept>

TPicture TPicture::FromBitmap(QImage bitmap) {
  TPicture p;
  p.bitmap_ = std::move(bitmap);
  return p;
}

TPicture TPicture::FromDrawing(QByteArray svg) {
  TPicture p;
  QSvgRenderer renderer(svg);
  // An SVG the renderer cannot parse leaves the picture empty, so IsEmpty() is true rather than
  // the picture holding bytes that cannot be drawn.
  if (!renderer.isValid()) return p;
  p.drawing_ = std::move(svg);
  p.drawing_size_ = renderer.defaultSize();
  return p;
}

int TPicture::Width() const { return HasBitmap() ? bitmap_.width() : drawing_size_.width(); }
int TPicture::Height() const { return HasBitmap() ? bitmap_.height() : drawing_size_.height(); }

QImage* TPicture::CreateBitmap(int width, int height) {
  // Dropping the drawing first keeps at most one of the two kinds in the picture at a time.
  drawing_.clear();
  drawing_size_ = {};
  // Each side is at least 1 pixel, so a control that has no size yet still gets a non-null bitmap,
  // which HasBitmap() and IsEmpty() depend on.
  bitmap_ = QImage(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32);
  bitmap_.fill(Qt::transparent);
  return &bitmap_;
}

QImage TPicture::ToImage() const {
  if (HasBitmap()) return bitmap_;
  // A picture with no drawing, or a drawing whose default size has no area, gives a null image.
  if (drawing_.isEmpty() || drawing_size_.isEmpty()) return {};
  QImage img(drawing_size_, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QSvgRenderer renderer(drawing_);
  QPainter p(&img);
  renderer.render(&p);
  return img;
}

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::SetPicture(const TPicture& picture) {
  picture_ = picture;
  update();
}

QImage* TImage::Canvas() {
  // An empty picture becomes a transparent bitmap of the control's current size. For example, a 0
  // by 0 control gets a 1 by 1 bitmap.
  if (picture_.IsEmpty()) return picture_.CreateBitmap(width(), height());
  // A drawing cannot be drawn into, so the caller gets an exception instead of a pointer.
  if (!picture_.HasBitmap()) throw std::runtime_error(kCanOnlyModifyBitmap);
  return picture_.Bitmap();
}

void TImage::SetStretch(bool stretch) {
  stretch_ = stretch;
  update();
}

void TImage::paintEvent(QPaintEvent*) {
  if (picture_.IsEmpty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform, stretch_);
  // The picture is converted again on every paint, so a drawing is re-rendered each time the
  // control repaints.
  const QImage img = picture_.ToImage();
  if (stretch_) {
    p.drawImage(rect(), img);
  } else {
    p.drawImage(0, 0, img);
  }
}

void TImage::mousePressEvent(QMouseEvent* e) {
  emit OnMouseDown(e->button(), e->modifiers(), e->position().toPoint().x(),
                   e->position().toPoint().y());
}

void TImage::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  // A slot connected to OnMouseUp may destroy this control. The guard turns null in that case, so
  // rect() and OnClick are not reached on a destroyed object.
  QPointer<TImage> self(this);
  emit OnMouseUp(e->button(), e->modifiers(), pos.x(), pos.y());
  // A click needs the left button released inside the control. Pressing, dragging out and
  // releasing outside gives OnMouseUp but no OnClick.
  if (self && e->button() == Qt::LeftButton && rect().contains(pos)) emit OnClick();
}

void TImage::mouseMoveEvent(QMouseEvent* e) {
  emit OnMouseMove(e->modifiers(), e->position().toPoint().x(), e->position().toPoint().y());
}

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {}

void TPaintBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The painter exists only while the signal is emitted, so a slot must draw during the call and
  // must not keep the pointer.
  emit OnPaint(&p);
}

void TPaintBox::mousePressEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  emit OnMouseDown(e->button(), e->modifiers(), pos.x(), pos.y());
}

TLabel::TLabel(QWidget* parent) : QLabel(parent) {}

void TLabel::mouseReleaseEvent(QMouseEvent* e) {
  // The label's own release handling runs first; the click is added on top of it.
  QLabel::mouseReleaseEvent(e);
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit OnClick();
}
