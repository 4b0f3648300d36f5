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

// Any program (an independent decoder, a shell), with `input` on its standard input.
inline CliResult run_program(const QString& program, const QStringList& args, int timeout_ms = 120000,
                             const std::string& input = {}) {
  QProcess p;
  p.start(program, args);
  if (!input.empty()) p.write(input.data(), static_cast<qint64>(input.size()));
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

#ifdef FW_CLI
inline CliResult run_cli(const std::vector<std::string>& args, int timeout_ms = 120000, const std::string& input = {}) {
  QStringList a;
  for (const auto& s : args) a << QString::fromStdString(s);
  return run_program(QStringLiteral(FW_CLI), a, timeout_ms, input);
}
#endif

}  // namespace fwtest
