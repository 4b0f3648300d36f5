/*
 * Writes shell links as desktop entry files and reads them back. DesktopEntryText builds the text:
 * a Type=Link entry for a web address, otherwise an Exec line that either runs the target or hands
 * it to xdg-open. QuoteExecArgument and EscapeValue are applied in that order when writing.
 * ReadDesktopEntry undoes them in reverse, through UnescapeValue and then ParseExecArguments.
 * WriteEntry writes through an AtomicFile, either replacing an existing file or claiming only a
 * new name.
 */
#include "platform/shell_link.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_file.h"

namespace fw::platform {

namespace {

// Needs two or more scheme characters before ':', so "C:" is not a web address; "file:" addresses
// count as local files.
bool IsWebAddress(const QString& target) {
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
  return scheme.match(target).hasMatch() && !target.startsWith(QLatin1String("file:"));
}

// Values of string keys escape the backslash and the line ends.
QString EscapeValue(QString value) {
  // The backslash is doubled first; otherwise the backslashes added for \n, \r and \t below would
  // be doubled too.
  value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
  value.replace(QLatin1Char('\n'), QLatin1String("\\n"));
  value.replace(QLatin1Char('\r'), QLatin1String("\\r"));
  value.replace(QLatin1Char('\t'), QLatin1String("\\t"));
  return value;
}

// The reverse of EscapeValue, with the "\s" the format also allows.
QString UnescapeValue(const QString& value) {
  QString out;
  out.reserve(value.size());
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    // A backslash as the very last character is kept as it is.
    if (c != QLatin1Char('\\') || i + 1 == value.size()) {
      out += c;
      continue;
    }
    const QChar n = value[++i];
    if (n == QLatin1Char('s')) out += QLatin1Char(' ');
    else if (n == QLatin1Char('n')) out += QLatin1Char('\n');
    else if (n == QLatin1Char('t')) out += QLatin1Char('\t');
    else if (n == QLatin1Char('r')) out += QLatin1Char('\r');
    else if (n == QLatin1Char('\\')) out += QLatin1Char('\\');
    else out += QLatin1Char('\\') + QString(n);
  }
  return out;
}

// Puts the written temporary file under `target` without replacing anything there.
bool WriteEntry(const QString& link_path, const ShellLink& link, bool executable, bool replace) {
  // The displayed name is the file name with a trailing ".desktop" removed, in any case:
  // "Editor.DESKTOP" shows as "Editor".
  QString name = QFileInfo(link_path).fileName();
  if (name.endsWith(QLatin1String(kLinkExtension), Qt::CaseInsensitive)) {
    name.chop(static_cast<int>(qstrlen(kLinkExtension)));
  }
  const QByteArray text = DesktopEntryText(name, link).toUtf8();
  try {
    AtomicFile file(QFile::encodeName(link_path).toStdString());
    QFile out(QFile::decodeName(file.temp_path().c_str()));
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size()) return false;
    out.close();
    if (executable) {
      // Run bits for whoever may read it, as chmod +x gives under the umask.
      QFileDevice::Permissions p = out.permissions() | QFileDevice::ExeOwner;
      if (p & QFileDevice::ReadGroup) p |= QFileDevice::ExeGroup;
      if (p & QFileDevice::ReadOther) p |= QFileDevice::ExeOther;
      out.setPermissions(p);
    }
    if (replace) {
      file.commit();
    } else if (!file.commit_new()) {
      return false;  // the temporary file goes with `file`
    }
  } catch (const std::runtime_error&) {
    return false;
  }
  return true;
}

}  // namespace

// Example: `"a b" %f c%%d` yields ["a b", "c%d"]. The quotes group "a b", %f adds nothing, and %%
// becomes a single '%'.
QStringList ParseExecArguments(const QString& exec) {
  QStringList args;
  QString current;
  bool in_word = false, quoted = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (quoted) {
      if (c == QLatin1Char('"')) {
        quoted = false;
      } else if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
        current += exec[++i];
      } else {
        current += c;
      }
      continue;
    }
    if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
      if (in_word) args << current;
      current.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == QLatin1Char('"')) {
      quoted = true;
    } else if (c == QLatin1Char('%') && i + 1 < exec.size()) {
      const QChar code = exec[++i];
      if (code == QLatin1Char('%')) current += code;  // other field codes stand for nothing here
    } else {
      current += c;
    }
  }
  if (in_word) args << current;
  // A field code standing alone leaves no argument.
  args.removeAll(QString());
  return args;
}

std::optional<DesktopEntryInfo> ReadDesktopEntry(const QString& path) {
  // O_NOFOLLOW makes the open fail on a symbolic link, so a link never yields an entry.
  constexpr qint64 kMaxEntryBytes = 64 * 1024;
  const QByteArray native = QFile::encodeName(path);
  // Opened without following a link and without waiting on a pipe, then checked.
  const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxEntryBytes) {
    ::close(fd);
    return std::nullopt;
  }
  QByteArray bytes(static_cast<qsizetype>(st.st_size), '\0');
  // A single read of the size fstat reported; a short read keeps only the bytes that arrived.
  const ssize_t got = ::read(fd, bytes.data(), static_cast<size_t>(bytes.size()));
  ::close(fd);
  if (got < 0) return std::nullopt;
  bytes.resize(got);

  DesktopEntryInfo info;
  bool in_group = false, seen = false;
  // Only keys inside [Desktop Entry] count, and a later group header ends it. seen records whether
  // that group appeared at all. A key given twice keeps its last value.
  for (const QByteArray& raw : bytes.split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      in_group = line == QLatin1String("[Desktop Entry]");
      seen = seen || in_group;
      continue;
    }
    if (!in_group || line.startsWith(QLatin1Char('#'))) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    const QString key = line.left(eq).trimmed();
    // The value is trimmed before it is unescaped, so a leading "\s" still survives as a space.
    const QString value = UnescapeValue(line.mid(eq + 1).trimmed());
    if (key == QLatin1String("Type")) info.type = value;
    else if (key == QLatin1String("Exec")) info.exec = ParseExecArguments(value);
    else if (key == QLatin1String("URL")) info.url = value;
  }
  if (!seen) return std::nullopt;
  return info;
}

// Examples: `tool` stays `tool`; `My Docs` becomes `"My Docs"`; `a%b` becomes `a%%b`; an empty
// argument becomes `""`.
QString QuoteExecArgument(const QString& argument) {
  // Field codes start with '%'; a literal one is doubled in any argument.
  QString arg = argument;
  arg.replace(QLatin1Char('%'), QLatin1String("%%"));
  static const QRegularExpression reserved(QStringLiteral("[\\s\"'\\\\><~|&;$*?#()`=]"));
  if (!arg.isEmpty() && !reserved.match(arg).hasMatch()) return arg;
  QString quoted = QStringLiteral("\"");
  for (const QChar c : arg) {
    // These four characters keep a special meaning inside double quotes, so each gets a backslash.
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
        c == QLatin1Char('\\')) {
      quoted += QLatin1Char('\\');
    }
    quoted += c;
  }
  quoted += QLatin1Char('"');
  return quoted;
}

QString DesktopEntryText(const QString& name, const ShellLink& link) {
  QStringList lines{QStringLiteral("[Desktop Entry]")};
  // A web link with no icon gets the theme icon "text-html".
  if (IsWebAddress(link.target)) {
    lines << QStringLiteral("Type=Link") << QStringLiteral("Name=") + EscapeValue(name)
          << QStringLiteral("URL=") + EscapeValue(link.target);
    lines << QStringLiteral("Icon=") + EscapeValue(link.icon.isEmpty() ? QStringLiteral("text-html") : link.icon);
  } else {
    const QFileInfo info(link.target);
    QString exec;
    // Whether the target runs is judged on the file system at the time of writing; a target that
    // does not exist yet is opened through xdg-open.
    if (info.isFile() && info.isExecutable()) {
      exec = QuoteExecArgument(link.target);
      // Arguments are split on spaces, so a single argument containing a space cannot be passed.
      for (const QString& a : link.arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        exec += QLatin1Char(' ') + QuoteExecArgument(a);
      }
    } else {
      // A document is handed to the desktop's opener, as the shell opens a link to one.
      exec = QStringLiteral("xdg-open ") + QuoteExecArgument(link.target);
    }
    lines << QStringLiteral("Type=Application") << QStringLiteral("Name=") + EscapeValue(name)
          << QStringLiteral("Exec=") + EscapeValue(exec);
    if (!link.working_directory.isEmpty()) {
      lines << QStringLiteral("Path=") + EscapeValue(link.working_directory);
    }
    lines << QStringLiteral("Terminal=false");
    if (!link.icon.isEmpty()) lines << QStringLiteral("Icon=") + EscapeValue(link.icon);
    if (!link.categories.isEmpty()) lines << QStringLiteral("Categories=") + EscapeValue(link.categories);
  }
  if (!link.description.isEmpty()) lines << QStringLiteral("Comment=") + EscapeValue(link.description);
  // The text always ends with a newline.
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

bool SaveShellLink(const QString& link_path, const ShellLink& link, bool executable) {
  return WriteEntry(link_path, link, executable, /*replace=*/true);
}

bool SaveNewShellLink(const QString& link_path, const ShellLink& link, bool executable) {
  return WriteEntry(link_path, link, executable, /*replace=*/false);
}

}  // namespace fw::platform
