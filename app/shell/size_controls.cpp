/*
 * Draws and runs two light-panel controls of its own: a spin box and a combo box. TSkinSpinEdit
 * puts a frameless QLineEdit beside a painted arrow column. It is bound to a
 * fw::processing::SpinValue, which takes typed text through Type and arrow steps through Step, and
 * pushes the text to show back through its on_show callback. TSkinComboBox can widen itself
 * leftwards to fit its items, and paints its frame, text and arrow itself.
 */
#include "app/shell/size_controls.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionComboBox>
#include <algorithm>

#include "app/processing/output_settings.h"
#include "app/shell/art.h"
#include "platform/application.h"

namespace {

// The look of the light panel's boxes (the same colours as the style sheet's).
const QColor kFace(0xff, 0xff, 0xff);
const QColor kFaceDisabled(0xf1, 0xf3, 0xf6);
const QColor kBorder(0xcb, 0xd3, 0xdf);
const QColor kBorderHover(0x86, 0xbc, 0xff);
const QColor kBorderFocus(0x0a, 0x84, 0xff);
const QColor kBorderDisabled(0xe0, 0xe4, 0xea);
const QColor kText(0x1f, 0x29, 0x37);
const QColor kTextDisabled(0xa7, 0xb0, 0xbe);
const QColor kArrowPressed(0xe6, 0xf1, 0xff);

// The half-pixel inset puts the antialiased 1-pixel border on pixel centres inside the rect. The
// border colour follows the order disabled, then focus, then hover, then plain.
void PaintFrame(QPainter& p, const QRect& r, bool enabled, bool focus, bool hover) {
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
  p.fillPath(path, enabled ? kFace : kFaceDisabled);
  p.setPen(QPen(!enabled ? kBorderDisabled : focus ? kBorderFocus : hover ? kBorderHover : kBorder, 1));
  p.drawPath(path);
}

// Draws the 8×5 arrow art near the cell's centre, one pixel to the right, with the up arrow one
// pixel lower. If the art is missing, nothing is drawn. The opacity is reset so that later
// painting is not faded.
void PaintArrow(QPainter& p, const QRect& cell, bool up, bool enabled) {
  const QImage arrow = fw::shell::ArtImage(up ? QStringLiteral("arrow_up") : QStringLiteral("arrow_down"));
  if (arrow.isNull()) return;
  const QSize s(8, 5);
  const QRect target(cell.center().x() - s.width() / 2 + 1, cell.center().y() - s.height() / 2 + (up ? 1 : 0),
                     s.width(), s.height());
  p.setOpacity(enabled ? 1.0 : 0.35);
  p.drawImage(target, arrow);
  p.setOpacity(1.0);
}

}  // namespace

TSkinSpinEdit::TSkinSpinEdit(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  editor_ = new QLineEdit(this);
  editor_->setFrame(false);
  editor_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  editor_->setStyleSheet(QStringLiteral(
      "QLineEdit { background: transparent; border: none; padding: 0px; color: #1f2937;"
      " selection-background-color: #0a84ff; }"
      "QLineEdit:disabled { color: #a7b0be; }"));
  editor_->setContextMenuPolicy(Qt::PreventContextMenu);
  // Focus given to the widget goes to the editor, and the filter lets this widget see the editor's
  // keys and focus changes.
  setFocusProxy(editor_);
  editor_->installEventFilter(this);
  connect(editor_, &QLineEdit::textEdited, this, &TSkinSpinEdit::TextEdited);
  connect(editor_, &QLineEdit::editingFinished, this, [this] {
    if (value_) value_->EditingFinished();
  });
  repeat_.setInterval(60);
  connect(&repeat_, &QTimer::timeout, this, &TSkinSpinEdit::Repeat);
}

// Unbinding clears the value's on_show so it cannot call into this destroyed widget.
TSkinSpinEdit::~TSkinSpinEdit() { Bind(nullptr); }

// The old value's on_show is cleared first, so only the bound value writes into the editor. The
// callback skips identical text, which leaves the cursor alone, and otherwise puts the cursor at
// the end.
void TSkinSpinEdit::Bind(fw::processing::SpinValue* value) {
  if (value_) value_->on_show = nullptr;
  value_ = value;
  if (!value_) return;
  value_->on_show = [this](const QString& text) {
    if (editor_->text() == text) return;
    editor_->setText(text);
    editor_->setCursorPosition(static_cast<int>(text.size()));
  };
  editor_->setText(value_->Text());
}

int TSkinSpinEdit::value() const { return value_ ? value_->Value() : 0; }

// A SizeTextError from Type is reported through the application's exception display, and the value
// keeps its last accepted number.
void TSkinSpinEdit::TextEdited(const QString& text) {
  if (!value_) return;
  try {
    value_->Type(text);
  } catch (const fw::processing::SizeTextError& e) {
    // The conversion error of a number beyond 32 bits; the value stays.
    fw::platform::Application::ShowException(QString::fromStdString(e.what()));
  }
}

void TSkinSpinEdit::StepBy(int delta) {
  if (!value_ || !isEnabled()) return;
  value_->Step(delta);
}

// The first timeout comes 400 ms after the press and sets the interval to 60 ms. Holding the arrow
// for one second therefore steps once at the press, once at 400 ms, and then about nine more
// times.
void TSkinSpinEdit::Repeat() {
  if (pressed_ == 0) {
    repeat_.stop();
    return;
  }
  repeat_.setInterval(60);
  StepBy(pressed_);
}

void TSkinSpinEdit::resizeEvent(QResizeEvent*) {
  // The editor leaves a 5-pixel left inset, 1 pixel at the top and bottom, and the arrow column
  // plus 2 pixels on the right.
  editor_->setGeometry(5, 1, width() - kArrowWidth - 7, height() - 2);
}

void TSkinSpinEdit::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const bool enabled = isEnabled();
  PaintFrame(p, rect(), enabled, editor_->hasFocus(), hover_);
  const int ax = width() - kArrowWidth - 1;
  // With a height of 21, the up cell is y 1 to 9 and the down cell is y 10 to 19.
  const QRect up(ax, 1, kArrowWidth, height() / 2 - 1);
  const QRect down(ax, height() / 2, kArrowWidth, height() - height() / 2 - 1);
  if (pressed_ != 0) p.fillRect(pressed_ > 0 ? up : down, kArrowPressed);
  PaintArrow(p, up, true, enabled);
  PaintArrow(p, down, false, enabled);
}

void TSkinSpinEdit::mousePressEvent(QMouseEvent* event) {
  // Presses left of the arrow column, or with any button but the left, go to the base class. In
  // the column, the upper half steps +1 and the lower half −1.
  if (event->button() != Qt::LeftButton || event->position().x() < width() - kArrowWidth - 1) {
    QWidget::mousePressEvent(event);
    return;
  }
  editor_->setFocus(Qt::MouseFocusReason);
  pressed_ = event->position().y() < height() / 2 ? +1 : -1;
  StepBy(pressed_);
  // Held down, the arrow goes on stepping after a short pause.
  repeat_.start(400);
  update();
}

void TSkinSpinEdit::mouseReleaseEvent(QMouseEvent* event) {
  // Any release ends the stepping and clears the pressed shading.
  pressed_ = 0;
  repeat_.stop();
  update();
  QWidget::mouseReleaseEvent(event);
}

void TSkinSpinEdit::enterEvent(QEnterEvent*) {
  hover_ = true;
  update();
}

void TSkinSpinEdit::leaveEvent(QEvent*) {
  hover_ = false;
  update();
}

void TSkinSpinEdit::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) update();
  QWidget::changeEvent(event);
}

bool TSkinSpinEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_) {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      // Tab only passes through on its way to the next control, and a modifier alone
      // types nothing: neither is a key pressed in the box.
      switch (key->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_Meta: return QWidget::eventFilter(watched, event);
        default: break;
      }
      // Each other key is reported, and printable text also as its first character. The editor
      // still receives the key unless it is Up or Down.
      emit EditKeyDown(key->key(), key->modifiers());
      if (!key->text().isEmpty() && key->text().front().isPrint()) emit EditKeyPress(key->text().front());
      if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
        // Up and Down step the value and are swallowed, so the editor never acts on them.
        StepBy(key->key() == Qt::Key_Up ? 1 : -1);
        return true;
      }
    } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
      // Focus changes repaint the widget so the frame's focus colour follows the editor.
      update();
    }
  }
  return QWidget::eventFilter(watched, event);
}

TSkinComboBox::TSkinComboBox(QWidget* parent) : QComboBox(parent) {
  setAttribute(Qt::WA_Hover);
  view()->setTextElideMode(Qt::ElideNone);
}

int TSkinComboBox::FittingWidth() const {
  const QFontMetrics fm(font());
  int widest = 0;
  for (int i = 0; i < count(); ++i) widest = std::max(widest, fm.horizontalAdvance(itemText(i)));
  // The width is the left margin, the widest item's text, 4 spare pixels and the arrow column.
  return kTextMargin + widest + 4 + kArrowWidth;
}

// Only ever grows, never shrinks, and keeps the right edge fixed.
void TSkinComboBox::FitItems() {
  const int need = FittingWidth();
  if (width() >= need) return;
  const int right = x() + width();
  setGeometry(right - need, y(), need, height());
}

void TSkinComboBox::showPopup() {
  const QFontMetrics fm(view()->font());
  int widest = 0;
  for (int i = 0; i < count(); ++i) widest = std::max(widest, fm.horizontalAdvance(itemText(i)));
  // The list is at least as wide as the box, and as wide as the widest item plus both margins and
  // 16 pixels.
  view()->setMinimumWidth(std::max(width(), widest + 2 * kTextMargin + 16));
  QComboBox::showPopup();
}

void TSkinComboBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const bool enabled = isEnabled();
  PaintFrame(p, rect(), enabled, hasFocus(), underMouse());
  // Antialiasing is turned off after the frame, so the text and arrow are drawn without it.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(enabled ? kText : kTextDisabled);
  p.setFont(font());
  const QRect text_rect(kTextMargin, 0, width() - kTextMargin - kArrowWidth, height());
  p.drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, currentText());
  PaintArrow(p, QRect(width() - kArrowWidth - 1, 0, kArrowWidth, height()), false, enabled);
}
