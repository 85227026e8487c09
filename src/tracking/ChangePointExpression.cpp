/*
 * Turns a sorted list of change points into one nested ffmpeg expression by halving the list
 * recursively.
 */
#include "tracking/ChangePointExpression.h"

namespace morvane {

namespace {

QString tree(const std::vector<ChangePoint>& points, std::size_t lo, std::size_t hi,
             const QString& counter, std::int64_t offset) {
    if (hi - lo <= 1)
        return points[lo].value;
    // Frames 0, 10, 20 with offset 0 give if(lt(n,10),A,if(lt(n,20),B,C)). The first point's frame
    // is never written, so frames before it take its value too.
    const std::size_t mid = (lo + hi) / 2;
    return QStringLiteral("if(lt(") + counter + u',' + QString::number(points[mid].frame + offset) +
           QStringLiteral("),") + tree(points, lo, mid, counter, offset) + u',' +
           tree(points, mid, hi, counter, offset) + u')';
}

} // namespace

QString changePointExpression(const std::vector<ChangePoint>& points, const QString& counter,
                              std::int64_t offset) {
    if (points.empty())
        return QStringLiteral("0");
    return tree(points, 0, points.size(), counter, offset);
}

} // namespace morvane
