#pragma once

#include "editor/EditorViewModel.h"
#include "subtitles/SubtitleTrack.h"
#include "support/EventLoop.h"
#include "timeline/BaseTimeline.h"
#include "timeline/ClockIdentity.h"
#include "transcript/TranscriptMontageDocument.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace morvane::test {

struct TimedWord {
    QString text;
    double start = 0;
    double end = 0;
};

// A line with measured word times spanning its first word's start to its last word's end.
inline SubtitleCue timedCue(const std::vector<TimedWord>& words) {
    SubtitleCue cue;
    cue.start = words.front().start;
    cue.end = words.back().end;
    QStringList texts;
    std::vector<SubtitleWord> stored;
    for (const TimedWord& word : words) {
        texts << word.text;
        stored.push_back({word.start, word.end, word.text});
        cue.end = std::max(cue.end, word.end);
    }
    cue.text = texts.join(QLatin1Char(' '));
    cue.words = CowVector<SubtitleWord>(std::move(stored));
    cue.wordTimingSource = SubtitleWordTimingSource::gigaAMTokenFramesV1;
    return cue;
}

inline const QString sourceIdentityOfFixture = QString(64, QLatin1Char('a'));

// The clock of an untouched source of `sourceDuration` seconds.
inline QString identityClock(double sourceDuration) {
    return TrackingReprojection::clockIdentity(BaseTimeline::identity(sourceDuration),
                                               sourceDuration);
}

// A track over start…end whose word times were measured on the identity montage of a
// `sourceDuration` source (no context when `timed` is false).
inline SubtitleTrack timedTrack(std::vector<SubtitleCue> cues, double start, double end,
                                double sourceDuration = 20, bool timed = true) {
    SubtitleTrack track;
    track.start = start;
    track.end = end;
    track.language = QStringLiteral("ru");
    track.cues = CowVector<SubtitleCue>(std::move(cues));
    if (timed)
        track.wordTimingContext = SubtitleWordTimingContext{
            .sourceIdentity = sourceIdentityOfFixture,
            .clockIdentity = identityClock(sourceDuration),
            .audioStreamIndex = 0,
        };
    return track;
}

// Opens `source` in `model` as a user does, waits until it is loaded and no job runs, and puts IN
// and OUT round the whole of it.
inline void openWholeSource(EditorViewModel& model, const QString& source) {
    model.openVideo(source);
    ASSERT_TRUE(waitUntil([&] {
        return !model.loadJob() && !model.isLoadingVideo && !model.isAnalyzingKeyframes &&
               !model.isWorking();
    }));
    QCoreApplication::processEvents();
    ASSERT_TRUE(model.selectedAudioStreamIndex->has_value());
    model.updateIn(0, false);
    model.updateOut(model.duration(), false);
}

// The identity of the word token `index` of the cue, or of the pause after it.
inline TranscriptMontageToken::ID wordID(const SubtitleCue& cue, std::int64_t index) {
    return {cue.id, index, TranscriptMontageToken::Kind::word};
}
inline TranscriptMontageToken::ID pauseID(const SubtitleCue& cue, std::int64_t index) {
    return {cue.id, index, TranscriptMontageToken::Kind::pause};
}

} // namespace morvane::test
