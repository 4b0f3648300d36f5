// Edit text (DefineEditText): the HTML subset of text fields, line layout and
// drawing, in the glyphs of an embedded font (DefineFont2/3) or of a device font.
//
// Device fonts are faces of the system found through fontconfig and read with
// FreeType. The faces authors meet most are stood in for by faces with their metrics
// (Debian's fonts-liberation2: Liberation Sans for Arial, Helvetica and _sans,
// Liberation Serif for Times New Roman and _serif, Liberation Mono for Courier New
// and _typewriter), so that lines break and fit as the author saw them; another name
// gets the installed face of that name, or DejaVu Sans, Serif or Sans Mono as the
// name suggests. Without any of them device text is not drawn; embedded text always
// is. As in the player, device text is not drawn turned or skewed.
#pragma once

#include <QPainter>
#include <QPainterPath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "swf/movie.h"

namespace fw::swf {

// Loaded device faces and their glyph outlines; one per player, filled on demand.
struct TextCache;
std::shared_ptr<TextCache> MakeTextCache();

// One glyph as laid out: its outline in glyph units, and where it goes.
struct PlacedGlyph {
  const QPainterPath* path = nullptr;
  QTransform transform;  // glyph units to the field's space (twips)
  Rgba color;
};
struct TextLayout {
  std::vector<PlacedGlyph> glyphs;
  std::vector<std::pair<QLineF, Rgba>> underlines;  // twips
  double underline_width = 20;
  QRectF box;        // what the border and background cover (twips)
  QRectF text_rect;  // the extent of the laid-out text
  bool device = false;  // set in device faces
};

// Lays out `text` (HTML when the field says so) in the field's box.
TextLayout LayOutEditText(const Movie& movie, const EditTextDef& def, const std::string& text, TextCache& cache);

// Draws a laid-out field with the transform `m` (field space to device) and the
// colour transform `cx`. `budget` counts outline elements still allowed.
void DrawTextLayout(QPainter& p, const EditTextDef& def, const TextLayout& layout, const QTransform& m,
                    const CxForm& cx, int64_t& budget);

}  // namespace fw::swf
