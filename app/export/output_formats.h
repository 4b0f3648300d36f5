// The output formats, one row each: what the export dialog's list, the capture's
// save dialog, the command line's --format and its help show, which extensions name
// the format, whether it is written at all and whether it moves, how the export's
// choices become the writer's save parameters, and the writer itself.
//
// Everything that offers or writes a format reads these rows: SaveStill and
// SaveByExtension (still_writers.h), the capture's type list (capture_file.h), the
// export dialog and framewell-cli. A new still format is one row here, one writer
// file and its option controls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/export/export_settings.h"
#include "app/export/still_writers.h"

namespace fw::exporter {

struct OutputFormatRow {
  // The export list's index (OutputFormat), kept in Setup.ini; -1 for a type only
  // the capture's save dialog offers.
  int32_t id;
  const char* cli_name;         // --format; nullptr when convert does not write it
  const char* cli_help;         // what --help says about it, after the name
  const char* caption;          // the export list's entry; nullptr outside that list
  const char* capture_caption;  // the capture's type; nullptr when capture does not offer it
  int32_t capture_position;     // place in the capture's type list, -1 none
  // Lower case, without the dot; the first is added to a name typed without one and
  // names the exported files.
  std::vector<const char*> extensions;
  bool writable;  // false: offered by the capture's list but refused on saving
  bool animated;  // one file for the whole film: the GIF stream or animation_writer.h
  // Sets the save parameters the export's choices give for this format (nullptr:
  // the format has no choices of its own).
  void (*apply_options)(WorkImage& image, const ExportSettings& settings);
  // Writes one picture at its save parameters (nullptr for the animated and the
  // unwritable rows).
  StillWriteReport (*write)(const WorkImage& image, const std::string& path);
};

// Every row: the export list's in its order (row i has id i), then the types
// only the capture offers.
const std::vector<OutputFormatRow>& OutputFormats();

// The export list's row `format`; nullptr outside 0..kOutputFormatCount - 1.
const OutputFormatRow* FormatRow(int32_t format);

// The row written for a file with extension `extension` (any case, without the
// dot): the first still row naming it, nullptr for none.
const OutputFormatRow* RowForExtension(std::string_view extension);

// The row of command-line name `name`, nullptr for none.
const OutputFormatRow* RowForCliName(std::string_view name);

// True for the formats that make one file of the whole film (GIF, WebP, APNG, MP4,
// WebM).
bool IsAnimated(int32_t format);

// File extension for `format`. Any index outside the list (no entry selected) is
// exported picture by picture as GIF, so it gives "gif" like the still GIF.
std::string ExtensionFor(int32_t format);

}  // namespace fw::exporter
