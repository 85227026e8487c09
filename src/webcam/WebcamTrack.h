#pragma once

#include "audioreplace/AudioReplacementRange.h"
#include "core/SubjectBox.h"
#include "core/WebcamInsetGeometry.h"
#include "core/WebcamPresentation.h"
#include "core/WebcamReveal.h"
#include "media/VideoMediaBackgroundRemoval.h"
#include "platform/Json.h"
#include "webcam/WebcamAudioSource.h"
#include "webcam/WebcamShape.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane {

struct VideoMediaOverlay;

// The project's webcam recording: a camera file recorded alongside the screencast, and the
// settings shared by every piece shown from it. The track itself is never drawn; its pieces are
// media overlays whose `webcamGroupID` is the track's `id`.
struct WebcamTrack {
    static constexpr qsizetype maximumSourcePathBytes = 16384;
    static constexpr double maximumSourceDuration = 86400;
    static constexpr std::int64_t maximumSourceSide = 32768;
    // Where a piece is placed while the user has not placed the window.
    static constexpr WebcamInsetGeometry defaultInset{0.82, 0.78, 0.25};

    QUuid id;
    QString sourcePath;
    double sourceDuration = 0;
    std::int64_t sourceWidth = 0;
    std::int64_t sourceHeight = 0;
    // Absent when the file has no usable audio.
    std::optional<std::int64_t> audioStreamIndex;
    // The file identity taken at import (path, size, modification time).
    QString sourceIdentity;
    WebcamShape shape = WebcamShape::circle;
    WebcamAudioSource audioSource = WebcamAudioSource::screencast;
    // Absent until the user places the window.
    std::optional<WebcamInsetGeometry> insetGeometry;
    // Absent means 1.
    std::optional<double> sourceZoom;
    std::optional<bool> imageHidden;
    std::optional<SubjectBox> sourceCrop;
    std::optional<VideoMediaBackgroundRemoval> backgroundRemoval;

    bool operator==(const WebcamTrack&) const = default;

    bool isValid() const;
    // The file name without its last extension ("cam.take1.mov" gives "cam.take1").
    QString name() const;

    // The track's pieces among `overlays`, sorted by start; equal starts keep the list's order.
    std::vector<VideoMediaOverlay> pieces(const std::vector<VideoMediaOverlay>& overlays) const;
    // The same pieces by address, for readers that copy nothing; valid while `overlays` is.
    std::vector<const VideoMediaOverlay*>
    pieceAddresses(const std::vector<VideoMediaOverlay>& overlays) const;
    // The stretches of [0, duration) that no enabled piece covers, ascending; stretches shorter
    // than 1 ms are left out. None for a duration that is not finite or not above 0.
    std::vector<AudioReplacementRange> gaps(const std::vector<VideoMediaOverlay>& overlays,
                                            double duration) const;
    // The reveals the track's pieces carry: each copy clipped to its piece (a copy wholly outside
    // it is dropped) and the copies of one id joined into one entry from the earliest to the
    // latest covered moment, the first copy in pieces() order giving the other fields; sorted by
    // start (stable, so rows keep their places).
    std::vector<WebcamReveal> reveals(const std::vector<VideoMediaOverlay>& overlays) const;
    // A new inset piece that shows the camera from `sourceOffset` over [start, end), in the
    // track's window, shape and settings. The times are not checked: the caller validates the
    // piece before storing it.
    VideoMediaOverlay overlay(double start, double end, double sourceOffset) const;

    // Sets the piece's outline fields (aspect override and corner radius) from the shape.
    void applyShape(VideoMediaOverlay& piece) const;
    // The piece with the shape re-imposed and, when it is expanded, the enlarged layout.
    VideoMediaOverlay restyling(const VideoMediaOverlay& piece, double canvasAspect) const;
    // The piece given a presentation; an inset window is remembered before it is enlarged,
    // so inset → expanded → inset returns to exactly the same window.
    VideoMediaOverlay applying(WebcamPresentation presentation, const VideoMediaOverlay& piece,
                               double canvasAspect) const;
};

void to_json(Json& j, const WebcamTrack& track);
void from_json(const Json& j, WebcamTrack& track);

} // namespace morvane
