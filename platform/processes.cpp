#include "platform/processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <sched.h>
#include <unistd.h>

#include <algorithm>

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

// A process that has ended and waits only to be collected by its parent.
bool IsZombie(const QString& proc_dir) {
  QFile stat(proc_dir + QStringLiteral("/stat"));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray line = stat.readAll();
  // "pid (name) S ...": the state follows the last ')', as the name may hold any.
  const qsizetype close = line.lastIndexOf(')');
  return close >= 0 && line.size() > close + 2 && line[close + 2] == 'Z';
}

}  // namespace

std::vector<PROCESSENTRY32> ProcessSnapshot(const QString& proc_root) {
  std::vector<PROCESSENTRY32> list;
  const QStringList entries = QDir(proc_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    bool ok = false;
    const qint64 pid = entry.toLongLong(&ok);
    if (!ok || pid <= 0) continue;
    const QString dir = proc_root + QLatin1Char('/') + entry;
    if (IsZombie(dir)) continue;
    QString name = ExeFileName(dir);
    if (name.isEmpty()) continue;
    list.push_back({pid, std::move(name)});
  }
  return list;
}

qint64 GetCurrentProcessId() { return static_cast<qint64>(::getpid()); }

bool StartProgram(const QString& program, const QString& working_directory) {
  // On its own entirely: not our child, and holding none of our standard streams,
  // so a shell or pipe that started us is not kept waiting for the program.
  QProcess process;
  process.setProgram(program);
  process.setWorkingDirectory(working_directory);
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  return process.startDetached();
}

int UsableProcessorCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 && n < 4096 ? static_cast<int>(n) : 1;
}

}  // namespace fw::platform
