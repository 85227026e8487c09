/*
 * Keeps the sources of a recently drawn frame so that it can be drawn again with another renderer.
 * Each assembled frame enters through cache(), which offers it first to a pending capture and then
 * to the general store, where a pinned time decides whether it may replace the one held.
 */
#include "media/render/MediaRenderState.h"

#include <cmath>

namespace morvane {

MediaRenderState::MediaRenderState(Renderer renderer) : drawing(std::move(renderer)) {}

void MediaRenderState::update(Renderer renderer) {
    std::lock_guard lock(mutex);
    drawing = std::move(renderer);
}

MediaRenderState::Renderer MediaRenderState::renderer() const {
    std::lock_guard lock(mutex);
    return drawing;
}

void MediaRenderState::clearCachedSources() {
    std::lock_guard lock(mutex);
    lastSources.reset();
    pausedTime.reset();
    sourceCapture.reset();
}

QUuid MediaRenderState::beginSourceCapture(double time) {
    std::lock_guard lock(mutex);
    sourceCapture = Capture{QUuid::createUuid(), time, std::nullopt};
    return sourceCapture->id;
}

std::optional<MediaRenderState::Sources> MediaRenderState::finishSourceCapture(const QUuid& id) {
    std::lock_guard lock(mutex);
    if (!sourceCapture || sourceCapture->id != id)
        return std::nullopt;
    // Taken out and cleared before the tolerance test, so the capture ends even when its sources
    // lie too far away.
    Capture finished = std::move(*sourceCapture);
    sourceCapture.reset();
    if (finished.sources && std::abs(finished.sources->time - finished.time) <= sourceTolerance)
        return std::move(finished.sources);
    return std::nullopt;
}

void MediaRenderState::pinSources(std::optional<double> time) {
    std::lock_guard lock(mutex);
    if (time == pausedTime)
        return;
    pausedTime = time;
    // Sources too far from the new pin would otherwise block nothing yet still be held; with the
    // pin at 2.00, those of 2.04 stay and those of 2.10 go.
    if (time && lastSources && std::abs(lastSources->time - *time) > sourceTolerance)
        lastSources.reset();
}

std::optional<MediaRenderState::Sources> MediaRenderState::cachedSources(double time) const {
    std::lock_guard lock(mutex);
    if (lastSources && std::abs(lastSources->time - time) <= sourceTolerance)
        return lastSources;
    return std::nullopt;
}

void MediaRenderState::cache(QImage base, std::map<QUuid, QImage> frames, double time) {
    Sources sources{std::move(base), std::move(frames), time};
    std::lock_guard lock(mutex);
    // Done before the pinned check, so a capture also sees frames the store turns away. For a
    // capture at 2.00, a frame at 2.04 is taken first and then replaced by one at 2.01; an equal
    // distance keeps the earlier one.
    if (sourceCapture && (!sourceCapture->sources ||
                          std::abs(time - sourceCapture->time) <
                              std::abs(sourceCapture->sources->time - sourceCapture->time)))
        sourceCapture->sources = sources;
    // While paused, the frame nearest the pinned time is never displaced by one further away.
    if (pausedTime && lastSources &&
        std::abs(lastSources->time - *pausedTime) <= std::abs(time - *pausedTime))
        return;
    lastSources = std::move(sources);
}

} // namespace morvane
