// Single-frame capture: the frame the preview stands on, drawn by the render
// player at the output size, resampled once with the resize filter (always, even at
// the same size) and saved in the format of the file name's extension. The colour
// effect is not applied.
//
// Widget-free: the save dialog, the overwrite question and the message loop are
// reached through CaptureCaller, so the main window, the command line and the
// tests run the same steps. The type list of the save dialog is here too, as data.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/movie/flash_player.h"
#include "app/processing/output_settings.h"
#include "app/processing/work_image.h"

namespace fw::processing {

// One entry of the save dialog's type list: its description and extensions (lower
// case, the first one is added to a name typed without one).
struct CaptureFileType {
  const char* description;
  std::vector<const char*> extensions;
  bool writable;  // the picture writer produces it; the others are refused on saving
};

// The type list, in the writer's order. The third entry ("JPEG Bitmap") is selected
// when the dialog opens.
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

// Grabs frame `frame` of `render_player` at output_width x output_height into
// `image` and resamples it there once with the resize filter. Throws PictureError
// when a side of the output is 0 (nothing is drawn then and `image` keeps its
// picture).
void GrabForCapture(movie::FlashPlayerCore& render_player, int frame, const OutputSettings& output,
                    WorkImage& image);

// The whole capture: GrabForCapture, the save dialog, the overwrite question and
// the write in the format of the extension (replacing a file only once the new one
// is completely written). Errors of grabbing, resizing and writing are thrown (the
// picture writer's own for a format it cannot write); an existing file is then left
// as it was.
CaptureOutcome CaptureToFile(movie::FlashPlayerCore& render_player, int frame, const OutputSettings& output,
                             WorkImage& image, CaptureCaller& caller);

}  // namespace fw::processing
