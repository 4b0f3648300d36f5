#include "platform/shell_execute.h"

#include <QDesktopServices>
#include <QDir>
#include <QRegularExpression>

namespace fw::platform {

QUrl ShellTarget(const QString& file) {
  // A scheme of two or more letters followed by ':' (one letter would be a drive).
  static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]+):"));
  const auto m = scheme.match(file);
  if (m.hasMatch()) {
    const QString lower = m.captured(1).toLower();
    return QUrl(lower + file.mid(m.capturedLength(1)), QUrl::TolerantMode);
  }
  return QUrl::fromLocalFile(QDir::cleanPath(file));
}

bool ShellExecute(const QString& operation, const QString& file, const QString& parameters,
                  const QString& directory, int show_cmd) {
  Q_UNUSED(operation);
  Q_UNUSED(parameters);
  Q_UNUSED(directory);
  Q_UNUSED(show_cmd);
  if (file.isEmpty()) return false;
  return QDesktopServices::openUrl(ShellTarget(file));
}

}  // namespace fw::platform
