/*
 * Measures how much of a thumbnail cannot be explained by small movement since the earlier one. It
 * builds the range of earlier greys around each pixel, takes the later pixel's distance from that
 * range, and counts the places where the distance averaged over a neighbourhood is too large.
 */
#include "reframe/FrameJump.h"

#include <algorithm>
#include <cstdlib>

namespace morvane::FrameJump {

double between(const std::vector<std::uint8_t>& earlier, const std::vector<std::uint8_t>& later) {
    if (earlier.size() != size || later.size() != size)
        return 0;
    // The least and the greatest grey of the earlier frame around each pixel: across, then down.
    std::vector<std::uint8_t> rowLeast(size);
    std::vector<std::uint8_t> rowGreatest(size);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t least = 255;
            std::uint8_t greatest = 0;
            for (int dx = -reach; dx <= reach; ++dx) {
                // Clamping repeats the edge pixel, so the search stays inside the row.
                const std::uint8_t value =
                    earlier[std::size_t(y * width + std::clamp(x + dx, 0, width - 1))];
                least = std::min(least, value);
                greatest = std::max(greatest, value);
            }
            rowLeast[std::size_t(y * width + x)] = least;
            rowGreatest[std::size_t(y * width + x)] = greatest;
        }
    std::vector<int> distance(size);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t least = 255;
            std::uint8_t greatest = 0;
            for (int dy = -reach; dy <= reach; ++dy) {
                const std::size_t at = std::size_t(std::clamp(y + dy, 0, height - 1) * width + x);
                least = std::min(least, rowLeast[at]);
                greatest = std::max(greatest, rowGreatest[at]);
            }
            const int value = later[std::size_t(y * width + x)];
            // With an earlier range of 50 to 80, a later grey of 100 has distance 20 and one of 65
            // has 0.
            distance[std::size_t(y * width + x)] = std::max({0, value - greatest, least - value});
        }
    int jumped = 0;
    int counted = 0;
    // The outermost ring is left out so that the 3 × 3 block fits, which leaves 158 × 88 pixels.
    for (int y = 1; y + 1 < height; ++y)
        for (int x = 1; x + 1 < width; ++x) {
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    sum += distance[std::size_t((y + dy) * width + x + dx)];
            // Comparing the sum with 180 avoids a rounded mean.
            jumped += sum > 9 * tolerance;
            ++counted;
        }
    return double(jumped) / double(counted);
}

} // namespace morvane::FrameJump
