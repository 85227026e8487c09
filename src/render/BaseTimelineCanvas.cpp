/*
 * Carries positions and sizes given relative to a fragment's own frame over to one shared canvas.
 * normalize copies the fragments, builds a Mapping for each from its frame size and the canvas,
 * and walks the feature table, applying whichever mapOnto overload accepts the record type. Points
 * take scale and offset, widths and displacements take scale alone, and sizes in output units
 * mostly take k. Mapping::of gives no mapping when the frame already fills the canvas, so such a
 * fragment keeps its values.
 */
#include "render/BaseTimelineCanvas.h"

#include "document/FeatureTable.h"
#include "reframe/VerticalReframe.h"

#include <algorithm>
#include <cmath>

namespace morvane::BaseTimelineCanvas {

namespace {

// Leaves an empty list before calling mutate(), so a list is opened for writing only when it has
// an item to change.
template <class T, class Change> void changeEach(CowVector<T>& list, Change change) {
    if (list.empty())
        return;
    for (T& item : list.mutate())
        change(item);
}

void mapSamples(const Mapping& m, CowVector<ReframeSample>& samples) {
    changeEach(samples, [&](ReframeSample& sample) {
        sample.centerX = m.x(sample.centerX);
        sample.centerY = m.y(sample.centerY);
        if (sample.incomingCenter)
            sample.incomingCenter =
                ReframeSample::Center{m.x(sample.incomingCenter->x), m.y(sample.incomingCenter->y)};
    });
}

void mapKeys(const Mapping& m, CowVector<BlurManualKey>& keys) {
    changeEach(keys, [&](BlurManualKey& key) { key.box = m.box(key.box); });
}

void scaleStyle(const Mapping& m, VideoTextStyle& style) {
    style.fontSize *= m.k;
    style.cornerRadius *= m.k;
    style.paddingHorizontal *= m.k;
    style.paddingVertical *= m.k;
}

// Each feature's records drawn on the frame have a mapOnto; the others (sound, speed, the
// frame's own plan) keep their values.
void mapOnto(const Mapping& m, VideoBlurRegion& region) {
    if (region.targetMediaID)
        return;
    // Strength is scaled before the projection check: a projected region still gets its strength
    // adjusted, while its box, samples, keys and mask stay as they are. A region with a target
    // medium has already left with nothing changed.
    region.strength *= m.k;
    if (region.trackingProjection)
        return;
    region.box = m.box(region.box);
    if (region.samples)
        mapSamples(m, *region.samples);
    mapKeys(m, region.manualKeys);
    if (region.maskBox)
        region.maskBox = m.box(*region.maskBox);
    if (region.maskTrackingSamples)
        mapSamples(m, *region.maskTrackingSamples);
    if (region.maskManualKeys)
        mapKeys(m, *region.maskManualKeys);
}

void mapOnto(const Mapping& m, VideoTextOverlay& text) {
    text.width *= m.sx;
    scaleStyle(m, text.style);
    // Width and style are scaled for projected text too; only its centre and tracking data are
    // exempt.
    if (text.trackingProjection)
        return;
    text.centerX = m.x(text.centerX);
    text.centerY = m.y(text.centerY);
    if (text.trackingBox)
        text.trackingBox = m.box(*text.trackingBox);
    if (text.trackingSamples)
        mapSamples(m, *text.trackingSamples);
    changeEach(text.trackingKeys, [&](TextTrackingKey& key) {
        key.box = m.box(key.box);
        key.incomingBox = m.box(key.incomingBox);
        key.automaticCenter = {m.x(key.automaticCenter.x), m.y(key.automaticCenter.y)};
        // An offset is a displacement, so it takes the scale without ox or oy. With sx 0.5 and ox
        // 0.25, an offset of 0.1 becomes 0.05, whereas a point at 0.1 becomes 0.3.
        key.incomingOffset.x *= m.sx;
        key.incomingOffset.y *= m.sy;
    });
}

void mapOnto(const Mapping& m, VideoDynamicOverlay& overlay) {
    overlay.centerX = m.x(overlay.centerX);
    overlay.centerY = m.y(overlay.centerY);
    overlay.width *= m.sx;
    scaleStyle(m, overlay.style);
}

void mapOnto(const Mapping& m, VideoMediaOverlay& overlay) {
    overlay.centerX = m.x(overlay.centerX);
    overlay.centerY = m.y(overlay.centerY);
    overlay.width *= m.sx;
    if (overlay.viewport)
        overlay.viewport = m.box(*overlay.viewport);
    // A missing viewport stays missing for pip. In the other modes it stood for the whole frame,
    // which is now only part of the canvas, so it has to be written out as the mapped full box.
    if (overlay.mode == VideoMediaMode::pip) {
        if (overlay.canvasViewport)
            overlay.canvasViewport = m.box(*overlay.canvasViewport);
    } else {
        overlay.canvasViewport = m.box(overlay.canvasViewport.value_or(Mapping::whole));
    }
}

void mapOnto(const Mapping& m, VideoAutoZoom& zoom) {
    if (zoom.viewport)
        zoom.viewport = m.box(*zoom.viewport);
    if (zoom.scope == VideoAutoZoomScope::fullFrame)
        zoom.canvasViewport = m.box(zoom.canvasViewport.value_or(Mapping::whole));
    else if (zoom.canvasViewport)
        zoom.canvasViewport = m.box(*zoom.canvasViewport);
}

void mapOnto(const Mapping& m, SubtitleTrack& track) {
    track = m.subtitles(std::move(track));
}

// The counterpart for a single optional record, which lets normalize use one call for both kinds
// of feature storage.
template <class T, class Change> void changeEach(std::optional<T>& value, Change change) {
    if (value)
        change(*value);
}

} // namespace

std::optional<Mapping> Mapping::of(double frameWidth, double frameHeight, double canvasWidth,
                                   double canvasHeight) {
    // The largest uniform scale at which the frame still fits. A 1080x1920 frame in a 1920x1080
    // canvas gives f = min(0.5625, 1.78) = 0.5625, hence sx about 0.316, sy 1, ox about 0.342, oy
    // 0 and k 0.5625.
    const double f = std::min(canvasHeight / frameHeight, canvasWidth / frameWidth);
    Mapping m;
    // The cap at 1 absorbs rounding overshoot, which would otherwise make the offsets slightly
    // negative.
    m.sx = std::min(f * frameWidth / canvasWidth, 1.0);
    m.sy = std::min(f * frameHeight / canvasHeight, 1.0);
    m.ox = (1 - m.sx) / 2;
    m.oy = (1 - m.sy) / 2;
    m.k =
        std::min(f * std::min(frameWidth, frameHeight) / std::min(canvasWidth, canvasHeight), 1.0);
    // Only the proportions matter: 960x540 in 1920x1080 has sx and sy of 1 and needs no mapping.
    // Dropping k loses nothing, since it is then 1 as well.
    if (std::abs(m.sx - 1) < 1e-9 && std::abs(m.sy - 1) < 1e-9)
        return std::nullopt;
    return m;
}

SubjectBox Mapping::box(const SubjectBox& box) const {
    return SubjectBox{x(box.x), y(box.y), sx * box.width, sy * box.height};
}

SubtitleTrack Mapping::subtitles(SubtitleTrack track) const {
    changeEach(track.cues, [&](SubtitleCue& cue) {
        if (!cue.typography)
            return;
        changeEach(cue.typography->blocks, [&](SubtitleBlock& block) {
            if (block.centerX)
                block.centerX = x(*block.centerX);
            if (block.centerY)
                block.centerY = y(*block.centerY);
            if (block.width)
                block.width = sx * *block.width;
            if (block.fontSize)
                block.fontSize = k * *block.fontSize;
        });
    });
    track.style.size *= sx;
    // The position is a percentage, so it is mapped as a fraction and turned back. With oy 0.2 and
    // sy 0.6, 90 becomes (0.2 + 0.54) * 100 = 74.
    track.style.position = (oy + sy * track.style.position / 100) * 100;
    track.style.widthFraction *= sx;
    if (track.timelineTracks)
        changeEach(*track.timelineTracks,
                   [&](SubtitleTrack& nested) { nested = subtitles(std::move(nested)); });
    return track;
}

std::vector<ClipSegment> normalize(std::span<const ClipSegment> clips, std::int64_t width,
                                   std::int64_t height, std::int64_t sourceWidth,
                                   std::int64_t sourceHeight) {
    std::vector<ClipSegment> result(clips.begin(), clips.end());
    // Also keeps zero sizes out of the divisions in Mapping::of.
    if (width < 1 || height < 1 || sourceWidth < 1 || sourceHeight < 1)
        return result;
    for (ClipSegment& clip : result) {
        const std::int64_t frameWidth =
            clip.verticalReframe ? clip.verticalReframe->outputWidth : sourceWidth;
        const std::int64_t frameHeight =
            clip.verticalReframe ? clip.verticalReframe->outputHeight() : sourceHeight;
        if (frameWidth < 1 || frameHeight < 1)
            continue;
        const auto mapping =
            Mapping::of(static_cast<double>(frameWidth), static_cast<double>(frameHeight),
                        static_cast<double>(width), static_cast<double>(height));
        if (!mapping)
            continue;
        const Mapping& m = *mapping;
        FeatureTable::forEachInFragment([&](const auto& entry) {
            using Record = typename std::decay_t<decltype(entry)>::Record;
            // The overload set decides at compile time which records are mapped. A new drawn
            // feature without a mapOnto still compiles, but keeps its frame coordinates on the
            // canvas.
            if constexpr (requires(Record & record) { mapOnto(m, record); })
                changeEach(entry.fragment(clip), [&](Record& record) { mapOnto(m, record); });
        });
    }
    return result;
}

} // namespace morvane::BaseTimelineCanvas
