// The transcript editor rebuilds its document and measures the selection on the GUI thread at
// every update, so both have to fit in 20 ms on one core.
//   documentOfThreeHours    TranscriptMontageDocument built from a track of 30,000 timed words
//                           over 3.5 hours (3,000 lines of 10; every fifth silence is a 0.6 s
//                           pause chip, 36,000 tokens in all):
//                           the walk over lines and words, the labels, the text and its ranges
//   cutRuleOverALargeDocument  removalRanges for 1,000 words spread evenly over a document of
//                           100,000 tokens (80,000 words and 20,000 pauses): collecting the
//                           selection, the word runs, sorting, merging and the neighbour check
//                           of every unselected word; the document is built once outside the
//                           loop
// Run pinned to one core (taskset -c 0) and compare the CPU times with the 20 ms target.

#include "subtitles/SubtitleTrack.h"
#include "transcript/TranscriptMontageDocument.h"

#include <QStringList>

#include <benchmark/benchmark.h>

#include <vector>

using namespace morvane;

namespace {

// `lines` lines of `wordsPerLine` words of 0.3 s; every `chipEvery`-th word is followed by a
// 0.6 s silence, the others touch the next word.
SubtitleTrack timedTrack(int lines, int wordsPerLine, int chipEvery, double& end) {
    std::vector<SubtitleCue> cues;
    double t = 0;
    int counted = 0;
    for (int line = 0; line < lines; ++line) {
        SubtitleCue cue;
        cue.start = t;
        QStringList texts;
        std::vector<SubtitleWord> words;
        for (int i = 0; i < wordsPerLine; ++i) {
            const QString text = QStringLiteral("слово%1").arg(i);
            words.push_back({t, t + 0.3, text});
            texts << text;
            t += 0.3;
            if (++counted % chipEvery == 0)
                t += 0.6;
        }
        cue.end = words.back().end;
        cue.text = texts.join(QLatin1Char(' '));
        cue.words = CowVector<SubtitleWord>(std::move(words));
        cue.wordTimingSource = SubtitleWordTimingSource::gigaAMTokenFramesV1;
        cues.push_back(std::move(cue));
    }
    end = t;
    SubtitleTrack track;
    track.start = 0;
    track.end = t;
    track.language = QStringLiteral("ru");
    track.cues = CowVector<SubtitleCue>(std::move(cues));
    track.wordTimingContext = SubtitleWordTimingContext{
        .sourceIdentity = QString(64, QLatin1Char('a')),
        .clockIdentity = QString(64, QLatin1Char('b')),
        .audioStreamIndex = 0,
    };
    return track;
}

void documentOfThreeHours(benchmark::State& state) {
    double end = 0;
    const SubtitleTrack track = timedTrack(3000, 10, 5, end);
    for (auto _ : state) {
        TranscriptMontageDocument document(track, 0, end, std::nullopt);
        benchmark::DoNotOptimize(document.tokens.data());
    }
    const TranscriptMontageDocument document(track, 0, end, std::nullopt);
    state.counters["tokens"] = double(document.tokens.size());
    state.counters["hours"] = end / 3600;
}
BENCHMARK(documentOfThreeHours)->Unit(benchmark::kMillisecond);

void cutRuleOverALargeDocument(benchmark::State& state) {
    double end = 0;
    const SubtitleTrack track = timedTrack(4000, 20, 4, end);
    const TranscriptMontageDocument document(track, 0, end, std::nullopt);
    TranscriptMontageDocument::Selection selected;
    int word = 0;
    for (const TranscriptMontageToken& token : document.tokens)
        if (token.kind() == TranscriptMontageToken::Kind::word && word++ % 80 == 0)
            selected.insert(token.id);
    for (auto _ : state)
        benchmark::DoNotOptimize(document.removalRanges(selected));
    state.counters["tokens"] = double(document.tokens.size());
    state.counters["selected"] = double(selected.size());
}
BENCHMARK(cutRuleOverALargeDocument)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
