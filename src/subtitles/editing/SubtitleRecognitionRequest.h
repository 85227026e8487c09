#pragma once

#include "platform/CancellationToken.h"
#include "timeline/BaseTimeline.h"
#include "tools/MediaTools.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>

namespace morvane {

// What to recognise: a range of the source, or of the edited main track when `timeline` edits
// it, with the tools, the speech runtime and the folder of the edited track's soundtrack.
struct SubtitleRecognitionRequest {
    // The file and stream that carry the request's sound, with times on the request's axis.
    struct AudioInput {
        QString path;
        std::int64_t streamIndex = 0;

        bool operator==(const AudioInput&) const = default;
    };

    QString source;
    // The main track's edit list; none or the identity when the source plays unedited.
    std::optional<BaseTimeline> timeline;
    // The range, on the edited timeline's display axis (source time when unedited).
    double start = 0;
    double end = 0;
    // The chosen audio stream, an absolute ffmpeg stream index of `source`.
    std::int64_t audioStreamIndex = 0;
    MediaTools tools;
    // The speech runtime's Python executable.
    std::optional<QString> runtime;
    // The editor's audio cache folder, where an edited track's soundtrack is kept.
    QString cacheDirectory;

    bool operator==(const SubtitleRecognitionRequest&) const = default;

    // The source and its stream when the track is unedited; otherwise the edited track's
    // soundtrack (stream 0), extended with black up to `end`. Throws MorvaneError invalidRange
    // when the timeline cannot reach `end`, the soundtrack's errors and CancelledError.
    QCoro::Task<AudioInput> audioInput(CancellationTokenPtr token) const;
};

} // namespace morvane
