#pragma once

#include "audioextract/AudioExtractionFormat.h"
#include "audioextract/AudioExtractionSource.h"
#include "core/AudioTrack.h"

#include <QString>

#include <optional>

namespace morvane {

// One extraction: the sound of one audio stream of a probed video between two times of the
// file (seconds from its start), in one format. Never saved.
struct AudioExtractionRequest {
    AudioExtractionSource source;
    // The stream's index in the file: the id of one of source.audioTracks().
    int audioStreamIndex = 0;
    double start = 0;
    double end = 0;
    AudioExtractionFormat format = AudioExtractionFormat::original;

    bool operator==(const AudioExtractionRequest&) const = default;

    // The first audio track whose id is the chosen stream.
    std::optional<AudioTrack> track() const;
    // From `start` to `end` or to the end of the file, whichever comes first; not clamped, but
    // positive for every valid request.
    double duration() const;
    // "mp3" for an MP3; for a stream copy the extension of the stream's codec, "mka" without
    // the stream.
    QString outputExtension() const;
    // A local video file with a picture, a positive finite duration and an identity; a finite
    // range inside it, from 0 on and ending at most 0.001 s after it; a stream it has.
    bool isValid() const;
};

} // namespace morvane
