/*
 * Cuts words out of a video through the transcript editor, exports the result and checks the
 * exported file by its length and its sound. The source is built with words at known times, so a
 * matching hand-made track can stand in for recognition. After the export both files are decoded
 * to samples, and pieces of the original sound are searched for in the edited one. Where a piece
 * is found tells whether the sound moved by the length of the cut or stayed in place.
 */
#include "editor/EditorTestOptions.h"
#include "editor/assembly/StandardExportStages.h"
#include "timeline/ClockIdentity.h"
#include "tools/SourceIdentity.h"
#include "transcript/editing/TranscriptEditing.h"

#include "SpokenWords.h"
#include "editor/EditorViewModel.h"
#include "render/BaseTimelineService.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "support/EventLoop.h"
#include "support/ExportTestSupport.h"
#include "support/MediaFixtures.h"
#include "tools/ToolLocator.h"
#include "transcript/TranscriptTrackFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace morvane {
namespace {

using test::waitUntil;

// Both files are decoded at this rate, so a search step of one sample is 1/16000 s.
constexpr int rate = 16000;
// One picture of the 30 fps source, the tolerance for lengths and positions below.
constexpr double frame = 1.0 / 30;

// Where each word of the fixture is said: a 0.9 s slot (the word, then silence), with 0.6 s of
// silence between slots.
const std::vector<test::TimedWord> placements{{QStringLiteral("один"), 0.5, 1.4},
                                              {QStringLiteral("два"), 2.0, 2.9},
                                              {QStringLiteral("три"), 3.5, 4.4},
                                              {QStringLiteral("четыре"), 5.0, 5.9}};

// The time in `sound` (mono at `rate`) within from…to where `pattern` matches best, and the
// normalised correlation there.
std::pair<double, double> bestMatch(const std::vector<float>& sound,
                                    const std::vector<float>& pattern, double from, double to) {
    double patternEnergy = 0;
    for (float v : pattern)
        patternEnergy += double(v) * v;
    std::pair<double, double> best{from, -1};
    // The last lag at which the whole pattern still fits. If the pattern is longer than the sound,
    // the unsigned difference wraps and the cast makes it negative, so the loop does not run and
    // the result is {from, -1}.
    const auto last = std::min<std::int64_t>(std::llround(to * rate),
                                             std::int64_t(sound.size() - pattern.size()));
    for (std::int64_t lag = std::llround(from * rate); lag <= last; ++lag) {
        double dot = 0;
        double energy = 0;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            dot += double(sound[lag + i]) * pattern[i];
            energy += double(sound[lag + i]) * sound[lag + i];
        }
        // Dividing by both energies makes the score independent of loudness: 1 is the same shape,
        // 0 is unrelated. The small addend keeps a silent stretch from dividing by zero.
        const double score = dot / std::sqrt(patternEnergy * energy + 1e-12);
        if (score > best.second)
            best = {double(lag) / rate, score};
    }
    return best;
}

// Both ends must lie inside the sound, as nothing is clamped. At 16000 Hz, 5.0 to 5.9 gives
// samples 80000 up to 94400, which is 14400 samples.
std::vector<float> slice(const std::vector<float>& sound, double from, double to) {
    return {sound.begin() + std::llround(from * rate), sound.begin() + std::llround(to * rate)};
}

TEST(TranscriptCutExport, CuttingWordsShortensTheExportedTrackAndTheNextWordFollowsTheCut) {
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("слова.mp4"));
    ASSERT_TRUE(QFile::copy(
        test::spokenWords(QStringLiteral("transcript-words.mp4"), placements, 6), source));

    EditorViewModel model(test::editorOptions());
    ASSERT_NO_FATAL_FAILURE(test::openWholeSource(model, source));

    // The hand-written track of the placements, as recognition would have stored it.
    const SubtitleCue line = test::timedCue(placements);
    SubtitleTrack track;
    track.start = 0;
    track.end = model.duration();
    track.language = QStringLiteral("ru");
    track.audioStreamIndex = *model.selectedAudioStreamIndex.get();
    track.cues = CowVector<SubtitleCue>({line});
    // Ties the word times to this source, clock and audio stream. It is computed from the model as
    // opened, so it has to be made before the cut changes the base timeline.
    track.wordTimingContext = SubtitleWordTimingContext{
        .sourceIdentity = TrackingReprojection::sourceIdentity(source),
        .clockIdentity = TrackingReprojection::clockIdentity(model.baseTimeline.get(),
                                                             model.mediaInfo.get()->duration),
        .audioStreamIndex = track.audioStreamIndex,
    };
    // The undo step is recorded before the track is stored and the document marked unsaved after
    // it, the order of an ordinary edit.
    model.recordEdit();
    model.componentRegistry().get<SubtitleEditing>().setSelectionSubtitles(track);
    model.markDirty();

    TranscriptEditing& transcript = model.componentRegistry().get<TranscriptEditing>();
    transcript.presentTranscriptEditor();
    const TranscriptMontageDocument document = *transcript.ensureTranscriptDocument();
    // One pause for each 0.6 s gap between the four slots.
    ASSERT_EQ(document.pauses().size(), 3u);
    // "два", "три" and the pause after "три": 2.0…5.0 goes, "четыре" follows at 2.0.
    ASSERT_TRUE(transcript.deleteTranscriptWords(
        {test::wordID(line, 1), test::wordID(line, 2), test::pauseID(line, 2)}, document));
    // The pause between the two words is not selected but goes with them: 0.9 + 0.6 + 0.9 + 0.6 =
    // 3.0. The pause before "два" stays.
    const double removed = 3.0;
    // The export reads the model's timeline and duration, so the work started by the cut has to
    // end first.
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }));

    test::PrivateTemporaryFolder temporary;
    const QString output = folder.filePath(QStringLiteral("монтаж.mp4"));
    BaseTimelineService::ExportSource exportSource{
        .tools = ToolLocator::locateMediaTools(),
        .inputPath = source,
        .videoStreamIndex = 0,
        .audioStreamIndex = model.selectedAudioStreamIndex.get(),
        .sourceWidth = 320,
        .sourceHeight = 240,
        .stages = standardExportStages(),
    };
    // The clip is measured on the edited timeline: its end is the duration after the cut, about 3
    // s, not the 6 s of the source.
    ClipSegment whole;
    whole.name = QStringLiteral("Монтаж");
    whole.start = 0;
    whole.end = model.duration();
    test::waitForTask(BaseTimelineService::exportClip(exportSource, output,
                                                      *model.baseTimeline.get(), whole, {}, {}, {},
                                                      CancellationToken::create()));

    // The source length is probed the same way as the output, so the comparison does not rest on
    // the file being exactly 6 s long.
    const double sourceLength = test::formatDuration(test::probe(source));
    EXPECT_NEAR(test::formatDuration(test::probe(output)), sourceLength - removed, frame);

    const std::vector<float> original = test::decodedSound(source, 1, rate);
    const std::vector<float> edited = test::decodedSound(output, 1, rate);
    // "четыре" was said at 5.0 and should now start at 5.0 - 3.0 = 2.0. The search covers half a
    // second either side, so a misplaced word shows up as a wrong time rather than only as a poor
    // score.
    const auto [at, score] = bestMatch(edited, slice(original, 5.0, 5.9), 2.0 - 0.5, 2.0 + 0.5);
    EXPECT_NEAR(at, 2.0, frame);
    EXPECT_GT(score, 0.8);
    // What stays before the cut is untouched: "один" where it was.
    const auto [first, firstScore] = bestMatch(edited, slice(original, 0.5, 1.4), 0, 1);
    EXPECT_NEAR(first, 0.5, frame);
    EXPECT_GT(firstScore, 0.8);
}

} // namespace
} // namespace morvane
