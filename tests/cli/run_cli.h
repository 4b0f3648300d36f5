// Runs framewell-cli as a separate process and collects what it says.
#pragma once

#include <QProcess>
#include <QStringList>
#include <string>
#include <vector>

namespace fwtest {

struct CliResult {
  int exit_code = -1;
  std::string out, err;
};

inline CliResult run_cli(const std::vector<std::string>& args, int timeout_ms = 120000) {
  QProcess p;
  QStringList a;
  for (const auto& s : args) a << QString::fromStdString(s);
  p.start(QStringLiteral(FW_CLI), a);
  p.closeWriteChannel();
  CliResult r;
  if (!p.waitForFinished(timeout_ms)) {
    p.kill();
    p.waitForFinished();
    r.err = "timed out";
    return r;
  }
  r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput().toStdString();
  r.err = p.readAllStandardError().toStdString();
  return r;
}

}  // namespace fwtest
