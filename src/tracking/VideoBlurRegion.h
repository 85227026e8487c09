#pragma once

#include "core/ReframeSample.h"
#include "core/SubjectBox.h"
#include "platform/CowVector.h"
#include "platform/Json.h"
#include "timeline/BaseTimelineRange.h"
#include "tracking/BlurManualKey.h"
#include "tracking/TrackingProjection.h"
#include "tracking/VideoBlurMaskSample.h"
#include "tracking/VideoBlurMediaAnchor.h"
#include "tracking/VideoBlurMode.h"
#include "tracking/VideoObjectSelection.h"

#include <QRectF>
#include <QString>
#include <QUuid>

#include <optional>
#include <span>
#include <vector>

namespace morvane {

// One blur region: a box of the frame over a time range whose pixels are blurred and
// colour-corrected, optionally tracked, moved by manual keys, limited to an object or text mask,
// tied to an inserted video or spread over the whole frame. It is also the tracked-region record
// of tracked zooms and of subject masks.
//
// Times are seconds on the axis of the fragment that holds the region. Without a tracking
// projection, `box`, `samples` and `manualKeys` are normalised to the current frame; with one,
// to the anchor canvas the track was measured in.
struct VideoBlurRegion {
    static constexpr std::size_t maximumSampleCount = 300000;
    static constexpr std::size_t maximumFrameTimeCount = 300000;
    static constexpr std::size_t maximumManualKeyCount = 10000;
    static constexpr std::size_t minimumMaskSampleCount = 2;
    static constexpr std::size_t maximumMaskSampleCount = 1801;
    static constexpr qsizetype maximumNameLength = 160;
    static constexpr std::size_t maximumRegionCount = 32;
    static constexpr std::size_t maximumListSampleCount = 1800000;
    static constexpr qsizetype maximumListMaskBytes = 48 * 1024 * 1024;
    // Length of the entrance fade in seconds.
    static constexpr double fadeDuration = 0.3;

    static constexpr SubjectBox fullFrameBox{0, 0, 1, 1};

    QUuid id = QUuid::createUuid();
    double start = 0;
    // Exclusive.
    double end = 0;
    // Where the region sits when nothing moves it, and the size of the tracked box.
    SubjectBox box;
    // The blur radius derives from it (radius()).
    double strength = 20;
    // False: only the colour correction acts.
    bool blurEnabled = true;
    // 0 = none, within −4…4.
    double exposure = 0;
    // 1 = unchanged, within 0…2.
    double saturation = 1;
    bool enabled = true;
    // The effect acts outside the region's shape.
    bool inverted = false;
    // The effect fades in over fadeDuration from resolvedFadeStart().
    bool fadesIn = false;
    std::optional<double> fadeStart;
    // The tracked path: one centre per analysed frame, times strictly increasing.
    std::optional<CowVector<ReframeSample>> samples;
    // The times of the frames the track was measured on, strictly increasing; lookups snap to
    // them.
    std::optional<CowVector<double>> sourceFrameTimes;
    std::optional<QString> name;
    // In time order.
    CowVector<BlurManualKey> manualKeys;
    VideoBlurMode mode = VideoBlurMode::rectangle;
    // The object to mask, in the region's box.
    std::optional<VideoObjectSelection> objectSelection;
    // The masks and the snapshot of the geometry inputs they were computed from; the masks count
    // only while the snapshot equals the live fields.
    std::optional<VideoObjectSelection> maskObjectSelection;
    std::optional<CowVector<VideoBlurMaskSample>> maskSamples;
    std::optional<SubjectBox> maskBox;
    std::optional<CowVector<ReframeSample>> maskTrackingSamples;
    std::optional<CowVector<double>> maskSourceFrameTimes;
    std::optional<CowVector<BlurManualKey>> maskManualKeys;
    // Maps the canvas the track and keys were measured in to the current canvas.
    std::optional<TrackingProjection> trackingProjection;
    // The inserted video whose picture the region affects; none: the main video.
    std::optional<QUuid> targetMediaID;
    std::optional<VideoBlurMediaAnchor> mediaAnchor;
    // The region covers the whole frame whatever its box, track and keys say.
    bool usesFullFrame = false;

    bool operator==(const VideoBlurRegion&) const = default;

    // Validation answers and never throws.

    // Range, box and effect values are usable: what drawing needs.
    bool hasRenderableGeometry() const;
    // The whole record is consistent: tracks, keys, masks, selections, projection and anchor.
    bool isValid() const;
    // One fragment's list: at most 32 valid regions with distinct ids, 1,800,000 tracking
    // samples and 48 MiB of mask PNG in all.
    static bool valid(std::span<const VideoBlurRegion> regions);

    // Geometry at a time. `approachingFromLeft` asks for the value just before the instant,
    // which differs from the value at it where the geometry jumps.

    // The tracked centre; the box centre before the first sample and wherever the track has no
    // usable value.
    ReframeSample::Center trackingCenter(double at, bool approachingFromLeft = false) const;
    // The box in the region's own canvas: manual keys from the first key on, else the box size
    // around the tracked centre, else `box`.
    SubjectBox rawBox(double at, bool approachingFromLeft = false) const;
    // The box in the current canvas: the raw box mapped through the projection; the empty box
    // where the projection has no place for it.
    SubjectBox boxAt(double at, bool approachingFromLeft = false) const;
    // A copy with `corrected` stored as a manual key at `at`: replaces the first key within
    // `tolerance`, else adds a key. Masks are dropped when the keys change. Unusable input and a
    // full key list leave the region unchanged.
    VideoBlurRegion correcting(const SubjectBox& corrected, double at, double tolerance) const;
    // The times at which the geometry is defined: samples before the first key and all keys.
    std::vector<double> geometryTimes() const;
    // Whether the projection places the region at that time (always without a projection).
    bool hasProjectedGeometry(double at) const;

    // Activity and fade.
    bool isActive(double at) const;
    double resolvedFadeStart() const;
    // 0…1: a smoothstep over fadeDuration when the region fades in, else 1 while active.
    double entranceOpacity(double at) const;
    // Blur, exposure or saturation change anything.
    bool hasEffect() const;
    // A rectangle blur without exposure, saturation, fade, hand keys or tracking.
    bool isPlainRectangle() const;
    // A copy limited to [start, end) that keeps its fade instant; none for an invalid region or
    // an empty overlap. Samples, keys and masks are kept whole.
    std::optional<VideoBlurRegion> clipped(double start, double end) const;

    // Masks.
    bool hasMaskCoverage(double start, double end) const;
    bool needsMaskAnalysis() const;
    bool maskNeedsReview() const;
    // The mask in force at a time; the last mask sample only closes the covered range.
    std::optional<VideoBlurMaskSample> maskSample(double at) const;
    // Drops the masks and their snapshot; the object selection stays.
    void clearMaskAnalysis();

    // Unsure tracking ahead of the first manual key.
    double uncertainSeconds() const;
    std::optional<double> firstUncertainTime() const;

    // Pixels.

    // The raw box snapped to whole pixels of the projection's anchor canvas, normalised again;
    // none without a projection or renderable geometry.
    std::optional<QRectF> roundedTrackingAnchorRect(double at,
                                                    bool approachingFromLeft = false) const;
    // The pixel rectangle covered in a frame of width × height (origin top left); the empty
    // rectangle when nothing is covered. Without a time, the static box is used.
    QRectF pixelRect(int width, int height, std::optional<double> at, bool approachingFromLeft,
                     bool clipToCanvas) const;
    // The blur radius in pixels for a frame of that size drawn at a scale; at most 1024.
    double radius(double width, double height, double scale) const;
};

// "id", "start", "end" and "box" are required; every other key takes its default when missing
// or null. Nothing is validated while decoding.
void to_json(Json& j, const VideoBlurRegion& region);
void from_json(const Json& j, VideoBlurRegion& region);

} // namespace morvane
