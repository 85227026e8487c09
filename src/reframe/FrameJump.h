#pragma once

#include <cstdint>
#include <vector>

namespace morvane::FrameJump {

// How much a picture jumps from one frame to the next, told on small grey thumbnails: within one
// shot a frame follows from the one before it (things move a little, the camera too), at a cut
// it does not, even where one fixed camera shows the same place before and after it with only
// its people elsewhere.

// The thumbnail: the luma of the frame shrunk to 160 × 90, one byte a pixel, row by row.
constexpr int width = 160;
constexpr int height = 90;
constexpr std::size_t size = std::size_t(width) * std::size_t(height);
// A pixel of the later frame follows from the earlier one when its grey lies within the greys
// of the earlier frame `reach` pixels around it (a move of up to 2 pixels of the thumbnail, an
// eightieth of the picture's width, from one frame to the next), give or take `tolerance`; the
// mean of that distance over 3 × 3 pixels is taken, so that single pixels of noise count for
// little.
constexpr int reach = 2;
constexpr int tolerance = 20;

// The share (0…1) of the later thumbnail that does not follow from the earlier one; 0 for
// thumbnails of another size.
double between(const std::vector<std::uint8_t>& earlier, const std::vector<std::uint8_t>& later);

} // namespace morvane::FrameJump
