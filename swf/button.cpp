// DefineButton and DefineButton2: the character records of each state. Button
// actions are not read: pictures of a movie never press its buttons.
#include <algorithm>

#include "swf/movie.h"
#include "swf/records.h"

namespace fw::swf {

std::unique_ptr<ButtonDef> ReadButton(Reader& r, int version) {
  auto b = std::make_unique<ButtonDef>();
  b->id = r.u16();
  if (version == 2) {
    r.u8();   // track as menu
    r.u16();  // offset of the actions
  }
  if (r.error()) return nullptr;
  while (!r.error() && !r.at_end()) {
    const uint8_t flags = r.u8();
    if (flags == 0) break;  // end of the character records
    ButtonDef::Record rec;
    rec.states = flags & 0x0f;
    rec.character = r.u16();
    rec.depth = r.u16();
    rec.matrix = ReadMatrix(r);
    if (version == 2) {
      rec.cxform = ReadCxForm(r, true);
      if (flags & 0x10) {
        const size_t start = r.pos();
        SkipFilterList(r);
        if (!r.error()) rec.filters.assign(r.data() + start, r.data() + r.pos());
      }
      if (flags & 0x20) rec.blend_mode = r.u8();
    }
    if (r.error()) break;  // a record cut short is left out
    b->records.push_back(std::move(rec));
  }
  return b;
}

void ReadButtonCxform(Reader& r, ButtonDef& button) {
  const CxForm cx = ReadCxForm(r, false);
  if (r.error()) return;
  for (ButtonDef::Record& rec : button.records) rec.cxform = cx.after(rec.cxform);
}

}  // namespace fw::swf
