/*
 * Runs the webcam code of the editor inside a real EditorViewModel that has opened copied media
 * files. The first fixture builds tracks, pieces and fragments in memory, puts them into the model
 * with its store calls, and checks what the webcam component makes of them: lists, refresh counts,
 * undo and invariants. A piece belongs to a recording by its group id, so the track stored in the
 * model decides which pieces count as its own. The second fixture works through files: it writes a
 * project, opens it, switches fragments, saves it and compares the results.
 */
#include "webcam/editing/WebcamRecordingEditing.h"

#include "document/ClipSegment.h"
#include "document/EditorProject.h"
#include "document/FeatureTable.h"
#include "document/ProjectPaths.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "platform/JsonReader.h"
#include "reframe/VerticalReframe.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "webcam/WebcamTrack.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace morvane {
namespace {

using test::waitUntil;
using Kind = TimelineSelection::Kind;

// Opens a video or a project and waits until the editor is idle again.
bool openAndSettle(EditorViewModel& model, const QString& path) {
    return test::openAndLoad(model, path) && waitUntil([&] { return !model.isBusy(); });
}

// The webcam state and the fragment writers on a real editor with the standard 3 s, 320 × 240
// fixture open (sound to the null output).
class WebcamRecordingEditingTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so the tests can rely on an open
    // video. The dialogs are answered in code before the open, as nobody is there to click them.
    // The refresh counter is added last, so refreshes caused by opening are not in it.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), video));
        model.dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
        model.dialogs.chooseSaveFile = [this](const QString&, const QString&) {
            return std::optional(project);
        };
        ASSERT_TRUE(openAndSettle(model, video));
        ASSERT_TRUE(model.mediaInfo->has_value());
        model.savedFragmentMediaChanged.add([this] { ++savedMediaRuns; });
    }

    WebcamRecordingEditing& webcam() {
        return model.componentRegistry().get<WebcamRecordingEditing>();
    }

    // The default id is new for each call, so two calls give recordings of two different groups;
    // track().overlay(...) is how the tests make a foreign piece. In a call such as overlay(5, 20,
    // 7) the piece covers 5 to 20 s of the timeline and starts 7 s into the camera file.
    static WebcamTrack track(QUuid id = QUuid::createUuid()) {
        return WebcamTrack{.id = id,
                           .sourcePath = QStringLiteral("/media/камера.mov"),
                           .sourceDuration = 100,
                           .sourceWidth = 640,
                           .sourceHeight = 480,
                           .sourceIdentity = QStringLiteral("camera")};
    }

    static ClipSegment fragment(double start, double end, std::vector<VideoMediaOverlay> media) {
        ClipSegment segment;
        segment.name = QStringLiteral("Фрагмент");
        segment.start = start;
        segment.end = end;
        segment.videoMedia = std::move(media);
        return segment;
    }

    // No webcamGroupID is set, which is what makes this a plain picture to the webcam code;
    // installing camera pieces must leave it in the fragment.
    static VideoMediaOverlay ordinary() {
        VideoMediaOverlay picture;
        picture.name = QStringLiteral("Логотип");
        picture.sourcePath = QStringLiteral("/media/logo.png");
        picture.sourceWidth = 10;
        picture.sourceHeight = 10;
        picture.start = 0;
        picture.end = 1;
        return picture;
    }

    void storeLivePieces(std::vector<VideoMediaOverlay> pieces) {
        model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                  CowVector<VideoMediaOverlay>(std::move(pieces)));
    }

    // Declared first because the paths below are built from it. Members are destroyed in reverse
    // order, so the model is gone before the folder and its files are removed.
    QTemporaryDir folder;
    const QString video = folder.filePath(QStringLiteral("talk.mp4"));
    const QString project = folder.filePath(QStringLiteral("talk.morvane"));
    EditorViewModel model{test::editorOptions()};
    int savedMediaRuns = 0;
};

TEST_F(WebcamRecordingEditingTest, ProgressIsLimitedToAFraction) {
    // Values outside 0 to 1 go to the nearer bound, infinities included. NaN compares false with
    // both bounds, so a clamp made only of comparisons could let it through; here it has to come
    // out as 0.
    const struct {
        double given;
        double shown;
    } cases[] = {{-0.3, 0},
                 {1.7, 1},
                 {std::numeric_limits<double>::quiet_NaN(), 0},
                 {0.25, 0.25},
                 {-std::numeric_limits<double>::infinity(), 0},
                 {std::numeric_limits<double>::infinity(), 1}};
    for (const auto& c : cases) {
        webcam().setWebcamProgress(c.given);
        EXPECT_EQ(model.progress.get(), c.shown) << c.given;
    }
}

TEST_F(WebcamRecordingEditingTest, CanvasAspect) {
    ClipSegment vertical = fragment(0, 1, {});
    vertical.verticalReframe = VerticalReframe::stacked(0, 1, 320, 240, 1080);
    const ClipSegment plain = fragment(0, 1, {});
    const auto facts = [](int width, int height) {
        MediaInfo info;
        info.width = width;
        info.height = height;
        return std::optional(info);
    };
    using Editing = WebcamRecordingEditing;
    // The reframed fragment ignores the 4:3 passed in and uses its own canvas, 1080 by 1920; the
    // plain one hands the passed aspect back.
    EXPECT_EQ(Editing::canvasAspect(vertical, 4.0 / 3.0), 1080.0 / 1920.0);
    EXPECT_EQ(Editing::canvasAspect(plain, 4.0 / 3.0), 4.0 / 3.0);
    EXPECT_EQ(Editing::sourceAspect(facts(1920, 1080)), 1920.0 / 1080.0);
    // A height of 0 is treated as 1, which gives 1920 / 1 instead of a division by zero. With no
    // media info the answer falls back to 16:9.
    EXPECT_EQ(Editing::sourceAspect(facts(1920, 0)), 1920.0);
    EXPECT_EQ(Editing::sourceAspect(std::nullopt), 16.0 / 9.0);
}

// The fragments hold a camera piece alone, a camera piece with a picture on a vertical canvas, and
// a picture alone. The updater returns a hidden copy for a camera piece and nullopt for a picture,
// and nullopt removes the overlay from its list.
TEST_F(WebcamRecordingEditingTest, UpdateWritesEachFragmentOnceInTurn) {
    const WebcamTrack live = track();
    VideoMediaOverlay cameraPiece = live.overlay(0, 1, 0);
    const VideoMediaOverlay picture = ordinary();
    ClipSegment vertical = fragment(1, 2, {live.overlay(1, 2, 1), picture});
    vertical.verticalReframe = VerticalReframe::stacked(1, 2, 320, 240, 1080);
    model.storeSegments(
        std::vector{fragment(0, 1, {cameraPiece}), vertical, fragment(2, 3, {picture})});
    model.storeWebcamTrack(live);

    int stores = 0;
    QObject::connect(&model, &ObservableObject::objectWillChange, [&] { ++stores; });
    std::vector<double> aspects;
    std::vector<std::size_t> doneWhenRefreshed;
    model.savedFragmentMediaChanged.add([&] {
        // The refresh after fragment k sees fragments 0…k written and the rest not yet.
        std::size_t done = 0;
        // A hidden camera piece adds 1 and a picture adds 0. That gives 1 after the first fragment
        // and 2 after the second; the third holds no camera piece, so the count stays at 2.
        for (const ClipSegment& segment : model.segments.get())
            for (const VideoMediaOverlay& overlay : segment.videoMedia)
                done += overlay.webcamGroupID ? overlay.webcamImageHidden == true : 0;
        doneWhenRefreshed.push_back(done);
    });
    webcam().updateWebcamSavedMedia(
        [&](const VideoMediaOverlay& overlay, double aspect) -> std::optional<VideoMediaOverlay> {
            // Noted before the group check, so pictures are included: 4/3 from the 320 × 240
            // video, 0.5625 twice for the two overlays of the vertical fragment, then 4/3 again.
            aspects.push_back(aspect);
            if (!overlay.webcamGroupID)
                return std::nullopt;
            VideoMediaOverlay hidden = overlay;
            hidden.webcamImageHidden = true;
            return hidden;
        });
    // Four overlays are visited but the writes go by fragment, so there are three stores and three
    // refreshes.
    EXPECT_EQ(stores, 3);
    EXPECT_EQ(savedMediaRuns, 3);
    EXPECT_EQ(doneWhenRefreshed, (std::vector<std::size_t>{1, 2, 2}));
    EXPECT_EQ(aspects, (std::vector<double>{4.0 / 3.0, 0.5625, 0.5625, 4.0 / 3.0}));
    ASSERT_EQ(model.segments->size(), 3u);
    EXPECT_EQ(model.segments.get()[0].videoMedia.size(), 1u);
    EXPECT_EQ(model.segments.get()[1].videoMedia.size(), 1u);
    EXPECT_TRUE(model.segments.get()[2].videoMedia.empty());
    cameraPiece.webcamImageHidden = true;
    EXPECT_EQ(model.segments.get()[0].videoMedia[0], cameraPiece);
    EXPECT_TRUE(webcam().checkInvariants().isEmpty());

    // The first form: the same walk without the aspect.
    stores = 0;
    webcam().updateWebcamSavedMedia(
        [](const VideoMediaOverlay& overlay) { return std::optional(overlay); });
    EXPECT_EQ(stores, 3);
    EXPECT_EQ(savedMediaRuns, 6);
}

// Copies of a CowVector share storage until one of them is written, so shared storage afterwards
// shows that an unchanged list was passed on and not rebuilt.
TEST_F(WebcamRecordingEditingTest, AListLeftAsItIsKeepsItsStorage) {
    const WebcamTrack live = track();
    const VideoMediaOverlay picture = ordinary();
    VideoMediaOverlay cameraPiece = live.overlay(1, 2, 1);
    model.storeSegments(
        std::vector{fragment(0, 2, {picture, cameraPiece, picture}), fragment(2, 3, {picture})});
    model.storeWebcamTrack(live);
    // Answers for pictures too, with a value equal to the one it was given. Whether a list has
    // changed must therefore be judged by comparing overlays, not by whether the updater returned
    // something.
    const auto hide = [](const VideoMediaOverlay& overlay) -> std::optional<VideoMediaOverlay> {
        VideoMediaOverlay hidden = overlay;
        if (hidden.webcamGroupID)
            hidden.webcamImageHidden = true;
        return hidden;
    };

    CowVector<ClipSegment> before = model.segments.get();
    webcam().updateWebcamSavedMedia(hide);
    EXPECT_EQ(savedMediaRuns, 2) << "one store for each fragment, changed or not";
    cameraPiece.webcamImageHidden = true;
    EXPECT_EQ(model.segments.get()[0].videoMedia.vector(),
              (std::vector{picture, cameraPiece, picture}))
        << "the overlays before the first change are kept in their places";
    // One changed overlay out of three is enough to give the first list new storage. The second
    // list is stored as well, yet keeps the storage it had.
    EXPECT_FALSE(model.segments.get()[0].videoMedia.sharesStorageWith(before[0].videoMedia));
    EXPECT_TRUE(model.segments.get()[1].videoMedia.sharesStorageWith(before[1].videoMedia));

    // Hidden already: nothing changes, and no list is copied.
    before = model.segments.get();
    webcam().updateWebcamSavedMedia(hide);
    EXPECT_EQ(savedMediaRuns, 4);
    for (std::size_t index = 0; index < 2; ++index)
        EXPECT_TRUE(
            model.segments.get()[index].videoMedia.sharesStorageWith(before[index].videoMedia))
            << index;
}

// Install gives a fragment the parts of the new pieces that fall inside it. Here [5, 20) meets
// only [10, 15), [20, 30) meets only [25, 40), and [0, 4) meets neither, so it stays empty.
TEST_F(WebcamRecordingEditingTest, InstallTrimsThePiecesToEachFragment) {
    const WebcamTrack live = track();
    VideoMediaOverlay wide = live.overlay(5, 20, 7);
    const VideoMediaOverlay later = live.overlay(20, 30, 0);
    const VideoMediaOverlay picture = ordinary();
    // This track() call makes another group, so the piece is not part of the live recording.
    // Install has to remove it too, not just earlier pieces of the current group.
    const VideoMediaOverlay stale = track().overlay(10, 15, 0);
    model.storeSegments(std::vector{fragment(10, 15, {stale, picture}),
                                    fragment(25, 40, {live.overlay(25, 26, 0)}),
                                    fragment(0, 4, {})});
    model.storeWebcamTrack(live);

    int stores = 0;
    QObject::connect(&model, &ObservableObject::objectWillChange, [&] { ++stores; });
    webcam().installWebcamSavedPieces({wide, later});
    EXPECT_EQ(stores, 6);
    EXPECT_EQ(savedMediaRuns, 6);

    const auto& list = model.segments.get();
    ASSERT_EQ(list[0].videoMedia.size(), 2u);
    // The picture stood behind the stale piece and is now first: old camera pieces are taken out
    // and new ones go after what remains.
    EXPECT_EQ(list[0].videoMedia[0], picture);
    const VideoMediaOverlay& trimmed = list[0].videoMedia[1];
    EXPECT_EQ(trimmed.id, wide.id);
    EXPECT_EQ(trimmed.start, 10);
    EXPECT_EQ(trimmed.end, 15);
    // The trim takes 5 s off the front, from 5 to 10, so the camera offset moves by the same
    // amount: 7 + 5 = 12. Without that shift the camera would run 5 s behind the timeline.
    EXPECT_EQ(trimmed.sourceOffset, 12);
    EXPECT_EQ(trimmed.webcamPresentation, WebcamPresentation::inset);
    ASSERT_EQ(list[1].videoMedia.size(), 1u);
    EXPECT_EQ(list[1].videoMedia[0].id, later.id);
    EXPECT_EQ(list[1].videoMedia[0].start, 25);
    EXPECT_EQ(list[1].videoMedia[0].end, 30);
    EXPECT_TRUE(list[2].videoMedia.empty());
    EXPECT_TRUE(webcam().checkInvariants().isEmpty());

    webcam().installWebcamSavedPieces({});
    ASSERT_EQ(model.segments.get()[0].videoMedia.size(), 1u);
    EXPECT_EQ(model.segments.get()[0].videoMedia[0], picture);
    EXPECT_TRUE(model.segments.get()[1].videoMedia.empty());
}

// Reveals are cut to the piece that carries them, and parts with the same id are joined: wide
// gives 0.5 to 1 from left and 1 to 1.5 from right, which become one reveal from 0.5 to 1.5. A
// reveal wholly outside its piece gives nothing.
TEST_F(WebcamRecordingEditingTest, RevealsAreGatheredFromThePieces) {
    const WebcamTrack live = track();
    const QUuid spanning = QUuid::createUuid();
    const QUuid outside = QUuid::createUuid();
    const QUuid early = QUuid::createUuid();
    // Carried whole by both touching pieces; its envelope is the first copy's.
    const WebcamReveal wide{.id = spanning,
                            .start = 0.5,
                            .end = 1.5,
                            .coverage = 0.6,
                            .rampIn = 0.2,
                            .rampOut = 0.2,
                            .envelopeStart = 0.25,
                            .envelopeEnd = 1.75};
    WebcamReveal wideLater = wide;
    wideLater.envelopeStart = 0.4;
    wideLater.coverage = 0.9;
    const WebcamReveal beyond{.id = outside, .start = 2.5, .end = 2.8, .coverage = 0.5};
    const WebcamReveal first{.id = early, .start = 0.1, .end = 0.3, .coverage = 0.5};
    VideoMediaOverlay left = live.overlay(0, 1, 0);
    left.webcamReveals = std::vector{wide, beyond};
    VideoMediaOverlay right = live.overlay(1, 2, 1);
    right.webcamReveals = std::vector{first, wideLater};
    // A stretch outside every piece's reveals, and another group's copy of the same id.
    VideoMediaOverlay foreign = track().overlay(2, 3, 0);
    foreign.webcamReveals = std::vector{wide};
    // Stored out of time order, which must not matter. Left starts first, so its copy of the
    // shared reveal supplies the coverage 0.6 and the envelope start 0.25, although right comes
    // before it in the list.
    storeLivePieces({right, foreign, left});

    EXPECT_TRUE(webcam().webcamReveals().empty()) << "no live track";
    model.storeWebcamTrack(live);
    const std::vector<WebcamReveal> reveals = webcam().webcamReveals();
    ASSERT_EQ(reveals.size(), 1u) << "the early reveal lies outside its piece [1, 2)";
    EXPECT_EQ(reveals[0].id, spanning);
    EXPECT_EQ(reveals[0].start, 0.5);
    EXPECT_EQ(reveals[0].end, 1.5);
    EXPECT_EQ(reveals[0].coverage, 0.6);
    EXPECT_EQ(reveals[0].envelopeStart, 0.25);
    EXPECT_EQ(reveals[0].envelopeEnd, 1.75);

    // Sorted by start, equal starts in the pieces' order.
    VideoMediaOverlay third = live.overlay(2, 3, 2);
    const WebcamReveal a{.id = QUuid::createUuid(), .start = 2.2, .end = 2.4, .coverage = 0.5};
    WebcamReveal b = a;
    b.id = QUuid::createUuid();
    third.webcamReveals = std::vector{a, b};
    storeLivePieces({third, left});
    const std::vector<WebcamReveal> sorted = webcam().webcamReveals();
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0].id, spanning);
    // Without right, only the part inside left [0, 1) remains, so the reveal ends at 1 and not at
    // 1.5. The reveal named beyond again falls outside its piece and is dropped.
    EXPECT_EQ(sorted[0].end, 1);
    EXPECT_EQ(sorted[1].id, a.id);
    EXPECT_EQ(sorted[2].id, b.id);

    EXPECT_EQ(webcam().webcamPieces().size(), 2u);
    EXPECT_EQ(webcam().webcamPieces()[0].id, left.id);
}

TEST_F(WebcamRecordingEditingTest, GapsFollowTheTimeline) {
    const WebcamTrack live = track();
    storeLivePieces({live.overlay(0.5, 1, 0), live.overlay(2, 2.5, 0)});
    EXPECT_TRUE(webcam().webcamGaps().empty()) << "no live track";
    model.storeWebcamTrack(live);
    const std::vector<AudioReplacementRange> gaps = webcam().webcamGaps();
    // Two pieces inside the video leave a gap before, between and after them. With no track stored
    // the answer was empty, not one gap over the whole video, so callers can't read an empty list
    // as full coverage.
    ASSERT_EQ(gaps.size(), 3u);
    EXPECT_EQ(gaps[0], (AudioReplacementRange{0, 0.5}));
    EXPECT_EQ(gaps[1], (AudioReplacementRange{1, 2}));
    EXPECT_EQ(gaps[2].start, 2.5);
    EXPECT_EQ(gaps[2].end, model.duration());
}

TEST_F(WebcamRecordingEditingTest, RevealSelectionGoesThroughTheTimeline) {
    const WebcamTrack live = track();
    VideoMediaOverlay piece = live.overlay(0, 2, 0);
    const WebcamReveal reveal{.id = QUuid::createUuid(), .start = 0.5, .end = 1, .coverage = 0.5};
    piece.webcamReveals = std::vector{reveal};
    storeLivePieces({piece});
    model.storeWebcamTrack(live);

    // The timeline has one selection for its different kinds of item. An id selected as a blur
    // must read as no reveal, so the kind is checked as well as the id.
    model.setSelectedTimelineID(QUuid::createUuid(), Kind::blur);
    EXPECT_FALSE(webcam().selectedWebcamRevealID());
    EXPECT_FALSE(webcam().selectedWebcamReveal());
    webcam().setSelectedWebcamRevealID(reveal.id);
    EXPECT_EQ(model.timelineSelection.get(), (TimelineSelection{Kind::webcamReveal, reveal.id}));
    EXPECT_EQ(webcam().selectedWebcamReveal(), reveal.shifted(0, 0, 2));
    webcam().setSelectedWebcamRevealID(QUuid::createUuid());
    EXPECT_FALSE(webcam().selectedWebcamReveal()) << "an id no piece carries";
    webcam().setSelectedWebcamRevealID(std::nullopt);
    EXPECT_FALSE(model.timelineSelection->has_value());
}

TEST_F(WebcamRecordingEditingTest, OneUndoStepHoldsTheTrackAndEveryPieceList) {
    model.updateIn(0, false);
    model.updateOut(1.5, false);
    model.addSegment();
    model.updateIn(1.5, false);
    model.updateOut(3, false);
    model.addSegment();
    ASSERT_EQ(model.segments->size(), 2u);
    // Saving first gives the clean state that undo has to come back to; after that, the dirty flag
    // is expected to be set exactly when the recording is present.
    model.saveProject(false);
    ASSERT_FALSE(model.isProjectDirty);

    const WebcamTrack live = track();
    // The second piece runs over the cut at 1.5. The first fragment therefore gets 0 to 1 and 1.2
    // to 1.5, two pieces, and the second gets 1.5 to 3, one piece.
    const std::vector<VideoMediaOverlay> pieces{live.overlay(0, 1, 0), live.overlay(1.2, 3, 1.2)};
    const auto expectState = [&](bool withTrack) {
        EXPECT_EQ(model.webcamTrack.get(), withTrack ? std::optional(live) : std::nullopt);
        EXPECT_EQ(webcam().webcamPieces().size(), withTrack ? 2u : 0u);
        EXPECT_EQ(model.segments.get()[0].videoMedia.size(), withTrack ? 2u : 0u);
        EXPECT_EQ(model.segments.get()[1].videoMedia.size(), withTrack ? 1u : 0u);
        EXPECT_EQ(model.isProjectDirty.get(), withTrack);
        EXPECT_EQ(model.checkInvariants(), QStringList{});
    };
    // As a command stores them: one step, then the track, the live list and the fragments.
    model.recordEdit();
    model.storeWebcamTrack(live);
    storeLivePieces(pieces);
    webcam().installWebcamSavedPieces(pieces);
    model.markDirty();
    expectState(true);
    // recordEdit ran before the stores, so its step holds the state without the track, the live
    // list and the fragments' pieces, and a single undo takes back the three together. Recording
    // later would leave part of the change outside the step.
    model.undo();
    expectState(false);
    model.redo();
    expectState(true);

    // Resetting the range takes the recording away as one more step, which undo takes back.
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    model.resetSelection();
    EXPECT_FALSE(model.webcamTrack->has_value());
    EXPECT_EQ(model.checkInvariants(), QStringList{});
    model.undo();
    EXPECT_EQ(model.webcamTrack.get(), std::optional(live));
    EXPECT_EQ(webcam().webcamPieces().size(), 2u);
}

TEST_F(WebcamRecordingEditingTest, InvariantsNameForeignPieces) {
    const WebcamTrack live = track();
    const VideoMediaOverlay own = live.overlay(0, 1, 0);
    const VideoMediaOverlay foreign = track().overlay(1, 2, 0);
    storeLivePieces({own});
    model.storeSegments(std::vector{fragment(0, 2, {own, foreign})});
    // With no track stored, only the mix of two groups in the fragment is reported, since there is
    // no recording to compare the pieces with. Storing live then adds the second message, because
    // foreign is not of its group.
    EXPECT_EQ(webcam().checkInvariants(),
              QStringList{QStringLiteral("each media list holds pieces of at most one webcam "
                                         "group")});
    model.storeWebcamTrack(live);
    EXPECT_EQ(webcam().checkInvariants().size(), 2);
    model.storeSegments(std::vector{fragment(0, 2, {own})});
    EXPECT_TRUE(webcam().checkInvariants().isEmpty());
    // A new group id makes own a stray piece both in the live list and in the fragment, yet the
    // message appears once, not once for each list.
    model.storeWebcamTrack(track());
    EXPECT_EQ(webcam().checkInvariants(),
              QStringList{QStringLiteral("the webcam pieces belong to the project's recording")});
}

TEST_F(WebcamRecordingEditingTest, ClosingClearsTheWebcamState) {
    model.storeWebcamTrack(track());
    // Kept from before the close: closing must replace the analysis id as well as clear the track,
    // so that a holder of the old id can tell it is no longer current.
    const QUuid analysis = webcam().webcamAnalysisID();
    model.closeVideo();
    EXPECT_FALSE(model.webcamTrack->has_value());
    EXPECT_FALSE(webcam().webcamNotice->has_value());
    EXPECT_FALSE(webcam().isImportingWebcam.get());
    EXPECT_NE(webcam().webcamAnalysisID(), analysis);
    EXPECT_TRUE(model.activity().active(EditorActivity::Kind::job).isEmpty());
}

// A project with a webcam recording opens, switches fragments and saves without changing the
// recording or any piece.
class WebcamProjectRoundTripTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), video));
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::noAudio(), camera));
    }

    // Two fragments, [0, 1.5) and [1.5, 3), each with one piece of a placed, cropped and zoomed
    // circular camera; one reveal with an envelope spans the cut and is carried by both pieces.
    // The live selection is the first fragment's.
    EditorProject fixture() const {
        const WebcamTrack track{.id = QUuid::createUuid(),
                                .sourcePath = camera,
                                .sourceDuration = 3,
                                .sourceWidth = 320,
                                .sourceHeight = 240,
                                .sourceIdentity = QStringLiteral("camera identity"),
                                .shape = WebcamShape::circle,
                                .audioSource = WebcamAudioSource::camera,
                                .insetGeometry = WebcamInsetGeometry{0.2, 0.25, 0.3},
                                .sourceZoom = 1.5,
                                .sourceCrop = SubjectBox{0.1, 0.1, 0.6, 0.6}};
        const WebcamReveal reveal{.id = QUuid::createUuid(),
                                  .start = 1,
                                  .end = 2,
                                  .presentation = WebcamPresentation::expanded,
                                  .coverage = 0.6,
                                  .rampIn = 0.2,
                                  .rampOut = 0.3,
                                  .envelopeStart = 0.8,
                                  .envelopeEnd = 2.25};
        VideoMediaOverlay first = track.overlay(0, 1.5, 0);
        VideoMediaOverlay second = track.overlay(1.5, 3, 1.5);
        // Both pieces carry the same record with its full range, 1 to 2. The cut at 1.5 is applied
        // when reveals are read, not when they are stored, so saving must not shorten them.
        first.webcamReveals = second.webcamReveals = std::vector{reveal};
        ClipSegment one;
        one.name = QStringLiteral("Первый");
        one.start = 0;
        one.end = 1.5;
        one.videoMedia = {first};
        ClipSegment two;
        two.name = QStringLiteral("Второй");
        two.start = 1.5;
        two.end = 3;
        two.videoMedia = {second};

        EditorProject project;
        project.sourcePath = video;
        project.relativeSourcePath = relativeSourcePath(path, video);
        project.inPoint = 0;
        project.outPoint = 1.5;
        project.segments = std::vector{one, two};
        ProjectFeatureState features;
        // The cast copies just the EffectRecords part of the first fragment, so the live lists
        // equal that fragment's, in step with the in and out points above. The track is set
        // separately, as it belongs to the project and not to a fragment.
        static_cast<EffectRecords&>(features) = one;
        features.webcamTrack = track;
        FeatureTable::writeInto(project, features);
        const QString projectFolder = QFileInfo(path).absolutePath();
        // Both helpers read the project, so they run after the fragments and the track have been
        // written into it.
        project.relativeMediaPaths = relativeMediaPaths(project, projectFolder);
        project.relativeAudioPaths = relativeAudioPaths(project, projectFolder);
        return project;
    }

    static Json webcamParts(const QString& file) {
        QFile opened(file);
        EXPECT_TRUE(opened.open(QIODevice::ReadOnly));
        const Json all = parseJson(opened.readAll().toStdString());
        Json parts;
        // A key missing from the file becomes null, so one that had a value and was lost in saving
        // shows up as a difference, not as an exception.
        for (const char* key :
             {"webcamTrack", "segments", "videoMedia", "inPoint", "outPoint", "relativeMediaPaths"})
            parts[key] = all.value(key, Json());
        return parts;
    }

    void open(EditorViewModel& model, const QString& file) {
        ASSERT_TRUE(openAndSettle(model, file));
        ASSERT_EQ(model.projectURL.get(), file);
    }

    QTemporaryDir folder;
    const QString video = folder.filePath(QStringLiteral("talk.mp4"));
    const QString camera = folder.filePath(QStringLiteral("камера.mp4"));
    const QString path = folder.filePath(QStringLiteral("talk.morvane"));
    const QString saved = folder.filePath(QStringLiteral("talk copy.morvane"));
    const QString again = folder.filePath(QStringLiteral("talk again.morvane"));
};

TEST_F(WebcamProjectRoundTripTest, OpensSwitchesFragmentsAndSavesUnchanged) {
    const EditorProject project = fixture();
    {
        // The inner block closes the file, which flushes it to disk before the editor opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(project.fileText()));
    }

    EditorViewModel model{test::editorOptions()};
    model.dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
    model.dialogs.chooseSaveFile = [this](const QString&, const QString&) {
        return std::optional(saved);
    };
    open(model, path);
    EXPECT_EQ(model.webcamTrack.get(), project.webcamTrack);
    const WebcamRecordingEditing& webcam = model.componentRegistry().get<WebcamRecordingEditing>();
    ASSERT_EQ(webcam.webcamPieces().size(), 1u);
    ASSERT_EQ(webcam.webcamReveals().size(), 1u);
    EXPECT_EQ(webcam.webcamReveals()[0].end, 1.5) << "clipped to the live piece";

    model.selectSegment(project.segments[1].id);
    EXPECT_EQ(webcam.webcamPieces().at(0).id, project.segments[1].videoMedia[0].id);
    // The live list is now the second fragment's, and the same reveal, 1 to 2, is cut to the piece
    // [1.5, 3) and so starts at 1.5.
    EXPECT_EQ(webcam.webcamReveals().at(0).start, 1.5);
    // The camera's piece is prepared for the preview after each selection; the editor takes the
    // next selection once it is ready, as it would take a user's next click.
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    model.selectSegment(project.segments[0].id);
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    EXPECT_EQ(model.checkInvariants(), QStringList{});
    model.saveProject(true);
    ASSERT_EQ(model.projectURL.get(), saved);
    // Only the parts that bear on the recording are compared with the hand-built project. The
    // first fragment was selected again before saving, so the live list and the in and out points
    // should equal the fixture's.
    EXPECT_EQ(webcamParts(saved), webcamParts(path));

    // Opened again, the saved project saves to the same text.
    EditorViewModel reopened{test::editorOptions()};
    reopened.dialogs.chooseSaveFile = [this](const QString&, const QString&) {
        return std::optional(again);
    };
    open(reopened, saved);
    EXPECT_EQ(reopened.webcamTrack.get(), project.webcamTrack);
    EXPECT_EQ(reopened.segments.get(), model.segments.get());
    reopened.saveProject(true);
    QFile first(saved);
    QFile second(again);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly));
    // Whole files can be compared here because the editor wrote both, in the same folder, so their
    // relative paths come out alike too.
    EXPECT_EQ(second.readAll(), first.readAll());
}

} // namespace
} // namespace morvane
