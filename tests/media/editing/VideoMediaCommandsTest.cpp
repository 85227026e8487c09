/*
 * Runs the editing commands for video, picture and webcam overlays against a 60 s editor: moving
 * and trimming, storing a changed overlay, dragging, live sound and the display mode. A test
 * places its overlays with arrange, which also resets the sync count, then calls a command on
 * media() and compares the overlays in the selection, often through the check helper. A range
 * outside the limits is corrected to the nearest one allowed, while an update that breaks a rule
 * is refused as a whole and leaves the list as it was.
 */
#include "MediaEditingFixture.h"

#include "audio/editing/VideoAudioEditing.h"
#include "audio/editing/VideoAudioPreviewPreparation.h"
#include "blur/editing/VideoBlurEditing.h"
#include "editor/EditorTransport.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/EventLoop.h"
#include "timeline/editing/BaseTrackEditing.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <limits>

namespace morvane {
namespace {

using test::waitUntil;

// The shortest length a trim leaves an overlay that was longer: about 0.033 s.
constexpr double frame = 1.0 / 30;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

class VideoMediaCommandsTest : public test::MediaEditingFixture {};

// ---------------------------------------------------------------------------------------------
// Range

TEST_F(VideoMediaCommandsTest, AMoveKeepsTheLengthWithinTheTimelineAndTheContentOfTheVideo) {
    struct Case {
        const char* what;
        double start;
        double movedStart;
    };
    // The overlay is 4 s long and the timeline 60 s, so a start of −3 becomes 0 and 58 becomes 60
    // − 4 = 56. The range is pushed back inside, not shortened.
    const Case cases[] = {
        {"to a negative time it lands at 0", -3, 0},
        {"past the end it lands at duration − length", 58, 56},
        {"inside it goes where it is dragged", 20.5, 20.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A head trim would change the offset together with the start. An offset of 2 afterwards
        // shows that shifting both edges by the same amount is taken as a move.
        VideoMediaOverlay overlay = video(10, 14, 2);
        overlay.animationStart = 10;
        overlay.animationEnd = 14;
        // envelopeEnd is left unset: a move shifts the times that are present and does not fill in
        // a missing one.
        overlay.localZoom = VideoMediaZoom{.start = 11, .end = 12, .envelopeStart = 10.5};
        arrange({overlay});
        check.roundTrip([&] { media().setVideoMediaRange(overlay.id, c.start, c.start + 4); },
                        [&](const Overlays& after) {
                            // Counted from the corrected start and not from the dragged one: a
                            // drag to 58 moves the animation and the zoom by 46, not by 48.
                            const double shift = c.movedStart - 10;
                            EXPECT_DOUBLE_EQ(after[0].start, c.movedStart);
                            EXPECT_DOUBLE_EQ(after[0].end, c.movedStart + 4);
                            EXPECT_EQ(after[0].sourceOffset, 2) << "the content moves along";
                            EXPECT_DOUBLE_EQ(*after[0].animationStart, 10 + shift);
                            EXPECT_DOUBLE_EQ(*after[0].animationEnd, 14 + shift);
                            EXPECT_DOUBLE_EQ(after[0].localZoom->start, 11 + shift);
                            EXPECT_DOUBLE_EQ(after[0].localZoom->end, 12 + shift);
                            EXPECT_DOUBLE_EQ(*after[0].localZoom->envelopeStart, 10.5 + shift);
                            EXPECT_FALSE(after[0].localZoom->envelopeEnd);
                        });
        settle();
    }
}

TEST_F(VideoMediaCommandsTest, AMovedWebcamPieceKeepsTheRevealsOfItsOldSpanWithStableIDs) {
    const QUuid group = QUuid::createUuid();
    VideoMediaOverlay piece = webcamPiece(group, 2, 6);
    const auto reveal = [](double start, double end) {
        return WebcamReveal{
            QUuid::createUuid(), start, end, WebcamPresentation::expanded, 0.5, 0.2, 0.2};
    };
    // Lies past the piece's end at 6, yet inside the new span of 4 to 8. It is dropped all the
    // same, because reveals are held against the old span.
    const WebcamReveal outside = reveal(7, 8);
    const WebcamReveal inside = reveal(3, 4);
    // Reaches past the end: 5 to 7 is clipped to 5 to 6 and then shifted by 2 to 7 to 8. The
    // unclipped end 7 lives on as the end of the envelope, shifted to 9.
    const WebcamReveal straddling = reveal(5, 7);
    piece.webcamReveals = std::vector{outside, inside, straddling};
    // Reveals beyond the piece's end or across it do not make the piece invalid.
    ASSERT_TRUE(piece.isValid());
    arrange({piece});
    check.roundTrip([&] { media().setVideoMediaRange(piece.id, 4, 8); },
                    [&](const Overlays& after) {
                        const std::vector<WebcamReveal>& reveals = *after[0].webcamReveals;
                        ASSERT_EQ(reveals.size(), 2u) << "the reveal outside the old span goes";
                        // The id is derived from the old id and the shift of 2 s, so it changes
                        // with the move but can be computed again. The outside reveal came first
                        // in the list, so the kept ones move up to 0 and 1.
                        EXPECT_EQ(reveals[0].id, inside.retimingID(2));
                        EXPECT_EQ(reveals[0].start, 5);
                        EXPECT_EQ(reveals[1].id, straddling.retimingID(2));
                        EXPECT_EQ(reveals[1].start, 7);
                        EXPECT_EQ(reveals[1].end, 8) << "clipped to the old span, then moved";
                        EXPECT_EQ(*reveals[1].envelopeEnd, 9) << "its ramp stays in place";
                        EXPECT_NE(reveals[0].id, inside.id);
                    });
    // The same drag again derives the same ids: repeated edits agree.
    settle();
    // Goes back before the drag is repeated; ids drawn at random would come out different the
    // second time.
    model.undo();
    settle();
    media().setVideoMediaRange(piece.id, 4, 8);
    ASSERT_EQ(overlays().size(), 1u);
    EXPECT_EQ(overlays()[0].webcamReveals->at(0).id, inside.retimingID(2));
}

TEST_F(VideoMediaCommandsTest, TrimsStopWhereTheSourceOrTheTimelineEndsAndKeepAFrame) {
    struct Case {
        const char* what;
        VideoMediaOverlay overlay;
        double start, end;
        double expectedStart, expectedEnd, expectedOffset;
    };
    // In each case one edge keeps its place, which makes it a trim. First row: 2 s of source lie
    // before the head at 10, so it goes back to 8 at most, with offset 0. Second row: 3 s lie
    // before the head at 1, but the timeline stops it at 0 after 1 s, which leaves offset 2. Third
    // row: the head stops at 14 − 1/30, and the offset grows by the same 4 − 1/30 to 6 − 1/30.
    const Case cases[] = {
        {"a video's head stops where its source begins", video(10, 14, 2), 5, 14, 8, 14, 0},
        {"a video's head at the timeline's start", video(1, 5, 3), -1, 5, 0, 5, 2},
        {"a video's head keeps one frame", video(10, 14, 2), 13.999, 14, 14 - frame, 14, 6 - frame},
        {"a video's head inside: the offset follows", video(10, 14, 2), 11, 14, 11, 14, 3},
        {"a picture's head goes down to 0", picture(10, 14), -5, 14, 0, 14, 0},
        {"a video's tail stops at its source's end", video(10, 14, 2), 10, 30, 10, 18, 2},
        {"a picture's tail stops at the duration", picture(10, 14), 10, 90, 10, 60, 0},
        {"a tail keeps one frame", picture(10, 14), 10, 10.001, 10, 10 + frame, 0},
    };
    // At the tail, 10 s of source less the offset of 2 leave 8 s, so the video ends at 18 at the
    // latest. A picture has no source length and can run on to 60.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        arrange({c.overlay});
        check.roundTrip([&] { media().setVideoMediaRange(c.overlay.id, c.start, c.end); },
                        [&](const Overlays& after) {
                            EXPECT_NEAR(after[0].start, c.expectedStart, 1e-9);
                            EXPECT_NEAR(after[0].end, c.expectedEnd, 1e-9);
                            EXPECT_NEAR(after[0].sourceOffset, c.expectedOffset, 1e-9);
                        });
        settle();
    }
    // These 10 ms are already below the 33 ms of a frame. The overlay's own length is then the
    // minimum, so the head cannot move in, and the trim is refused instead of making the overlay
    // longer.
    const VideoMediaOverlay shorter = picture(10, 10.01);
    arrange({shorter});
    check.expectRefused([&] { media().setVideoMediaRange(shorter.id, 10.005, 10.01); },
                        "an overlay shorter than a frame keeps its whole length");
}

TEST_F(VideoMediaCommandsTest, ATrimClipsTheLocalZoomWithItsOldEnvelopeOrRemovesIt) {
    VideoMediaOverlay overlay = picture(10, 20);
    overlay.localZoom = VideoMediaZoom{.start = 12, .end = 16};
    arrange({overlay});
    check.roundTrip([&] { media().setVideoMediaRange(overlay.id, 14, 20); },
                    [&](const Overlays& after) {
                        const VideoMediaZoom& zoom = *after[0].localZoom;
                        EXPECT_EQ(zoom.start, 14);
                        EXPECT_EQ(zoom.end, 16);
                        // The zoom had no envelope times of its own. The trim moves its start to
                        // 14 and writes down the old span of 12 to 16, as ramps counted from 14
                        // would begin anew at the cut.
                        EXPECT_EQ(zoom.envelopeStart, 12) << "the ramps keep their shape";
                        EXPECT_EQ(zoom.envelopeEnd, 16);
                    });
    settle();
    // Goes on from the trimmed overlay: its zoom ends at 16, before the new head at 17, so nothing
    // of it remains.
    check.roundTrip([&] { media().setVideoMediaRange(overlay.id, 17, 20); },
                    [&](const Overlays& after) {
                        EXPECT_FALSE(after[0].localZoom) << "wholly outside: removed";
                    });
}

TEST_F(VideoMediaCommandsTest, ARefusedRangeChangesNothingButStillShowsTheBoundary) {
    const VideoMediaOverlay overlay = picture(10, 14);
    arrange({overlay});
    // Ordered comparisons with NaN are false, so a check of the order alone could let it through.
    check.expectRefused([&] { media().setVideoMediaRange(overlay.id, nan, 14); }, "not finite");
    check.expectRefused([&] { media().setVideoMediaRange(overlay.id, 14, 10); }, "not in order");
    check.expectRefused([&] { media().setVideoMediaRange(QUuid::createUuid(), 1, 2); },
                        "unknown id");
    // Parks the playhead away from both edges, so that finding it at 12 later cannot be where it
    // already stood.
    model.transport().scrub(30);
    ASSERT_TRUE(waitUntil([&] { return model.currentTime == 30; }));
    // The open crop editor makes the editor busy: the update refuses, the head still shows the
    // edited edge.
    media().editVideoMediaCrop(overlay.id);
    // The session may open only after the call has returned. Without it the editor would not be
    // busy, and the trim to 12 would be an ordinary one.
    ASSERT_TRUE(waitUntil([&] { return media().videoMediaCropSession->has_value(); }));
    check.expectRefused([&] { media().setVideoMediaRange(overlay.id, 12, 14); }, "busy");
    EXPECT_NEAR(model.currentTime, 12, 1e-9) << "the preview shows the new start";
    media().dismissVideoMediaCrop();
}

// ---------------------------------------------------------------------------------------------
// The commit

TEST_F(VideoMediaCommandsTest, UpdatesThatChangeNothingOrBreakARuleAreRefusedQuietly) {
    const VideoMediaOverlay overlay = picture(10, 14);
    arrange({overlay});
    using Outcome = VideoMediaEditing::Outcome;
    EXPECT_EQ(media().updateVideoMedia(overlay), Outcome::unchanged);
    VideoMediaOverlay late = overlay;
    late.start = 57;
    late.end = 60.002;
    EXPECT_EQ(media().updateVideoMedia(late), Outcome::refused) << "2 ms past the duration";
    late.end = 60.0005;
    EXPECT_EQ(media().updateVideoMedia(late), Outcome::stored) << "within 1 ms";
    settle();
    // Takes the stored end of 60.0005 back, so the list holds the first overlay again. Otherwise
    // the last check would find a difference where it expects none.
    model.undo();
    settle();
    VideoMediaOverlay invalid = overlay;
    invalid.width = 0;
    VideoMediaOverlay unknown = overlay;
    unknown.id = QUuid::createUuid();
    // A width of 0.5 is acceptable in itself, so the unknown id is what gets this update refused.
    unknown.width = 0.5;
    check.expectRefused([&] { EXPECT_EQ(media().updateVideoMedia(invalid), Outcome::refused); },
                        "invalid");
    check.expectRefused([&] { EXPECT_EQ(media().updateVideoMedia(unknown), Outcome::refused); },
                        "not in the list");
    check.expectRefused([&] { EXPECT_EQ(media().updateVideoMedia(overlay), Outcome::unchanged); },
                        "equal");
}

TEST_F(VideoMediaCommandsTest, OverlappingWebcamPiecesRunTheNoticeOnceAndChangeNothing) {
    const QUuid group = QUuid::createUuid();
    const VideoMediaOverlay first = webcamPiece(group, 0, 3);
    const VideoMediaOverlay second = webcamPiece(group, 4, 6);
    arrange({first, second});
    int notices = 0;
    media().webcamOverlapNotice.add([&] { ++notices; });
    VideoMediaOverlay overlapping = second;
    // Moves the head from 4 back to 2 and the offset with it, so the piece still matches its
    // recording. It now shares 2 to 3 with the first piece of the same group, which the list does
    // not accept.
    overlapping.start = 2;
    overlapping.sourceOffset = 2;
    check.expectRefused(
        [&] {
            // The overlay alone breaks no rule; the conflict lies in the list, so the outcome is
            // listLimit and not refused.
            EXPECT_EQ(media().updateVideoMedia(overlapping), VideoMediaEditing::Outcome::listLimit);
        },
        "overlap");
    EXPECT_EQ(notices, 1);
}

// A grey noise PNG of about 230 KB (each mask sample may hold at most 256 KiB).
QByteArray noisePng() {
    QImage image(480, 480, QImage::Format_Grayscale8);
    // The fixed seed gives the same picture on each run. Noise hardly compresses, so the 480 × 480
    // = 230,400 grey bytes keep about that size as a PNG, below the limit of 262,144.
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.scanLine(y)[x] = uchar(random.bounded(256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The main video's subject in front of the overlay, with 110 stored mask pictures.
VideoForegroundMask heavyForeground(const VideoMediaOverlay& overlay, const QByteArray& png) {
    VideoForegroundMask mask;
    mask.region.start = overlay.start;
    mask.region.end = overlay.end;
    mask.region.box = {0.25, 0.25, 0.5, 0.5};
    mask.region.mode = VideoBlurMode::object;
    std::vector<VideoBlurMaskSample> samples;
    // The times run from the start to 2.18 s after it, inside the 5 s overlays used here.
    // QByteArray shares its data, so the samples hold one picture in memory, although the budget
    // counts the size of each.
    for (int i = 0; i < 110; ++i)
        samples.push_back({overlay.start + i * 0.02, png, false});
    mask.region.maskSamples = CowVector<VideoBlurMaskSample>(std::move(samples));
    // Copies the region's own box, samples, frame times, selection and keys, so that the mask
    // agrees with the region it is stored in. This has to come after the box is set above.
    mask.region.maskBox = mask.region.box;
    mask.region.maskTrackingSamples = mask.region.samples;
    mask.region.maskSourceFrameTimes = mask.region.sourceFrameTimes;
    mask.region.maskObjectSelection = mask.region.objectSelection;
    mask.region.maskManualKeys = mask.region.manualKeys;
    return mask;
}

TEST_F(VideoMediaCommandsTest, MasksOverTheBudgetAreReportedAsTheListLimit) {
    const QByteArray png = noisePng();
    ASSERT_LE(png.size(), VideoBlurMaskSample::maximumPngBytes);
    // Two masks take 220 × about 230 KB, some 50.7 MB, against a budget of about 50.3 MB. The
    // margin is small: with a slightly smaller picture or fewer samples both would fit, and the
    // test would check nothing.
    ASSERT_GT(2 * 110 * png.size(), VideoMediaOverlay::maximumMaskBytes);
    VideoMediaOverlay analysed = picture(0, 5);
    analysed.foreground = heavyForeground(analysed, png);
    ASSERT_TRUE(analysed.isValid());
    const VideoMediaOverlay other = picture(10, 15);
    arrange({analysed, other});
    VideoMediaOverlay finished = other;
    finished.foreground = heavyForeground(other, png);
    // Each mask is valid on its own, so the refusal below comes from the sum over the list.
    ASSERT_TRUE(finished.isValid());
    check.expectRefused(
        [&] {
            EXPECT_EQ(media().updateVideoMedia(finished), VideoMediaEditing::Outcome::listLimit);
        },
        "48 MiB of masks");
}

TEST_F(VideoMediaCommandsTest, ADragIsOneUndoStepAndOneSyncAtItsEnd) {
    const VideoMediaOverlay overlay = picture(10, 14);
    arrange({overlay});
    // Read before the gesture begins, so an undo step stored at its start is counted too.
    const std::size_t undos = model.undoCount();
    media().beginVideoMediaAdjustment(true);
    EXPECT_EQ(model.activeInspectorKey, InspectorSection::media);
    // The steps pass absolute times counted from the original range, so they do not add up: the
    // last one asks for 14 to 18.
    for (int step = 1; step <= 40; ++step)
        media().setVideoMediaRange(overlay.id, 10 + step * 0.1, 14 + step * 0.1);
    EXPECT_EQ(syncs, 0) << "nothing is synced while the drag goes on";
    // The selection follows each step at once; the fragment is brought level with it when the
    // gesture ends.
    EXPECT_EQ(overlays()[0].start, 14);
    media().endVideoMediaAdjustment();
    EXPECT_EQ(model.undoCount(), undos + 1);
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(fragmentOverlays(), overlays());
    settle();
    model.undo();
    EXPECT_EQ(overlays(), Overlays{overlay}) << "one step takes the whole drag back";
    expectSound();
}

// Waits until the player plays the prepared composition of the overlays.
bool preparedWithMedia(EditorViewModel& model, VideoAudioEditing& audio) {
    // The idle flags and the prepared item must hold in the same poll, so a preparation that is
    // only half done does not pass.
    return waitUntil([&] {
        return !model.isBusy() && !model.isPreparingVideoAudio &&
               audio.preview().videoMediaPreview() && model.player().currentItem() &&
               audio.compositeContextMatches();
    });
}

TEST_F(VideoMediaCommandsTest, AGainChangeRemixesThePlayingItemInPlaceAndAMoveDoesNot) {
    VideoAudioEditing& audio = model.componentRegistry().get<VideoAudioEditing>();
    const VideoMediaOverlay overlay = video(2, 8);
    arrange({overlay});
    model.transport().prepareVideoAudioPreview();
    ASSERT_TRUE(preparedWithMedia(model, audio));
    // Holding the shared pointer keeps this item alive, so a new item could not take its address
    // and pass for the same one in the comparison below.
    const std::shared_ptr<av::PlayerItem> item = model.player().currentItem();
    const av::AudioMix before = item->audioMix();

    // Inside a gesture nothing is prepared again: what changes, changes in place.
    media().beginVideoMediaAdjustment(true);
    VideoMediaOverlay moved = overlay;
    moved.centerX = 0.3;
    moved.width = 0.4;
    EXPECT_EQ(media().updateVideoMedia(moved), VideoMediaEditing::Outcome::stored);
    EXPECT_EQ(item->audioMix(), before) << "a placement does not touch the sound";
    // Built on the moved overlay, so the gain is all that differs between the two updates, and the
    // mix changes for no other reason.
    VideoMediaOverlay quieter = moved;
    quieter.audioGain = 0.25;
    EXPECT_EQ(media().updateVideoMedia(quieter), VideoMediaEditing::Outcome::stored);
    EXPECT_EQ(model.player().currentItem(), item) << "the same item plays on";
    EXPECT_NE(item->audioMix(), before) << "the gain is heard at once";
    // A second snapshot is needed: the gain has already changed the mix, so a comparison with the
    // first one would hold even if muting did nothing.
    const av::AudioMix quiet = item->audioMix();
    VideoMediaOverlay muted = quieter;
    muted.muted = true;
    media().updateVideoMedia(muted);
    EXPECT_NE(item->audioMix(), quiet);
    media().endVideoMediaAdjustment();
}

// ---------------------------------------------------------------------------------------------
// Mode

TEST_F(VideoMediaCommandsTest, BlockModeNeedsAPortraitSourceOrAVerticalSelection) {
    VideoMediaOverlay overlay = picture(10, 14);
    overlay.mode = VideoMediaMode::fullFrame;
    // The viewport on the left half gives the later change of mode something to clear.
    overlay.canvasViewport = SubjectBox{0, 0, 0.5, 1};
    arrange({overlay});
    // The picture is 320 × 240 and the selection has no plan, so neither condition for a block is
    // met.
    check.expectRefused([&] { media().setVideoMediaMode(overlay.id, VideoMediaMode::block); },
                        "a landscape source without a plan");
    // The change to pip needs no portrait source and no plan. It drops the viewport that was set
    // along with the full-frame mode.
    check.roundTrip([&] { media().setVideoMediaMode(overlay.id, VideoMediaMode::pip); },
                    [&](const Overlays& after) {
                        EXPECT_EQ(after[0].mode, VideoMediaMode::pip);
                        EXPECT_FALSE(after[0].canvasViewport);
                    });
}

} // namespace
} // namespace morvane
