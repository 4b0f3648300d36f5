#include "platform/window_region.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <vector>

namespace fw::platform {

QRegion CreateRoundRectRgn(int x1, int y1, int x2, int y2, int w, int h) {
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  const int width = x2 - x1;
  const int height = y2 - y1;
  if (width <= 0 || height <= 0) return {};
  // The corner ellipse cannot be larger than the rectangle.
  w = std::clamp(w, 0, width);
  h = std::clamp(h, 0, height);
  if (w < 2 || h < 2) return QRegion(x1, y1, width, height);

  // One band per row: the row is inset at both ends by how far the corner ellipse
  // lies inside the rectangle at that row's centre.
  const double rx = w / 2.0;
  const double ry = h / 2.0;
  QRegion region;
  std::vector<QRect> rows;
  rows.reserve(static_cast<size_t>(height));
  for (int row = 0; row < height; ++row) {
    double dy = 0.0;
    const double cy = row + 0.5;
    if (cy < ry) dy = ry - cy;
    else if (cy > height - ry) dy = cy - (height - ry);
    int inset = 0;
    if (dy > 0.0) {
      const double t = std::min(1.0, dy / ry);
      inset = static_cast<int>(std::lround(rx - rx * std::sqrt(1.0 - t * t)));
    }
    const int left = x1 + inset;
    const int right = x2 - inset;
    if (right > left) rows.emplace_back(left, y1 + row, right - left, 1);
  }
  region.setRects(rows.data(), static_cast<int>(rows.size()));
  return region;
}

void SetWindowRgn(QWidget* window, const QRegion& region) {
  if (!window) return;
  if (region.isEmpty()) {
    window->setMask(QRegion(-2, -2, 1, 1));
  } else {
    window->setMask(region);
  }
}

namespace {

// Moves a window with the pointer until the left button comes up: used where the
// window system offers no system move (the offscreen and minimal platforms).
class PointerDrag : public QObject {
 public:
  PointerDrag(QWidget* window, QPoint grab) : window_(window), grab_(grab) {
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (!window_) {
      deleteLater();
      return false;
    }
    if (e->type() == QEvent::MouseMove) {
      auto* me = static_cast<QMouseEvent*>(e);
      window_->move(me->globalPosition().toPoint() - grab_);
      return false;
    }
    if (e->type() == QEvent::MouseButtonRelease) {
      qApp->removeEventFilter(this);
      deleteLater();
    }
    return false;
  }

 private:
  QPointer<QWidget> window_;
  QPoint grab_;
};

}  // namespace

bool ReleaseCaptureAndDrag(QWidget* window) {
  if (!window) return false;
  QWidget* top = window->window();
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  if (QWindow* handle = top->windowHandle()) {
    if (handle->startSystemMove()) return true;
  }
  new PointerDrag(top, QCursor::pos() - top->frameGeometry().topLeft());
  return false;
}

}  // namespace fw::platform
