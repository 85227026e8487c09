#pragma once

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioPreparedClip.h"
#include "timeline/BaseTimelineRange.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane {

// The second pass of an export with added sound: one ffmpeg command that lays every prepared
// clip on the 48 kHz clock by sample counts, mixes the clips with the source's own soundtrack
// (or with silence), copies the picture of the first input untouched and keeps the source's
// other audio streams. Plain values in, argument list and graph text out: nothing runs here.
struct AddedAudioMix {
    // Input 0: the intermediate with the rendered picture and the source's audio streams as
    // float PCM in source order, or the source itself for a sound-only export.
    QString input;
    bool audioOnly = false;
    // Where the fragment starts in the source (the seek of a sound-only input 0).
    double sourceStartTime = 0;
    // The fragment on the timeline clock of the clips.
    double startTime = 0;
    double duration = 0;
    bool originalAudioMuted = false;
    // The primary stream's own sound is left out of the mix (silence takes its place).
    bool replacePrimaryAudio = false;
    // The absolute indices of the source's audio streams, in file order.
    std::vector<std::int64_t> originalStreams;
    // One of originalStreams, or none for a source without sound.
    std::optional<std::int64_t> primaryStream;
    // The primary stream's channel count (a mono stream is spread over both sides).
    int primaryChannels = 2;
    // The prepared clips, one input each after input 0, in this order.
    std::vector<VideoAudioPreparedClip> prepared;
    // The active clips of the fragment: the gain of each prepared clip is the gain of the active
    // clip with its id (1 when there is none).
    std::vector<VideoAudioClip> activeClips;
    // Timeline ranges in which the webcam's sound stands in for the source's.
    std::vector<BaseTimelineRange> webcamRanges;
    // The mix is written as 32-bit float PCM (an intermediate) instead of AAC.
    bool pcmOutput = false;
    // The destination (its extension decides on "+faststart") and the staged file written.
    QString destination;
    QString staged;

    // Whether the source's own soundtrack is part of the mix.
    bool mixesOriginal() const;
    // The filter graph, ending in the label "mixed_audio" (and the silenced other streams of a
    // video export whose own sound is muted).
    QString graph() const;
    // The whole argument list, ending with the staged file.
    QStringList arguments() const;
};

} // namespace morvane
