#include "platform/processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <unistd.h>

namespace fw::platform {

namespace {

QString ExeFileName(const QString& proc_dir) {
  const QString target = QFileInfo(proc_dir + QStringLiteral("/exe")).symLinkTarget();
  if (!target.isEmpty()) {
    QString name = QFileInfo(target).fileName();
    // A program whose file was replaced or removed while it runs.
    if (name.endsWith(QLatin1String(" (deleted)"))) name.chop(10);
    return name;
  }
  QFile comm(proc_dir + QStringLiteral("/comm"));
  if (!comm.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(comm.readAll()).trimmed();
}

}  // namespace

std::vector<PROCESSENTRY32> ProcessSnapshot(const QString& proc_root) {
  std::vector<PROCESSENTRY32> list;
  const QStringList entries = QDir(proc_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    bool ok = false;
    const qint64 pid = entry.toLongLong(&ok);
    if (!ok || pid <= 0) continue;
    QString name = ExeFileName(proc_root + QLatin1Char('/') + entry);
    if (name.isEmpty()) continue;
    list.push_back({pid, std::move(name)});
  }
  return list;
}

qint64 GetCurrentProcessId() { return static_cast<qint64>(::getpid()); }

bool StartProgram(const QString& program, const QString& working_directory) {
  return QProcess::startDetached(program, {}, working_directory);
}

}  // namespace fw::platform
