#pragma once

#include "platform/Json.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <cstddef>

namespace morvane {

// A corner handle of a text box on the video canvas (y grows downwards).
enum class VideoTextResizeCorner { topLeft, topRight, bottomLeft, bottomRight };

template <> struct EnumNames<VideoTextResizeCorner> {
    static constexpr std::array values{
        std::pair{VideoTextResizeCorner::topLeft, "topLeft"},
        std::pair{VideoTextResizeCorner::topRight, "topRight"},
        std::pair{VideoTextResizeCorner::bottomLeft, "bottomLeft"},
        std::pair{VideoTextResizeCorner::bottomRight, "bottomRight"}};
};

inline constexpr std::array allVideoTextResizeCorners{
    VideoTextResizeCorner::topLeft, VideoTextResizeCorner::topRight,
    VideoTextResizeCorner::bottomLeft, VideoTextResizeCorner::bottomRight};

// The Russian name of the corner ("верхний левый угол", …).
QString title(VideoTextResizeCorner corner);

// −1 for a left corner, +1 for a right one.
constexpr double xSign(VideoTextResizeCorner corner) {
    return corner == VideoTextResizeCorner::topLeft || corner == VideoTextResizeCorner::bottomLeft
               ? -1
               : 1;
}

// −1 for a top corner, +1 for a bottom one.
constexpr double ySign(VideoTextResizeCorner corner) {
    return corner == VideoTextResizeCorner::topLeft || corner == VideoTextResizeCorner::topRight
               ? -1
               : 1;
}

// The place of a corner among the corners of a drawn outline and of a transform's `corners`
// (top-left 0, top-right 1, bottom-right 2, bottom-left 3), and of the corner opposite it.
constexpr std::size_t cornerIndex(VideoTextResizeCorner corner) {
    switch (corner) {
    case VideoTextResizeCorner::topLeft:
        return 0;
    case VideoTextResizeCorner::topRight:
        return 1;
    case VideoTextResizeCorner::bottomRight:
        return 2;
    case VideoTextResizeCorner::bottomLeft:
        return 3;
    }
    return 0;
}

constexpr std::size_t oppositeCornerIndex(VideoTextResizeCorner corner) {
    return (cornerIndex(corner) + 2) % 4;
}

// The corner itself of a rectangle, and the diagonally opposite one.
QPointF point(VideoTextResizeCorner corner, const QRectF& rect);
QPointF opposite(VideoTextResizeCorner corner, const QRectF& rect);

} // namespace morvane
