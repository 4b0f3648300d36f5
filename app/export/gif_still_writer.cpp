#include "app/export/still_common.h"

namespace fw::exporting {

// Bound to the GIF engine's TGIFImage as soon as app/gif provides it.
std::vector<uint8_t> EncodeGif(const WorkImage&) { throw StillWriteError("Still GIF is not available yet"); }

void WriteGif(const WorkImage& image, const std::string& path) { detail::WriteAtomically(path, EncodeGif(image)); }

}  // namespace fw::exporting
