#include "subtitles/SubtitleBoxGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvane {

double SubtitleBoxGeometry::pointSizeOf(const SubtitleStyle& style, int width) {
    return style.size * width / 100.0;
}

double SubtitleBoxGeometry::maximumWidthOf(const SubtitleStyle& style, int width) {
    return width * 0.9 * style.widthFraction;
}

SubtitleBoxGeometry SubtitleBoxGeometry::of(const SubtitleStyle& style, int width, int height,
                                            QSizeF textSize, std::optional<double> animationElapsed,
                                            std::optional<double> animationRemaining) {
    const double W = width;
    const double H = height;
    SubtitleBoxGeometry g;
    g.pointSize = pointSizeOf(style, width);
    const double P = g.pointSize;
    g.maximumWidth = maximumWidthOf(style, width);
    g.margin = std::max(H * 0.03, P * (style.background ? 0.3 : 0.06));
    const double m = g.margin;
    const double boxHeight = std::min(std::max(H - 2 * m, 1.0), std::ceil(textSize.height()) + 4);
    // Distance of the box's lower edge from the bottom: `position` percent down from the top,
    // kept m from both edges, the bottom one winning when the box is too tall for both.
    const double bottom = std::max(m, std::min(H - m - boxHeight, (1 - style.position / 100) * H));
    g.box = QRectF((W - g.maximumWidth) / 2, H - bottom - boxHeight, g.maximumWidth, boxHeight);

    if (style.background) {
        const double pad = 0.3 * P;
        const double plateWidth =
            std::min(std::ceil(textSize.width()) + 2 * pad, W * 0.96 * style.widthFraction);
        const double plateBottom = std::max(bottom - pad, 0.0);
        const double plateHeight = std::min(boxHeight + 2 * pad, H - plateBottom);
        g.plate =
            QRectF((W - plateWidth) / 2, H - plateBottom - plateHeight, plateWidth, plateHeight);
        g.plateRadius = 0.18 * P;
    }

    const double d = std::max(P * 0.045, 1.0);
    for (int i = 0; i < 8; ++i) {
        const double angle = i * std::numbers::pi / 4;
        // Counter-clockwise with y growing downwards: a positive sine moves up.
        g.outlineOffsets[std::size_t(i)] = QPointF(d * std::cos(angle), -d * std::sin(angle));
    }

    const bool wordMode = style.displayMode == SubtitleDisplayMode::word;
    g.pose =
        SubtitlePopPose::at(wordMode && style.wordSpring ? animationElapsed : std::nullopt,
                            wordMode && style.wordExitSpring ? animationRemaining : std::nullopt);
    const QPointF centre = g.box.center();
    // Qt maps row vectors: the leftmost factor applies first.
    g.poseTransform = QTransform::fromTranslate(-centre.x(), -centre.y()) *
                      QTransform::fromScale(g.pose.scale, g.pose.scale) *
                      QTransform::fromTranslate(centre.x(), centre.y() - g.pose.offset * P);

    // Glyphs may reach past their advances by a little of the type size.
    const double reach = d + 0.1 * P + 2;
    QRectF drawn(centre.x() - textSize.width() / 2, g.box.top(), textSize.width(),
                 std::max(g.box.height(), textSize.height()));
    drawn.adjust(-reach, -reach, reach, reach);
    if (g.plate)
        drawn |= *g.plate;
    g.drawnArea = g.poseTransform.mapRect(drawn);
    return g;
}

} // namespace morvane
