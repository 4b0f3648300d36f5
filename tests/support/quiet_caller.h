// The export caller of tests and benchmarks: the round's settings as given, every
// existing file overwritten, nothing shown, no folder opened and no waiting. Tests
// that look at one of the calls override just that one.
#pragma once

#include <string>
#include <utility>

#include "app/export/batch_export.h"

namespace fwtest {

class QuietCaller : public fw::exporter::ExportCaller {
 public:
  QuietCaller() = default;
  explicit QuietCaller(fw::exporter::ExportRoundSettings s) : settings(std::move(s)) {}
  fw::exporter::ExportRoundSettings ReadSettings() override { return settings; }
  void ShowNotice(const std::string&) override {}
  fw::exporter::OverwriteAnswer AskOverwrite(const std::string&, const std::string&) override { return overwrite; }
  bool AskOpenFolder(const std::string&) override { return false; }
  void OpenFolder(const std::string&) override {}
  void ShowProgress(int32_t, int32_t, const std::string&) override {}
  void LetMessagesRun() override {}
  void Wait(int32_t) override {}

  fw::exporter::ExportRoundSettings settings;
  fw::exporter::OverwriteAnswer overwrite = fw::exporter::OverwriteAnswer::kYesToAll;
};

}  // namespace fwtest
