#pragma once

#include <QImage>
#include <QRect>

#include <array>
#include <cstdint>

namespace morvane::image {

using ChannelTable = std::array<std::uint8_t, 256>;

// Replaces every red, green and blue byte of `image` (a four-byte picture) inside `area` by its
// entry of `table`; alpha stays.
void channelLookup(QImage& image, QRect area, const ChannelTable& table);

} // namespace morvane::image
