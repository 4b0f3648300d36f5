// Helpers of the window tests: mouse and pointer events sent the way the window
// system delivers them, and pixel reads.
#pragma once

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QTest>
#include <QWidget>

namespace fwtest {

inline void Enter(QWidget* w) {
  QEnterEvent e(QPointF(1, 1), QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)));
  QApplication::sendEvent(w, &e);
}

inline void Leave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(w, &e);
}

inline void Press(QWidget* w, Qt::MouseButton b, QPoint at = QPoint(2, 2)) {
  QTest::mousePress(w, b, Qt::NoModifier, at);
}

inline void Release(QWidget* w, Qt::MouseButton b, QPoint at = QPoint(2, 2)) {
  QTest::mouseRelease(w, b, Qt::NoModifier, at);
}

// The red byte of a pixel.
inline int Red(const QImage& img, int x = 0, int y = 0) { return qRed(img.pixel(x, y)); }

}  // namespace fwtest
