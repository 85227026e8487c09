/*
 * Reduces a fragment's overlays to the stretches where webcam sound plays, and converts that route
 * to JSON and back. The constructor filters, sorts and then merges; the order matters because only
 * neighbours in the sorted list are compared.
 */
#include "audio/VideoAudioPrimaryMixRoute.h"

#include "platform/JsonReader.h"

#include <algorithm>
#include <cmath>

namespace morvane::VideoAudioPrimaryMixService {

namespace {

// Parts closer than this continue one another.
constexpr double continuity = 1e-9;

// A piece over 2 to 5 s read from offset 10 is continued by one starting at 5 with offset 13. Gain
// must match exactly; only the times have slack.
bool continues(const Route::Piece& last, const Route::Piece& piece) {
    return last.path == piece.path && last.gain == piece.gain &&
           std::fabs(last.end - piece.start) < continuity &&
           std::fabs(last.offset + (last.end - last.start) - piece.offset) < continuity;
}

} // namespace

bool Route::isWebcamSound(const VideoMediaOverlay& overlay) {
    return overlay.webcamGroupID && overlay.kind == VideoMediaKind::video && overlay.enabled &&
           !overlay.muted;
}

Route::Route(const std::vector<VideoMediaOverlay>& media, bool originalMuted)
    : originalMuted(originalMuted) {
    // Points into `media`, so nothing is copied until a piece is made.
    std::vector<const VideoMediaOverlay*> selected;
    for (const VideoMediaOverlay& overlay : media)
        if (isWebcamSound(overlay))
            selected.push_back(&overlay);
    std::stable_sort(selected.begin(), selected.end(),
                     [](const auto* a, const auto* b) { return a->start < b->start; });
    for (const VideoMediaOverlay* overlay : selected) {
        const Piece piece{overlay->sourcePath, overlay->sourceOffset, overlay->start, overlay->end,
                          overlay->gain()};
        // Only the end grows; start and offset stay those of the first part. After 2 to 5 and 5 to
        // 9 from offset 10, the next part must start at 9 with offset 17.
        if (!pieces.empty() && continues(pieces.back(), piece))
            pieces.back().end = piece.end;
        else
            pieces.push_back(piece);
    }
}

void to_json(Json& j, const Route::Piece& piece) {
    j = Json{{"path", piece.path},
             {"offset", piece.offset},
             {"start", piece.start},
             {"end", piece.end},
             {"gain", piece.gain}};
}

void from_json(const Json& j, Route::Piece& piece) {
    const ObjectReader r(j);
    piece.path = r.required<QString>("path");
    piece.offset = r.required<double>("offset");
    piece.start = r.required<double>("start");
    piece.end = r.required<double>("end");
    piece.gain = r.required<double>("gain");
}

void to_json(Json& j, const Route& route) {
    j = Json{{"originalMuted", route.originalMuted}, {"pieces", route.pieces}};
}

// Pieces are taken as written, without sorting or merging them again.
void from_json(const Json& j, Route& route) {
    const ObjectReader r(j);
    route.originalMuted = r.required<bool>("originalMuted");
    route.pieces = r.required<std::vector<Route::Piece>>("pieces");
}

} // namespace morvane::VideoAudioPrimaryMixService
