// Edit text (DefineEditText): the HTML subset of text fields, line layout and
// drawing, in the glyphs of an embedded font (DefineFont2/3) or of a device font.
//
// Device fonts are the DejaVu faces of the system (Debian's fonts-dejavu-core),
// read with FreeType: sans for every face name but the serif and typewriter ones,
// which get DejaVu Serif and DejaVu Sans Mono. Without those files device text is
// not drawn; embedded text always is.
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
};

// Lays out `text` (HTML when the field says so) in the field's box.
TextLayout LayOutEditText(const Movie& movie, const EditTextDef& def, const std::string& text, TextCache& cache);

// Draws a laid-out field with the transform `m` (field space to device) and the
// colour transform `cx`. `budget` counts outline elements still allowed.
void DrawTextLayout(QPainter& p, const EditTextDef& def, const TextLayout& layout, const QTransform& m,
                    const CxForm& cx, int64_t& budget);

}  // namespace fw::swf
