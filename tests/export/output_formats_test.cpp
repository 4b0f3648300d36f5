// The rows every list of formats reads: the export list, the command line's names
// and the extensions of a file to write.
#include "app/export/output_formats.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace fw::exporter {
namespace {

TEST(OutputFormats, TheExportListIsTheFirstRowsInItsOrder) {
  std::set<std::string> names;
  for (int32_t i = 0; i < kOutputFormatCount; ++i) {
    SCOPED_TRACE(i);
    const OutputFormatRow* row = FormatRow(i);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->id, i);
    ASSERT_NE(row->caption, nullptr);
    ASSERT_NE(row->cli_name, nullptr);
    EXPECT_TRUE(names.insert(row->cli_name).second) << row->cli_name;
    EXPECT_EQ(RowForCliName(row->cli_name), row);
    EXPECT_EQ(row->animated, i == kAnimatedGif || i >= kWebp);
    EXPECT_EQ(IsAnimated(i), row->animated);
    // Every still row of the list can be written picture by picture.
    EXPECT_EQ(row->write != nullptr, !row->animated);
  }
  EXPECT_STREQ(FormatRow(kTiff)->caption, "TIFF Bitmap (*.tif)");
  EXPECT_EQ(FormatRow(-1), nullptr);
  EXPECT_EQ(FormatRow(kOutputFormatCount), nullptr);
  EXPECT_EQ(RowForCliName("jpeg"), nullptr);
  EXPECT_EQ(RowForCliName(""), nullptr);
  // Only the export list's rows have an index; the others are the capture's.
  for (const OutputFormatRow& row : OutputFormats()) {
    if (row.id < 0) {
      EXPECT_NE(row.capture_caption, nullptr);
    }
  }
}

TEST(OutputFormats, AnExtensionNamesOneStillRow) {
  struct Case {
    const char* extension;
    int32_t id;     // of the row found; -1 for a capture-only row
    bool writable;  // of the row found
    bool found;
  } cases[] = {
      // clang-format off
      {"gif", kStillGif, true, true},  // never the animated GIF
      {"png", kPng, true, true},       // never the animated PNG
      {"JPG", kJpeg, true, true},      // any case
      {"jif", kJpeg, true, true},
      {"TiFf", kTiff, true, true},
      {"pix", kTga, true, true},
      {"rle", kBmp, true, true},
      {"pbm", -1, true, true},
      {"wbmp", -1, false, true},  // offered by the capture, refused on saving
      {"xyz", 0, false, false},
      {"", 0, false, false},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    const OutputFormatRow* row = RowForExtension(c.extension);
    ASSERT_EQ(row != nullptr, c.found);
    if (!row) continue;
    EXPECT_EQ(row->id, c.id);
    EXPECT_EQ(row->writable, c.writable);
  }
}

}  // namespace
}  // namespace fw::exporter
