// Single-frame capture to a file: the picture of processing/capture.h (the frame at
// the output size, resampled once, no colour effect) saved in the format of the file
// name's extension.
//
// Widget-free: the save dialog, the overwrite question and the message loop are
// reached through CaptureCaller, so the main window, the command line and the
// tests run the same steps. The save dialog's type list is read from the rows of
// output_formats.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/movie/flash_player.h"
#include "app/processing/picture_recipe.h"
#include "app/processing/work_image.h"

namespace fw::exporter {

// One entry of the save dialog's type list: its description and extensions (lower
// case, the first one is added to a name typed without one).
struct CaptureFileType {
  const char* description;
  std::vector<const char*> extensions;
  bool writable;  // the picture writer produces it; the others are refused on saving
};

// The type list: the rows the capture offers, in their capture order. The third
// entry ("JPEG Bitmap") is selected when the dialog opens.
const std::vector<CaptureFileType>& CaptureFileTypes();
inline constexpr int kCaptureDefaultType = 2;  // index into CaptureFileTypes()

// The filter text of entry `index`: description + " (" + "*.ext" joined by ";" + ")".
std::string CaptureFilter(int index);

// `name` with the first extension of type `type_index` added when it has none (a
// dot in a folder name does not count).
std::string WithDefaultExtension(const std::string& name, int type_index);

// The capture's questions and its message loop.
class CaptureCaller {
 public:
  virtual ~CaptureCaller() = default;
  // The save dialog: the chosen file name with its extension, or nullopt when the
  // user cancels.
  virtual std::optional<std::string> AskFileName() = 0;
  // The question before an existing file is replaced (OK, Cancel): `text` holds its
  // name without folder, cut to 40 characters and "..." when longer, a "\r" and
  // "already exist,overwrite currently file?"; `hint` is the full name when it was
  // cut. True only for OK.
  virtual bool AskOverwrite(const std::string& text, const std::string& hint) = 0;
  virtual void LetMessagesRun() {}
};

enum class CaptureOutcome {
  kSaved,      // the file is written
  kCancelled,  // the save dialog was cancelled
  kKept,       // the file existed and the user did not say OK: it is untouched
};

// The whole capture: GrabForCapture, the save dialog, the overwrite question and
// the write in the format of the extension (replacing a file only once the new one
// is completely written). Errors of grabbing, resizing and writing are thrown (the
// picture writer's own for a format it cannot write); an existing file is then left
// as it was.
CaptureOutcome CaptureToFile(movie::FlashPlayerCore& render_player, int frame, const processing::PictureRecipe& recipe,
                             processing::WorkImage& image, CaptureCaller& caller);

}  // namespace fw::exporter
