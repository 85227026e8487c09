#pragma once

#include "timeline/BaseTimeline.h"
#include "timeline/BaseTimelineRange.h"

#include <QString>

namespace morvane {

// One request for the waveform of a stretch of the edited main track: which file, which version
// of it, which edit, which audio stream and which display-time window. Its cache key names all
// of them and is derived when the value is made.
class TranscriptWaveformContext {
public:
    TranscriptWaveformContext(QString sourcePath, QString sourceIdentity, BaseTimeline timeline,
                              int audioStreamIndex, BaseTimelineRange window);

    const QString& sourcePath() const { return path; }
    // The identity of the file the transcript was recognised against.
    const QString& sourceIdentity() const { return identity; }
    const BaseTimeline& timeline() const { return edit; }
    int audioStreamIndex() const { return stream; }
    const BaseTimelineRange& window() const { return stretch; }
    // The source identity, the clock identity of the timeline (over its own source duration),
    // the stream and both window bounds, joined by "|"; the bounds in their shortest form with
    // one fractional digit kept ("2.0").
    const QString& cacheKey() const { return key; }

    bool operator==(const TranscriptWaveformContext&) const = default;

private:
    QString path;
    QString identity;
    BaseTimeline edit;
    int stream = 0;
    BaseTimelineRange stretch;
    QString key;
};

} // namespace morvane
