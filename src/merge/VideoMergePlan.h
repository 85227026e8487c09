#pragma once

#include "merge/MergeSource.h"
#include "merge/VideoMergeMode.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace morvane {

// How an ordered list of videos is joined into one file: by stream copy (`lossless`) or by a
// re-encode (`compatible`), with the output's frame size, frame rate, sound and container.
struct VideoMergePlan {
    // The videos in join order, at least two.
    std::vector<MergeSource> sources;
    // lossless or compatible, never automatic.
    VideoMergeMode mode = VideoMergeMode::lossless;
    // The output frame size: even, at least 2; only informative for a stream copy.
    int width = 0;
    int height = 0;
    // Output frames per second, 1 to 120.
    double frameRate = 0;
    // Some source contributes sound.
    bool hasAudio = false;
    // Level the loudness of each file; never without sound.
    bool normalizeAudio = false;
    // The joined file's container: "mp4" or "mkv".
    QString outputExtension;

    // Resolves `requestedMode` for `sources`, the frame size and rate from the first source.
    // Throws VideoMergeError invalidSources (fewer than two sources, one that is no local file or
    // has no positive finite duration or no frame size), MorvaneError noAudioTrack (a chosen audio
    // stream that its file lacks) and VideoMergeError incompatible (stream copy asked for but
    // impossible, with every reason).
    VideoMergePlan(std::vector<MergeSource> sources, VideoMergeMode requestedMode,
                   bool normalizeAudioRequested);

    bool operator==(const VideoMergePlan&) const = default;

    // The source's length in the joined file: its own duration, rounded up to whole output
    // frames when re-encoding (a duration within a millionth of a frame above a frame boundary
    // stays on that boundary).
    double duration(const MergeSource& source) const;
    // The joined file's length: the sum over the sources.
    double duration() const;

    // Why `sources` cannot be joined by stream copy, in Russian, each reason once and in a fixed
    // order; empty when they can (or the list is empty).
    static QStringList incompatibilities(const std::vector<MergeSource>& sources);
};

} // namespace morvane
