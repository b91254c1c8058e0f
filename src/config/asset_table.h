// The local pages compiled into the program; the table is generated from ui/ by the build.
#pragma once

#include "framework/assets.h"

namespace config {

// The local pages compiled into the program (generated at build time).
const fw::AssetTable& embedded_asset_table();

}  // namespace config
