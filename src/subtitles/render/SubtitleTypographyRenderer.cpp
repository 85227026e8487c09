#include "subtitles/render/SubtitleTypographyRenderer.h"

#include "text/render/VideoTextRenderer.h"

#include <QPainter>

namespace morvane::SubtitleTypographyRenderer {

QSize blockSize(const VideoTextOverlay& block, int width, int height) {
    return VideoTextRenderer::baseFrame(block, width, height, block.start).size();
}

std::vector<VideoTextOverlay>
typographyOverlays(const SubtitleCue& cue, const SubtitleStyle& style, int width, int height,
                   const std::optional<VideoForegroundMask>& foreground) {
    return SubtitleRenderer::typographyOverlays(cue, style, width, height, foreground, blockSize);
}

QImage typographyImage(const SubtitleTypographyFrame& frame, int width, int height) {
    if (width < 1 || height < 1 || width > VideoTextRenderer::maximumCanvasSide ||
        height > VideoTextRenderer::maximumCanvasSide)
        return QImage();
    QImage canvas(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (canvas.isNull())
        return canvas;
    canvas.fill(Qt::transparent);
    QImage drawn = VideoTextRenderer::image(std::move(canvas), frame.overlays, frame.time);
    if (drawn.format() != QImage::Format_RGBA8888_Premultiplied)
        drawn = drawn.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (frame.opacity >= 1)
        return drawn;
    // Alpha times the opacity, colours with it, as the picture is premultiplied.
    QImage faded(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (faded.isNull())
        return faded;
    faded.fill(Qt::transparent);
    QPainter painter(&faded);
    painter.setOpacity(std::max(frame.opacity, 0.0));
    painter.drawImage(0, 0, drawn);
    return faded;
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
    return {blockSize, typographyImage};
}

} // namespace morvane::SubtitleTypographyRenderer
