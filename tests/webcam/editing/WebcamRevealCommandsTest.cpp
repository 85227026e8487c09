/*
 * Exercises the commands that add, change, remove, select and preview webcam reveals, on a real
 * editor model rather than on mocks. Only the watched playback is replaced: a transport that
 * forwards its other calls to the real playback component starts a preview without running it, so
 * the tests move the clock themselves. The fixture stores a fixed layout of pieces and reveals,
 * and its helpers run a command and check either one reversible undo step or a refusal that leaves
 * the reveals alone. Previews are asynchronous, so the tests let the event loop turn before they
 * look at the transport's counters.
 */
#include "webcam/editing/WebcamRecordingEditing.h"

#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "media/editing/VideoMediaEditing.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "timeline/editing/BaseTrackEditing.h"
#include "webcam/WebcamTrack.h"

#include <gtest/gtest.h>

#include <functional>

namespace morvane {
namespace {

using test::runEventsFor;
using test::waitUntil;
using Kind = TimelineSelection::Kind;

// The model's transport: every call goes to the real playback component, except a watched
// playback, which this transport plays by itself so that a test moves its playhead, pauses it
// or seeks elsewhere at will and counts the pauses the watcher asks for.
class WatchingTransport : public EditorTransport {
public:
    // Not owned. It is null until the component factory in watchedOptions runs during the model's
    // construction, so no forwarding call may come before that.
    PlaybackEditing* playback = nullptr;
    int starts = 0;
    int stops = 0;
    // The time of the latest start, empty until the first one. Tests dereference it only after
    // waiting for `starts` to rise.
    std::optional<double> startedAt;
    // Whether the pretended playback is meant to be running. Together with `seekID` it decides
    // whether a watch still holds.
    bool intent = false;
    // Names the current stretch of playback. A watch keeps the id it was given, so replacing this
    // one makes that watch stale.
    QUuid seekID = QUuid::createUuid();

    // A seek leaves `intent` as it was. An older watch ends here because its id no longer matches,
    // not because playback is taken as paused.
    void seek(double time, bool resume, std::optional<bool> frameStepAudio) override {
        seekID = QUuid::createUuid();
        playback->seek(time, resume, frameStepAudio);
    }
    void scrub(double time) override {
        seekID = QUuid::createUuid();
        intent = false;
        playback->scrub(time);
    }
    // A pause through here is not counted in `stops`. That counter belongs to stopWatchedPlayback
    // alone, which lets tests tell the watcher's own pause from another one.
    void pauseTransport(bool preservingKeyHold) override {
        intent = false;
        playback->pauseTransport(preservingKeyHold);
    }
    void showHeldFrame(double cursorTime, double playerTime) override {
        playback->showHeldFrame(cursorTime, playerTime);
    }
    void requestTimelineFocus() override { playback->requestTimelineFocus(); }
    const std::optional<QString>& basePlayerVideoURL() const override {
        return playback->basePlayerVideoURL();
    }
    std::shared_ptr<av::PlayerItem> makePlayerItem(const QString& path) const override {
        return playback->makePlayerItem(path);
    }
    void installPlayerItem(std::shared_ptr<av::PlayerItem> item, bool keeps) override {
        playback->installPlayerItem(std::move(item), keeps);
    }
    void sourceUnplayable() override { playback->sourceUnplayable(); }
    void prepareVideoAudioPreview() override { playback->prepareVideoAudioPreview(); }
    void audioSelectionChanged() override { playback->audioSelectionChanged(); }
    void previewEffectBoundary(double start, double end, std::optional<double> previousStart,
                               std::optional<double> previousEnd) override {
        playback->previewEffectBoundary(start, end, previousStart, previousEnd);
    }
    void releasePlayer() override { playback->releasePlayer(); }
    std::optional<VideoSpeedClock> installedSpeedClock() const override {
        return playback->installedSpeedClock();
    }
    // Puts the playhead at `time` and goes no further: nothing advances it afterwards until the
    // test stores a new time. The id is renewed after the seek, so watches from earlier starts no
    // longer hold.
    WatchedPlayback startWatchedPlayback(double time) override {
        ++starts;
        startedAt = time;
        playback->seek(time);
        seekID = QUuid::createUuid();
        intent = true;
        return {seekID, {}};
    }
    // Both conditions are needed: a pause clears `intent` but keeps the id, while a seek changes
    // the id but keeps `intent`.
    bool watchedPlaybackHolds(const WatchedPlayback& watch) const override {
        return intent && watch.seek == seekID;
    }
    void stopWatchedPlayback() override {
        ++stops;
        intent = false;
    }
};

// Replaces the first component factory of the test options by one that still builds the real
// playback component, but registers `transport` as the EditorTransport. The factory keeps a
// reference to `transport`, which therefore has to outlive the model built from these options.
EditorViewModel::Options watchedOptions(WatchingTransport& transport) {
    EditorViewModel::Options options = test::editorOptions();
    options.components.front() = [&transport](EditorContext& context,
                                              EditorComponentRegistry& registry) {
        auto playback = std::make_unique<PlaybackEditing>(context);
        // Set before the registrations, so that the transport can already forward once other
        // components are able to find it.
        transport.playback = playback.get();
        registry.add<PlaybackEditing>(*playback);
        registry.add<EditorTransport>(transport);
        return std::unique_ptr<EditorComponent>(std::move(playback));
    };
    return options;
}

// Makes a reveal with a fresh id whose envelope equals its own bounds, which lets it be compared
// with == against what webcamReveals() returns. The two ramps differ, so a mix-up between them
// would show.
WebcamReveal reveal(double start, double end,
                    WebcamPresentation presentation = WebcamPresentation::expanded,
                    double coverage = 0.625) {
    // The envelope written out, as the timeline gives its reveals back.
    return WebcamReveal{.id = QUuid::createUuid(),
                        .start = start,
                        .end = end,
                        .presentation = presentation,
                        .coverage = coverage,
                        .rampIn = 0.3,
                        .rampOut = 0.4,
                        .envelopeStart = start,
                        .envelopeEnd = end};
}

// The reveal commands on a real editor with the 60 s fixture open and a webcam recording whose
// pieces are laid out for the cases below (all enabled unless said):
//   0–2 with a reveal over 0–1 (`first`); 2–10 and 10–14, touching; 20–21, 21–22 and 22–30,
//   touching, the last with reveals over 25–27 (`x`, 62.5 %) and 27.5–29 (`y`, full frame);
//   40–41, 41–42 (disabled) and 42–50; 52–54 alone; 56–56.1 alone; 57–60 with reveals over
//   58–59 (`z`) and 59.5–60 (`w`).
class WebcamRevealCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::openAndLoad(model, test::MediaFixtures::minute()));
        settle();
        // With snapping on, IN and OUT could land on keyframes instead of the exact times the
        // tests give, such as 25.5.
        model.setSnapToKeyframes(false);
        ASSERT_DOUBLE_EQ(model.duration(), 60);
        recording = WebcamTrack{.id = QUuid::createUuid(),
                                .sourcePath = test::MediaFixtures::minute(),
                                .sourceDuration = 60,
                                .sourceWidth = 160,
                                .sourceHeight = 90,
                                .sourceIdentity = QStringLiteral("camera"),
                                .shape = WebcamShape::rectangle};
        first = reveal(0, 1);
        x = reveal(25, 27);
        y = reveal(27.5, 29, WebcamPresentation::fullFrame);
        z = reveal(58, 59);
        w = reveal(59.5, 60);
        // Builds one piece from the recording. A piece without reveals leaves `webcamReveals`
        // unset instead of storing an empty list, which is why later tests check the optional
        // before looping over it.
        const auto piece = [&](double start, double end, std::vector<WebcamReveal> carried = {},
                               bool enabled = true) {
            VideoMediaOverlay made = recording.overlay(start, end, start);
            made.enabled = enabled;
            if (!carried.empty())
                made.webcamReveals = std::move(carried);
            return made;
        };
        std::vector<VideoMediaOverlay> pieces{
            piece(0, 2, {first}), piece(2, 10),          piece(10, 14),   piece(20, 21),
            piece(21, 22),        piece(22, 30, {x, y}), piece(40, 41),   piece(41, 42, {}, false),
            piece(42, 50),        piece(52, 54),         piece(56, 56.1), piece(57, 60, {z, w})};
        model.storeWebcamTrack(recording);
        model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                  CowVector<VideoMediaOverlay>(std::move(pieces)));
        // The pieces were stored behind the component's back, so it has to take them over before
        // webcamReveals() is read below.
        webcam().syncGlobalWebcamPieces();
        // Stored directly, as a project read from a file would be, and not yet saved.
        model.markDirty();
        // Checks the layout before any test relies on it: five reveals in order of time, with
        // their envelopes filled in.
        ASSERT_EQ(webcam().webcamReveals(), (std::vector{first, x, y, z, w}));
        expectInvariants();
    }

    WebcamRecordingEditing& webcam() {
        return model.componentRegistry().get<WebcamRecordingEditing>();
    }
    VideoMediaEditing& media() { return model.componentRegistry().get<VideoMediaEditing>(); }

    // An ASSERT leaves only the function it stands in. After a timeout here the test is marked as
    // failed, but the calling code still goes on.
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    }
    void expectInvariants() const {
        EXPECT_TRUE(model.checkInvariants().isEmpty())
            << model.checkInvariants().join(u"; ").toStdString();
    }
    std::vector<WebcamReveal> reveals() { return webcam().webcamReveals(); }
    // Returns a copy, so a result kept over a later command still shows the reveal as it was when
    // it was looked up.
    std::optional<WebcamReveal> revealWithID(const QUuid& id) {
        for (const WebcamReveal& r : reveals())
            if (r.id == id)
                return r;
        return std::nullopt;
    }
    // The end is exclusive: where pieces touch, as at 21, the later one is found.
    QUuid pieceAt(double t) {
        for (const VideoMediaOverlay& p : webcam().webcamPieces())
            if (p.start <= t && t < p.end)
                return p.id;
        // The function returns a value, so a gtest ASSERT cannot be used here. The exception makes
        // the test fail instead.
        throw std::runtime_error("no piece");
    }
    // Goes through the transport's scrub, which renews the id and clears `intent`. A preview that
    // is being watched therefore loses its hold when a test calls this.
    void playheadAt(double t) {
        transport.scrub(t);
        ASSERT_DOUBLE_EQ(model.currentTime, t);
    }
    // A preview that is running is found playing, or not, once the event loop has turned.
    bool previewRuns() { return model.jobRegistry().isRunning(webcam().revealPreviewSlot); }

    // The command is one undo step: undone, the reveals are as before; redone, as after.
    void expectOneStep(const std::function<void()>& command) {
        // Both lists are complete copies, so the comparisons after undo and redo cover ids,
        // bounds, ramps and envelopes of the whole timeline, not just the reveal the command was
        // aimed at.
        const std::vector<WebcamReveal> before = reveals();
        const std::size_t steps = model.undoCount();
        command();
        settle();
        // A preview the command asked for starts before the round trip ends it.
        runEventsFor(100);
        const std::vector<WebcamReveal> after = reveals();
        // Stops here if the count is wrong, because undo would then take back something other than
        // this command.
        ASSERT_EQ(model.undoCount(), steps + 1);
        expectInvariants();
        model.undo();
        settle();
        EXPECT_EQ(reveals(), before);
        model.redo();
        settle();
        EXPECT_EQ(reveals(), after);
        expectInvariants();
    }
    // Checks right after the command without settling, so a refusal has to be decided within the
    // call. `notice` is the exact text expected, and nullopt means that the command must stay
    // silent.
    void expectRefused(const std::function<void()>& command, std::optional<QString> notice) {
        const std::vector<WebcamReveal> before = reveals();
        const std::size_t steps = model.undoCount();
        webcam().resetSelection(); // clears the notice
        command();
        EXPECT_EQ(reveals(), before);
        EXPECT_EQ(model.undoCount(), steps);
        EXPECT_EQ(webcam().webcamNotice.get(), notice);
    }

    // Declared before `model` on purpose: members are built in this order and destroyed in
    // reverse. The model's options refer to the transport, so it must exist first and go last.
    WatchingTransport transport;
    EditorViewModel model{watchedOptions(transport)};
    WebcamTrack recording;
    WebcamReveal first, x, y, z, w;
};

// ---------------------------------------------------------------------------------------------
// updateWebcamReveal

TEST_F(WebcamRevealCommandsTest, AnEdgeMayTouchTheNextRevealButNotCrossItOrTheTimelinesEnd) {
    const QString overlap = WebcamRecordingEditing::revealOverlapText;
    // The end of `x` moves from 27 to 27.5, exactly where `y` starts. Touching is accepted, and
    // the two refusals that follow build on this new end.
    expectOneStep([&] { webcam().updateWebcamReveal(x.id, std::nullopt, 27.5); });
    EXPECT_EQ(revealWithID(x.id)->end, 27.5);
    EXPECT_EQ(webcam().selectedWebcamRevealID(), x.id);
    expectRefused([&] { webcam().updateWebcamReveal(x.id, std::nullopt, 27.51); }, overlap);
    expectRefused([&] { webcam().updateWebcamReveal(y.id, 27.49); }, overlap);
    // Just two millionths of a second past the 60 s duration is already refused, so the tolerance
    // at the timeline's end is smaller than that.
    expectRefused([&] { webcam().updateWebcamReveal(w.id, std::nullopt, 60 + 2e-6); }, overlap);
    // Not a valid reveal: backwards, or before 0.
    expectRefused([&] { webcam().updateWebcamReveal(z.id, 58.5, 58.4); }, overlap);
    expectRefused([&] { webcam().updateWebcamReveal(first.id, -0.5); }, overlap);
    // An unknown id is no command at all.
    expectRefused([&] { webcam().updateWebcamReveal(QUuid::createUuid(), 1, 2); }, std::nullopt);
}

TEST_F(WebcamRevealCommandsTest, CoverageAndRampsAreLimitedAndOnlyAMovedEdgeClearsTheEnvelope) {
    struct Case {
        // An empty optional passes "leave this value alone", and the want fields then hold the
        // value `x` has in the fixture.
        std::optional<double> coverage, rampIn, rampOut;
        double wantCoverage, wantIn, wantOut;
    };
    // Out-of-range values are limited, not refused. Coverage 1.2 becomes 0.95 and 0.1 becomes 0.4;
    // a ramp of 0 becomes 0.05 and one of 5 becomes 3.
    for (const Case& c : std::vector<Case>{{1.2, {}, {}, 0.95, 0.3, 0.4},
                                           {0.1, {}, {}, 0.4, 0.3, 0.4},
                                           {{}, 0.0, 5.0, 0.625, 0.05, 3},
                                           {{}, 5.0, 0.0, 0.625, 3, 0.05}}) {
        expectOneStep([&] {
            webcam().updateWebcamReveal(x.id, std::nullopt, std::nullopt, std::nullopt, c.coverage,
                                        c.rampIn, c.rampOut);
        });
        const WebcamReveal now = *revealWithID(x.id);
        EXPECT_DOUBLE_EQ(now.coverage, c.wantCoverage);
        EXPECT_DOUBLE_EQ(now.rampIn, c.wantIn);
        EXPECT_DOUBLE_EQ(now.rampOut, c.wantOut);
        EXPECT_EQ(now.envelopeStart, 25);
        EXPECT_EQ(now.envelopeEnd, 27);
        // Takes `x` back to its fixture values, since each case expects the fields it does not set
        // to be unchanged.
        model.undo();
        settle();
    }
    // A reveal cut from a longer one keeps that one's envelope until an edge moves.
    webcam().updateWebcamReveal(x.id, 25, 27);
    settle();
    // The timeline writes the envelope out again as the reveal's own bounds.
    EXPECT_EQ(revealWithID(x.id)->envelopeStart, 25);
    // Inset over 26–26.5 cuts the middle out of `x` (25–27). The left part, 25–26, keeps the id,
    // and its envelope still ends at 27.
    model.updateIn(26, false);
    model.updateOut(26.5, false);
    webcam().applyWebcamPresentationToSelection(WebcamPresentation::inset);
    settle();
    const WebcamReveal cut = *revealWithID(x.id);
    EXPECT_EQ(cut.end, 26);
    EXPECT_EQ(cut.envelopeEnd, 27);
    // A change of coverage moves no edge, so the envelope end of 27 has to survive it.
    webcam().updateWebcamReveal(x.id, std::nullopt, std::nullopt, std::nullopt, 0.5);
    settle();
    EXPECT_EQ(revealWithID(x.id)->envelopeEnd, 27);
    // Moving just the start drops the whole old envelope, not only its start: afterwards it runs
    // from 25.5 to 26, the reveal's present bounds.
    webcam().updateWebcamReveal(x.id, 25.5);
    settle();
    EXPECT_EQ(revealWithID(x.id)->envelopeEnd, 26);
    EXPECT_EQ(revealWithID(x.id)->envelopeStart, 25.5);
}

// ---------------------------------------------------------------------------------------------
// setWebcamPresentation at the playhead

TEST_F(WebcamRevealCommandsTest, ANewRevealRunsToTheEndOfAnUncontinuedPiece) {
    struct Case {
        double playhead;
        double start, end;
    };
    // At 53 the reveal takes the second left in the piece 52–54. At 53.9 only 0.1 s is left, so
    // the start moves back to 53.85, which gives a length of 0.15 s.
    for (const Case& c : std::vector<Case>{{53, 53, 54}, {53.9, 53.85, 54}}) {
        playheadAt(c.playhead);
        expectOneStep(
            [&] { webcam().setWebcamPresentation(WebcamPresentation::expanded, pieceAt(53)); });
        // Read after expectOneStep has undone and redone the command, so the new reveal must be
        // the selected one after that round trip too.
        const std::optional<QUuid> id = webcam().selectedWebcamRevealID();
        ASSERT_TRUE(id);
        const WebcamReveal made = *revealWithID(*id);
        EXPECT_DOUBLE_EQ(made.start, c.start);
        EXPECT_DOUBLE_EQ(made.end, c.end);
        EXPECT_EQ(made.presentation, WebcamPresentation::expanded);
        EXPECT_EQ(made.coverage, 0.8);
        EXPECT_EQ(made.rampIn, 0.45);
        EXPECT_EQ(made.rampOut, 0.45);
        // Stored without an envelope; the piece itself stays in its window.
        for (const VideoMediaOverlay& piece : webcam().webcamPieces())
            if (piece.start == 52) {
                ASSERT_TRUE(piece.webcamReveals);
                ASSERT_EQ(piece.webcamReveals->size(), 1u);
                EXPECT_FALSE(piece.webcamReveals->front().envelopeStart);
                EXPECT_NE(piece.webcamPresentation, WebcamPresentation::expanded);
            }
        // And it is previewed.
        ASSERT_TRUE(waitUntil([&] { return transport.starts > 0; }));
        // The preview leads in by 0.1 s: 52.9 for the first case and 53.75 for the second.
        EXPECT_DOUBLE_EQ(*transport.startedAt, c.start - 0.1);
        // Without this reset the next case's wait would be satisfied at once by the start counted
        // here.
        transport.starts = 0;
        model.undo();
        settle();
    }
}

TEST_F(WebcamRevealCommandsTest, WithoutRoomForAShortRevealOnlyTheNoticeIsSet) {
    const QString room = WebcamRecordingEditing::revealRoomText;
    // The whole piece 56–56.1 lasts 0.1 s, less than the 0.15 s that the shortest reveal above was
    // given, so moving the start back cannot help.
    playheadAt(56.05);
    expectRefused(
        [&] { webcam().setWebcamPresentation(WebcamPresentation::expanded, pieceAt(56.05)); },
        room);
    // Only 0.1 s is free before `x` starts at 25. The command is refused although the piece begins
    // at 22: the start is not moved back to make room in front of another reveal.
    playheadAt(24.9);
    expectRefused(
        [&] { webcam().setWebcamPresentation(WebcamPresentation::fullFrame, pieceAt(24.9)); },
        room);
    // Not a piece of the recording: nothing.
    expectRefused(
        [&] { webcam().setWebcamPresentation(WebcamPresentation::expanded, QUuid::createUuid()); },
        std::nullopt);
}

TEST_F(WebcamRevealCommandsTest, ARevealAtThePlayheadRunsOverTouchingEnabledPiecesOnly) {
    struct Case {
        double playhead;
        double end;
    };
    // 20–21, 21–22, 22–30 touch: four seconds. 2–10, 10–14: up to 14. 41–42 is disabled: 41.
    for (const Case& c : std::vector<Case>{{20.5, 24.5}, {11, 14}, {9, 13}, {40.2, 41}}) {
        // A new reveal is four seconds long unless the run of touching, enabled pieces ends
        // sooner. From 9 it crosses the joint at 10 and ends at 13, while from 11 it would reach
        // 15 and is cut at 14.
        playheadAt(c.playhead);
        webcam().setWebcamPresentation(WebcamPresentation::expanded, pieceAt(c.playhead));
        settle();
        const std::optional<QUuid> id = webcam().selectedWebcamRevealID();
        ASSERT_TRUE(id) << c.playhead;
        EXPECT_DOUBLE_EQ(revealWithID(*id)->start, c.playhead);
        EXPECT_DOUBLE_EQ(revealWithID(*id)->end, c.end) << c.playhead;
        expectInvariants();
        model.undo();
        settle();
    }
    // Stored on every piece it overlaps, whole.
    playheadAt(20.5);
    // The reveal 20.5–24.5 lies over 20–21, 21–22 and 22–30. Each of the three must carry it with
    // its full range, not clipped to the piece, hence the check of the end on every carrier.
    webcam().setWebcamPresentation(WebcamPresentation::expanded, pieceAt(20.5));
    settle();
    int carriers = 0;
    for (const VideoMediaOverlay& piece : webcam().webcamPieces())
        if (piece.webcamReveals)
            for (const WebcamReveal& r : *piece.webcamReveals)
                if (r.start == 20.5) {
                    ++carriers;
                    EXPECT_DOUBLE_EQ(r.end, 24.5);
                }
    EXPECT_EQ(carriers, 3);
}

TEST_F(WebcamRevealCommandsTest, InsideARevealAnEnlargementChangesItAndInsetRemovesIt) {
    playheadAt(26);
    expectOneStep(
        [&] { webcam().setWebcamPresentation(WebcamPresentation::fullFrame, pieceAt(26)); });
    EXPECT_EQ(revealWithID(x.id)->presentation, WebcamPresentation::fullFrame);
    EXPECT_EQ(webcam().selectedWebcamRevealID(), x.id);
    ASSERT_TRUE(waitUntil([&] { return transport.starts == 1; }));
    EXPECT_DOUBLE_EQ(*transport.startedAt, 24.9);

    // The preview's start moved the playhead to 24.9, outside `x`. It has to be back inside, or
    // inset would not act on this reveal.
    playheadAt(26);
    expectOneStep([&] { webcam().setWebcamPresentation(WebcamPresentation::inset, pieceAt(26)); });
    EXPECT_FALSE(revealWithID(x.id));
    EXPECT_EQ(reveals().size(), 4u);

    // Elsewhere inset puts an enlarged piece back into its window.
    VideoMediaOverlay enlarged = webcam().webcamPieces()[1];
    // Guards the index: the rest only makes sense if the second piece is the one from 2 to 10,
    // which holds no reveal and contains the playhead at 5.
    ASSERT_EQ(enlarged.start, 2);
    enlarged = recording.applying(WebcamPresentation::expanded, enlarged, 16.0 / 9.0);
    ASSERT_EQ(media().updateVideoMedia(enlarged), VideoMediaEditing::Outcome::stored);
    settle();
    playheadAt(5);
    expectOneStep([&] { webcam().setWebcamPresentation(WebcamPresentation::inset, pieceAt(5)); });
    EXPECT_EQ(webcam().webcamPieces()[1].webcamPresentation, WebcamPresentation::inset);
}

// ---------------------------------------------------------------------------------------------
// Over IN–OUT

TEST_F(WebcamRevealCommandsTest, InsetOverARangeSplitsARevealAndAnEnlargementReplacesWholeOnes) {
    // The range lies inside `x`, so inset leaves 25–25.5 with the old id and 26–27 with a new one.
    // Five reveals become six.
    model.updateIn(25.5, false);
    model.updateOut(26, false);
    webcam().setSelectedWebcamRevealID(x.id);
    expectOneStep([&] { webcam().applyWebcamPresentationToSelection(WebcamPresentation::inset); });
    std::vector<WebcamReveal> now = reveals();
    ASSERT_EQ(now.size(), 6u);
    EXPECT_EQ(now[1].id, x.id);
    EXPECT_EQ(now[1].start, 25);
    EXPECT_EQ(now[1].end, 25.5);
    EXPECT_NE(now[2].id, x.id);
    EXPECT_EQ(now[2].start, 26);
    EXPECT_EQ(now[2].end, 27);
    EXPECT_EQ(now[2].coverage, x.coverage);
    // The selection is dropped even though the left part still carries the selected id.
    EXPECT_FALSE(webcam().selectedWebcamRevealID());

    // The range covers both parts of `x` as well as `y`. These three give way to one reveal over
    // 24–30, so six become four.
    model.updateIn(24, false);
    model.updateOut(30, false);
    expectOneStep(
        [&] { webcam().applyWebcamPresentationToSelection(WebcamPresentation::fullFrame); });
    now = reveals();
    ASSERT_EQ(now.size(), 4u);
    EXPECT_EQ(now[1].start, 24);
    EXPECT_EQ(now[1].end, 30);
    EXPECT_EQ(now[1].presentation, WebcamPresentation::fullFrame);
    EXPECT_EQ(webcam().selectedWebcamRevealID(), now[1].id);
    // A count of exactly one also says that the inset before it started no preview; only the
    // enlargement does.
    ASSERT_TRUE(waitUntil([&] { return transport.starts == 1; }));

    // A range without pieces is no command.
    model.updateIn(15, false);
    // The range 15–19 falls into the gap between the piece ending at 14 and the one starting at
    // 20.
    model.updateOut(19, false);
    expectRefused(
        [&] { webcam().applyWebcamPresentationToSelection(WebcamPresentation::expanded); },
        std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Selection and removal

TEST_F(WebcamRevealCommandsTest, RemovalClearsOnlyItsOwnSelectionAndSelectionBringsThePlayhead) {
    webcam().selectWebcamReveal(x.id);
    EXPECT_EQ(model.activeInspectorKey.get(), InspectorSection::media);
    EXPECT_DOUBLE_EQ(model.currentTime, 25);
    expectOneStep([&] { webcam().removeWebcamReveal(y.id); });
    EXPECT_EQ(webcam().selectedWebcamRevealID(), x.id);
    expectOneStep([&] { webcam().removeWebcamReveal(x.id); });
    EXPECT_FALSE(webcam().selectedWebcamRevealID());

    // A playhead inside stays; one at the end (outside) goes to the start.
    playheadAt(58.5);
    webcam().selectWebcamReveal(z.id);
    EXPECT_DOUBLE_EQ(model.currentTime, 58.5);
    // The end of a reveal is exclusive, so at 59 the playhead is no longer inside `z` (58–59) and
    // is brought to 58.
    playheadAt(59);
    webcam().selectWebcamReveal(z.id);
    EXPECT_DOUBLE_EQ(model.currentTime, 58);
}

TEST_F(WebcamRevealCommandsTest, TheDeleteKeyRemovesTheSelectedReveal) {
    webcam().selectWebcamReveal(z.id);
    // Deletion enters through the base track's component, which must handle a selected reveal as
    // well and report that it removed something.
    EXPECT_TRUE(model.baseTrack().removeSelectedTimelineItem());
    settle();
    EXPECT_FALSE(revealWithID(z.id));
    EXPECT_FALSE(webcam().selectedWebcamRevealID());
    model.undo();
    settle();
    EXPECT_TRUE(revealWithID(z.id));
}

TEST_F(WebcamRevealCommandsTest, AnUnchangedCommitAddsNoStepButStopsAPreview) {
    webcam().previewWebcamReveal(x.id);
    ASSERT_TRUE(waitUntil([&] { return transport.starts == 1; }));
    // IN–OUT over a piece without reveals: every piece stays as it was.
    model.updateIn(3, false);
    model.updateOut(4, false);
    const std::size_t steps = model.undoCount();
    // The range 3–4 lies in the piece 2–10, which has no reveals. There is nothing to store, yet
    // the running preview must still be ended.
    webcam().applyWebcamPresentationToSelection(WebcamPresentation::inset);
    EXPECT_EQ(model.undoCount(), steps);
    ASSERT_TRUE(waitUntil([&] { return !previewRuns(); }));
    // 28 is past the point where a preview of `x` pauses (27.1). A watcher still alive would stop
    // the playback here, so a count of zero shows that it is gone.
    model.storeCurrentTime(28);
    runEventsFor(100);
    EXPECT_EQ(transport.stops, 0);
}

// ---------------------------------------------------------------------------------------------
// The preview

TEST_F(WebcamRevealCommandsTest, APreviewPlaysFromJustBeforeToJustAfterTheReveal) {
    webcam().previewWebcamReveal(first.id);
    EXPECT_EQ(webcam().selectedWebcamRevealID(), first.id);
    ASSERT_TRUE(waitUntil([&] { return transport.starts == 1; }));
    // The lead-in of 0.1 s would begin at -0.1, so it is limited to 0.
    EXPECT_EQ(*transport.startedAt, 0);
    // Stores the time directly, without the transport, so the watch's id stays valid as it would
    // while playing. The pause is due at 1.1, the reveal's end plus 0.1 s, so 1.05 is too early.
    model.storeCurrentTime(1.05);
    runEventsFor(150);
    EXPECT_EQ(transport.stops, 0);
    model.storeCurrentTime(1.1);
    ASSERT_TRUE(waitUntil([&] { return transport.stops == 1; }));
    EXPECT_FALSE(previewRuns());

    // One ending at the timeline's end pauses at its end.
    webcam().previewWebcamReveal(w.id);
    ASSERT_TRUE(waitUntil([&] { return transport.starts == 2; }));
    EXPECT_DOUBLE_EQ(*transport.startedAt, 59.4);
    // 0.1 s after the end of `w` would be 60.1, which the playhead can never reach. The pause
    // point is therefore the timeline's end, and 59.99 must not trigger it.
    model.storeCurrentTime(59.99);
    runEventsFor(150);
    EXPECT_EQ(transport.stops, 1);
    model.storeCurrentTime(60);
    ASSERT_TRUE(waitUntil([&] { return transport.stops == 2; }));

    // An unknown id only cancels a running preview.
    webcam().previewWebcamReveal(z.id);
    ASSERT_TRUE(waitUntil([&] { return transport.starts == 3; }));
    webcam().previewWebcamReveal(QUuid::createUuid());
    EXPECT_EQ(webcam().selectedWebcamRevealID(), z.id);
    EXPECT_FALSE(previewRuns());
    // Past 59.1, where the cancelled preview of `z` would have paused.
    model.storeCurrentTime(59.2);
    runEventsFor(150);
    EXPECT_EQ(transport.stops, 2);
}

TEST_F(WebcamRevealCommandsTest, APreviewWaitsForThePreparationAndPlaysOnlyIfNothingChanged) {
    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"nothing", [] {}},
        {"playhead", [&] { model.storeCurrentTime(3); }},
        {"selection", [&] { webcam().setSelectedWebcamRevealID(y.id); }},
        {"undo", [&] { model.undo(); }},
        {"main track", [&] { model.baseTrack().splitBaseVideoAtPlayhead(); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // Something to undo.
        webcam().updateWebcamReveal(x.id, std::nullopt, std::nullopt, std::nullopt, 0.5);
        // The rounds share one model, so the coverage of 0.5 stays in place until the undo round
        // takes it back.
        settle();
        transport.starts = 0;
        playheadAt(10);
        // While this flag is set the preview keeps waiting. The 120 ms below leave time for
        // several of its looks, none of which may start playback.
        model.storePreparingVideoAudio(true);
        webcam().previewWebcamReveal(x.id);
        runEventsFor(120);
        EXPECT_EQ(transport.starts, 0);
        model.storePreparingVideoAudio(false);
        // Before the next look (25 ms on).
        change();
        runEventsFor(150);
        const bool plays = std::string(name) == "nothing";
        EXPECT_EQ(transport.starts, plays ? 1 : 0);
        EXPECT_EQ(previewRuns(), plays);
        // Ends the one preview that did start, as a pause by the user would. For the other rounds
        // there is nothing left to end.
        transport.intent = false;
        ASSERT_TRUE(waitUntil([&] { return !previewRuns(); }));
        settle();
    }
}

TEST_F(WebcamRevealCommandsTest, APlaybackTheUserTookOverEndsThePreviewWithoutAPause) {
    // The first two break the transport's hold, one through `intent` and the other through the id.
    // The third leaves that hold intact, so the watcher has to notice the changed selection by
    // itself.
    const std::vector<std::pair<const char*, std::function<void()>>> interruptions{
        {"pause", [&] { transport.intent = false; }},
        {"seek", [&] { transport.seekID = QUuid::createUuid(); }},
        {"another reveal selected", [&] { webcam().setSelectedWebcamRevealID(y.id); }},
    };
    for (const auto& [name, interrupt] : interruptions) {
        SCOPED_TRACE(name);
        webcam().previewWebcamReveal(x.id);
        ASSERT_TRUE(waitUntil([&] { return transport.intent; }));
        interrupt();
        ASSERT_TRUE(waitUntil([&] { return !previewRuns(); }));
        model.storeCurrentTime(28);
        runEventsFor(100);
        EXPECT_EQ(transport.stops, 0);
        // After a seek or a new selection `intent` is still true. Left so, the next round's wait
        // would pass before its own preview had started.
        transport.intent = false;
    }
}

TEST_F(WebcamRevealCommandsTest, OfTwoQuickPreviewsOnlyTheSecondPauses) {
    webcam().previewWebcamReveal(x.id);
    webcam().previewWebcamReveal(z.id);
    ASSERT_TRUE(waitUntil([&] { return transport.starts == 2; }));
    // 27.2 is past the pause point of `x` (27.1) but before that of `z` (59.1). A watcher left
    // over from the first preview would pause the second one's playback here.
    model.storeCurrentTime(27.2);
    runEventsFor(150);
    EXPECT_EQ(transport.stops, 0);
    model.storeCurrentTime(59.1);
    ASSERT_TRUE(waitUntil([&] { return transport.stops == 1; }));
    runEventsFor(100);
    EXPECT_EQ(transport.stops, 1);
}

TEST_F(WebcamRevealCommandsTest, APreviewPausesAtItsDeadline) {
    struct Case {
        double start, end, rate, deadline;
    };
    // The values fit the reveal's length plus 0.2 s, divided by the rate, plus 10 s, but at least
    // 15 s. For 0–20 at 0.25 that is 20.2 / 0.25 + 10 = 90.8; for 0–4 at 2 it gives 12.1, so 15
    // applies.
    for (const Case& c : std::vector<Case>{{0, 4, 2, 15}, {0, 20, 0.25, 90.8}, {3, 9, 1, 16.2}})
        EXPECT_NEAR(WebcamRecordingEditing::revealPreviewDeadline(c.start, c.end, c.rate),
                    c.deadline, 1e-9);

    double clock = 1000;
    // The function refers to the local `clock`, while the model lives on after the test body. The
    // preview has to be over before the body returns, which the last wait sees to.
    webcam().revealPreviewClock = [&] { return clock; };
    webcam().previewWebcamReveal(x.id);
    ASSERT_TRUE(waitUntil([&] { return transport.starts == 1; }));
    // The playhead never moves in this part, so only the deadline can cause a pause. For `x`, two
    // seconds long, it is 15 s: at 14.9 the preview still runs, and the next 0.1 s ends it.
    clock += 14.9;
    runEventsFor(150);
    EXPECT_EQ(transport.stops, 0);
    clock += 0.1;
    ASSERT_TRUE(waitUntil([&] { return transport.stops == 1; }));
}

} // namespace
} // namespace morvane
