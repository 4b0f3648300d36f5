// Small controls of the program's own, painted in its look, where Qt's standard
// ones cannot follow the windows' rules: a progress bar that shows any text in
// place of a percentage, a thin track bar, a colour swatch that reports presses,
// a label that puts its first and last word at its two ends, and a path box that
// keeps the file's name in sight.
#pragma once

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <cstdint>

// The skinned progress bar: a rounded track filled up to Progress of MaxValue,
// with Text centred over it (the bar never draws a percentage of its own).
class TGauge : public QWidget {
  Q_OBJECT
 public:
  explicit TGauge(QWidget* parent = nullptr);

  int32_t MinValue() const { return min_; }
  int32_t MaxValue() const { return max_; }
  int32_t Progress() const { return progress_; }
  const QString& Text() const { return text_; }
  void SetMinValue(int32_t v);
  void SetMaxValue(int32_t v);
  // Kept within MinValue..MaxValue.
  void SetProgress(int32_t v);
  void SetText(const QString& text);

  // The filled share, 0..1; 0 when the range is empty.
  double FilledShare() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int32_t min_ = 0, max_ = 100, progress_ = 0;
  QString text_;
};

// The skinned track bar: a horizontal groove with a round thumb, Min..Max. The
// mouse drags the thumb or jumps it to a click; arrows move by one, Page Up and
// Page Down by a tenth of the range, Home and End to the ends; the wheel by one.
class TTrackBar : public QWidget {
  Q_OBJECT
 public:
  explicit TTrackBar(QWidget* parent = nullptr);

  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  void SetRange(int min, int max);
  // Kept within Min..Max; OnChange when the position changes.
  void SetPosition(int position);

  // The position a press at x (control coordinates) puts the thumb to.
  int PositionAt(int x) const;
  // The thumb's centre for a position (control coordinates).
  int ThumbCentre(int position) const;

 signals:
  void OnChange();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  int min_ = 0, max_ = 10, position_ = 0;
  bool dragging_ = false;
};

// A filled rectangle showing one colour; reports mouse presses.
class TColorSwatch : public QWidget {
  Q_OBJECT
 public:
  explicit TColorSwatch(QWidget* parent = nullptr);
  QColor Color() const { return color_; }
  void SetColor(const QColor& color);

 signals:
  void OnMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QColor color_ = Qt::white;
};

// A label whose text's first word sits at its left end and last word at its right
// end ("Low" ... "High").
class TSpreadLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TSpreadLabel(const QString& text, QWidget* parent = nullptr);
  // The narrowest width that shows both words apart.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A one-line box for a file path. SetPath(text, true): a path too long for the box
// is shown with its middle left out, so the folder's start and the file's name stay
// in sight, and the whole path is the box's tooltip. text() is always the whole text.
class TPathEdit : public QLineEdit {
  Q_OBJECT
 public:
  using QLineEdit::QLineEdit;
  void SetPath(const QString& text, bool elide);
  // The text as the box shows it.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect TextArea() const;
  bool elide_ = false;
};
