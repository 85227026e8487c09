#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace morvane {

// From which frame on a per-frame value holds, and the value's text.
struct ChangePoint {
    std::int64_t frame = 0;
    QString value;
};

// An ffmpeg expression that yields, for every frame, the value of the last change point at or
// before it: a balanced tree "if(lt(COUNTER,FRAME+offset),A,B)" over the points (in frame
// order), about log₂ of their number deep, so that long lists stay shallow. `offset` is what the
// filter's frame counter reads at frame 0. "0" without points.
QString changePointExpression(const std::vector<ChangePoint>& points, const QString& counter,
                              std::int64_t offset);

} // namespace morvane
