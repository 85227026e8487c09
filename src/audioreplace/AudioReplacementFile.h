#pragma once

#include "audioreplace/AudioReplacementMatch.h"
#include "audioreplace/AudioReplacementRange.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <vector>

namespace morvane {

// One separately recorded audio file and where it lies on the video's time line.
struct AudioReplacementFile {
    QUuid id = QUuid::createUuid();
    QUrl url;
    // Seconds; 0 until probed.
    double sourceDuration = 0;
    int sourceStreamIndex = 0;
    AudioReplacementMatch status = AudioReplacementMatch::unmatched;
    // The video time at which recording time 0 lies (negative when the recording began before
    // the video); none when no position is known.
    std::optional<double> alignedStart;
    // The score of the chosen alignment, 0…1.
    double confidence = 0;
    // A quiet stretch shorter than this, in seconds, belongs to the sound around it: the
    // analysis keeps such a pause inside one active range, and the planner lets a recording
    // play such a stretch that no recording's sound covers.
    static constexpr double shortestPause = 0.6;

    // The stretches of the recording, in recording time, that hold distinguishable sound;
    // apart by at least shortestPause.
    std::vector<AudioReplacementRange> activeRanges;
    // A Russian remark shown with the record.
    std::optional<QString> issue;
    // The recording's file identity when it was analysed; empty until taken.
    QString sourceIdentity;

    bool operator==(const AudioReplacementFile&) const = default;

    // The last component of the path without its last extension ("дубль.2.wav" → "дубль.2").
    QString name() const;
    // Matched, with a finite alignedStart and a positive sourceDuration: only such files play.
    bool canUse() const;
};

} // namespace morvane
