// Readers of the small records every part of a movie is made of (rectangles,
// matrices, colours, colour transforms), shared by the tag parsers of the engine.
#pragma once

#include <QRectF>
#include <QTransform>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "swf/reader.h"
#include "swf/types.h"

namespace fw::swf {

QRectF ReadRect(Reader& r);
QTransform ReadMatrix(Reader& r);
CxForm ReadCxForm(Reader& r, bool alpha);
Rgba ReadRgb(Reader& r);
Rgba ReadRgba(Reader& r);
// Moves past a FILTERLIST (count byte first).
void SkipFilterList(Reader& r);

struct ButtonDef;
struct FontDef;
// DefineFont2/3's code table at `code_table` (an offset into `font`, the whole tag
// body) and the layout after it; `flags` is the font's flag byte.
void ReadFontTables(Reader& font, size_t code_table, uint8_t flags, FontDef& f);
struct EditTextDef;
// Tag bodies after nothing was read from them; null when the body is unusable.
std::unique_ptr<ButtonDef> ReadButton(Reader& r, int version);  // 1: DefineButton, 2: DefineButton2
void ReadButtonCxform(Reader& r, ButtonDef& button);           // DefineButtonCxform after the id
std::unique_ptr<EditTextDef> ReadEditText(Reader& r);

}  // namespace fw::swf
