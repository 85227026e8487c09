#pragma once

#include "platform/av/Composition.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaTime.h"

#include <QString>

namespace morvane::test {

// The playback composition of a whole file: its first video and first sound track, each under
// its own id, from its own start.
inline av::Composition wholeFile(const QString& path) {
    const av::MediaAsset asset = av::MediaAsset::open(path);
    av::Composition composition;
    for (const av::MediaTrack* track : {asset.firstVideoTrack(), asset.firstAudioTrack()}) {
        if (!track)
            continue;
        composition.addTrack(track->type, track->id);
        composition.insertTimeRange(
            track->id, path, track->id,
            {av::MediaTime::ticks(track->start), av::MediaTime::ticks(track->duration)},
            av::MediaTime::ticks(track->start));
    }
    return composition;
}

} // namespace morvane::test
