#include "subtitles/render/SubtitleTypographyRenderer.h"

#include "text/render/VideoTextRenderer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace morvane::SubtitleTypographyRenderer {

QSize blockSize(const VideoTextOverlay& block, int width, int height) {
    return VideoTextRenderer::baseFrame(block, width, height, block.start).size();
}

std::vector<VideoTextOverlay>
typographyOverlays(const SubtitleCue& cue, const SubtitleStyle& style, int width, int height,
                   const std::optional<VideoForegroundMask>& foreground) {
    return SubtitleRenderer::typographyOverlays(cue, style, width, height, foreground, blockSize);
}

QImage typographyImage(const SubtitleTypographyFrame& frame, int width, int height,
                       const QRect& region) {
    if (width < 1 || height < 1 || width > VideoTextRenderer::maximumCanvasSide ||
        height > VideoTextRenderer::maximumCanvasSide || region.isEmpty() ||
        !QRect(0, 0, width, height).contains(region))
        return QImage();
    // A thread cutting parts out keeps its frame-sized canvas for the next picture: the fresh
    // pages of a new one cost more than drawing a few blocks on it.
    thread_local QImage kept;
    const bool part = region != QRect(0, 0, width, height);
    QImage canvas = part ? std::exchange(kept, QImage()) : QImage();
    if (canvas.size() != QSize(width, height) ||
        canvas.format() != QImage::Format_RGBA8888_Premultiplied)
        canvas = QImage(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (canvas.isNull())
        return canvas;
    canvas.fill(Qt::transparent);
    QImage drawn = VideoTextRenderer::image(std::move(canvas), frame.overlays, frame.time);
    if (drawn.format() != QImage::Format_RGBA8888_Premultiplied)
        drawn = drawn.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // Every pixel is drawn on its own, so the part is cut before the fade touches it.
    if (part) {
        QImage whole = std::exchange(drawn, drawn.copy(region));
        kept = std::move(whole);
    }
    if (frame.opacity >= 1 || drawn.isNull())
        return drawn;
    // Alpha times the opacity, colours with it, as the picture is premultiplied.
    QImage faded(drawn.size(), QImage::Format_RGBA8888_Premultiplied);
    if (faded.isNull())
        return faded;
    faded.fill(Qt::transparent);
    QPainter painter(&faded);
    painter.setOpacity(std::max(frame.opacity, 0.0));
    painter.drawImage(0, 0, drawn);
    return faded;
}

QImage typographyImage(const SubtitleTypographyFrame& frame, int width, int height) {
    return typographyImage(frame, width, height, QRect(0, 0, width, height));
}

QRect typographyArea(const SubtitleTypographyFrame& frame, int width, int height) {
    const QRect whole(0, 0, width, height);
    const double k = std::min(width, height) / 720.0;
    QRect area;
    for (const VideoTextOverlay& block : frame.overlays) {
        if (!block.hasRenderableGeometry() || !block.isActive(frame.time) || block.text.isEmpty())
            continue;
        // A subject's outline rings the subject wherever it stands, and a glass plate takes in
        // the blurred picture around it.
        if (block.foreground || (block.style.backgroundEnabled &&
                                 block.style.backgroundMode == VideoTextBackgroundMode::blur))
            return whole;
        const QRect placed = VideoTextRenderer::frame(block, width, height, frame.time);
        if (placed.isEmpty())
            continue;
        // A blurred entry spreads over 3σ around the block; one more pixel for the smoothing.
        const double sigma = block.animationPose(frame.time).blurRadius * k;
        const int margin = (sigma > 0 ? int(std::ceil(3 * sigma)) : 0) + 1;
        area |= placed.adjusted(-margin, -margin, margin, margin);
    }
    return area & whole;
}

std::optional<QImage> typographyBitmap(const SubtitleTypographyFrame& frame, int width, int height,
                                       std::optional<int> maximumDimension) {
    QImage image = typographyImage(frame, width, height);
    if (image.isNull())
        return std::nullopt;
    const QSize raster = SubtitleRenderer::rasterSize(width, height, maximumDimension);
    if (raster != image.size())
        image = image.scaled(raster, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (image.isNull())
        return std::nullopt;
    return image;
}

SubtitleBurnInLayer::TypographyPainter painter() {
    return {blockSize,
            [](const SubtitleTypographyFrame& frame, int width, int height, const QRect& region) {
                return typographyImage(frame, width, height, region);
            },
            typographyArea};
}

} // namespace morvane::SubtitleTypographyRenderer
