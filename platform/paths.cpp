/*
 * Path helpers for the program's own folder. with_trailing_slash makes a folder end in exactly one
 * slash. program_folder_is_users tells whether a resolved folder lies outside the system trees and
 * belongs to the effective user. executable_dir finds the program's folder through Qt, or through
 * the /proc link when no application object exists yet.
 */
#include "platform/paths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace fw::platform {

std::string with_trailing_slash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Example: "/a/b//" loses both slashes and gets one back, giving "/a/b/"; "///" shrinks to "/",
  // which gets none.
  if (dir != "/") dir.push_back('/');
  return dir;
}

bool program_folder_is_users(const std::string& dir) {
  char* real = ::realpath(dir.c_str(), nullptr);
  if (!real) return false;
  const std::string path = real;
  std::free(real);
  // Folders of the system; root owns them too, so ownership alone cannot tell.
  for (const char* system : {"/usr", "/etc", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32",
                             "/boot", "/var/lib"}) {
    const std::string s = system;
    if (path == s || path.compare(0, s.size() + 1, s + "/") == 0) return false;
  }
  if (path == "/") return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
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
