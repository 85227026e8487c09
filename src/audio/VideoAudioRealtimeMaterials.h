#pragma once

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioDuckingSource.h"
#include "audio/VideoAudioPCMSource.h"
#include "audio/VideoAudioRMS.h"

#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace morvane {

// Everything the live mixer reads besides the clips: the prepared streams, the level curves of
// the side chains, and what the materials were made from, so that a later edit can tell whether
// they still fit without preparing again.
struct VideoAudioRealtimeMaterials {
    // For every enabled clip the materials were made for: the prepared stream of its source.
    std::map<QUuid, VideoAudioPCMSource> sources;
    // The level curve of the source video's own sound; none when no such stream was named.
    std::optional<VideoAudioRMS> reference;
    // The source video's file, present exactly when `reference` was measured.
    std::optional<QString> referencePath;
    // The level curves of the other side-chain sources.
    std::map<VideoAudioDuckingSource, VideoAudioRMS> alternateReferences;
    // For every clip the materials were made for, enabled or not: its detector sources then.
    std::map<QUuid, std::set<VideoAudioDuckingSource>> referenceSelections;
    // The clips whose sound could serve as side chain then.
    std::vector<VideoAudioClip> referenceInputs;
    // The file-identity key of each reference input whose file could be identified.
    std::map<QUuid, QString> referenceInputKeys;

    // The level curve that the clip's own ducking source names: the primary-soundtrack clip
    // without a source has none; a clip with a source gets that source's curve (none when it was
    // not measured); any other clip the source video's curve.
    const VideoAudioRMS* referenceFor(const VideoAudioClip& clip) const;
    // Whether the materials were made for the clip's present choice of side chains.
    bool supportsReference(const VideoAudioClip& clip) const;
    // Whether the materials hold the clip's stream: same file, stream and source duration.
    bool contains(const VideoAudioClip& clip) const;
    // The files the materials depend on, each once, in no particular order.
    std::vector<QString> cachePaths() const;
};

} // namespace morvane
