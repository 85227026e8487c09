#pragma once

#include "media/VideoMediaOverlay.h"
#include "platform/Json.h"

#include <QString>

#include <vector>

namespace morvane::VideoAudioPrimaryMixService {

// Where the webcam recording's sound takes the place of the screencast's in the primary
// soundtrack of a fragment, and whether the screencast's own sound is muted. The editor compares
// routes to tell whether a prepared soundtrack still fits; equality is exact.
struct Route {
    // One stretch of webcam sound: from `path` at `offset`, on the timeline over [start, end),
    // with its gain.
    struct Piece {
        QString path;
        double offset = 0;
        double start = 0;
        double end = 0;
        double gain = 1;

        bool operator==(const Piece&) const = default;
    };

    bool originalMuted = false;
    // In timeline order; parts that continue one another on the timeline and in the recording
    // are one piece, so that splitting a webcam piece changes nothing.
    std::vector<Piece> pieces;

    Route() = default;
    // The route of a fragment's overlays: its enabled, unmuted webcam videos, sorted by start
    // (stable), each merged into the previous piece when path and gain are equal and both the
    // timeline and the recording continue within 1e-9 s. Nothing is checked or clamped.
    Route(const std::vector<VideoMediaOverlay>& media, bool originalMuted);

    bool operator==(const Route&) const = default;

    // Whether the overlay's sound is webcam sound of the soundtrack: a webcam video, enabled
    // and not muted.
    static bool isWebcamSound(const VideoMediaOverlay& overlay);
};

// The readers are strict: every key is required.
void to_json(Json& j, const Route::Piece& piece);
void from_json(const Json& j, Route::Piece& piece);
void to_json(Json& j, const Route& route);
void from_json(const Json& j, Route& route);

} // namespace morvane::VideoAudioPrimaryMixService
