/*
 * Drives the commands that split, shift, add and remove webcam pieces by hand, and checks what
 * they leave in the live overlay list, the saved fragments and the undo history. The tests run
 * with and without a selected fragment, because that decides which list is edited and which
 * fragments follow. Accepted commands go through command, undo, redo, save and reopen; refused
 * ones must leave the state and the undo count alone. A round trip ends in the redone state, so
 * loops over cases undo once more before the next case.
 */
#include "webcam/editing/WebcamRecordingEditing.h"

#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "media/editing/VideoMediaEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "timeline/editing/BaseTrackEditing.h"
#include "webcam/WebcamTrack.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace morvane {
namespace {

using test::waitUntil;

// Ordering comparisons with NaN are false, so a plain test for "too small" or "too large" does not
// catch it; the commands are expected to turn it down all the same.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// 120 s of 160x90 pictures at 10 fps with a 1 kHz tone: the screencast.
QString screencast() {
    return test::MediaFixtures::make(
        QStringLiteral("two-minutes-160x90.mp4"),
        {"-f",       "lavfi",   "-i",      "testsrc2=size=160x90:rate=10:duration=120",
         "-f",       "lavfi",   "-i",      "sine=frequency=1000:sample_rate=48000:duration=120",
         "-c:v",     "libx264", "-preset", "ultrafast",
         "-crf",     "40",      "-g",      "10",
         "-pix_fmt", "yuv420p", "-c:a",    "aac",
         "-shortest"});
}

// 40 s of 160x120 pictures at 10 fps without sound: the camera.
QString camera() {
    return test::MediaFixtures::make(
        QStringLiteral("camera-40s-160x120.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=40", "-c:v", "libx264",
         "-preset", "ultrafast", "-crf", "40", "-g", "10", "-pix_fmt", "yuv420p"});
}

// Everything the piece commands may change.
struct WebcamState {
    std::vector<VideoMediaOverlay> live;
    // One list per fragment in the order of the model's segments: index 0 is the fragment over [0,
    // 120), index 1 the one over [12, 105).
    std::vector<std::vector<VideoMediaOverlay>> saved;
    std::optional<QUuid> selectedMedia;

    // Compares all three members, so a refused command that merely changed the selected overlay is
    // caught as well.
    bool operator==(const WebcamState&) const = default;
};

// The pointer reaches into the list passed in and lasts as long as that list is left unchanged, so
// callers pass a list they keep, not a temporary. It is null when no overlay has the id.
const VideoMediaOverlay* withID(const std::vector<VideoMediaOverlay>& list, const QUuid& id) {
    for (const VideoMediaOverlay& overlay : list)
        if (overlay.id == id)
            return &overlay;
    return nullptr;
}

// The manual piece commands on a real editor with the 120 s screencast open. The 40 s camera
// (rectangular, no window placed, no zoom stored) has three live pieces: [0, 10) from 3 s,
// [15, 25) from 20 s and [100, 110) from 12 s; the first is cropped, zoomed twice and fitted, the
// last carries a reveal over [102, 106). An ordinary picture lies at [40, 42). Two saved
// fragments hold them: "Всё" over [0, 120) and "Середина" over [12, 105). The parameter selects
// "Всё", so that the commands run on a fragment's selection; without it the live list is the
// whole timeline's and every fragment follows it.
class WebcamManualPiecesTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // Both dialogs are answered in code, so no test waits for a user, and saving goes into the
        // fixture's temporary folder.
        model.dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
        model.dialogs.chooseSaveFile = [this](const QString&, const QString&) {
            return std::optional(projectPath);
        };
        ASSERT_TRUE(test::openAndLoad(model, screencast()));
        settle();
        ASSERT_NEAR(model.duration(), 120, 0.05);

        recording = WebcamTrack{.id = QUuid::createUuid(),
                                .sourcePath = camera(),
                                .sourceDuration = 40,
                                .sourceWidth = 160,
                                .sourceHeight = 120,
                                .sourceIdentity = QStringLiteral("camera"),
                                .shape = WebcamShape::rectangle};
        // The arguments are start, end and offset into the recording: this piece shows the
        // camera's seconds 3 to 13. It gets a crop, zoom, fit and window of its own so that a test
        // can tell whether a new piece took its look from here.
        first = recording.overlay(0, 10, 3);
        first.sourceCrop = SubjectBox{0.1, 0.2, 0.8, 0.6};
        first.sourceZoom = 2;
        first.fit = SmartFitMode::fit;
        // The window is given twice, as centre and width here and as the inset below. The numbers
        // have to agree.
        first.centerX = 0.3;
        first.centerY = 0.4;
        first.width = 0.2;
        first.webcamInset = WebcamInsetGeometry{0.3, 0.4, 0.2};
        second = recording.overlay(15, 25, 20);
        last = recording.overlay(100, 110, 12);
        reveal = WebcamReveal{.id = QUuid::createUuid(),
                              .start = 102,
                              .end = 106,
                              .presentation = WebcamPresentation::expanded,
                              .coverage = 0.6,
                              .rampIn = 0.3,
                              .rampOut = 0.3};
        // The reveal lies wholly inside this piece, and the split tested at 103 s falls within the
        // reveal.
        last.webcamReveals = std::vector{reveal};
        picture.name = QStringLiteral("Логотип");
        picture.sourcePath = QStringLiteral("/media/logo.png");
        picture.sourceWidth = 10;
        picture.sourceHeight = 10;
        picture.start = 40;
        picture.end = 42;
        ASSERT_TRUE(picture.isValid());

        ClipSegment all;
        all.name = QStringLiteral("Всё");
        all.start = 0;
        all.end = 120;
        // Both fragments start out with the ordinary picture alone; the webcam pieces reach them
        // through the sync below.
        all.videoMedia = std::vector{picture};
        ClipSegment middle;
        middle.name = QStringLiteral("Середина");
        middle.start = 12;
        middle.end = 105;
        middle.videoMedia = std::vector{picture};
        model.storeSegments(std::vector{all, middle});
        model.storeWebcamTrack(recording);
        storeLive({picture, first, second, last});
        // Brings the live pieces into the fragments, so it comes after the fragments, the track
        // and the live list have been stored. For [12, 105) the first piece ends too early and is
        // left out, the second fits whole and the last is cut to [100, 105), which with the
        // picture makes the three overlays asserted at the end.
        webcam().syncGlobalWebcamPieces();
        // Stored directly, as a project read from a file would be, and not yet saved.
        model.markDirty();
        if (GetParam()) {
            model.selectSegment(model.segments.get()[0].id);
            settle();
            ASSERT_EQ(model.selectedSegmentID.get(), model.segments.get()[0].id);
            // The fragment's copies, trimmed to it, are the live ones now.
            const std::vector<VideoMediaOverlay> live = state().live;
            ASSERT_EQ(live.size(), 4u);
            ASSERT_EQ(live[3].id, last.id);
            // The members take over these copies because the tests compare whole overlays with
            // them. Reading by index relies on the order in which the list was stored: picture,
            // first, second, last.
            picture = live[0];
            first = live[1];
            second = live[2];
            last = live[3];
        }
        ASSERT_EQ(state().saved[1].size(), 3u) << "the picture and two trimmed pieces";
        expectInvariants();
    }

    WebcamRecordingEditing& webcam() {
        return model.componentRegistry().get<WebcamRecordingEditing>();
    }
    VideoMediaEditing& media() { return model.componentRegistry().get<VideoMediaEditing>(); }

    // Writes the list straight into the selection's value, without a command and so without an
    // undo step of the test's own. A test that goes on to check the fragments calls the sync
    // functions itself.
    void storeLive(std::vector<VideoMediaOverlay> list) {
        model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                  CowVector<VideoMediaOverlay>(std::move(list)));
    }

    // The snapshot holds copies, so one taken before a command still has the old values after it.
    // The live list is read through the selection: while a fragment is selected, it is that
    // fragment's list.
    WebcamState state() const {
        WebcamState now{model.selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector(),
                        {},
                        model.selectedTimelineID(TimelineSelection::Kind::media)};
        for (const ClipSegment& fragment : model.segments.get())
            now.saved.push_back(fragment.videoMedia.vector());
        return now;
    }

    // The checks are EXPECT, not ASSERT, so a broken rule in the model does not hide a bad overlay
    // list.
    void expectInvariants() const {
        EXPECT_TRUE(model.checkInvariants().isEmpty())
            << model.checkInvariants().join(u"; ").toStdString();
        EXPECT_TRUE(VideoMediaOverlay::valid(
            model.selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector()));
    }

    // Waits for the audio preview that a command prepares: the editor is busy meanwhile.
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    }

    // The saved fragments after a command that left `now`: the selected fragment holds the live
    // list; without a selection each fragment holds its picture and the live pieces trimmed to
    // it; the other fragment is untouched while one is selected.
    void expectFragmentsFollow(const WebcamState& before, const WebcamState& now) const {
        // SetUp selects fragment 0, hence the fixed indices.
        if (GetParam()) {
            EXPECT_EQ(now.saved[0], now.live);
            EXPECT_EQ(now.saved[1], before.saved[1]);
            return;
        }
        for (std::size_t index = 0; index < now.saved.size(); ++index) {
            const ClipSegment& fragment = model.segments.get()[index];
            // Rebuilds the fragment's list from the live one: first the picture, which at [40, 42)
            // lies inside both ranges, then the pieces in live order. `trimmed` yields nothing for
            // a piece outside the range, so such a piece is skipped: for [12, 105) that is the
            // first one, which ends at 10. The order counts, as whole vectors are compared.
            std::vector<VideoMediaOverlay> expected{picture};
            for (const VideoMediaOverlay& piece : recording.pieces(now.live))
                if (std::optional<VideoMediaOverlay> trimmed =
                        piece.trimmed(fragment.start, fragment.end))
                    expected.push_back(*trimmed);
            EXPECT_EQ(now.saved[index], expected) << "fragment " << index;
        }
    }

    // The project saved now opens again with the same fragments.
    void expectReopens() {
        // Earlier round trips in the same test leave a file here. With it gone, finding one after
        // saving proves that this save wrote it.
        QFile::remove(projectPath);
        model.saveProject(true);
        ASSERT_TRUE(QFile::exists(projectPath));
        // A second editor that shares nothing with the first but the file, so what it holds was
        // read from disk.
        EditorViewModel reopened{test::editorOptions()};
        ASSERT_TRUE(test::openAndLoad(reopened, projectPath));
        ASSERT_TRUE(waitUntil([&] { return !reopened.isBusy(); }));
        // The streamed message is evaluated only when the check fails, which is when there is an
        // alert to read.
        EXPECT_FALSE(reopened.alert->has_value()) << reopened.alert.get()->message.toStdString();
        EXPECT_EQ(reopened.projectURL.get(), projectPath);
        EXPECT_EQ(reopened.webcamTrack.get(), model.webcamTrack.get());
        EXPECT_EQ(reopened.segments.get(), model.segments.get());
    }

    // Runs `command` as one undo step and checks the state after it, after undo and after redo,
    // then saves the project and opens it again.
    void roundTrip(const std::function<void()>& command,
                   const std::function<void(const WebcamState&)>& expectState) {
        const WebcamState before = state();
        const std::vector<WebcamReveal> reveals = webcam().webcamReveals();
        const std::size_t steps = model.undoCount();
        command();
        settle();
        const WebcamState after = state();
        // Exactly one step, because the single undo below has to take back the whole command.
        EXPECT_EQ(model.undoCount(), steps + 1);
        expectState(after);
        expectFragmentsFollow(before, after);
        expectInvariants();
        model.undo();
        settle();
        // Undo is compared with the snapshot from before the command, redo with the one from after
        // it. The selected overlay is left out of both; a test that cares about it checks it in
        // `expectState`.
        EXPECT_EQ(state().live, before.live);
        EXPECT_EQ(state().saved, before.saved);
        EXPECT_EQ(webcam().webcamReveals(), reveals);
        expectInvariants();
        model.redo();
        settle();
        EXPECT_EQ(state().live, after.live);
        EXPECT_EQ(state().saved, after.saved);
        expectInvariants();
        expectReopens();
    }

    // Runs `command` and checks that it changed nothing and recorded nothing.
    void expectRefused(const std::function<void()>& command, const std::string& what) {
        // The label goes into the failure trace, so that a failure inside a loop names its case.
        SCOPED_TRACE(what);
        const WebcamState before = state();
        const std::size_t steps = model.undoCount();
        command();
        // Nothing is waited for here: a refusal is judged by the state right after the command
        // returns.
        EXPECT_EQ(state(), before);
        EXPECT_EQ(model.undoCount(), steps);
    }

    void scrub(double time) {
        model.transport().scrub(time);
        // The comparison is exact, so a test can put the playhead half a microsecond inside a
        // piece and rely on it standing there.
        ASSERT_TRUE(waitUntil([&] { return model.currentTime == time; }));
        settle();
    }

    EditorViewModel model{test::editorOptions()};
    QTemporaryDir folder;
    // Built from the folder above and so has to stay below it: members are initialised in the
    // order of their declaration.
    const QString projectPath = folder.filePath(QStringLiteral("монтаж.morvane"));
    // This and the overlays below are expected values for comparison. Changing them later does not
    // change the editor, which works on what SetUp stored.
    WebcamTrack recording;
    VideoMediaOverlay first;
    VideoMediaOverlay second;
    VideoMediaOverlay last;
    VideoMediaOverlay picture;
    WebcamReveal reveal;
};

// Bool() supplies false and true, and the suffix in the test's name tells which of the two failed.
INSTANTIATE_TEST_SUITE_P(Selection, WebcamManualPiecesTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "FragmentSelected" : "NoFragment";
                         });

TEST_P(WebcamManualPiecesTest, SplitCutsThePieceUnderThePlayheadOnly) {
    // 12 lies in the gap between the first two pieces. The other times are the edges of the last
    // piece, [100, 110), and points half a microsecond inside them: a cut there would leave a part
    // of next to no length and is refused like one on the edge itself.
    for (const double time : {12.0, 100.0, 100.0000005, 109.9999995, 110.0}) {
        scrub(time);
        expectRefused([&] { webcam().splitWebcamAtPlayhead(); },
                      "playhead " + std::to_string(time));
    }

    // 103 is a good place to cut, as the round trip below shows, so the busy editor is the reason
    // for the refusal here. The import flag has to be cleared again before that round trip.
    scrub(103);
    media().setImportingVideoMedia(true);
    ASSERT_TRUE(model.isBusy());
    expectRefused([&] { webcam().splitWebcamAtPlayhead(); }, "busy");
    expectRefused([&] { webcam().setWebcamSourceOffset(last.id, 5); }, "busy");
    expectRefused([&] { webcam().removeWebcamPiece(last.id); }, "busy");
    media().setImportingVideoMedia(false);

    const std::vector<WebcamReveal> reveals = webcam().webcamReveals();
    ASSERT_EQ(reveals.size(), 1u);
    roundTrip([&] { webcam().splitWebcamAtPlayhead(); },
              [&](const WebcamState& now) {
                  // The left part keeps the id and the offset. The right part gets a new id and
                  // goes on where the left one stops in the recording: 12 + (103 - 100) = 15.
                  const std::vector<VideoMediaOverlay> pieces = recording.pieces(now.live);
                  ASSERT_EQ(pieces.size(), 4u);
                  const VideoMediaOverlay& before = pieces[2];
                  const VideoMediaOverlay& after = pieces[3];
                  EXPECT_EQ(before.id, last.id);
                  EXPECT_EQ(before.start, 100);
                  EXPECT_EQ(before.end, 103);
                  EXPECT_EQ(before.sourceOffset, 12);
                  EXPECT_NE(after.id, last.id);
                  EXPECT_EQ(after.start, 103);
                  EXPECT_EQ(after.end, 110);
                  EXPECT_EQ(after.sourceOffset, 15);
                  // The reveal over [102, 106) crosses the cut. Both parts carry it in full, and
                  // the recording's list still shows it once.
                  EXPECT_EQ(before.webcamReveals, last.webcamReveals);
                  EXPECT_EQ(after.webcamReveals, last.webcamReveals);
                  EXPECT_EQ(webcam().webcamReveals(), reveals);
              });
}

TEST_P(WebcamManualPiecesTest, SourceOffsetStaysInsideTheRecording) {
    struct Case {
        double offset;
        double stored;
    };
    // The largest offset is the recording's length less the piece's, 40 - 10 = 30, so 50 becomes
    // 30 and -5 becomes 0, while 7.5 is kept. The piece's place on the timeline must not move.
    for (const Case c : {Case{-5, 0}, Case{50, 30}, Case{7.5, 7.5}}) {
        SCOPED_TRACE(c.offset);
        roundTrip([&] { webcam().setWebcamSourceOffset(first.id, c.offset); },
                  [&](const WebcamState& now) {
                      const VideoMediaOverlay* piece = withID(now.live, first.id);
                      ASSERT_TRUE(piece);
                      EXPECT_EQ(piece->sourceOffset, c.stored);
                      EXPECT_EQ(piece->start, 0);
                      EXPECT_EQ(piece->end, 10);
                  });
        // Back to the offset of 3 s, from which the next case starts. The check of "the same
        // offset" after the loop relies on it too.
        model.undo();
        settle();
    }
    // Finite numbers out of range are clamped, but NaN and infinity are refused outright.
    expectRefused([&] { webcam().setWebcamSourceOffset(first.id, nan); }, "NaN");
    expectRefused(
        [&] { webcam().setWebcamSourceOffset(first.id, std::numeric_limits<double>::infinity()); },
        "infinity");
    expectRefused([&] { webcam().setWebcamSourceOffset(picture.id, 5); }, "an ordinary overlay");
    expectRefused([&] { webcam().setWebcamSourceOffset(QUuid::createUuid(), 5); }, "no overlay");
    expectRefused([&] { webcam().setWebcamSourceOffset(first.id, 3); }, "the same offset");

    // A piece as long as the recording plays it from its beginning, whatever is asked.
    VideoMediaOverlay whole = recording.overlay(50, 90, 0.0005);
    ASSERT_TRUE(whole.isValid());
    std::vector<VideoMediaOverlay> live = state().live;
    live.push_back(whole);
    storeLive(live);
    // The list was stored without a command, so the saved fragments are brought into line by hand
    // before the round trip takes its first snapshot.
    webcam().syncGlobalWebcamPieces();
    model.syncSelectedSegment();
    roundTrip(
        [&] { webcam().setWebcamSourceOffset(whole.id, 7); },
        [&](const WebcamState& now) { EXPECT_EQ(withID(now.live, whole.id)->sourceOffset, 0); });
}

TEST_P(WebcamManualPiecesTest, ManualPieceFillsAGapInTheFirstPiecesLook) {
    // [10, 15) is exactly the gap between the first two pieces: touching a neighbour on either
    // side does not count as overlapping it.
    roundTrip([&] { webcam().addManualWebcamPiece(10, 15, 8); },
              [&](const WebcamState& now) {
                  ASSERT_EQ(now.live.size(), 5u);
                  const VideoMediaOverlay& piece = now.live.back();
                  EXPECT_EQ(piece.webcamGroupID, recording.id);
                  EXPECT_EQ(piece.start, 10);
                  EXPECT_EQ(piece.end, 15);
                  EXPECT_EQ(piece.sourceOffset, 8);
                  EXPECT_EQ(piece.sourceCrop, first.sourceCrop);
                  EXPECT_EQ(piece.sourceZoom, 2) << "the track stores no zoom";
                  EXPECT_EQ(piece.fit, SmartFitMode::fit);
                  EXPECT_EQ(piece.webcamInset, first.webcamInset);
                  EXPECT_EQ(piece.centerX, 0.3);
                  EXPECT_EQ(piece.width, 0.2);
                  EXPECT_EQ(now.selectedMedia, piece.id);
                  EXPECT_TRUE(media().isEditingVideoMedia);
                  if (!GetParam()) {
                      // "Середина" starts at 12: it holds the piece from there on.
                      const VideoMediaOverlay* trimmed = withID(now.saved[1], piece.id);
                      // Trimming takes 2 s off the front and the offset moves along, 8 + (12 - 10)
                      // = 10, so the camera picture at each moment stays the same.
                      ASSERT_TRUE(trimmed);
                      EXPECT_EQ(trimmed->start, 12);
                      EXPECT_EQ(trimmed->sourceOffset, 10);
                  }
              });
    EXPECT_FALSE(webcam().webcamNotice->has_value());
}

TEST_P(WebcamManualPiecesTest, ManualPieceKeepsTheRecordingsOwnWindowAndZoom) {
    // The copy keeps the id, so checks made through `recording` still recognise the pieces. Its
    // window and zoom differ from the first piece's, 0.6 against 0.3 and 1.5 against 2, which
    // shows that values stored on the track win over those of the first piece.
    WebcamTrack placed = recording;
    placed.insetGeometry = WebcamInsetGeometry{0.6, 0.7, 0.4};
    placed.sourceZoom = 1.5;
    placed.imageHidden = true;
    model.storeWebcamTrack(placed);
    roundTrip([&] { webcam().addManualWebcamPiece(30, 35, 0); },
              [&](const WebcamState& now) {
                  const VideoMediaOverlay& piece = now.live.back();
                  EXPECT_EQ(piece.webcamInset, placed.insetGeometry);
                  EXPECT_EQ(piece.centerX, 0.6);
                  EXPECT_EQ(piece.sourceZoom, 1.5);
                  EXPECT_EQ(piece.webcamImageHidden, true);
                  EXPECT_EQ(piece.sourceCrop, first.sourceCrop) << "the crop always comes along";
              });
}

TEST_P(WebcamManualPiecesTest, ManualPieceGivesWayToANeighbourByAtMostAMillisecond) {
    struct Case {
        const char* what;
        double start;
        double end;
        double offset;
        // The range and offset stored.
        double storedStart;
        double storedEnd;
        double storedOffset;
    };
    // Taken from the model because SetUp allows the duration to be up to 0.05 s off 120, while
    // half a millisecond matters here.
    const double end = model.duration();
    // When the start gives way, from 9.9995 to 10, the offset follows from 8 to 8.0005, so the
    // picture stays in step; when the end gives way, the offset stays. The last two cases run 0.5
    // ms past the timeline and past the recording, 35.0005 + 5 = 40.0005, and are stored as asked.
    for (const Case& c : {
             Case{"into the first piece by 0.5 ms", 9.9995, 15, 8, 10, 15, 8.0005},
             Case{"into the second piece by 0.5 ms", 10, 15.0005, 8, 10, 15, 8},
             Case{"past the timeline by 0.5 ms", 110, end + 0.0005, 0, 110, end + 0.0005, 0},
             Case{"to the recording's end", 110, 115, 35.0005, 110, 115, 35.0005},
         }) {
        SCOPED_TRACE(c.what);
        roundTrip([&] { webcam().addManualWebcamPiece(c.start, c.end, c.offset); },
                  [&](const WebcamState& now) {
                      const VideoMediaOverlay& piece = now.live.back();
                      EXPECT_EQ(piece.start, c.storedStart);
                      EXPECT_EQ(piece.end, c.storedEnd);
                      // Starts and ends are a neighbour's edge or the number passed in and are
                      // compared exactly. The offset may be the result of a floating-point sum, so
                      // it gets a few units in the last place.
                      EXPECT_DOUBLE_EQ(piece.sourceOffset, c.storedOffset);
                      EXPECT_TRUE(VideoMediaOverlay::valid(now.live));
                  });
        // The cases reuse the same places, [10, 15) and the stretch from 110, so each piece has to
        // go before the next is added.
        model.undo();
        settle();
    }
}

TEST_P(WebcamManualPiecesTest, RefusedManualPieceSaysWhyAndChangesNothing) {
    struct Case {
        const char* what;
        double start;
        double end;
        double offset;
    };
    const double end = model.duration();
    // 2 ms over an edge is refused where 0.5 ms was accepted; 35.002 + 5 = 40.002 is too far past
    // the 40 s recording. The empty and reversed ranges and the negative offset use the free
    // stretch from 30 to 35 s, so no neighbour is involved in their refusal.
    for (const Case& c : {
             Case{"into the first piece by 2 ms", 9.998, 15, 8},
             Case{"into the second piece by 2 ms", 10, 15.002, 8},
             Case{"over a piece", 5, 12, 0},
             Case{"past the timeline by 2 ms", 110, end + 0.002, 0},
             Case{"past the recording by 2 ms", 110, 115, 35.002},
             Case{"before the timeline", -1, 5, 0},
             Case{"empty", 30, 30, 0},
             Case{"reversed", 35, 30, 0},
             Case{"before the recording", 30, 35, -0.5},
             Case{"NaN start", nan, 15, 8},
             Case{"NaN end", 10, nan, 8},
             Case{"NaN offset", 10, 15, nan},
         }) {
        // Without this the notice of the previous case would still be there and satisfy the check
        // below.
        webcam().resetSelection(); // clears the notice
        expectRefused([&] { webcam().addManualWebcamPiece(c.start, c.end, c.offset); }, c.what);
        // `WebcamState` does not hold the notice, so `expectRefused` cannot see it and it is
        // checked apart. The sentence is written out here to pin its wording.
        EXPECT_EQ(webcam().webcamNotice.get(),
                  QStringLiteral("Выберите свободный интервал и участок внутри записи камеры."))
            << c.what;
    }

    webcam().resetSelection(); // clears the notice
    media().setImportingVideoMedia(true);
    ASSERT_TRUE(model.isBusy());
    // The same request succeeds in an idle editor, so it is the running import that refuses it.
    // The notice appears in this case too.
    expectRefused([&] { webcam().addManualWebcamPiece(30, 35, 0); }, "busy");
    media().setImportingVideoMedia(false);
    EXPECT_EQ(webcam().webcamNotice.get(), WebcamRecordingEditing::manualPieceText);
}

TEST_P(WebcamManualPiecesTest, NoPieceIsAddedToAFullList) {
    std::vector<VideoMediaOverlay> live = state().live;
    // Four overlays are there already, so 4,092 are added. Each is 5 ms long and starts 10 ms
    // after the one before, the last at about 83.91 s, which keeps them clear of one another, of
    // the picture and of the piece at 100 s. [30, 35) stays free, so the count alone stands in the
    // way.
    for (int i = 0; live.size() < VideoMediaOverlay::maximumOverlayCount; ++i)
        live.push_back(recording.overlay(43 + i * 0.01, 43 + i * 0.01 + 0.005, 0));
    ASSERT_LT(live.back().end, 100);
    ASSERT_TRUE(VideoMediaOverlay::valid(live));
    storeLive(live);
    webcam().resetSelection(); // clears the notice
    expectRefused([&] { webcam().addManualWebcamPiece(30, 35, 0); }, "4,096 overlays");
    EXPECT_EQ(webcam().webcamNotice.get(), WebcamRecordingEditing::manualPieceText);
    // A split would make one overlay more than a list may hold.
    scrub(103);
    expectRefused([&] { webcam().splitWebcamAtPlayhead(); }, "split of a full list");
}

TEST_P(WebcamManualPiecesTest, ManualPieceNeedsARecording) {
    // The track and its pieces are taken away together. The interval asked for is free, so the
    // lack of a recording is what refuses it.
    model.storeWebcamTrack(std::nullopt);
    storeLive({picture});
    expectRefused([&] { webcam().addManualWebcamPiece(30, 35, 0); }, "no recording");
    EXPECT_EQ(webcam().webcamNotice.get(), WebcamRecordingEditing::manualPieceText);
}

TEST_P(WebcamManualPiecesTest, RemovingAPieceTakesItFromTheSelectionAndTheFragments) {
    // The command takes webcam pieces alone: the id of an ordinary overlay is refused just like an
    // unknown one.
    expectRefused([&] { webcam().removeWebcamPiece(picture.id); }, "an ordinary picture");
    expectRefused([&] { webcam().removeWebcamPiece(QUuid::createUuid()); }, "no overlay");

    // The piece is selected first so that the test can see its removal clear the selection.
    media().selectVideoMedia(second.id);
    settle();
    roundTrip([&] { webcam().removeWebcamPiece(second.id); },
              [&](const WebcamState& now) {
                  EXPECT_EQ(now.live, (std::vector{picture, first, last}));
                  EXPECT_FALSE(now.selectedMedia);
                  // The other fragment follows only without a selected fragment.
                  EXPECT_FALSE(withID(now.saved[0], second.id));
              });
}

TEST_P(WebcamManualPiecesTest, DeleteKeyHandsASelectedPieceToTheRemoval) {
    std::vector<QUuid> handed;
    const std::function<void(const QUuid&)> removal = media().removeWebcamPiece;
    ASSERT_TRUE(removal) << "the recording's component takes the pieces";
    // The spy replaces the hook but calls the copy made above, so the piece is really removed. It
    // refers to local variables of this test and must not be called once the body has ended.
    media().removeWebcamPiece = [&](const QUuid& id) {
        // A gesture on the piece has ended before it goes.
        EXPECT_FALSE(media().isAdjustingVideoMedia);
        handed.push_back(id);
        removal(id);
    };
    media().selectVideoMedia(last.id);
    settle();
    // The key's route through the base track and the hook still has to come to a single undo step.
    roundTrip([&] { EXPECT_TRUE(model.baseTrack().removeSelectedTimelineItem()); },
              [&](const WebcamState& now) {
                  EXPECT_EQ(handed, std::vector{last.id});
                  EXPECT_EQ(now.live, (std::vector{picture, first, second}));
                  // The removed piece carried the one reveal there was.
                  EXPECT_TRUE(webcam().webcamReveals().empty());
                  // The other fragment follows only without a selected fragment.
                  EXPECT_FALSE(withID(now.saved[0], last.id));
              });

    // Inside a drag on the piece the drag ends before the piece is handed on (the spy checks).
    handed.clear();
    // The round trip ended in the redone state, where the last piece is gone, so the first one is
    // used here.
    media().selectVideoMedia(first.id);
    settle();
    // The test does not end this adjustment itself; deleting the piece has to do that before the
    // hook is called.
    media().beginVideoMediaAdjustment(false);
    EXPECT_TRUE(model.baseTrack().removeSelectedTimelineItem());
    EXPECT_EQ(handed, std::vector{first.id});
    EXPECT_FALSE(media().isAdjustingVideoMedia);
    settle();
    expectInvariants();
}

} // namespace
} // namespace morvane
