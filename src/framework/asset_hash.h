// The hash of the page table's perfect-hash lookup. The generator searches a seed with it at
// build time and the generated table calls it at run time, so both sides use this one text.
#pragma once

#include <cstdint>
#include <string_view>

namespace fw {

constexpr std::uint32_t asset_path_hash(std::string_view path, std::uint32_t seed) {
    std::uint32_t h = 2166136261u ^ seed;
    for (char c : path) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

}  // namespace fw
