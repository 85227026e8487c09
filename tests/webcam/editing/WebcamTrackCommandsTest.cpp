/*
 * Drives the webcam commands through a real EditorViewModel and judges them by snapshots of the
 * document. SetUp stores a recording, its pieces and two saved fragments directly; state() then
 * copies the track, the live overlays and the overlays of the fragments into a WebcamState that
 * can be compared as a whole. roundTrip() runs a command that must store something and repeats the
 * comparison after undo and redo, while expectRefused() is for a command that must leave document
 * and undo history alone. Commands do nothing while the editor is busy, so each follow-up command
 * has to wait in settle() first. Expected widths depend on the frame a piece is laid out in: 16:9
 * for the live list and the first fragment, 9:16 for the second.
 */
#include "webcam/editing/WebcamRecordingEditing.h"

#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "media/editing/VideoMediaEditing.h"
#include "reframe/VerticalReframe.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "webcam/WebcamTrack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace morvane {
namespace {

using test::waitUntil;
using Kind = TimelineSelection::Kind;

// Two commands meet these values differently: setWebcamCrop refuses NaN and infinity outright,
// while setWebcamGeometry takes NaN and stores the lower end of the range instead (place 0, width
// 0.02, zoom 1).
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Everything a webcam command may change.
struct WebcamState {
    // Empty when no recording is stored, as after removeWebcam.
    std::optional<WebcamTrack> track;
    // The overlays of the current selection, ordinary pictures included, in list order.
    std::vector<VideoMediaOverlay> live;
    // One list per fragment in the order of model.segments, so index 0 is the plain fragment and
    // index 1 the one with the 9:16 plan. A fragment without overlays still has its empty list
    // here.
    std::vector<std::vector<VideoMediaOverlay>> saved;

    // Memberwise, so the order of lists and of overlays within them counts: an undo that brought
    // the right pieces back in another order would fail.
    bool operator==(const WebcamState&) const = default;

    // Every webcam piece, live and saved.
    std::vector<VideoMediaOverlay> pieces() const {
        // Returns copies, which lets a test call it on a temporary, as in state().pieces(). The
        // live pieces come first, then those of the fragments in order, and a piece cut by a
        // fragment border appears once for each list holding a part of it.
        std::vector<VideoMediaOverlay> found;
        for (const auto* list : lists())
            for (const VideoMediaOverlay& overlay : *list)
                if (overlay.webcamGroupID)
                    found.push_back(overlay);
        return found;
    }
    // The pointers lead into this object and hold as long as the snapshot lives and its saved list
    // is not resized. Index 0 is the live list and index n + 1 is saved[n], which the geometry
    // test uses to pair two snapshots list by list.
    std::vector<const std::vector<VideoMediaOverlay>*> lists() const {
        std::vector<const std::vector<VideoMediaOverlay>*> all{&live};
        for (const auto& list : saved)
            all.push_back(&list);
        return all;
    }
};

// The webcam commands on a real editor with the 60 s, 160 × 90 (16:9) fixture open. The
// recording (a 640 × 480 camera with sound, rectangular) has three live pieces: an inset one
// over 2–10 s, an expanded one over 10–20 s and an inset one over 20–30 s that has never stored
// an inset window. Two saved fragments hold them trimmed: 0–15 s plain, 15–40 s with a 9:16
// plan. An ordinary picture lies at 0–1 s, in the live list and in the first fragment.
class WebcamTrackCommandsTest : public ::testing::Test {
protected:
    // The order matters: the fragments, the track and the live list must be in place before
    // syncGlobalWebcamPieces() cuts the live pieces to the fragments. The invariants are checked
    // last, so that a later violation points at the command under test and not at the fixture.
    void SetUp() override {
        ASSERT_TRUE(test::openAndLoad(model, test::MediaFixtures::minute()));
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
        ASSERT_TRUE(model.mediaInfo->has_value());
        // The frame without a vertical plan. The expected enlarged widths of 0.45 and 0.6 are
        // worked out from this ratio.
        ASSERT_DOUBLE_EQ(webcam().webcamCanvasAspect(), 16.0 / 9.0);

        // The track starts without an inset window, zoom or crop of its own, so the first geometry
        // command has to find its base elsewhere. At 100 s the camera file is longer than the 60 s
        // timeline.
        recording = WebcamTrack{.id = QUuid::createUuid(),
                                .sourcePath = QStringLiteral("/media/камера.mov"),
                                .sourceDuration = 100,
                                .sourceWidth = 640,
                                .sourceHeight = 480,
                                .audioStreamIndex = 1,
                                .sourceIdentity = QStringLiteral("camera"),
                                .shape = WebcamShape::rectangle};
        VideoMediaOverlay first = recording.overlay(2, 10, 2);
        first.centerX = 0.7;
        first.centerY = 0.6;
        first.width = 0.3;
        // Equal to the place and width set just above, so the drawn window and the stored one
        // agree. These three numbers are the base the geometry cases expect.
        first.webcamInset = WebcamInsetGeometry{0.7, 0.6, 0.3};
        const VideoMediaOverlay expanded = recording.applying(
            WebcamPresentation::expanded, recording.overlay(10, 20, 10), 16.0 / 9.0);
        // Its inset window is cleared below, so a command that needs this piece's own window must
        // read it from the centre and width: 0.2, 0.3, 0.2.
        VideoMediaOverlay bare = recording.overlay(20, 30, 20);
        bare.centerX = 0.2;
        bare.centerY = 0.3;
        bare.width = 0.2;
        bare.webcamInset.reset();
        picture.name = QStringLiteral("Логотип");
        picture.sourcePath = QStringLiteral("/media/logo.png");
        picture.sourceWidth = 10;
        picture.sourceHeight = 10;
        picture.start = 0;
        picture.end = 1;
        ASSERT_TRUE(picture.isValid());

        // Holds just the picture for now; the camera pieces arrive with the sync. Its end at 15 s
        // falls inside the expanded piece, which is therefore cut into 10–15 s here and 15–20 s in
        // the next fragment.
        ClipSegment plain;
        plain.name = QStringLiteral("Начало");
        plain.start = 0;
        plain.end = 15;
        plain.videoMedia = std::vector{picture};
        ClipSegment vertical;
        vertical.name = QStringLiteral("Вертикаль");
        vertical.start = 15;
        vertical.end = 40;
        // Gives this fragment a frame of its own, 1080 wide and 1920 high, while the live
        // selection stays at 16:9. A command that used one ratio for every list would fail on this
        // fragment.
        vertical.verticalReframe = VerticalReframe::stacked(15, 40, 160, 90, 1080);
        model.storeSegments(std::vector{plain, vertical});
        model.storeWebcamTrack(recording);
        storeLive({picture, first, expanded, bare});
        webcam().syncGlobalWebcamPieces();
        // Stored directly, as a project read from a file would be, and not yet saved.
        model.markDirty();
        // The picture and the pieces over 2–10 s and 10–15 s; the second fragment gets 15–20 s and
        // 20–30 s.
        ASSERT_EQ(state().saved[0].size(), 3u);
        ASSERT_EQ(state().saved[1].size(), 2u);
        ASSERT_TRUE(model.checkInvariants().isEmpty())
            << model.checkInvariants().join(u"; ").toStdString();
    }

    WebcamRecordingEditing& webcam() {
        return model.componentRegistry().get<WebcamRecordingEditing>();
    }
    VideoMediaEditing& media() { return model.componentRegistry().get<VideoMediaEditing>(); }

    // Bypasses the commands: no undo step is recorded and the saved fragments keep what they had.
    // A test that wants them to follow must call syncGlobalWebcamPieces() itself.
    void storeLive(std::vector<VideoMediaOverlay> list) {
        model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                  CowVector<VideoMediaOverlay>(std::move(list)));
    }

    // Takes a full copy, so a snapshot stays as it was while later commands change the model.
    WebcamState state() const {
        WebcamState now{model.webcamTrack.get(),
                        model.selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector(),
                        {}};
        for (const ClipSegment& fragment : model.segments.get())
            now.saved.push_back(fragment.videoMedia.vector());
        return now;
    }

    // The ordinary picture is never touched: the first live overlay and the first saved one.
    void expectPictureKept(const WebcamState& now) const {
        // A failed ASSERT leaves just this helper, which is enough to keep the next line from
        // reading the front of an empty list.
        ASSERT_FALSE(now.live.empty());
        EXPECT_EQ(now.live[0], picture);
        ASSERT_FALSE(now.saved[0].empty());
        EXPECT_EQ(now.saved[0][0], picture);
    }

    void expectInvariants() const {
        EXPECT_TRUE(model.checkInvariants().isEmpty())
            << model.checkInvariants().join(u"; ").toStdString();
    }

    // Waits for the audio preview that a command prepares: the editor is busy meanwhile.
    void settle() {
        // On a timeout the ASSERT marks the test as failed but returns from this function alone,
        // so the caller goes on.
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    }

    // Runs `command` as one undo step and checks the state after it, after undo and after redo.
    void roundTrip(const std::function<void()>& command,
                   const std::function<void(const WebcamState&)>& expectState) {
        // Leaves the command applied, because the last action is the redo. A caller that loops
        // over independent cases has to undo once more before the next one.
        const WebcamState before = state();
        const std::size_t steps = model.undoCount();
        command();
        settle();
        const WebcamState after = state();
        // Exactly one step, however many lists the command rewrote; otherwise the single undo
        // below would bring back half of the change.
        EXPECT_EQ(model.undoCount(), steps + 1);
        expectState(after);
        expectPictureKept(after);
        expectInvariants();
        model.undo();
        settle();
        // Compares the whole snapshot, so a fragment or a track field that the undo forgot shows
        // up even if the test's own checks do not look at it.
        EXPECT_EQ(state(), before);
        expectInvariants();
        model.redo();
        settle();
        EXPECT_EQ(state(), after);
        expectInvariants();
    }

    // Runs `command` and checks that it changed nothing and recorded nothing.
    void expectRefused(const std::function<void()>& command) {
        // Compares right after the call without settling. Some callers hold the editor busy on
        // purpose, and waiting for it to become idle would time out there. Alerts and notices are
        // outside the comparison, so a test that expects one checks it separately.
        const WebcamState before = state();
        const std::size_t steps = model.undoCount();
        command();
        EXPECT_EQ(state(), before);
        EXPECT_EQ(model.undoCount(), steps);
    }

    // Returns a reference into the given list. With a temporary, as in
    // expandedIn(state().live).width, it must be read within the same expression.
    static const VideoMediaOverlay& expandedIn(const std::vector<VideoMediaOverlay>& list) {
        for (const VideoMediaOverlay& overlay : list)
            if (overlay.webcamPresentation == WebcamPresentation::expanded)
                return overlay;
        // A reference has to be returned, so a missing piece cannot be reported with an ASSERT;
        // the exception fails the test instead.
        throw std::runtime_error("no expanded piece");
    }

    EditorViewModel model{test::editorOptions()};
    // The fixture's own copy. Commands change the one in the model, so results are read from
    // model.webcamTrack and not from here.
    WebcamTrack recording;
    VideoMediaOverlay picture;
};

// Choosing the shape already in use counts as a refusal and leaves no undo step; a real change
// reaches the live list and both fragments.
TEST_F(WebcamTrackCommandsTest, ShapeRestylesEveryPieceInItsOwnFrame) {
    expectRefused([&] { webcam().setWebcamShape(WebcamShape::rectangle); });

    roundTrip([&] { webcam().setWebcamShape(WebcamShape::circle); },
              [&](const WebcamState& now) {
                  EXPECT_EQ(now.track->shape, WebcamShape::circle);
                  for (const VideoMediaOverlay& piece : now.pieces()) {
                      // A forced 1:1 picture with corners rounded by half its side is what makes
                      // the circle.
                      EXPECT_EQ(piece.aspectRatioOverride, 1.0);
                      EXPECT_EQ(piece.cornerRadius, 0.5);
                  }
                  // 80 % of the frame height in a 16:9 frame, 80 % of the width in 9:16.
                  EXPECT_DOUBLE_EQ(expandedIn(now.live).width, 0.45);
                  // Widths are fractions of the frame's width. A square as high as 0.8 of a 16:9
                  // frame is 0.8 × 9 / 16 = 0.45 of it wide. In the 9:16 fragment the width is the
                  // tighter side, so 0.8 applies to it directly.
                  EXPECT_DOUBLE_EQ(expandedIn(now.saved[0]).width, 0.45);
                  EXPECT_DOUBLE_EQ(expandedIn(now.saved[1]).width, 0.8);
              });
}

// The track's source and the muted flags of the pieces have to change together in both directions,
// and one undo step covers them all.
TEST_F(WebcamTrackCommandsTest, SoundSourceMutesOrUnmutesEveryPiece) {
    // The recording starts on the screencast's sound: every piece is muted.
    for (const VideoMediaOverlay& piece : state().pieces())
        ASSERT_TRUE(piece.muted);
    // The source already chosen: nothing is stored and no alert appears, unlike the refusal for a
    // camera without sound.
    expectRefused([&] { webcam().setWebcamAudio(WebcamAudioSource::screencast); });
    EXPECT_FALSE(model.alert->has_value());

    roundTrip([&] { webcam().setWebcamAudio(WebcamAudioSource::camera); },
              [&](const WebcamState& now) {
                  EXPECT_EQ(now.track->audioSource, WebcamAudioSource::camera);
                  for (const VideoMediaOverlay& piece : now.pieces())
                      EXPECT_FALSE(piece.muted);
              });
    roundTrip([&] { webcam().setWebcamAudio(WebcamAudioSource::screencast); },
              [&](const WebcamState& now) {
                  EXPECT_EQ(now.track->audioSource, WebcamAudioSource::screencast);
                  for (const VideoMediaOverlay& piece : now.pieces())
                      EXPECT_TRUE(piece.muted);
              });
}

// The missing audio stream is the one thing changed here. The refusal leaves the document alone
// and reports itself through the alert, which is not part of the snapshot.
TEST_F(WebcamTrackCommandsTest, ACameraWithoutSoundIsNotHeardAndSaysWhy) {
    WebcamTrack silent = recording;
    silent.audioStreamIndex.reset();
    model.storeWebcamTrack(silent);
    expectRefused([&] { webcam().setWebcamAudio(WebcamAudioSource::camera); });
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->title, QStringLiteral("В записи камеры нет звука"));
    EXPECT_EQ(model.alert.get()->message,
              QStringLiteral("Оставьте звук скринкаста или выберите другую запись камеры."));
}

TEST_F(WebcamTrackCommandsTest, CropCutsTopAndBottomOfEveryPiece) {
    // The margins go in as fractions of the source height, and the result is a box of x, y, width
    // and height. A missing margin counts as 0 and a negative one is raised to 0. With 0.6 and 0.6
    // the bottom may take at most 1 − 0.6 − 0.05 = 0.35, which leaves a height of 0.05; with 0.1
    // and 0.2 the height is 0.7.
    const struct {
        const char* name;
        std::optional<double> top;
        std::optional<double> bottom;
        SubjectBox box;
    } cases[] = {
        // The bottom margin is limited so that 5 % of the height stays.
        {"both 0.6", 0.6, 0.6, {0, 0.6, 1, 0.05}},
        {"neither", std::nullopt, std::nullopt, {0, 0, 1, 1}},
        {"top only", 0.1, std::nullopt, {0, 0.1, 1, 0.9}},
        {"below zero", -0.5, -0.5, {0, 0, 1, 1}},
        {"top and bottom", 0.1, 0.2, {0, 0.1, 1, 0.7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        roundTrip([&] { webcam().setWebcamCrop(c.top, c.bottom); },
                  [&](const WebcamState& now) {
                      // A crop without margins is stored as the full box and not as an absent one,
                      // so the field must have a value in every case.
                      ASSERT_TRUE(now.track->sourceCrop);
                      // The height comes from subtractions, which are not exact in binary, hence
                      // the small tolerance; the x and width are untouched and compared exactly.
                      EXPECT_NEAR(now.track->sourceCrop->y, c.box.y, 1e-12);
                      EXPECT_NEAR(now.track->sourceCrop->height, c.box.height, 1e-12);
                      EXPECT_EQ(now.track->sourceCrop->x, 0);
                      EXPECT_EQ(now.track->sourceCrop->width, 1);
                      for (const VideoMediaOverlay& piece : now.pieces())
                          EXPECT_EQ(piece.sourceCrop, now.track->sourceCrop);
                  });
        // Takes back the redo at the end of roundTrip, so each case starts from the uncropped
        // recording.
        model.undo();
        settle();
    }
}

TEST_F(WebcamTrackCommandsTest, CropLaysEnlargedPiecesOutInTheirOwnFragment) {
    // The whole 4:3 picture: 0.6 of a 16:9 frame wide, and the full 0.8 of a 9:16 one.
    roundTrip([&] { webcam().setWebcamCrop(std::nullopt, std::nullopt); },
              [&](const WebcamState& now) {
                  // The picture's ratio is 4:3. At 0.8 of the height of a 16:9 frame its width is
                  // 0.8 × (4/3) / (16/9) = 0.6. In the 9:16 frame a width of 0.8 gives a height of
                  // 0.8 × (3/4) × (9/16) = 0.3375, so the width is the limit there.
                  EXPECT_DOUBLE_EQ(expandedIn(now.live).width, 0.6);
                  EXPECT_DOUBLE_EQ(expandedIn(now.saved[0]).width, 0.6);
                  EXPECT_DOUBLE_EQ(expandedIn(now.saved[1]).width, 0.8);
              });
}

TEST_F(WebcamTrackCommandsTest, CropIsRefusedOnACircleAndForValuesThatAreNotFinite) {
    // One margin that is not finite refuses the whole command, though the other is usable.
    expectRefused([&] { webcam().setWebcamCrop(nan, 0.1); });
    expectRefused([&] { webcam().setWebcamCrop(0.1, infinity); });
    webcam().setWebcamShape(WebcamShape::circle);
    // Without this wait the next call could be refused because the editor is busy, and the test
    // would pass without having tried the circle.
    settle();
    expectRefused([&] { webcam().setWebcamCrop(0.1, 0.1); });
}

TEST_F(WebcamTrackCommandsTest, GeometryIsClampedAndGivenToInsetPieces) {
    // An argument left out keeps the current value, and one out of range is moved to the nearest
    // limit: width 0 becomes 0.02, zoom 10 becomes 4 and x −1 becomes 0.
    const struct {
        const char* name;
        std::optional<double> x, y, width, zoom;
        // The track's window and zoom afterwards.
        WebcamInsetGeometry inset;
        // Empty where no zoom was passed: the track then keeps having none, although its window is
        // stored even when no argument was given.
        std::optional<double> trackZoom;
    } cases[] = {
        // The first piece's window is the base while the track has none.
        {"nothing given", {}, {}, {}, {}, {0.7, 0.6, 0.3}, {}},
        {"width 0", {}, {}, 0.0, {}, {0.7, 0.6, 0.02}, {}},
        {"zoom 10", {}, {}, {}, 10.0, {0.7, 0.6, 0.3}, 4.0},
        {"x below 0", -1.0, {}, {}, {}, {0, 0.6, 0.3}, {}},
        {"not numbers", nan, nan, nan, nan, {0, 0, 0.02}, 1.0},
        {"everything", 0.25, 0.5, 0.4, 2.0, {0.25, 0.5, 0.4}, 2.0},
    };
    // Every case is measured against this one snapshot, which is why the loop undoes its command
    // and confirms the return before going on.
    const WebcamState before = state();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        roundTrip([&] { webcam().setWebcamGeometry(c.x, c.y, c.width, c.zoom); },
                  [&](const WebcamState& now) {
                      EXPECT_EQ(now.track->insetGeometry, c.inset);
                      EXPECT_EQ(now.track->sourceZoom, c.trackZoom);
                      // Pairs old and new pieces by position, which relies on the command keeping
                      // the number and order of overlays in each list.
                      for (std::size_t list = 0; list < now.lists().size(); ++list)
                          for (std::size_t i = 0; i < now.lists()[list]->size(); ++i) {
                              const VideoMediaOverlay& piece = (*now.lists()[list])[i];
                              const VideoMediaOverlay& old = (*before.lists()[list])[i];
                              if (!piece.webcamGroupID)
                                  continue;
                              // Each piece's own inset, with the given parts replaced.
                              const WebcamInsetGeometry own = old.webcamInset.value_or(
                                  WebcamInsetGeometry{old.centerX, old.centerY, old.width});
                              // A piece takes over just the parts that were passed. In the "width
                              // 0" case the track stores 0.7, 0.6, 0.02, but the piece that had no
                              // stored window ends at 0.2, 0.3, 0.02.
                              const WebcamInsetGeometry expected{
                                  c.x ? c.inset.x : own.x, c.y ? c.inset.y : own.y,
                                  c.width ? c.inset.width : own.width};
                              EXPECT_EQ(piece.webcamInset, expected);
                              // An expanded piece remembers the new window for its return to the
                              // inset form, but what is drawn now stays where it was.
                              if (piece.webcamPresentation == WebcamPresentation::expanded) {
                                  EXPECT_EQ(piece.centerX, old.centerX);
                                  EXPECT_EQ(piece.width, old.width);
                              } else {
                                  EXPECT_EQ(piece.centerX, expected.x);
                                  EXPECT_EQ(piece.centerY, expected.y);
                                  EXPECT_EQ(piece.width, expected.width);
                              }
                              // Each case that passes a zoom also lists the clamped track value,
                              // so the dereference is valid.
                              EXPECT_EQ(piece.sourceZoom, c.zoom ? *c.trackZoom : old.sourceZoom);
                          }
                  });
        model.undo();
        settle();
        ASSERT_EQ(state(), before);
    }
}

TEST_F(WebcamTrackCommandsTest, GeometryBaseFallsBackToTheDefaultWindow) {
    std::vector<VideoMediaOverlay> live = state().live;
    // Strips the live list alone; the fragments are not synced. The track has no window either, so
    // neither source of a base is left.
    for (VideoMediaOverlay& overlay : live)
        overlay.webcamInset.reset();
    storeLive(live);
    // Even a call without arguments settles the base and stores it in the track.
    webcam().setWebcamGeometry(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    settle();
    EXPECT_EQ(model.webcamTrack.get()->insetGeometry, WebcamTrack::defaultInset);

    // Once stored, the track's window is the base.
    webcam().setWebcamGeometry(0.5, std::nullopt, std::nullopt, std::nullopt);
    settle();
    // The given x replaces its part and the other two stay at the stored default. The extra
    // parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(
        model.webcamTrack.get()->insetGeometry,
        (WebcamInsetGeometry{0.5, WebcamTrack::defaultInset.y, WebcamTrack::defaultInset.width}));
}

TEST_F(WebcamTrackCommandsTest, PictureVisibilityKeepsTheSound) {
    // With the screencast's sound the pieces would be muted anyway; the camera has to be heard
    // first for the check on muted to mean anything.
    webcam().setWebcamAudio(WebcamAudioSource::camera);
    settle();
    // The repeated values are deliberate: asking for the visibility already set still records a
    // step, unlike the shape and sound commands. There is no undo between passes, so each starts
    // from the last.
    for (const bool visible : {false, false, true, true}) {
        SCOPED_TRACE(visible);
        roundTrip([&] { webcam().setWebcamImageVisible(visible); },
                  [&](const WebcamState& now) {
                      EXPECT_EQ(now.track->imageHidden, !visible);
                      for (const VideoMediaOverlay& piece : now.pieces()) {
                          EXPECT_EQ(piece.webcamImageHidden, !visible);
                          EXPECT_FALSE(piece.muted);
                      }
                  });
    }
}

TEST_F(WebcamTrackCommandsTest, RemovalTakesEveryPieceAndClearsOnlyAWebcamSelection) {
    // The inset piece over 2–10 s, used both as a selection and to provoke the overlap notice.
    const VideoMediaOverlay piece = state().live[1];
    const struct {
        const char* name;
        std::function<void()> select;
        // Whether the removal is expected to drop the timeline selection. The picture's selection
        // has to survive, since the picture itself does.
        bool cleared;
    } cases[] = {
        {"ordinary overlay", [&] { media().setSelectedVideoMediaID(picture.id); }, false},
        {"webcam piece", [&] { media().setSelectedVideoMediaID(piece.id); }, true},
        {"reveal", [&] { webcam().setSelectedWebcamRevealID(QUuid::createUuid()); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.select();
        const std::optional<TimelineSelection> selection = model.timelineSelection.get();
        ASSERT_TRUE(selection);
        // A refused overlap leaves a notice, which the removal takes away.
        VideoMediaOverlay stretched = piece;
        // The piece now runs to 15 s, into the expanded one that starts at 10 s.
        stretched.end = 15;
        media().updateVideoMedia(stretched);
        settle();
        ASSERT_TRUE(webcam().webcamNotice->has_value());
        roundTrip([&] { webcam().removeWebcam(); },
                  [&](const WebcamState& now) {
                      EXPECT_FALSE(now.track);
                      EXPECT_TRUE(now.pieces().empty());
                      EXPECT_EQ(now.live, std::vector{picture});
                      EXPECT_EQ(now.saved[0], std::vector{picture});
                      // This fragment held nothing but camera pieces, so its list ends up empty.
                      EXPECT_TRUE(now.saved[1].empty());
                      EXPECT_FALSE(webcam().webcamNotice->has_value());
                      EXPECT_EQ(model.timelineSelection.get(),
                                c.cleared ? std::nullopt : selection);
                  });
        // Brings the recording and its pieces back for the next case.
        model.undo();
        settle();
    }
}

TEST_F(WebcamTrackCommandsTest, MovingOneInsetMovesEveryInsetInTheMediaUpdatesStep) {
    const WebcamState before = state();
    VideoMediaOverlay moved = before.live[1];
    moved.centerX = 0.4;
    moved.width = 0.35;
    moved.sourceZoom = 2;
    // The media update and its spread to the other pieces must form one undo step; a second step
    // would fail the count in roundTrip.
    roundTrip(
        [&] { EXPECT_EQ(media().updateVideoMedia(moved), VideoMediaEditing::Outcome::stored); },
        [&](const WebcamState& now) {
            // The moved piece's full window, with its unchanged y of 0.6. Unlike
            // setWebcamGeometry, this replaces all three parts in the other pieces too: the one at
            // y 0.3 also goes to 0.6.
            const WebcamInsetGeometry window{0.4, 0.6, 0.35};
            EXPECT_EQ(now.track->insetGeometry, window);
            EXPECT_EQ(now.track->sourceZoom, 2.0);
            for (const VideoMediaOverlay& piece : now.pieces()) {
                EXPECT_EQ(piece.webcamInset, window);
                EXPECT_EQ(piece.sourceZoom, 2.0);
                if (piece.webcamPresentation == WebcamPresentation::expanded) {
                    // The expanded piece stays centred; it adopts the window and the zoom without
                    // moving.
                    EXPECT_EQ(piece.centerX, 0.5);
                } else {
                    EXPECT_EQ(piece.centerX, 0.4);
                    EXPECT_EQ(piece.centerY, 0.6);
                    EXPECT_EQ(piece.width, 0.35);
                }
            }
        });
}

TEST_F(WebcamTrackCommandsTest, OnlyAnInsetsPlaceSizeOrZoomIsAdopted) {
    // Three changes that must not spread: the width of an expanded piece, the name and corner
    // radius of an inset one, and a move of a piece whose group is not this recording.
    const WebcamState before = state();
    VideoMediaOverlay enlarged = before.live[2];
    enlarged.width = 0.5;
    VideoMediaOverlay renamed = before.live[1];
    renamed.name = QStringLiteral("Камера");
    renamed.cornerRadius = 0.1;
    for (const auto& [changed, previous] :
         {std::pair{enlarged, before.live[2]}, std::pair{renamed, before.live[1]}}) {
        // Called directly with the changed and the previous overlay, so the comparison shows the
        // adoption alone, without a media update storing the piece first.
        webcam().adoptWebcamInsetGeometry(changed, previous);
        EXPECT_EQ(state(), before);
    }
    // A piece of another recording.
    VideoMediaOverlay foreign = before.live[1];
    foreign.webcamGroupID = QUuid::createUuid();
    foreign.centerX = 0.1;
    webcam().adoptWebcamInsetGeometry(foreign, before.live[1]);
    EXPECT_EQ(state(), before);
}

TEST_F(WebcamTrackCommandsTest, OverlappingPiecesAreRefusedWithANotice) {
    VideoMediaOverlay stretched = state().live[1];
    stretched.end = 15;
    // The refusal comes back as listLimit; the text for the user is kept separately in
    // webcamNotice.
    EXPECT_EQ(media().updateVideoMedia(stretched), VideoMediaEditing::Outcome::listLimit);
    EXPECT_EQ(webcam().webcamNotice.get(), WebcamRecordingEditing::overlapText);
}

TEST_F(WebcamTrackCommandsTest, CanvasAspectFollowsTheSelectionsPlan) {
    // The plan belongs to the live selection here and not to a fragment, so it changes the ratio
    // that the live pieces are laid out with.
    model.storeSelectionValue(FeatureTable::entry<VerticalReframe>(),
                              VerticalReframe::stacked(0, 60, 160, 90, 1080));
    EXPECT_DOUBLE_EQ(webcam().webcamCanvasAspect(), 1080.0 / 1920.0);
    // The enlarged live piece is laid out in the plan's frame.
    webcam().setWebcamShape(WebcamShape::circle);
    settle();
    // The same circle is 0.45 wide in the shape test, where the live frame is 16:9.
    EXPECT_DOUBLE_EQ(expandedIn(state().live).width, 0.8);
}

TEST_F(WebcamTrackCommandsTest, GlobalSyncInstallsOnlyWithoutASelectedFragment) {
    // Without a selected fragment the live pieces go to every fragment, trimmed to it.
    std::vector<VideoMediaOverlay> live = state().live;
    // Drops the piece over 20–30 s. The second fragment held two pieces and must now hold one, so
    // the sync replaces the earlier pieces and does not just add to them.
    live.pop_back();
    storeLive(live);
    webcam().syncGlobalWebcamPieces();
    ASSERT_EQ(state().saved[1].size(), 1u);
    EXPECT_EQ(state().saved[1][0].start, 15);
    EXPECT_EQ(state().saved[1][0].end, 20);

    // With one selected the live list is that fragment's, which its own sync copies.
    model.selectSegment(model.segments.get()[1].id);
    settle();
    ASSERT_TRUE(model.selectedSegmentID->has_value());
    // An empty live list makes a wrong sync visible: it would wipe the pieces from the saved
    // fragments.
    storeLive({});
    const WebcamState selected = state();
    webcam().syncGlobalWebcamPieces();
    EXPECT_EQ(state(), selected);
    // Shows that the direct store had not reached the fragment, so the equality above compares
    // lists that still hold pieces.
    EXPECT_EQ(selected.saved[1].size(), 1u);
}

TEST_F(WebcamTrackCommandsTest, CommandsWithoutARecordingOrWhileBusyDoNothing) {
    const std::vector<std::function<void()>> commands{
        [&] { webcam().removeWebcam(); },
        [&] { webcam().setWebcamShape(WebcamShape::circle); },
        [&] { webcam().setWebcamAudio(WebcamAudioSource::camera); },
        [&] { webcam().setWebcamCrop(0.1, 0.1); },
        [&] { webcam().setWebcamGeometry(0.1, 0.1, 0.1, 2.0); },
        [&] { webcam().setWebcamImageVisible(false); },
    };
    // The import flag makes the editor busy without any work running, so the commands are refused
    // while a recording is present.
    media().setImportingVideoMedia(true);
    ASSERT_TRUE(model.isBusy());
    for (const auto& command : commands)
        expectRefused(command);
    // Has to be cleared before the second pass, so that the absent recording is the sole reason
    // left for a refusal.
    media().setImportingVideoMedia(false);

    model.storeWebcamTrack(std::nullopt);
    for (const auto& command : commands)
        expectRefused(command);
}

} // namespace
} // namespace morvane
