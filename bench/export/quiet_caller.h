// An export caller for benchmarks: the round's settings as given, every file
// overwritten, nothing shown and no waiting.
#pragma once

#include <string>
#include <utility>

#include "app/export/batch_export.h"

namespace fwbench {

class QuietCaller : public fw::exporter::ExportCaller {
 public:
  QuietCaller() = default;
  explicit QuietCaller(fw::exporter::ExportRoundSettings s) : settings(std::move(s)) {}
  fw::exporter::ExportRoundSettings ReadSettings() override { return settings; }
  void ShowNotice(const std::string&) override {}
  fw::exporter::OverwriteAnswer AskOverwrite(const std::string&, const std::string&) override {
    return fw::exporter::OverwriteAnswer::kYesToAll;
  }
  bool AskOpenFolder(const std::string&) override { return false; }
  void OpenFolder(const std::string&) override {}
  void ShowProgress(int32_t, int32_t, const std::string&) override {}
  void LetMessagesRun() override {}
  void Wait(int32_t) override {}

  fw::exporter::ExportRoundSettings settings;
};

}  // namespace fwbench
