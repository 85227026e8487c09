#pragma once

#include "subtitles/SubtitlePopPose.h"
#include "subtitles/SubtitleStyle.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <array>
#include <optional>

namespace morvane {

// Where a subtitle line lies in a W × H picture (pixels, origin at the top left): the type
// size, the text box, the background plate, the outline's offsets and the spring pose's
// transform. The text is drawn from the box's top, centred in its width.
struct SubtitleBoxGeometry {
    // The type size in pixels: `size` percent of the width.
    double pointSize = 0;
    // The widest line: 0.9 of the width times `widthFraction`.
    double maximumWidth = 0;
    // The least distance of the box from the top and bottom edges.
    double margin = 0;
    QRectF box;
    // The rounded backdrop when the style has one, and its corner radius.
    std::optional<QRectF> plate;
    double plateRadius = 0;
    // The eight offsets of the black outline copies, at 0°, 45°, … 315° counter-clockwise.
    std::array<QPointF, 8> outlineOffsets{};
    SubtitlePopPose pose;
    // The pose about the box's centre: scaled by the pose's scale, moved up by offset × size.
    QTransform poseTransform;
    // Where the picture can have ink, posed: the text's lines (centred in the box) with room
    // for the outline and the glyphs' overhang, and the plate.
    QRectF drawnArea;

    // The geometry of a text measured at `textSize` (its widest line and its height with
    // leading) at the pose of the two animation times, which count only in word mode with their
    // spring switched on.
    static SubtitleBoxGeometry of(const SubtitleStyle& style, int width, int height,
                                  QSizeF textSize, std::optional<double> animationElapsed,
                                  std::optional<double> animationRemaining);
    // The width of the box's text area, before any text is measured.
    static double maximumWidthOf(const SubtitleStyle& style, int width);
    static double pointSizeOf(const SubtitleStyle& style, int width);
};

} // namespace morvane
