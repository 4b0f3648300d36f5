/*
 * Paints and drives five small skinned controls: a gauge, a track bar, a colour swatch, a spread
 * label and a path box. Each keeps its state in its own fields, and every setter clamps its input
 * and calls update(), so paintEvent redraws from that state alone. The only things shared between
 * them are the file-local colours. In the track bar, ThumbCentre and PositionAt map positions to
 * pixels and back using the same thumb width, so a click lands where the thumb is drawn. In the
 * path box, SetPath, ShownText and paintEvent all use one middle-elided string measured against
 * TextArea.
 */
#include "app/shell/skin_controls.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

// The program's look (the style sheet's colours).
const QColor kAccentTop(0x3a, 0x9d, 0xff);
const QColor kAccentBottom(0x00, 0x62, 0xd6);
const QColor kTrack(0xe6, 0xea, 0xf0);
const QColor kTrackBorder(0xcb, 0xd3, 0xdf);
const QColor kText(0x1f, 0x29, 0x37);
const QColor kDisabled(0xa7, 0xb0, 0xbe);

}  // namespace

// --- TGauge ---

TGauge::TGauge(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

// Max is raised to keep min <= max, and progress is re-clamped. For example, with 0..100 and
// progress 50, SetMinValue(150) gives 150..150 with progress 150.
void TGauge::SetMinValue(int32_t v) {
  min_ = v;
  max_ = std::max(max_, min_);
  progress_ = std::clamp(progress_, min_, max_);
  update();
}

// Max never drops below min. With min 10, SetMaxValue(5) leaves an empty 10..10 range, for which
// FilledShare returns 0.
void TGauge::SetMaxValue(int32_t v) {
  max_ = std::max(v, min_);
  progress_ = std::clamp(progress_, min_, max_);
  update();
}

void TGauge::SetProgress(int32_t v) {
  progress_ = std::clamp(v, min_, max_);
  update();
}

void TGauge::SetText(const QString& text) {
  text_ = text;
  update();
}

double TGauge::FilledShare() const {
  if (max_ <= min_) return 0.0;
  // The subtraction is done in 64 bits so that a range spanning nearly all of int32 cannot
  // overflow. For example, -2e9..2e9 with progress 0 gives 0.5.
  return static_cast<double>(static_cast<int64_t>(progress_) - min_) / (static_cast<int64_t>(max_) - min_);
}

void TGauge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal radius = std::min<qreal>(outer.height() / 2, 6);
  p.setPen(kTrackBorder);
  p.setBrush(kTrack);
  p.drawRoundedRect(outer, radius, radius);

  const double share = FilledShare();
  if (share > 0) {
    QRectF fill = outer.adjusted(1, 1, -1, -1);
    // The fill is kept at least as wide as it is tall, so its rounded ends stay whole at a tiny
    // share. A 17-pixel-high fill at share 0.02 of 300 pixels is drawn 17 wide instead of 6.
    fill.setWidth(std::max<qreal>(fill.height(), fill.width() * share));
    QLinearGradient g(fill.topLeft(), fill.bottomLeft());
    g.setColorAt(0, kAccentTop);
    g.setColorAt(1, kAccentBottom);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(fill, radius - 1, radius - 1);
  }

  if (!text_.isEmpty()) {
    // The text stays readable over both parts of the bar: dark on the track,
    // white on the fill.
    QFont f = font();
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    // The white copy of the text is clipped to the exact fractional width of the fill. With share
    // 0 this is empty, and all text is dark.
    const QRectF filled(outer.left(), outer.top(), outer.width() * share, outer.height());
    p.save();
    p.setClipRect(filled);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, text_);
    p.restore();
    p.save();
    // toAlignedRect rounds the filled part outward to whole pixels, so the dark copy never draws
    // in the column where the fill ends.
    p.setClipRegion(QRegion(rect()) - QRegion(filled.toAlignedRect()));
    p.setPen(isEnabled() ? kText : kDisabled);
    p.drawText(rect(), Qt::AlignCenter, text_);
    p.restore();
  }
}

// --- TTrackBar ---

namespace {
constexpr int kThumb = 12;  // thumb diameter
}

TTrackBar::TTrackBar(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_TranslucentBackground);
}

// SetPosition re-clamps the old position into the new range and emits OnChange only if it moved.
// The update() call still redraws, because the thumb's pixel spot changes with the range.
void TTrackBar::SetRange(int min, int max) {
  min_ = min;
  max_ = std::max(min, max);
  SetPosition(position_);
  update();
}

void TTrackBar::SetPosition(int position) {
  position = std::clamp(position, min_, max_);
  // An unchanged position emits nothing, so dragging within one step or repeating a key at an end
  // sends no OnChange.
  if (position == position_) return;
  position_ = position;
  update();
  emit OnChange();
}

int TTrackBar::ThumbCentre(int position) const {
  // Positions spread over the width minus one thumb. For example, width 112, range 0..10 and
  // position 5 give 6 + round(5 * 100 / 10) = 56.
  const int usable = std::max(0, width() - kThumb);
  if (max_ == min_) return kThumb / 2;
  return kThumb / 2 + static_cast<int>(std::lround(static_cast<double>(position - min_) * usable / (max_ - min_)));
}

int TTrackBar::PositionAt(int x) const {
  // This is the inverse of ThumbCentre. Usable is at least 1 so there is never a division by zero.
  // For example, x 56 on width 112 gives share 0.5, which is position 5; presses beyond either end
  // are clamped.
  const int usable = std::max(1, width() - kThumb);
  const double share = std::clamp(static_cast<double>(x - kThumb / 2) / usable, 0.0, 1.0);
  return min_ + static_cast<int>(std::lround(share * (max_ - min_)));
}

void TTrackBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal mid = height() / 2.0;
  // The groove spans from the thumb centre at min to the thumb centre at max, overhanging each by
  // 2 pixels.
  const QRectF groove(kThumb / 2.0 - 2, mid - 2, width() - kThumb + 4, 4);
  p.setPen(Qt::NoPen);
  p.setBrush(kTrackBorder);
  p.drawRoundedRect(groove, 2, 2);
  const int cx = ThumbCentre(position_);
  QRectF done = groove;
  done.setRight(cx);
  p.setBrush(isEnabled() ? kAccentBottom : kDisabled);
  p.drawRoundedRect(done, 2, 2);

  const QRectF thumb(cx - kThumb / 2.0 + 0.5, mid - kThumb / 2.0 + 0.5, kThumb - 1, kThumb - 1);
  QLinearGradient g(thumb.topLeft(), thumb.bottomLeft());
  g.setColorAt(0, Qt::white);
  g.setColorAt(1, QColor(0xe9, 0xee, 0xf5));
  p.setBrush(g);
  p.setPen(QPen(hasFocus() ? kAccentBottom : QColor(0x9a, 0xa6, 0xb8), 1));
  p.drawEllipse(thumb);
}

void TTrackBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // dragging_ makes mouseMove follow only a left-button press that began on this control.
  dragging_ = true;
  setFocus(Qt::MouseFocusReason);
  SetPosition(PositionAt(event->position().toPoint().x()));
}

void TTrackBar::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) SetPosition(PositionAt(event->position().toPoint().x()));
}

void TTrackBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
}

void TTrackBar::keyPressEvent(QKeyEvent* event) {
  // A page is a tenth of the range, but at least 1: 0..10 gives 1, and 0..255 gives 25.
  const int page = std::max(1, (max_ - min_) / 10);
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
      SetPosition(position_ - 1);
      break;
    case Qt::Key_Right:
    case Qt::Key_Up:
      SetPosition(position_ + 1);
      break;
    case Qt::Key_PageDown:
      SetPosition(position_ - page);
      break;
    case Qt::Key_PageUp:
      SetPosition(position_ + page);
      break;
    case Qt::Key_Home:
      SetPosition(min_);
      break;
    case Qt::Key_End:
      SetPosition(max_);
      break;
    default:
      // Unhandled keys go to QWidget and return unaccepted, so they can reach the parent.
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

void TTrackBar::wheelEvent(QWheelEvent* event) {
  // One notch is 120. A delta under one notch (in either direction) gives 0 steps and moves
  // nothing, yet the event is still accepted.
  const int steps = event->angleDelta().y() / 120;
  if (steps != 0) SetPosition(position_ + steps);
  event->accept();
}

// --- TColorSwatch ---

TColorSwatch::TColorSwatch(QWidget* parent) : QWidget(parent) { setCursor(Qt::PointingHandCursor); }

void TColorSwatch::SetColor(const QColor& color) {
  color_ = color;
  update();
}

void TColorSwatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), color_);
  p.setPen(kTrackBorder);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TColorSwatch::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  // The press point is reported in the swatch's own coordinates.
  emit OnMouseDown(event->button(), event->modifiers(), at.x(), at.y());
}

// --- TSpreadLabel ---

TSpreadLabel::TSpreadLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
}

QSize TSpreadLabel::sizeHint() const {
  const QFontMetrics fm(font());
  // Two spaces of slack keep the first and last words apart at the hinted width.
  return {fm.horizontalAdvance(text()) + fm.horizontalAdvance(QLatin1Char(' ')) * 2, fm.height()};
}

void TSpreadLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  // Trimming means outer spaces do not count. Words between the first and last space are never
  // drawn: "Low to High" shows "Low" at the left and "High" at the right. Text with no space is
  // drawn whole at the left.
  const QString t = text().trimmed();
  const qsizetype first = t.indexOf(QLatin1Char(' '));
  if (first < 0) {
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, t);
    return;
  }
  p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, t.left(first));
  p.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, t.mid(t.lastIndexOf(QLatin1Char(' ')) + 1));
}

// --- TPathEdit ---

void TPathEdit::SetPath(const QString& text, bool elide) {
  // elide_ is set before the tooltip test so ShownText measures in the new mode. Cursor 0 shows
  // the start of the path. The tooltip is set only when the shown text is shortened.
  elide_ = elide;
  setText(text);
  setCursorPosition(0);
  setToolTip(ShownText() == text ? QString() : text);
  update();
}

QRect TPathEdit::TextArea() const {
  QStyleOptionFrame option;
  initStyleOption(&option);
  // A line edit keeps 2 pixels on each side of its text.
  return style()->subElementRect(QStyle::SE_LineEditContents, &option, this).adjusted(2, 0, -2, 0);
}

QString TPathEdit::ShownText() const {
  if (!elide_) return text();
  // Polishing first makes the font and style final, so a box not yet shown is measured the same
  // way it will be painted.
  ensurePolished();
  return fontMetrics().elidedText(text(), Qt::ElideMiddle, TextArea().width());
}

void TPathEdit::paintEvent(QPaintEvent* event) {
  const QString shown = ShownText();
  // A text that fits is painted by QLineEdit, with cursor and selection. A shortened one gets only
  // the panel and the elided text.
  if (shown == text()) {
    QLineEdit::paintEvent(event);
    return;
  }
  QPainter p(this);
  QStyleOptionFrame option;
  initStyleOption(&option);
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &p, this);
  p.setPen(palette().color(QPalette::Text));
  p.setFont(font());
  p.drawText(TextArea(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}
