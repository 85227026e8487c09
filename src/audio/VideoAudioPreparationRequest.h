#pragma once

#include "audio/VideoAudioClip.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace morvane {

// What one preparation of added clips works from: the clips, the source video whose own sound is
// the default side chain, the tools and the cache folder.
struct VideoAudioPreparationRequest {
    // The clips; the enabled ones are prepared, all of them are checked.
    std::vector<VideoAudioClip> clips;
    // The source video's file.
    QString originalPath;
    // The stream of `originalPath` that is the default side chain; none: no default side chain.
    std::optional<std::int64_t> originalAudioStreamIndex;
    // The length of the edited timeline, seconds.
    double sourceDuration = 0;
    // The located programs.
    QString ffmpeg;
    QString ffprobe;
    // The added-audio cache folder (VideoAudioMixService::defaultCacheDirectory() for the
    // editor and the export).
    QString cacheDirectory;
    // Files the pruning at the end must keep besides the call's own.
    std::vector<QString> retaining;
    // Clips that may serve as side chains; empty: `clips`.
    std::vector<VideoAudioClip> sidechainClips;
    // Separate files of streams of the source video (each stream's sound is stream 0 there).
    std::map<std::int64_t, QString> originalReferences;
    // When present, only these streams of the source video serve as side chains.
    std::optional<std::set<std::int64_t>> originalStreamIndices;

    // `sidechainClips`, or `clips` when it is empty.
    const std::vector<VideoAudioClip>& sidechainCandidates() const {
        return sidechainClips.empty() ? clips : sidechainClips;
    }
};

} // namespace morvane
