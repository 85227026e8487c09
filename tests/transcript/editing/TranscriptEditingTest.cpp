/*
 * Drives transcript editing through a real editor model: deleting words, shortening pauses,
 * refusing stale or excessive cuts, playback inside the editor and recognising again. A test
 * stores a track whose timing context matches the model, opens the editor to get a document, and
 * passes that document back with the chosen word or pause IDs. The document's contextID tells
 * whether it still describes the current state. After an edit the tests compare the timeline,
 * subtitles, undo count and notice, and settle() waits for background work where the next step
 * depends on it.
 */
#include "transcript/editing/TranscriptEditing.h"
#include "document/FeatureTable.h"
#include "timeline/ClockIdentity.h"
#include "tools/SourceIdentity.h"

#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "transcript/TranscriptTrackFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace morvane {
namespace {

using namespace std::chrono_literals;
using test::pauseID;
using test::timedCue;
using test::waitUntil;
using test::wordID;
using Selection = TranscriptMontageDocument::Selection;

// Shown when the document handed in is not the current one, and also when the words cannot be
// edited at all.
const QString staleNotice = QStringLiteral("Расшифровка или исходник изменились. Откройте монтаж "
                                           "по тексту заново и выберите слова или паузы.");
// Shown on opening when there is no track, or when its timings belong to another audio stream.
const QString untimedNotice =
    QStringLiteral("Для монтажа нужны тайминги слов, рассчитанные по текущему исходнику и "
                   "аудиодорожке. Нажмите «Распознать заново».");

// A real model on a 3 s video with two audio streams; IN–OUT is the whole video and the
// selection carries a recognised track of the chosen stream:
// "раз" 0.1–0.4, "два" 0.4–0.7, pause 0.7–1.5, "три" 1.5–2.45, "четыре" 2.6–2.9.
class TranscriptEditingTest : public ::testing::Test {
protected:
    // The source must be open before the track is stored, because trackOf reads the duration, the
    // chosen stream and the clock from the model. The video is copied so that each test has a
    // source file of its own.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        source = folder.filePath(QStringLiteral("talk.mkv"));
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::twoAudioStreams(), source));
        ASSERT_NO_FATAL_FAILURE(test::openWholeSource(model, source));
        storeTrack({cue});
    }

    // Waits until no job (a preview build after an edit) keeps the editor busy.
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }));
        // Delivers events still queued when the last job ended, so the checks that follow see
        // their effects.
        QCoreApplication::processEvents();
    }

    // Builds a track for the model as it is now. The timing context depends on the source file,
    // the base timeline and the chosen stream, so a track made before one of them changes no
    // longer matches afterwards.
    SubtitleTrack trackOf(std::vector<SubtitleCue> cues) const {
        const double sourceDuration = model.mediaInfo.get()->duration;
        SubtitleTrack track;
        track.start = 0;
        track.end = model.duration();
        track.language = QStringLiteral("ru");
        track.audioStreamIndex = *model.selectedAudioStreamIndex.get();
        track.cues = CowVector<SubtitleCue>(std::move(cues));
        track.wordTimingContext = SubtitleWordTimingContext{
            .sourceIdentity = TrackingReprojection::sourceIdentity(source),
            .clockIdentity =
                TrackingReprojection::clockIdentity(model.baseTimeline.get(), sourceDuration),
            .audioStreamIndex = track.audioStreamIndex,
        };
        return track;
    }

    // A change of the document as a user's edit makes it: one undo step, unsaved.
    void edit(const std::function<void()>& change) {
        model.recordEdit();
        change();
        model.markDirty();
    }

    // Checks the track first, so that bad test data fails here and not later as a refused edit.
    void storeTrack(std::vector<SubtitleCue> cues) {
        const SubtitleTrack track = trackOf(std::move(cues));
        ASSERT_TRUE(track.isValid());
        edit([&] { subtitles().setSelectionSubtitles(track); });
    }

    // The region spans the whole montage, so every cut inside it splits it, and the number of
    // regions afterwards counts the pieces.
    void storeBlurOverEverything() {
        VideoBlurRegion region;
        region.start = 0;
        region.end = model.duration();
        region.box = {0.1, 0.1, 0.3, 0.3};
        edit([&] {
            model.storeSelectionValue(FeatureTable::entry<VideoBlurRegion>(),
                                      CowVector<VideoBlurRegion>({region}));
        });
    }

    SubtitleEditing& subtitles() { return model.componentRegistry().get<SubtitleEditing>(); }
    TranscriptEditing& transcript() { return model.componentRegistry().get<TranscriptEditing>(); }

    // The document as the window gets it after opening the editor.
    TranscriptMontageDocument open() {
        transcript().presentTranscriptEditor();
        const TranscriptMontageDocument* document = transcript().ensureTranscriptDocument();
        EXPECT_TRUE(document);
        return document ? *document : TranscriptMontageDocument{};
    }

    // checkInvariants lists what is broken in the model, so an empty list means the document is
    // still consistent.
    void expectSound() { EXPECT_EQ(model.checkInvariants(), QStringList()); }

    // Declared first and so destroyed last: the copied video stays on disk for as long as the
    // model lives.
    QTemporaryDir folder;
    EditorViewModel model{test::editorOptions()};
    QString source;
    // The gap of 0.15 s between "три" and "четыре" is too short to count as a pause, so the
    // document has one pause, the 0.8 s after word 1. Its ID is pauseID(cue, 1).
    SubtitleCue cue = timedCue({{QStringLiteral("раз"), 0.1, 0.4},
                                {QStringLiteral("два"), 0.4, 0.7},
                                {QStringLiteral("три"), 1.5, 2.45},
                                {QStringLiteral("четыре"), 2.6, 2.9}});
};

// Follows one cut through the edit, undo and redo. The blur region is stored before the editor
// opens, so the document already belongs to the final state.
TEST_F(TranscriptEditingTest, ACutIsOneUndoStepThatRetimesTheMontageSubtitlesAndEffects) {
    storeBlurOverEverything();

    const TranscriptMontageDocument document = open();
    EXPECT_FALSE(transcript().transcriptMontageNotice->has_value());
    ASSERT_TRUE(transcript().canEditTranscript());
    EXPECT_TRUE(model.commands().showsTranscriptEditor());
    ASSERT_EQ(document.pauses().size(), 1u);

    // Copies of everything the cut will change, for comparison after the undo.
    const std::optional<BaseTimeline> timelineBefore = model.baseTimeline.get();
    const std::optional<SubtitleTrack> subtitlesBefore = subtitles().selectionSubtitles();
    const CowVector<VideoBlurRegion> blurBefore =
        model.selectionValue(FeatureTable::entry<VideoBlurRegion>());
    const double durationBefore = model.duration();
    const std::size_t steps = model.undoCount();

    ASSERT_TRUE(transcript().deleteTranscriptWords({wordID(cue, 0), wordID(cue, 1), wordID(cue, 2)},
                                                   document));
    // The cut runs from 0.1, where "раз" starts, to 2.45, where "три" ends: 2.35 s. The pause at
    // 0.7–1.5 lies between deleted words, so it goes and is counted without being selected.
    EXPECT_EQ(transcript().transcriptMontageNotice.get(),
              QStringLiteral("Удалено слов: 3, пауз: 1 · 00:00:02.350 видео. Ctrl+Z — отменить."));
    EXPECT_EQ(model.undoCount(), steps + 1);
    // Used after the cut and again after the redo, so both must give the same state.
    const auto expectCut = [&] {
        EXPECT_NEAR(model.duration(), durationBefore - 2.35, 1e-6);
        ASSERT_TRUE(subtitles().selectionSubtitles().has_value());
        const SubtitleTrack& track = *subtitles().selectionSubtitles();
        ASSERT_EQ(track.cues.size(), 1u);
        const CowVector<SubtitleWord> words = track.cues[0].displayWords();
        ASSERT_EQ(words.size(), 1u);
        EXPECT_EQ(words[0].text, QStringLiteral("четыре"));
        // "четыре" moves from 2.6 to 2.6 - 2.35 = 0.25.
        EXPECT_NEAR(words[0].start, 0.25, 1e-6);
        // The blur region over the whole track keeps its two sides.
        EXPECT_EQ(model.selectionValue(FeatureTable::entry<VideoBlurRegion>()).size(), 2u);
        expectSound();
    };
    expectCut();
    // The window's next read is a new document: the old selection cannot be cut twice.
    EXPECT_NE(transcript().ensureTranscriptDocument()->contextID, document.contextID);
    // Lets the work started by the cut finish before the undo changes the timeline again.
    settle();

    model.undo();
    // The comparisons are exact, with no tolerance: undo has to bring back the stored values, not
    // retime them in the other direction.
    EXPECT_EQ(model.baseTimeline.get(), timelineBefore);
    EXPECT_EQ(subtitles().selectionSubtitles(), subtitlesBefore);
    EXPECT_EQ(model.selectionValue(FeatureTable::entry<VideoBlurRegion>()), blurBefore);
    expectSound();
    settle();
    model.redo();
    expectCut();
}

// A subtitle style drag still open when the words are cut ends there, so the cut is an undo step
// of its own and one undo brings the words back.
TEST_F(TranscriptEditingTest, ACutEndsAnOpenSubtitleStyleDragAndIsItsOwnUndoStep) {
    const TranscriptMontageDocument document = open();
    const std::optional<BaseTimeline> timelineBefore = model.baseTimeline.get();
    subtitles().beginSubtitleStyleDrag();
    ASSERT_TRUE(subtitles().draggingSubtitleStyle());
    // Counted with the drag already open, so the step added below can only come from the cut.
    const std::size_t steps = model.undoCount();

    ASSERT_TRUE(transcript().deleteTranscriptWords({wordID(cue, 0)}, document));
    EXPECT_FALSE(subtitles().draggingSubtitleStyle());
    EXPECT_EQ(model.undoCount(), steps + 1);
    settle();
    model.undo();
    EXPECT_EQ(model.baseTimeline.get(), timelineBefore);
    expectSound();
}

// Each refusal uses IDs that still name real words and pauses of the cue, so what is refused is
// the document. Three things make a document stale here: reopening the editor, moving OUT and
// changing the audio stream.
TEST_F(TranscriptEditingTest, StaleDocumentsAreRefusedAndChangeNothing) {
    const TranscriptMontageDocument first = open();
    // Presenting again keeps the session and its document.
    transcript().presentTranscriptEditor();
    EXPECT_EQ(*transcript().ensureTranscriptDocument(), first);

    const std::size_t steps = model.undoCount();
    const std::optional<BaseTimeline> timeline = model.baseTimeline.get();
    const Selection one{wordID(cue, 3)};

    // Closing and reopening begins a new session.
    transcript().closeTranscriptEditor();
    const TranscriptMontageDocument second = open();
    EXPECT_NE(second.contextID, first.contextID);
    // The words are the same in both sessions, but the first document carries the contextID of a
    // closed one.
    EXPECT_FALSE(transcript().deleteTranscriptWords(one, first));
    EXPECT_EQ(transcript().transcriptMontageNotice.get(), staleNotice);

    // A new OUT (the window's own range fields move it while the editor is open) makes a new
    // document; the old selection is refused.
    edit([&] { model.storeOutPoint(2.95); });
    // The editor was not reopened: asking for the document is enough to get a new one once the
    // range has changed.
    const TranscriptMontageDocument third = *transcript().ensureTranscriptDocument();
    EXPECT_NE(third.contextID, second.contextID);
    EXPECT_EQ(third.end, 2.95);
    EXPECT_FALSE(transcript().shortenTranscriptPause(pauseID(cue, 1), 0.2, second));
    EXPECT_EQ(transcript().transcriptMontageNotice.get(), staleNotice);

    EXPECT_EQ(model.undoCount(), steps + 1); // the OUT change only
    // OUT is kept apart from the edit list, so moving it leaves the timeline equal.
    EXPECT_EQ(model.baseTimeline.get(), timeline);
    expectSound();
    // A refusal does not end the session; editing can go on with the current document.
    EXPECT_TRUE(transcript().canEditTranscript());

    // Another audio stream: the words were not recognised from it.
    transcript().closeTranscriptEditor();
    const std::vector<AudioTrack> streams = model.audioTracks();
    ASSERT_EQ(streams.size(), 2u);
    // The order of the streams is not assumed: whichever of the two is not selected is taken.
    const int other =
        streams[0].id == *model.selectedAudioStreamIndex.get() ? streams[1].id : streams[0].id;
    model.selectAudioTrack(other);
    settle();
    ASSERT_EQ(model.selectedAudioStreamIndex.get(), other);
    // The stored track still names the old stream in its timing context, so a document can be
    // opened and read but not edited.
    const TranscriptMontageDocument fourth = open();
    EXPECT_FALSE(transcript().canEditTranscript());
    EXPECT_EQ(transcript().transcriptMontageNotice.get(), untimedNotice);
    EXPECT_FALSE(transcript().deleteTranscriptWords(one, fourth));
    // This document is current, yet the attempt replaces the opening notice with the stale one.
    EXPECT_EQ(transcript().transcriptMontageNotice.get(), staleNotice);
}

// With no track there is no document to give, but the editor has to stay open to show the notice.
TEST_F(TranscriptEditingTest, OpeningWithoutUsableTimingsSaysSoAndKeepsTheEditorOpen) {
    subtitles().setSelectionSubtitles(std::nullopt);
    transcript().presentTranscriptEditor();
    EXPECT_TRUE(transcript().showsTranscriptEditor);
    // An open editor counts as busy. settle() is also used with the editor open, which is why it
    // waits on isWorking and not on isBusy.
    EXPECT_TRUE(model.isBusy());
    EXPECT_EQ(transcript().transcriptMontageNotice.get(), untimedNotice);
    EXPECT_FALSE(transcript().ensureTranscriptDocument());
}

TEST_F(TranscriptEditingTest, ACutThatWouldSplitABlurRegionIntoTooManyPiecesIsRefused) {
    // 65 words of 40 ms; every odd one selected makes as many cuts, each between two kept words.
    std::vector<test::TimedWord> words;
    for (int k = 0; k < 65; ++k)
        words.push_back(
            {QStringLiteral("w") + QString::number(k), 0.1 + 0.04 * k, 0.1 + 0.04 * (k + 1)});
    const SubtitleCue many = timedCue(words);
    storeTrack({many});
    storeBlurOverEverything();

    const TranscriptMontageDocument document = open();
    // Selects words 1, 3, 5 and so on up to `last`: 63 gives 32 words and 61 gives 31. A kept word
    // stands between any two selected ones, so no two cuts merge.
    const auto oddWords = [&](int last) {
        Selection selected;
        for (int k = 1; k <= last; k += 2)
            selected.insert(wordID(many, k));
        return selected;
    };
    const std::size_t steps = model.undoCount();
    const std::optional<BaseTimeline> timeline = model.baseTimeline.get();

    // 32 cuts: 33 pieces of the region.
    EXPECT_FALSE(transcript().deleteTranscriptWords(oddWords(63), document));
    EXPECT_EQ(transcript().transcriptMontageNotice.get(),
              QStringLiteral("После разрезов получилось бы слишком много частей или эффектов. "
                             "Выберите меньше слов или пауз за один раз."));
    // The cut is refused as a whole: no step, no partial cut and an unchanged timeline.
    EXPECT_EQ(model.undoCount(), steps);
    EXPECT_EQ(model.baseTimeline.get(), timeline);
    expectSound();

    // 31 cuts: 32 pieces fit.
    EXPECT_TRUE(transcript().deleteTranscriptWords(oddWords(61), document));
    // The same document is accepted after the refusal, because nothing changed in between. 31 cuts
    // inside one region leave 31 + 1 = 32 pieces.
    EXPECT_EQ(model.selectionValue(FeatureTable::entry<VideoBlurRegion>()).size(), 32u);
    EXPECT_EQ(model.undoCount(), steps + 1);
    expectSound();
}

TEST_F(TranscriptEditingTest, AProjectWithoutAnEditListCutsItsSourceAsItIs) {
    // An older project restored without a main-track edit list.
    edit([&] { model.storeBaseTimeline(std::nullopt); });
    // The track from SetUp was timed against the clock with an edit list. Storing it again
    // computes the clock identity without one; otherwise its timings would not match.
    storeTrack({cue});
    const TranscriptMontageDocument document = open();
    ASSERT_TRUE(transcript().canEditTranscript());
    ASSERT_TRUE(transcript().shortenTranscriptPause(pauseID(cue, 1), 0.2, document));
    // The pause runs from 0.7 to 1.5, so keeping 0.2 s of its 0.8 s cuts 0.6 s.
    EXPECT_EQ(transcript().transcriptMontageNotice.get(),
              QStringLiteral("Пауза сокращена до 00:00:00.200 · вырезано 00:00:00.600 видео. "
                             "Ctrl+Z — отменить."));
    // The cut has to create the edit list that was missing, covering the source less the part
    // removed.
    ASSERT_TRUE(model.baseTimeline->has_value());
    EXPECT_NEAR(model.baseTimeline.get()->duration(), model.mediaInfo.get()->duration - 0.6, 1e-6);
    expectSound();
}

TEST_F(TranscriptEditingTest, PlayingInsideTheEditorStartsWithinInAndOut) {
    model.updateIn(0.5, false);
    model.updateOut(2.0, false);
    PlaybackEditing& playback = model.playback();
    // Closed, it plays nothing.
    transcript().transcriptTogglePlayback();
    EXPECT_FALSE(playback.isTransportRunning());

    struct Case {
        double playhead;
        double start;
    };
    // A playhead after OUT, exactly on OUT or before IN starts from IN at 0.5. Only 1.25, which
    // lies between them, plays from where it is.
    for (const Case c : {Case{2.5, 0.5}, Case{2.0, 0.5}, Case{0.2, 0.5}, Case{1.25, 1.25}}) {
        SCOPED_TRACE(c.playhead);
        model.transport().seek(c.playhead);
        settle();
        transcript().presentTranscriptEditor();
        transcript().transcriptTogglePlayback();
        EXPECT_TRUE(playback.isTransportRunning());
        EXPECT_EQ(playback.currentPlaybackScope(), PlaybackScope::selection);
        // The tolerance leaves room for playback that has already moved on a little.
        EXPECT_NEAR(model.currentTime, c.start, 0.05);
        transcript().transcriptTogglePlayback();
        EXPECT_FALSE(playback.isTransportRunning());
        // Started a third time so that closing the editor has running playback to stop.
        transcript().transcriptTogglePlayback();
        // Closing the editor stops playback.
        transcript().closeTranscriptEditor();
        EXPECT_FALSE(playback.isTransportRunning());
    }
}

TEST_F(TranscriptEditingTest, RecognisingAgainForTheTranscriptReopensTheEditor) {
    bool released = false;
    bool finished = false;
    // Stands in for the recogniser and holds its result until the test sets `released`, so the
    // state during recognition can be checked. The lambda captures the test's locals by reference,
    // so recognition has to finish before the test returns.
    subtitles().subtitleRecognition = {
        .isReady = [](const std::optional<QString>&) { return true; },
        .recognize = [&](SubtitleRecognitionRequest request, SubtitleRecognitionEngine::Progress,
                         CancellationTokenPtr) -> QCoro::Task<SubtitleTrack> {
            // Sleeping by co_await gives control back to the event loop; a plain blocking wait
            // would stop the test from ever setting `released`.
            while (!released)
                co_await QCoro::sleepFor(5ms);
            finished = true;
            SubtitleTrack track = trackOf({timedCue({{QStringLiteral("снова"), 0.5, 1.0}})});
            // The result arrives without a timing context, as bare words for the requested range.
            // For the transcript to be editable at the end, the context has to be added when the
            // track is stored.
            track.wordTimingContext.reset();
            track.start = request.start;
            track.end = request.end;
            co_return track;
        },
    };
    transcript().presentTranscriptEditor();
    ASSERT_TRUE(transcript().canRegenerateTranscript());
    transcript().regenerateTranscriptForMontage();
    // The editor closes while recognition runs and comes back only with the new track.
    EXPECT_FALSE(transcript().showsTranscriptEditor);
    EXPECT_TRUE(model.isWorking());
    released = true;
    // `finished` is set before the track is returned, so the test also waits for isTranscribing to
    // fall, which comes after the result has been taken over.
    ASSERT_TRUE(waitUntil([&] { return finished && !subtitles().isTranscribing; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(transcript().showsTranscriptEditor);
    // Recognition started from the transcript returns to the transcript editor, not to the
    // subtitle editor.
    EXPECT_FALSE(subtitles().showsSubtitleEditor);
    EXPECT_FALSE(transcript().transcriptMontageNotice->has_value());
    ASSERT_TRUE(transcript().ensureTranscriptDocument());
    EXPECT_EQ(transcript().ensureTranscriptDocument()->text, QStringLiteral("снова"));
    EXPECT_TRUE(transcript().canEditTranscript());
    settle();
}

} // namespace
} // namespace morvane
