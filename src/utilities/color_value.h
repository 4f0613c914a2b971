// Colour values of the shared utility module: 32 bits, transparency in bits
// 24-31 (0 opaque, 255 fully transparent), red in 16-23, green in 8-15, blue
// in 0-7.
#pragma once

#include <cstdint>

namespace TAV2020 {

using ColorValue = std::uint32_t;

constexpr ColorValue makeColor(unsigned red, unsigned green, unsigned blue, unsigned transparency = 0)
{
    return ((transparency & 0xFFu) << 24) | ((red & 0xFFu) << 16) | ((green & 0xFFu) << 8) | (blue & 0xFFu);
}
constexpr unsigned colorRed(ColorValue c) { return (c >> 16) & 0xFFu; }
constexpr unsigned colorGreen(ColorValue c) { return (c >> 8) & 0xFFu; }
constexpr unsigned colorBlue(ColorValue c) { return c & 0xFFu; }
constexpr unsigned colorTransparency(ColorValue c) { return (c >> 24) & 0xFFu; }

} // namespace TAV2020
