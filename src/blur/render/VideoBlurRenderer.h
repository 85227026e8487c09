#pragma once

#include "platform/image/ChannelLookup.h"
#include "platform/image/ColorMatrix.h"
#include "tracking/VideoBlurRegion.h"

#include <QImage>
#include <QRectF>
#include <QUuid>

#include <cstddef>
#include <map>
#include <span>

namespace morvane::VideoBlurRenderer {

// At most this many regions are drawn on one frame; a longer list draws none.
inline constexpr std::size_t maximumRegionCount = 32;
// Blur radii (σ in pixels) above this leave their region out.
inline constexpr double maximumRadius = 4096;
// The sides of a usable frame, in pixels.
inline constexpr double maximumFrameSide = 32768;

// The frame (sRGB RGBA pixels, origin at the top left) with the regions drawn in list order,
// each over the result of the ones before: the region's rectangle, or its object or text mask,
// or everything outside either when it is inverted, blurred with σ = the region's radius for
// the frame's size at `radiusScale` and colour-corrected (corrected()), faded in by its entrance
// opacity. `time` is the frame's time on the regions' axis; a region whose id is in
// `objectTimes` is drawn at its own time there. More than maximumRegionCount regions, an
// unusable frame, a time that is not finite or a radius scale that is not a positive number
// give the frame back unchanged. No state but the decoded-mask cache: any thread, several at
// once.
QImage image(QImage frame, std::span<const VideoBlurRegion> regions, double time,
             double radiusScale, const std::map<QUuid, double>& objectTimes = {});

// The colour correction of one region on sRGB values: the exposure (in stops, on linear light,
// clipped to 0…1) and then the saturation (a mix towards the Rec. 709 luma of the encoded
// values, 1 = unchanged), each clamped to 0…255.
QImage corrected(QImage image, double exposure, double saturation);

// A rectangle with finite origin and size, each side within 1…maximumFrameSide.
bool usable(const QRectF& rect);

// The exposure's table of 8-bit levels: decode sRGB, × 2^exposure, clip to 0…1, encode sRGB.
// The identity for 0 or a value that is not finite.
morvane::image::ChannelTable exposureTable(double exposure);

// The saturation's matrix: with k = 1 − s, each output channel is s · itself plus k times the
// Rec. 709 luma (0.2126, 0.7152, 0.0722) of the input.
morvane::image::ColorMatrix3 saturationMatrix(double saturation);

} // namespace morvane::VideoBlurRenderer
