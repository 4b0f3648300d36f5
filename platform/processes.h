// The process list and program start the uninstaller and the installer need: a
// snapshot of the running processes with their executable file names (read from
// /proc), and starting a program on its own.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace fw::platform {

struct PROCESSENTRY32 {
  qint64 th32ProcessID = 0;
  QString szExeFile;  // the executable's file name, without its folder
};

// Every process visible in `proc_root` (a /proc tree). The name is the file name of
// /proc/<pid>/exe, or /proc/<pid>/comm where that link cannot be read (processes of
// other users, kernel threads). Processes that end while being read, and ended
// ones not yet collected by their parent, are left out.
std::vector<PROCESSENTRY32> ProcessSnapshot(const QString& proc_root = QStringLiteral("/proc"));

// This process's id, as the snapshot lists it.
qint64 GetCurrentProcessId();

// The processors this process may run on (its affinity mask), at least 1.
int UsableProcessorCount();

// Starts `program` detached with no arguments, in `working_directory` (empty: the
// current one), its standard streams on /dev/null. False when it cannot be started.
bool StartProgram(const QString& program, const QString& working_directory = {});

}  // namespace fw::platform
