/*
 * Reads the message dialog's flags as an overwrite answer, and runs the export before the choices
 * are saved, so an export that throws leaves Setup.ini untouched and the dialog open.
 */
#include "app/export/dialog_rules.h"

#include <exception>

namespace fw::exporter {

OverwriteAnswer AnswerFromFlags(bool sure_yes, bool sure_all, bool sure_cancel) {
  if (sure_cancel) return OverwriteAnswer::kCancel;
  if (!sure_yes) return OverwriteAnswer::kNo;
  return sure_all ? OverwriteAnswer::kYesToAll : OverwriteAnswer::kOk;
}

StartOutcome RunExportThenSave(const std::function<ExportReport()>& run, const SetupLocations& where,
                               const std::function<SetupChoices()>& choices) {
  StartOutcome out;
  try {
    out.report = run();
  } catch (const std::exception& e) {
    out.export_error = e.what();
    return out;
  } catch (...) {
    out.export_error = "unknown error";
    return out;
  }
  out.saved = WriteSetup(where, choices());
  out.close_dialog = out.saved.ok;
  return out;
}

}  // namespace fw::exporter
