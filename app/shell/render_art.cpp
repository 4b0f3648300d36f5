// fw-render-art OUTDIR: writes every drawing of the program's look as a PNG file.
#include <QDir>
#include <QGuiApplication>
#include <cstdio>

#include "app/shell/art.h"

int main(int argc, char** argv) {
  // The GUI application object is created before the arguments are checked and before any image is
  // rendered.
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: fw-render-art OUTDIR\n");
    return 2;
  }
  QDir out(QString::fromLocal8Bit(argv[1]));
  if (!out.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  int failed = 0;
  for (const QString& name : fw::shell::ArtNames()) {
    const QImage img = fw::shell::ArtImage(name);
    // A null image and a failed write both count as one failure. The loop still goes on through
    // the remaining names, and the exit code is 1 if any name failed.
    if (img.isNull() || !img.save(out.filePath(name + QStringLiteral(".png")))) {
      std::fprintf(stderr, "%s: not rendered\n", qPrintable(name));
      ++failed;
    }
  }
  return failed ? 1 : 0;
}
