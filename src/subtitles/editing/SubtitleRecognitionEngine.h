#pragma once

#include "platform/CancellationToken.h"
#include "subtitles/SubtitleTrack.h"
#include "subtitles/editing/SubtitleRecognitionRequest.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace morvane {

// The editor's recognition entry, injected so that tests replace the model with their own.
struct SubtitleRecognitionEngine {
    using Progress = std::function<void(double fraction)>;

    // Whether recognition can start with this runtime Python.
    std::function<bool(const std::optional<QString>& runtime)> isReady;
    // Recognises the request's range. `onProgress` may be called on any thread with fractions
    // in 0…1. Throws the errors of SubtitleTranscriber::transcribe and of the request's sound.
    std::function<QCoro::Task<SubtitleTrack>(SubtitleRecognitionRequest request,
                                             Progress onProgress, CancellationTokenPtr token)>
        recognize;

    // The speech runtime and the worker script: ready when the runtime and the model files
    // are; recognition reads the request's sound and transcribes it, naming the request's own
    // stream in the track also when the sound came from the edited track's soundtrack.
    static SubtitleRecognitionEngine live();
};

} // namespace morvane
