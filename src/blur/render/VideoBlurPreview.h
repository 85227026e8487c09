#pragma once

#include "platform/av/VideoComposition.h"
#include "render/EffectFrame.h"
#include "render/EffectLayer.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <optional>

namespace morvane {

// The one place where a frame drawn by the media engine (playback, paused stills) receives the
// visual effects of the edit: every layer's stage is drawn in the fixed stage order, whatever
// the order of the list. Pure and callable from any thread.
namespace VideoBlurPreview {

// The frame with every layer drawn. When `context.sourceSize` is given with positive sides, a
// frame of another size is first scaled to it (so that rectangles in source pixels apply); a
// null frame comes back unchanged. A stage with a window (a 9:16 crop) confines the stages
// after it to that window of the frame, drawn as on the output picture.
QImage image(QImage frame, const EffectLayers& layers, const EffectFrame& context);

// The player's video composition that draws `layers` on every decoded frame of the base track.
// It renders at the canvas of a layer that replaces the frame (a 9:16 layout), else at the
// source size, scaled down so that its longest side is at most
// `maximumRenderDimension` when that is given and smaller; `frameDuration` is in seconds (0:
// the base track's own frame timing).
av::VideoComposition composition(EffectLayers layers, std::optional<QSize> sourceSize,
                                 std::optional<int> maximumRenderDimension, double frameDuration);

// The render size `composition` uses.
std::optional<QSize> renderSize(std::optional<QSize> sourceSize,
                                std::optional<int> maximumRenderDimension,
                                const EffectLayers& layers = {});

} // namespace VideoBlurPreview

} // namespace morvane
