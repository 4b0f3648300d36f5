#include "platform/paths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <climits>
#include <unistd.h>

namespace fw::platform {

std::string with_trailing_slash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir != "/") dir.push_back('/');
  return dir;
}

std::string executable_dir() {
  if (QCoreApplication::instance()) {
    return with_trailing_slash(QCoreApplication::applicationDirPath().toStdString());
  }
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  buf[n] = '\0';
  return with_trailing_slash(QFileInfo(QString::fromLocal8Bit(buf)).absolutePath().toStdString());
}

}  // namespace fw::platform
