#pragma once

#include "core/SubjectBox.h"
#include "core/VideoMediaZoom.h"
#include "core/VideoOverlayTransform.h"
#include "core/WebcamInsetGeometry.h"
#include "core/WebcamPresentation.h"
#include "core/WebcamReveal.h"
#include "media/VideoMediaBackgroundRemoval.h"
#include "media/VideoMediaEntrance.h"
#include "media/VideoMediaKind.h"
#include "media/VideoMediaMode.h"
#include "platform/CowOptional.h"
#include "platform/Json.h"
#include "reframe/SmartFitMode.h"
#include "timeline/BaseTimelineRange.h"
#include "tracking/VideoForegroundMask.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace morvane {

// One picture or video clip drawn over the main video during a range of the edited timeline.
// A webcam piece is an overlay with `webcamGroupID` set: it shows a stretch of the project's
// camera recording. The record stores whatever it is given; isValid and valid() judge it, and
// the per-time functions below are the one source of media timing and animation for preview
// and export alike.
struct VideoMediaOverlay {
    static constexpr std::size_t maximumOverlayCount = 4096;
    static constexpr std::size_t maximumOrdinaryOverlayCount = 32;
    static constexpr std::size_t maximumRevealCount = 256;
    static constexpr qsizetype maximumMaskBytes = 48 * 1024 * 1024;
    static constexpr qsizetype maximumSourcePathBytes = 16384;
    static constexpr qsizetype maximumNameBytes = 4096;
    static constexpr std::int64_t maximumSourceSide = 32768;

    QUuid id = QUuid::createUuid();
    QString name;
    QString sourcePath;
    VideoMediaKind kind = VideoMediaKind::image;
    // 0 for a picture.
    double sourceDuration = 0;
    std::int64_t sourceWidth = 0;
    std::int64_t sourceHeight = 0;
    // Source time shown at `start`; pictures ignore it.
    double sourceOffset = 0;
    double start = 0;
    // Exclusive.
    double end = 0;
    VideoMediaMode mode = VideoMediaMode::pip;
    // Placement of a `pip` overlay, fractions of the frame; its height follows aspectRatio().
    double centerX = 0.5;
    double centerY = 0.5;
    double width = 0.3;
    // The frame region a `block` overlay fills.
    std::optional<SubjectBox> viewport;
    // The canvas of non-`pip` placements and of webcam reveals; absent: the whole frame.
    std::optional<SubjectBox> canvasViewport;
    std::optional<SubjectBox> sourceCrop;
    SmartFitMode fit = SmartFitMode::fill;
    double sourceZoom = 1;
    // Fraction of the shorter side of the drawn rectangle.
    double cornerRadius = 0;
    double shadow = 0;
    VideoMediaEntrance entrance = VideoMediaEntrance::none;
    // Also the exit length when `exitDuration` is absent.
    double entranceDuration = 0.35;
    // Anchors of the animations; trimming sets them so that the ramps keep their places.
    std::optional<double> animationStart;
    std::optional<VideoMediaEntrance> exitAnimation;
    std::optional<double> exitDuration;
    std::optional<double> animationEnd;
    // A disabled overlay is neither drawn nor heard.
    bool enabled = true;
    bool muted = false;
    std::optional<double> audioGain;
    std::optional<QUuid> audioTrackID;
    std::optional<VideoMediaZoom> localZoom;
    std::optional<VideoOverlayTransform> transform;
    // The main video's subject drawn in front of this overlay. The masks are shared between
    // copies of the record until one copy changes them (mutate()): copying a long list of
    // overlays, as every undo step does, copies no mask.
    CowOptional<VideoForegroundMask> foreground;
    CowOptional<VideoMediaBackgroundRemoval> backgroundRemoval;
    std::optional<QUuid> webcamGroupID;
    std::optional<WebcamPresentation> webcamPresentation;
    std::optional<WebcamInsetGeometry> webcamInset;
    std::optional<double> aspectRatioOverride;
    // True: the picture is not drawn, the sound still counts.
    std::optional<bool> webcamImageHidden;
    std::optional<std::vector<WebcamReveal>> webcamReveals;

    bool operator==(const VideoMediaOverlay&) const = default;

    // Derived values.
    QUrl sourceURL() const;
    double duration() const;
    // The override, else the source's aspect after the crop.
    double aspectRatio() const;
    double gain() const;
    // All pieces of the webcam recording form one audio track, whatever their `audioTrackID`.
    QUuid logicalAudioTrackID() const;

    // Validation: never throws, does not say which rule failed.
    bool isValid() const;
    // Whether a whole list may be stored.
    static bool valid(std::span<const VideoMediaOverlay> overlays);

    // The timeline ranges in which the webcam's sound replaces the source's: those of the
    // enabled, unmuted overlays with a webcam group, sorted by start (stable), a range that
    // starts at most 1e-6 s after the previous one's end merged into it (the larger end kept).
    static std::vector<BaseTimelineRange>
    webcamAudioRanges(std::span<const VideoMediaOverlay> overlays);

    // Drawn at time t.
    bool isActive(double t) const;
    // Enabled and overlapping [start, end); touching ranges do not intersect.
    bool intersects(double rangeStart, double rangeEnd) const;
    // The overlay cut to [rangeStart, rangeEnd], keeping its id and its animation anchors.
    std::optional<VideoMediaOverlay> trimmed(double rangeStart, double rangeEnd) const;

    // The entrance and exit ramp lengths used: with an exit set, both together never exceed
    // the animation span.
    std::pair<double, double> animationDurations() const;
    // Scale of the overlay's rectangle about its centre from the entrance and exit.
    double entranceScale(double t) const;
    double exitOpacity(double t) const;

private:
    static double transitionScale(VideoMediaEntrance kind, double progress);
};

void to_json(Json& j, const VideoMediaOverlay& overlay);
void from_json(const Json& j, VideoMediaOverlay& overlay);

} // namespace morvane
