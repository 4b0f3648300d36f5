#include "platform/shell_link.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <stdexcept>

#include "platform/atomic_file.h"

namespace fw::platform {

namespace {

bool IsWebAddress(const QString& target) {
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
  return scheme.match(target).hasMatch() && !target.startsWith(QLatin1String("file:"));
}

// Values of string keys escape the backslash and the line ends.
QString EscapeValue(QString value) {
  value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
  value.replace(QLatin1Char('\n'), QLatin1String("\\n"));
  value.replace(QLatin1Char('\r'), QLatin1String("\\r"));
  value.replace(QLatin1Char('\t'), QLatin1String("\\t"));
  return value;
}

}  // namespace

QString QuoteExecArgument(const QString& argument) {
  // Field codes start with '%'; a literal one is doubled in any argument.
  QString arg = argument;
  arg.replace(QLatin1Char('%'), QLatin1String("%%"));
  static const QRegularExpression reserved(QStringLiteral("[\\s\"'\\\\><~|&;$*?#()`=]"));
  if (!arg.isEmpty() && !reserved.match(arg).hasMatch()) return arg;
  QString quoted = QStringLiteral("\"");
  for (const QChar c : arg) {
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
  if (IsWebAddress(link.target)) {
    lines << QStringLiteral("Type=Link") << QStringLiteral("Name=") + EscapeValue(name)
          << QStringLiteral("URL=") + EscapeValue(link.target);
    lines << QStringLiteral("Icon=text-html");
  } else {
    const QFileInfo info(link.target);
    QString exec;
    if (info.isFile() && info.isExecutable()) {
      exec = QuoteExecArgument(link.target);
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
  }
  if (!link.description.isEmpty()) lines << QStringLiteral("Comment=") + EscapeValue(link.description);
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

bool SaveShellLink(const QString& link_path, const ShellLink& link, bool executable) {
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
    file.commit();
  } catch (const std::runtime_error&) {
    return false;
  }
  return true;
}

}  // namespace fw::platform
