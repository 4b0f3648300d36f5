// The skinned controls of the main window's output-size group: an integer spin
// box that follows the size boxes' rules exactly (Qt's QSpinBox refuses keys on
// the way to a clamped number, so 20000 would stay 2000 and -5 become 5), and a
// drop-down list whose items are never cut. Both paint themselves in the program's
// look.
//
// The spin box keeps no value of its own: it shows and edits a
// fw::processing::SpinValue, which holds the value, the text and the rules.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

namespace fw::processing {
class SpinValue;
}

class TSkinSpinEdit : public QWidget {
  Q_OBJECT
 public:
  explicit TSkinSpinEdit(QWidget* parent = nullptr);
  ~TSkinSpinEdit() override;

  // The value shown and edited; it must outlive the control or be unbound first
  // (Bind(nullptr)).
  void Bind(fw::processing::SpinValue* value);
  fw::processing::SpinValue* Value() const { return value_; }

  QLineEdit* Editor() const { return editor_; }
  int value() const;
  QString text() const { return editor_->text(); }

  // Width of the arrow column on the right.
  static constexpr int kArrowWidth = 16;

 signals:
  // A key reached the box's editor (before the editor acts on it): key-down for
  // every key, key-press for keys that carry text.
  void EditKeyDown(int key, Qt::KeyboardModifiers modifiers);
  void EditKeyPress(QChar key);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void TextEdited(const QString& text);
  void StepBy(int delta);
  void Repeat();

  fw::processing::SpinValue* value_ = nullptr;
  QLineEdit* editor_;
  QTimer repeat_;
  int pressed_ = 0;  // +1 up arrow held, -1 down arrow held
  bool hover_ = false;
};

// A drop-down list painted in the program's look. Its width grows (to the left, so
// its right edge stays in line with the controls above and below) until the
// longest item fits, and its list is as wide as the longest item.
class TSkinComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TSkinComboBox(QWidget* parent = nullptr);

  // The width the longest item needs, frame and arrow included.
  int FittingWidth() const;
  // Widens the control to FittingWidth when it is narrower, keeping its right edge.
  void FitItems();

  static constexpr int kTextMargin = 6;
  static constexpr int kArrowWidth = 18;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showPopup() override;
};
