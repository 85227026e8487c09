#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>

namespace morvane::av {

// One decoded picture with its place in the stream: `pts` in the stream's time base, `time`
// and `duration` in seconds of the file's timeline, `index` in presentation order.
struct VideoFrame {
    QImage image;
    std::int64_t pts = 0;
    double time = 0;
    double duration = 0;
    std::size_t index = 0;
};

} // namespace morvane::av
