// The fingerprint of a frame: FNV-1a, 64 bits, over every frame-buffer
// pixel from the top-left, each pixel's 32-bit value 0x00RRGGBB taken as
// four bytes lowest first (the frame buffer's own byte order on the hosts
// we build for, written out here so the hash does not depend on it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

inline uint64_t frameHash(const uint32_t* pixels, size_t count)
{
    uint64_t hash = kFnvOffsetBasis;
    for (size_t i = 0; i < count; ++i) {
        for (int shift = 0; shift < 32; shift += 8) {
            hash ^= (pixels[i] >> shift) & 0xFF;
            hash *= kFnvPrime;
        }
    }
    return hash;
}

// Sixteen lower-case hex digits, as the runners print it.
inline std::string frameHashText(uint64_t hash)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}
