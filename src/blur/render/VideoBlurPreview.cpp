/*
 * Draws effect layers on single frames and wraps that drawing as the compositor of a media-engine
 * composition. image() brings a frame to the source size, sorts the layers with ordered() and
 * passes the picture from one to the next; the first layer that reports a window hands the
 * remaining ones to confined(). composition() takes its output size from renderSize() and stores a
 * callback that runs image() for each request, then fits the result to the requested size. The
 * callback holds its own layers and source size, so nothing else is shared between requests.
 */
#include "blur/render/VideoBlurPreview.h"

#include "platform/av/CompositorImages.h"
#include "platform/av/MediaTime.h"
#include "platform/av/VideoPreviewColor.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace morvane::VideoBlurPreview {
namespace {

bool usable(QSize size) {
    return size.width() > 0 && size.height() > 0;
}

// `image` fitted into `size` over black, aspect kept.
QImage fitted(const QImage& image, QSize size) {
    if (image.size() == size)
        return image;
    QImage canvas = av::CompositorImages::black(size);
    const QImage scaled = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&canvas);
    // Half of the free space goes on each side: a 1000 × 1000 image in 1920 × 1080 becomes 1080 ×
    // 1080 and starts at x = 420, y = 0.
    painter.drawImage((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2,
                      scaled);
    return canvas;
}

// `layers` in the fixed stage order.
std::vector<const EffectLayer*> ordered(const EffectLayers& layers) {
    std::vector<const EffectLayer*> result;
    // One pass over the list per stage, so layers of the same stage keep their list order. Null
    // entries are skipped. The pointers borrow from `layers`, which must outlive the result.
    for (const EffectStage stage : effectStageOrder)
        for (const auto& layer : layers)
            if (layer && layer->stage() == stage)
                result.push_back(layer.get());
    return result;
}

// `frame` with the `later` stages drawn inside `window` alone, the rest of the frame kept: the
// blur at the window's own pixels, the stages after it (media, zooms, texts, counters) on the
// window brought to its output size and back, so that they have the size and the line breaks
// of the output picture. A window that leaves the frame draws nothing.
QImage confined(QImage frame, const EffectWindow& window, std::span<const EffectLayer* const> later,
                const EffectFrame& context) {
    if (window.area.isEmpty() || !frame.rect().contains(window.area) || !usable(window.output))
        return frame;
    QImage part = frame.copy(window.area);
    // `rest` is shared by both loops: the first takes the leading blur layers, the second goes on
    // from there. This relies on `later` being in stage order.
    auto rest = later.begin();
    for (; rest != later.end() && (*rest)->stage() == EffectStage::blur; ++rest)
        part = (*rest)->render(std::move(part), context);
    if (rest != later.end()) {
        part = part.scaled(window.output, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        for (; rest != later.end(); ++rest)
            part = (*rest)->render(std::move(part), context);
        part = part.scaled(window.area.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QPainter painter(&frame);
    // Source mode replaces the pixels, alpha included; the default mode would mix translucent ones
    // with the old content below.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(window.area.topLeft(), part);
    // `frame` is a parameter, so returning it moves it out before the painter would be destroyed;
    // painting has to end first.
    painter.end();
    return frame;
}

} // namespace

QImage image(QImage frame, const EffectLayers& layers, const EffectFrame& context) {
    if (frame.isNull())
        return frame;
    if (context.sourceSize && usable(*context.sourceSize) && frame.size() != *context.sourceSize)
        frame = frame.scaled(*context.sourceSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const std::vector<const EffectLayer*> stages = ordered(layers);
    for (std::size_t index = 0; index < stages.size(); ++index) {
        frame = stages[index]->render(std::move(frame), context);
        // Asked after the layer has drawn. The first window ends the loop, so a window of a later
        // layer is not looked at here.
        if (const std::optional<EffectWindow> window = stages[index]->window(context))
            return confined(std::move(frame), *window, std::span(stages).subspan(index + 1),
                            context);
    }
    return frame;
}

std::optional<QSize> renderSize(std::optional<QSize> sourceSize,
                                std::optional<int> maximumRenderDimension,
                                const EffectLayers& layers) {
    // A layer that replaces the frame sets the canvas; the later stages draw on it.
    std::optional<QSize> size = sourceSize;
    // The first canvas in list order wins, not the first in stage order.
    for (const auto& layer : layers)
        if (layer && layer->canvasSize()) {
            size = layer->canvasSize();
            break;
        }
    if (!size || !usable(*size))
        return std::nullopt;
    const int longest = std::max(size->width(), size->height());
    if (!maximumRenderDimension || *maximumRenderDimension <= 0 ||
        *maximumRenderDimension >= longest)
        return size;
    // 3840 × 2160 with a limit of 1280 gives a scale of 1/3 and 1280 × 720. The lower bound of 1
    // keeps a very thin picture from rounding to a side of 0.
    const double scale = double(*maximumRenderDimension) / longest;
    return QSize(std::max(1, int(std::lround(size->width() * scale))),
                 std::max(1, int(std::lround(size->height() * scale))));
}

av::VideoComposition composition(EffectLayers layers, std::optional<QSize> sourceSize,
                                 std::optional<int> maximumRenderDimension, double frameDuration) {
    av::VideoComposition video;
    av::VideoPreviewColor::configure(video);
    if (const auto size = renderSize(sourceSize, maximumRenderDimension, layers))
        video.renderSize = *size;
    if (std::isfinite(frameDuration) && frameDuration > 0)
        video.frameDuration = av::MediaTime::ticks(frameDuration);
    // The layers draw on the source's own pixels.
    video.needsRenderSize = true;
    // The layers are moved into the callback here, so renderSize() has to read them before this
    // point.
    video.compositor = [layers = std::move(layers),
                        sourceSize](const av::CompositorRequest& request) -> QImage {
        const QImage* base = av::CompositorImages::firstFrame(request);
        if (!base)
            return av::CompositorImages::black(request.renderSize);
        EffectFrame context;
        context.time = av::MediaTime::seconds(request.time);
        context.sourceSize = sourceSize;
        QImage drawn = image(*base, layers, context);
        if (!usable(request.renderSize))
            return drawn;
        // Cross products compare the aspect ratios exactly in integers: 1920 × 720 equals 1080 ×
        // 1280, so 1920 × 1080 is scaled to 1280 × 720 without bars. Unequal ratios go to
        // fitted().
        if (drawn.size() != request.renderSize && drawn.width() * request.renderSize.height() ==
                                                      drawn.height() * request.renderSize.width())
            return drawn.scaled(request.renderSize, Qt::IgnoreAspectRatio,
                                Qt::SmoothTransformation);
        return fitted(drawn, request.renderSize);
    };
    return video;
}

} // namespace morvane::VideoBlurPreview
