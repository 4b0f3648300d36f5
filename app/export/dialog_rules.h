// What the export dialog adds around the batch engine, kept widget-free so it is
// tested without windows: the message dialog's answer flags read as an overwrite
// answer, and the start button's sequence (run the export, then keep the choices
// in Setup.ini, then close).
#pragma once

#include <functional>
#include <string>

#include "app/export/batch_export.h"
#include "app/export/setup_ini.h"

namespace fw::exporter {

// The overwrite question's answer from the message dialog's flags: Cancel wins,
// then No (sure_yes false, which the close button also leaves), then Yes to all,
// else OK.
OverwriteAnswer AnswerFromFlags(bool sure_yes, bool sure_all, bool sure_cancel);

struct StartOutcome {
  ExportReport report;
  std::string export_error;  // an error after the picture loop; nothing was saved
  SetupWriteResult saved;    // tried only when the export returned
  // The dialog closes only when the export returned and its choices were kept; a
  // failure leaves it open with every choice as it was.
  bool close_dialog = false;
};

// Runs `run` (the export; a refused destination also returns), then writes the
// three choices as `choices` gives them at that moment (a change made while the
// export ran is kept).
StartOutcome RunExportThenSave(const std::function<ExportReport()>& run, const SetupLocations& where,
                               const std::function<SetupChoices()>& choices);

}  // namespace fw::exporter
