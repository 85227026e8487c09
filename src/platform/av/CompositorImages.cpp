/*
 * Draws the picture for a request with the composition's own compositor or, without one, by
 * centring the first available frame on black.
 */
#include "platform/av/CompositorImages.h"

#include "platform/av/VideoPreviewColor.h"

#include <QPainter>

namespace morvane::av::CompositorImages {

QImage black(QSize size) {
    QImage image(size, QImage::Format_RGBA8888);
    image.fill(Qt::black);
    image.setColorSpace(VideoPreviewColor::colorSpace());
    return image;
}

// The pointer refers into the request, so it is valid only while the request lives unchanged.
const QImage* firstFrame(const CompositorRequest& request) {
    for (const auto& [id, frame] : request.sourceFrames)
        if (frame)
            return &*frame;
    return nullptr;
}

QImage firstFrameOverBlack(const CompositorRequest& request) {
    const QImage* frame = firstFrame(request);
    if (!frame)
        return black(request.renderSize);
    if (frame->size() == request.renderSize)
        return *frame;
    QImage image = black(request.renderSize);
    const QImage fitted =
        frame->scaled(request.renderSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&image);
    // Centres the fitted frame: 800x600 in 1920x1080 scales to 1440x1080 and starts at x 240, y 0.
    painter.drawImage((request.renderSize.width() - fitted.width()) / 2,
                      (request.renderSize.height() - fitted.height()) / 2, fitted);
    return image;
}

QImage render(const VideoComposition& video, const CompositorRequest& request) {
    QImage image = video.compositor ? video.compositor(request) : firstFrameOverBlack(request);
    // This labels the picture with the colour space; the pixel values are not converted.
    if (video.colorSpace.isValid())
        image.setColorSpace(video.colorSpace);
    return image;
}

} // namespace morvane::av::CompositorImages
