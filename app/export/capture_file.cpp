/*
 * Builds the save dialog's type list once from the output format rows, turns an entry into its
 * filter text, and adds a default extension to a typed name. CaptureToFile runs the capture in
 * order: grab the frame, ask for a name, ask before replacing an existing file, then save in the
 * format of the name's extension, letting the caller's messages run between the steps.
 */
#include "app/export/capture_file.h"

#include <algorithm>
#include <filesystem>

#include "app/export/batch_export.h"
#include "app/export/output_formats.h"
#include "app/export/still_writers.h"
#include "app/processing/capture.h"

namespace fw::exporter {

const std::vector<CaptureFileType>& CaptureFileTypes() {
  // Built on the first call and kept for the program's life, so every later call sees the same
  // list and the same indexes.
  static const std::vector<CaptureFileType> types = [] {
    std::vector<const OutputFormatRow*> offered;
    for (const OutputFormatRow& row : OutputFormats()) {
      // Only rows with a capture caption are offered; their order comes from capture_position, not
      // from their order among the rows.
      if (row.capture_caption) offered.push_back(&row);
    }
    std::sort(offered.begin(), offered.end(), [](const OutputFormatRow* a, const OutputFormatRow* b) {
      return a->capture_position < b->capture_position;
    });
    std::vector<CaptureFileType> list;
    for (const OutputFormatRow* row : offered) list.push_back({row->capture_caption, row->extensions, row->writable});
    return list;
  }();
  return types;
}

std::string CaptureFilter(int index) {
  const auto& types = CaptureFileTypes();
  // An index outside the list gives an empty filter rather than an error.
  if (index < 0 || index >= static_cast<int>(types.size())) return {};
  const CaptureFileType& t = types[static_cast<size_t>(index)];
  std::string patterns;
  for (const char* ext : t.extensions) {
    // Patterns are joined by ";": extensions "a" and "b" give "(*.a;*.b)".
    if (!patterns.empty()) patterns += ";";
    patterns += std::string("*.") + ext;
  }
  return std::string(t.description) + " (" + patterns + ")";
}

std::string WithDefaultExtension(const std::string& name, int type_index) {
  const auto& types = CaptureFileTypes();
  if (name.empty() || type_index < 0 || type_index >= static_cast<int>(types.size())) return name;
  // has_extension looks at the last part of the path only, so "out.d/pic" counts as having none
  // and becomes "out.d/pic.ext".
  if (std::filesystem::path(name).has_extension()) return name;
  return name + "." + types[static_cast<size_t>(type_index)].extensions.front();
}

CaptureOutcome CaptureToFile(movie::FlashPlayerCore& render_player, int frame, const processing::PictureRecipe& recipe,
                             processing::WorkImage& image, CaptureCaller& caller) {
  processing::GrabForCapture(render_player, frame, recipe, image);
  caller.LetMessagesRun();

  std::optional<std::string> chosen = caller.AskFileName();
  // A cancelled dialog still lets messages run once before returning.
  if (!chosen) {
    caller.LetMessagesRun();
    return CaptureOutcome::kCancelled;
  }
  const std::string path = *chosen;
  if (path.empty()) return CaptureOutcome::kCancelled;

  std::error_code ec;
  // If the existence test itself fails, the path counts as absent and is written without a
  // question.
  if (std::filesystem::exists(path, ec)) {
    const OverwriteText question = OverwriteQuestionFor(path);
    const bool ok = caller.AskOverwrite(question.text, question.hint);
    caller.LetMessagesRun();
    if (!ok) return CaptureOutcome::kKept;
  }
  // Throws for a format the writer refuses; kSaved is returned only when this returns.
  SaveByExtension(image, path);
  caller.LetMessagesRun();
  return CaptureOutcome::kSaved;
}

}  // namespace fw::exporter
