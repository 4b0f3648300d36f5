#include "app/processing/capture.h"

#include <filesystem>

#include "app/export/batch_export.h"
#include "app/export/still_writers.h"
#include "app/processing/resample.h"

namespace fw::processing {

const std::vector<CaptureFileType>& CaptureFileTypes() {
  static const std::vector<CaptureFileType> types = {
      {"TIFF Bitmap", {"tif", "tiff", "fax", "g3n", "g3f", "xif"}, true},
      {"CompuServe Bitmap", {"gif"}, true},
      {"JPEG Bitmap", {"jpg", "jpeg", "jpe", "jif"}, true},
      {"PaintBrush", {"pcx"}, true},
      {"Windows Bitmap", {"bmp", "dib", "rle"}, true},
      {"Windows Icon", {"ico"}, true},
      {"Portable Network Graphics", {"png"}, true},
      {"Targa Bitmap", {"tga", "targa", "vda", "icb", "vst", "pix"}, true},
      {"Portable Pixmap, GrayMap, BitMap", {"pxm", "ppm", "pgm", "pbm"}, true},
      {"Wireless Bitmap", {"wbmp"}, false},
      {"JPEG2000", {"jp2"}, false},
      {"JPEG2000 Code Stream", {"j2k", "jpc", "j2c"}, false},
      {"PostScript Level 2", {"ps", "eps"}, false},
      {"Adobe PDF", {"pdf"}, false},
      {"Multipage PCX", {"dcx"}, false},
      {"Photoshop PSD", {"psd"}, false},
      {"Vectorial objects", {"iev"}, false},
      {"Layers", {"lyr"}, false},
      {"Layers and objects", {"all"}, false},
      {"Video for Windows", {"avi"}, false},
  };
  return types;
}

std::string CaptureFilter(int index) {
  const auto& types = CaptureFileTypes();
  if (index < 0 || index >= static_cast<int>(types.size())) return {};
  const CaptureFileType& t = types[static_cast<size_t>(index)];
  std::string patterns;
  for (const char* ext : t.extensions) {
    if (!patterns.empty()) patterns += ";";
    patterns += std::string("*.") + ext;
  }
  return std::string(t.description) + " (" + patterns + ")";
}

std::string WithDefaultExtension(const std::string& name, int type_index) {
  const auto& types = CaptureFileTypes();
  if (name.empty() || type_index < 0 || type_index >= static_cast<int>(types.size())) return name;
  if (std::filesystem::path(name).has_extension()) return name;
  return name + "." + types[static_cast<size_t>(type_index)].extensions.front();
}

void GrabForCapture(movie::FlashPlayerCore& render_player, int frame, const OutputSettings& output,
                    WorkImage& image) {
  const int w = output.output_width;
  const int h = output.output_height;
  if (w < 1 || h < 1) {
    throw PictureError("A picture of " + std::to_string(w) + " x " + std::to_string(h) +
                       " pixels cannot be captured: set an output size of at least 1 x 1");
  }
  // The player draws the whole movie at exactly the output size.
  render_player.Zoom(0);
  render_player.SetScaleMode(0);
  render_player.SetSize(QSize(w, h));
  render_player.GotoFrame(frame);
  image.Assign(render_player.Grab(QSize(w, h)));
  // Always one resampling, even at the same size: "Smooth" softens a capture a
  // little where an export at the movie's size is left alone.
  ResizeToOutput(image, w, h, static_cast<ResizeFilter>(output.resize_filter));
}

CaptureOutcome CaptureToFile(movie::FlashPlayerCore& render_player, int frame, const OutputSettings& output,
                             WorkImage& image, CaptureCaller& caller) {
  GrabForCapture(render_player, frame, output, image);
  caller.LetMessagesRun();

  std::optional<std::string> chosen = caller.AskFileName();
  if (!chosen) {
    caller.LetMessagesRun();
    return CaptureOutcome::kCancelled;
  }
  const std::string path = *chosen;
  if (path.empty()) return CaptureOutcome::kCancelled;

  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    const exporter::OverwriteText question = exporter::OverwriteQuestionFor(path);
    const bool ok = caller.AskOverwrite(question.text, question.hint);
    caller.LetMessagesRun();
    if (!ok) return CaptureOutcome::kKept;
  }
  exporter::SaveByExtension(image, path);
  caller.LetMessagesRun();
  return CaptureOutcome::kSaved;
}

}  // namespace fw::processing
