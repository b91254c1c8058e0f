// The window icon: an RGBA image decoded from the embedded PNG.
#pragma once

#include <optional>
#include <string_view>

#include "context.h"

namespace fw {

// Decodes a PNG into RGBA pixels, scaled to size × size; none when it does not decode.
std::optional<Image> decode_png_icon(std::string_view png, int size);

}  // namespace fw
