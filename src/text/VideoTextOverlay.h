#pragma once

#include "core/ReframeSample.h"
#include "core/SubjectBox.h"
#include "core/VideoOverlayTransform.h"
#include "core/VideoTextEnterAnimation.h"
#include "core/VideoTextStyle.h"
#include "platform/CowVector.h"
#include "platform/Json.h"
#include "text/TextTrackingKey.h"
#include "text/TextTrackingRepairRange.h"
#include "text/VideoTextColorRange.h"
#include "tracking/TrackingProjection.h"
#include "tracking/VideoForegroundMask.h"

#include <QPointF>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace morvane {

class TextTrackingStretches;

// One text box shown over the video for a span of the fragment's display time. Positions and
// the width are fractions of the rendered canvas (origin top left, y down).
struct VideoTextOverlay {
    static constexpr double enterDuration = 0.35; // of the entry and of the exit animation
    static constexpr double maximumTime = 31536000;
    static constexpr qsizetype maximumTextLength = 10000;
    static constexpr std::size_t maximumKeyCount = 10000;
    static constexpr std::size_t maximumRepairCount = 10000;
    static constexpr std::size_t maximumSampleCount = 300000;
    static constexpr std::size_t maximumListCount = 128;
    static constexpr std::size_t maximumListSampleCount = 1800000;
    static constexpr qsizetype maximumListMaskBytes = 48 * 1024 * 1024;

    // The animated state at one instant, applied by the renderers to the drawn block.
    struct AnimationPose {
        double scale = 1;
        double opacity = 1;
        double blurRadius = 0;

        bool operator==(const AnimationPose&) const = default;
    };

    QUuid id = QUuid::createUuid();
    double start = 0;
    double end = 0; // exclusive
    QString text = QStringLiteral("Текст");
    bool enabled = true;
    double centerX = 0.5; // base position; a track moves the box from here
    double centerY = 0.5;
    double width = 0.8;
    VideoTextStyle style;
    VideoTextEnterAnimation enterAnimation = VideoTextEnterAnimation::none;
    VideoTextEnterAnimation exitAnimation = VideoTextEnterAnimation::none;
    // When the exit animation ends; absent: at `end`.
    std::optional<double> animationEnd;
    std::vector<VideoTextColorRange> colorRanges;
    // When the entry animation starts; absent: at `start`.
    std::optional<double> animationStart;
    // The object box chosen when tracking was set up: present exactly when the text is tracked.
    std::optional<SubjectBox> trackingBox;
    // Tracked centres of the object, in the canvas the track was measured in.
    std::optional<CowVector<ReframeSample>> trackingSamples;
    // 64 hexadecimal digits naming the tracking context of the samples.
    std::optional<QString> trackingContextSignature;
    CowVector<TextTrackingKey> trackingKeys;
    std::vector<TextTrackingRepairRange> trackingRepairs;
    // Maps the measuring canvas to the current one.
    std::optional<TrackingProjection> trackingProjection;
    std::optional<VideoOverlayTransform> transform;
    // The subject drawn in front of the text.
    std::optional<VideoForegroundMask> foreground;

    bool operator==(const VideoTextOverlay&) const = default;

    // What drawing needs: times, position, width, text length, style, animation times, colour
    // ranges and transform.
    bool hasRenderableGeometry() const;
    // Full validity: also the subject mask and every tracking field.
    bool isValid() const;
    // A list of at most 128 valid texts with distinct ids, at most 1,800,000 tracking samples
    // and at most 48 MiB of subject-mask PNG data together.
    static bool valid(std::span<const VideoTextOverlay> texts);

    // Enabled and start ≤ t < end.
    bool isActive(double t) const;
    // Enabled and the open ranges overlap; touching does not count.
    bool intersects(double rangeStart, double rangeEnd) const;

    AnimationPose animationPose(double t) const;
    double enterScale(double t) const { return animationPose(t).scale; }

    // The tracked path, in the canvas it was measured in. `approachingFromLeft` asks for the
    // value just before the instant, which differs where the path jumps at a sample or a key.
    // The tracker's centre, unsmoothed: the centre of `trackingBox` before the first sample and
    // wherever the samples give no usable point; (0.5, 0.5) for an untracked text.
    ReframeSample::Center trackingAutomaticCenter(double at,
                                                  bool approachingFromLeft = false) const;
    // The manual correction from the keys: zero before the first key, moving linearly from each
    // key's offset to the offset the next key is approached with, held after the last; zero
    // inside a repair range unless the key in force there overrides the verified path.
    TextTrackingOffset trackingCorrection(double at, bool approachingFromLeft = false) const;
    // The tracked region: the corrected centre with the size of the box the keys carry (of
    // `trackingBox` before the first key); none for an untracked text.
    std::optional<SubjectBox> trackingRawROI(double at, bool approachingFromLeft = false) const;
    // What the track adds to (`centerX`, `centerY`): the unsmoothed automatic centre plus the
    // correction, less the centre of `trackingBox`; (0, 0) for an untracked text.
    QPointF rawTrackingOffset(double at, bool approachingFromLeft = false) const;

    // In the current canvas. The drawn positions smooth the tracker's jitter (never by more
    // than 0.005) and go through `trackingProjection` when there is one.
    // The raw offset carried into the current canvas; (0, 0) where the projection fails.
    QPointF trackingOffset(double at, bool approachingFromLeft = false) const;
    // The tracked region carried into the current canvas; none where the projection fails.
    std::optional<SubjectBox> trackingROI(double at, bool approachingFromLeft = false) const;
    // Where the centre of the text box is drawn; (−4096, −4096), far outside the frame, where
    // the projection gives no point. Allocates nothing of its own: the preview asks it for
    // every visible text on every frame.
    QPointF center(double at, bool approachingFromLeft = false) const;
    // As center(), but none where the projection gives no point. A caller that asks at every
    // frame of a long text asks a VideoTextDrawnPath made once for the text instead.
    std::optional<QPointF> projectedCenter(double at, bool approachingFromLeft = false) const;
    // A copy placed so that it is drawn centred at (x, y) at `at`: the point is clamped to the
    // canvas, carried back into the measuring canvas, and the track's offset taken out. Without
    // a projection the new base position is clamped to 0…1. The text comes back unchanged for
    // a non-finite input or where the projection cannot carry the point.
    VideoTextOverlay positioned(double x, double y, double at) const;

private:
    friend class VideoTextDrawnPath;

    // The automatic centre from the samples as measured and as drawn: `shown` smooths each
    // sample as drawn texts show it when `presenting`, else it is the measured one. One search
    // of the samples serves both. `stretches`, made from `trackingSamples`, spares the
    // smoothing its walks along the samples.
    struct AutomaticCenters {
        ReframeSample::Center measured;
        ReframeSample::Center shown;
    };
    AutomaticCenters automaticCenters(double at, bool approachingFromLeft, bool presenting,
                                      const TextTrackingStretches* stretches = nullptr) const;
    // projectedCenter(), smoothing through `stretches` when given.
    std::optional<QPointF> drawnCenter(double at, bool approachingFromLeft,
                                       const TextTrackingStretches* stretches) const;
    // The raw region around an automatic centre moved by a correction.
    SubjectBox rawRegion(const ReframeSample::Center& automatic,
                         const TextTrackingOffset& correction, double at,
                         bool approachingFromLeft) const;
    // Whether a key, a repair edge, a montage cut or a layout change lies within [from, to]:
    // smoothing never reaches across one.
    bool hasMotionBoundary(double from, double to) const;
};

void to_json(Json& j, const VideoTextOverlay& text);
// "id" through "enterAnimation" are required; the rest fall back to their defaults. Does not
// check validity.
void from_json(const Json& j, VideoTextOverlay& text);

namespace TrackingReprojection {

// The text with its projection re-made for canvas `to` (its measured track unchanged); a text
// without a tracking box is returned as it is. Throws ProjectionError.
VideoTextOverlay projecting(const VideoTextOverlay& text, const TrackingCanvasState& from,
                            const TrackingCanvasState& to, double at);

} // namespace TrackingReprojection

} // namespace morvane
