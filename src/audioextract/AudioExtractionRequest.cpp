/*
 * Derives the chosen track, length, file extension and validity of an extraction from its fields
 * and the probed source. Nothing is cached, so each call searches the tracks again.
 */
#include "audioextract/AudioExtractionRequest.h"

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// Probed durations are rounded: the range may end this much after the file.
constexpr double endTolerance = 0.001;

} // namespace

std::optional<AudioTrack> AudioExtractionRequest::track() const {
    const std::vector<AudioTrack>& tracks = source.audioTracks();
    const auto found = std::find_if(tracks.begin(), tracks.end(), [this](const AudioTrack& t) {
        return t.id == audioStreamIndex;
    });
    if (found == tracks.end())
        return std::nullopt;
    return *found;
}

double AudioExtractionRequest::duration() const {
    // With a 10 s file, start 8 and end 10.0005 give 2 s, not 2.0005.
    return std::min(end, source.info.duration) - start;
}

QString AudioExtractionRequest::outputExtension() const {
    if (format == AudioExtractionFormat::mp3)
        return QStringLiteral("mp3");
    const std::optional<AudioTrack> chosen = track();
    return chosen ? chosen->fileExtension() : QStringLiteral("mka");
}

bool AudioExtractionRequest::isValid() const {
    const MediaInfo& info = source.info;
    // The comparison with the smaller of both ends keeps duration() positive: in a 10 s file,
    // start 10 and end 10.0005 pass the tolerance and start < end, yet would leave 0 s.
    return source.url.isLocalFile() && std::isfinite(info.duration) && info.duration > 0 &&
           info.width >= 1 && info.height >= 1 && info.videoStreamIndex >= 0 &&
           std::isfinite(start) && std::isfinite(end) && end <= info.duration + endTolerance &&
           start < end && start >= 0 && start < std::min(info.duration, end) &&
           audioStreamIndex >= 0 && track().has_value() && !source.sourceIdentity.isEmpty();
}

} // namespace morvane
