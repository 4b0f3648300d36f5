// The picture every pipeline benchmark works on: 550 x 400, the sample movie's
// size, with smooth gradients, flat areas and hard edges as a drawn frame has.
#pragma once

#include <QImage>
#include <QPainter>

inline QImage BenchPicture(int w = 550, int h = 400) {
  QImage img(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y) {
    uchar* p = img.scanLine(y);
    for (int x = 0; x < w; ++x) {
      p[3 * x] = static_cast<uchar>(x * 255 / w);
      p[3 * x + 1] = static_cast<uchar>(y * 255 / h);
      p[3 * x + 2] = static_cast<uchar>(128 + (x - y) / 8);
    }
  }
  QPainter painter(&img);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::black, 3));
  painter.setBrush(QColor(250, 200, 30));
  painter.drawEllipse(QRectF(w * 0.1, h * 0.15, w * 0.35, h * 0.5));
  painter.setBrush(QColor(30, 90, 220));
  painter.drawRect(QRectF(w * 0.55, h * 0.3, w * 0.3, h * 0.45));
  painter.end();
  return img;
}
