#pragma once

#include "core/AudioTrack.h"
#include "core/MediaInfo.h"

#include <QString>
#include <QUrl>

#include <map>
#include <vector>

namespace morvane {

// A video probed for audio extraction: the file, its facts, its identity at probing time
// (TrackingReprojection::sourceIdentity; later steps compare it with the file's present identity
// to notice a changed file) and the channel count of each audio stream, keyed by stream index,
// for the streams whose count was readable (1…64). Never saved.
struct AudioExtractionSource {
    QUrl url;
    MediaInfo info;
    QString sourceIdentity;
    std::map<int, int> audioChannels;

    bool operator==(const AudioExtractionSource&) const = default;

    const std::vector<AudioTrack>& audioTracks() const { return info.audioTracks; }
};

} // namespace morvane
