// Pictures and the plain picture control the windows are drawn with.
//
// TPicture holds what a window's picture control shows: a bitmap, a vector
// drawing, or nothing. TImage is the picture control itself; the image buttons
// (orv_button.h) build on both.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QLabel>
#include <QWidget>

class QPainter;

class TPicture {
 public:
  TPicture() = default;
  static TPicture FromBitmap(QImage bitmap);
  // A vector drawing (SVG text); shown at its own size, but not a bitmap.
  static TPicture FromDrawing(QByteArray svg);

  bool IsEmpty() const { return bitmap_.isNull() && drawing_.isEmpty(); }
  bool HasBitmap() const { return !bitmap_.isNull(); }
  int Width() const;
  int Height() const;

  // The bitmap itself, for drawing into it; null unless HasBitmap().
  QImage* Bitmap() { return HasBitmap() ? &bitmap_ : nullptr; }
  const QImage& BitmapImage() const { return bitmap_; }
  // Makes the picture a fresh bitmap of the given size (transparent).
  QImage* CreateBitmap(int width, int height);

  // What the picture shows, as pixels (a drawing is rendered at its size).
  QImage ToImage() const;

 private:
  QImage bitmap_;
  QByteArray drawing_;
  QSize drawing_size_;
};

// The text of the error raised when a caller wants to draw into a picture that
// holds something other than a bitmap.
inline constexpr const char* kCanOnlyModifyBitmap =
    "Can only modify an image if it contains a bitmap";

// The platform's picture control: shows its picture at (0, 0), or stretched over
// the control, and reports the mouse.
class TImage : public QWidget {
  Q_OBJECT
 public:
  explicit TImage(QWidget* parent = nullptr);

  const TPicture& Picture() const { return picture_; }
  void SetPicture(const TPicture& picture);
  // Draws into the picture's bitmap; an empty picture first becomes a bitmap of
  // the control's size. Throws std::runtime_error with kCanOnlyModifyBitmap when
  // the picture holds a drawing. Call update() after drawing.
  QImage* Canvas();

  bool Stretch() const { return stretch_; }
  void SetStretch(bool stretch);

 signals:
  void OnClick();
  void OnMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void OnMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void OnMouseMove(Qt::KeyboardModifiers shift, int x, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  TPicture picture_;
  bool stretch_ = false;
};

// A surface that its owner paints on request (OnPaint), and that reports the
// mouse.
class TPaintBox : public QWidget {
  Q_OBJECT
 public:
  explicit TPaintBox(QWidget* parent = nullptr);

 signals:
  void OnPaint(QPainter* canvas);
  void OnMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};

// A text label that reports clicks (for links).
class TLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TLabel(QWidget* parent = nullptr);

 signals:
  void OnClick();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};
