// Framewell: the window is built in a later step; for now the program starts and
// shows an empty window of its own title.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Framewell"));
  QWidget w;
  w.setWindowTitle(QStringLiteral("Framewell"));
  w.resize(480, 320);
  w.show();
  return app.exec();
}
