/*
 * Exercises two parts of overlay editing through a live editor model: opening and applying a crop,
 * and aiming a zoom at an overlay by a click. Crop requests run as a job, so the tests wait on its
 * slot and then look at the session or the alert it left behind. The zoom tests set the playhead
 * first, because both the hit test and the placed zoom depend on it. Several edits go through the
 * fixture's round-trip checker, and results are read back from the selection's overlays.
 */
#include "MediaEditingFixture.h"

#include "editor/EditorTransport.h"
#include "platform/JobRegistry.h"
#include "reframe/VerticalReframe.h"
#include "support/EventLoop.h"
#include "zoom/editing/VideoAutoZoomEditing.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace morvane {
namespace {

using test::waitUntil;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

class VideoMediaCropAndZoomTest : public test::MediaEditingFixture {
protected:
    VideoAutoZoomEditing& zooms() { return model.componentRegistry().get<VideoAutoZoomEditing>(); }
    // Waits for the crop job to leave its slot. True says just that no read is running: the job
    // may have opened a session, raised an alert or been dropped, so callers check the outcome
    // themselves.
    bool cropRead() {
        return waitUntil(
            [&] { return !model.jobRegistry().isRunning(VideoMediaEditing::cropSlot); });
    }
    // The playhead may reach the time after scrub() has returned, hence the wait for the exact
    // value. A failed ASSERT here returns from this helper alone; the calling test runs on with
    // the playhead elsewhere.
    void playheadAt(double time) {
        model.transport().scrub(time);
        ASSERT_TRUE(waitUntil([&] { return model.currentTime == time; }));
    }
};

// ---------------------------------------------------------------------------------------------
// The crop editor

TEST_F(VideoMediaCropAndZoomTest, TheCropEditorOpensOnTheOverlaysFrameAndStoresItsResult) {
    VideoMediaOverlay overlay = video(10, 14, 2);
    overlay.sourceCrop = SubjectBox{0.1, 0.1, 0.5, 0.5};
    overlay.mode = VideoMediaMode::fullFrame;
    arrange({overlay});
    playheadAt(12);
    media().editVideoMediaCrop(overlay.id);
    ASSERT_TRUE(cropRead());
    ASSERT_TRUE(media().videoMediaCropSession->has_value());
    const SmartPanelEditSession session = *media().videoMediaCropSession.get();
    EXPECT_EQ(session.panelID(), overlay.id);
    EXPECT_EQ(session.image().size(), QSize(160, 120));
    EXPECT_EQ(session.source(), *overlay.sourceCrop);
    EXPECT_EQ(session.destination, (SubjectBox{0, 0, 1, 1})) << "no viewport: the whole canvas";
    EXPECT_EQ(session.scopeDescription, QStringLiteral("на всём выбранном диапазоне"));
    EXPECT_TRUE(model.isBusy()) << "the open editor makes the editor busy";

    check.roundTrip(
        [&] {
            media().applyVideoMediaCrop(session, {0.2, 0.2, 0.6, 0.6}, SmartFitMode::fit, 2.5);
        },
        [&](const Overlays& after) {
            EXPECT_FALSE(media().videoMediaCropSession->has_value());
            EXPECT_EQ(after[0].sourceCrop, (SubjectBox{0.2, 0.2, 0.6, 0.6}));
            EXPECT_EQ(after[0].fit, SmartFitMode::fit);
            EXPECT_EQ(after[0].sourceZoom, 2.5);
        });
}

TEST_F(VideoMediaCropAndZoomTest, TheCropZoomIsKeptWithinOneToFour) {
    const VideoMediaOverlay overlay = picture(10, 14);
    const SmartPanelEditSession session(overlay.id, QImage(4, 4, QImage::Format_RGB32),
                                        {0, 0, 1, 1}, SmartFitMode::fill, 1);
    // Bounds at 1 and 4: 7 comes down to 4, 0.5 goes up to 1 and 3 stays. NaN is expected to end
    // at 4; it compares false with every number, so a clamp written with plain comparisons has to
    // be ordered with that in mind.
    const std::pair<double, double> cases[] = {{7, 4}, {0.5, 1}, {nan, 4}, {3, 3}};
    for (const auto& [given, kept] : cases) {
        SCOPED_TRACE(given);
        // Puts the unedited overlay back, so that a kept value can't be left over from the case
        // before.
        arrange({overlay});
        media().applyVideoMediaCrop(session, {0, 0, 1, 1}, SmartFitMode::fill, given);
        EXPECT_EQ(overlays()[0].sourceZoom, kept);
    }
}

TEST_F(VideoMediaCropAndZoomTest, APictureOpensWholeAndTheNewerOfTwoRequestsWins) {
    const VideoMediaOverlay first = video(10, 14);
    VideoMediaOverlay second = picture(10, 14);
    second.mode = VideoMediaMode::fullFrame;
    second.canvasViewport = std::nullopt;
    arrange({first, second});
    // The second request follows without a wait, so the first read may still be running. The frame
    // sizes differ, 160 × 120 for the video and 320 × 240 for the picture, which lets the image
    // show which read opened the session.
    media().editVideoMediaCrop(first.id);
    media().editVideoMediaCrop(second.id);
    ASSERT_TRUE(cropRead());
    ASSERT_TRUE(media().videoMediaCropSession->has_value());
    EXPECT_EQ(media().videoMediaCropSession.get()->panelID(), second.id);
    EXPECT_EQ(media().videoMediaCropSession.get()->image().size(), QSize(320, 240));
    // Gives a late result of the first read 200 ms to arrive before the session is checked again.
    test::runEventsFor(200);
    EXPECT_EQ(media().videoMediaCropSession.get()->panelID(), second.id)
        << "the older read never opens";
    media().dismissVideoMediaCrop();
    EXPECT_FALSE(model.isBusy());
}

TEST_F(VideoMediaCropAndZoomTest, AGoneOverlayOpensNothingAndAnUnreadableFileAlerts) {
    const VideoMediaOverlay removed = video(10, 14);
    QTemporaryDir folder;
    const QString broken = folder.filePath(QStringLiteral("сломанный.mp4"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a video at all");
    file.close();
    VideoMediaOverlay unreadable = video(20, 24);
    unreadable.sourcePath = broken;
    arrange({removed, unreadable});

    // The removal follows the request at once, so the read ends for an id that is no longer in the
    // list. That must pass silently, unlike the unreadable file further down.
    media().editVideoMediaCrop(removed.id);
    media().removeVideoMedia(removed.id);
    ASSERT_TRUE(cropRead());
    EXPECT_FALSE(media().videoMediaCropSession->has_value());
    EXPECT_FALSE(model.alert->has_value()) << "nothing is said";

    // The removal's own work (the preview's sound made again) keeps the editor busy for a
    // moment, and a busy editor opens no crop.
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    media().editVideoMediaCrop(unreadable.id);
    ASSERT_TRUE(cropRead());
    EXPECT_FALSE(media().videoMediaCropSession->has_value());
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->title, QStringLiteral("Не удалось открыть кадрирование"));
    EXPECT_FALSE(model.alert.get()->message.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Zooms inside an overlay

TEST_F(VideoMediaCropAndZoomTest, AClickHitsTheTopmostActiveOverlayInItsOwnCoordinates) {
    // Two pictures at the middle of the 160 × 90 canvas, 48 × 36 pixels: 56…104, 27…63.
    const VideoMediaOverlay below = picture(10, 20);
    const VideoMediaOverlay above = picture(10, 20);
    VideoMediaOverlay inactive = picture(10, 20);
    inactive.enabled = false;
    arrange({below, above, inactive});
    playheadAt(12);
    // On the 160-pixel width 0.575 is x = 92, and (92 − 56) / 48 = 0.75 across the overlay; y = 45
    // gives (45 − 27) / 36 = 0.5. The hit keeps the canvas position next to the local one.
    const std::optional<MediaZoomChoice> hit = media().mediaZoomHit(0.575, 0.5);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->mediaID, above.id) << "the later one; the disabled one lets it through";
    EXPECT_DOUBLE_EQ(hit->localX, 0.75);
    EXPECT_DOUBLE_EQ(hit->localY, 0.5);
    EXPECT_EQ(hit->x, 0.575);
    EXPECT_FALSE(media().mediaZoomHit(0.1, 0.5)) << "beside the overlays";
    EXPECT_TRUE(media().mediaZoomHit(0.5, 0.6)) << "inside on the source's canvas";

    // A 9:16 plan draws on its 720 × 1280 output: the overlay is 216 × 162 there.
    model.storeSelectionValue(FeatureTable::entry<VerticalReframe>(),
                              VerticalReframe::stacked(0, 60, 160, 90));
    // The 162-pixel height centred on 640 covers 559…721. A click at 0.6 is y = 768 and misses,
    // 0.55 is y = 704 and hits, so the hit test must use the output's proportions, not the
    // source's.
    EXPECT_FALSE(media().mediaZoomHit(0.5, 0.6));
    EXPECT_TRUE(media().mediaZoomHit(0.5, 0.55));
    playheadAt(25);
    EXPECT_FALSE(media().mediaZoomHit(0.5, 0.5)) << "not shown at the playhead";
}

TEST_F(VideoMediaCropAndZoomTest, PlacingAZoomOnAnOverlayAsksAndEitherAnswerPlacesOne) {
    const VideoMediaOverlay overlay = picture(10, 20);
    arrange({overlay});
    playheadAt(12);
    zooms().addAutoZoom(VideoAutoZoomScope::fullFrame);
    ASSERT_TRUE(zooms().isPlacingAutoZoom);
    zooms().placeAutoZoom(0.5, 0.5);
    ASSERT_TRUE(media().mediaZoomChoice->has_value()) << "the click asks first";
    EXPECT_TRUE(zooms().selectionAutoZooms().empty());
    const MediaZoomChoice choice = *media().mediaZoomChoice.get();

    media().applyMediaZoomChoice(choice, false);
    EXPECT_FALSE(media().mediaZoomChoice->has_value());
    EXPECT_EQ(zooms().selectionAutoZooms().size(), 1u) << "«Всё видео»: an ordinary zoom";
    settle();
    model.undo();
    settle();
    ASSERT_TRUE(zooms().selectionAutoZooms().empty());
    playheadAt(12);

    zooms().addAutoZoom(VideoAutoZoomScope::fullFrame);
    ASSERT_TRUE(zooms().isPlacingAutoZoom);
    zooms().placeAutoZoom(0.575, 0.5);
    ASSERT_TRUE(media().mediaZoomChoice->has_value());
    const MediaZoomChoice inside = *media().mediaZoomChoice.get();
    check.roundTrip([&] { media().applyMediaZoomChoice(inside, true); },
                    [&](const Overlays& after) {
                        // Starting at the playhead, the zoom runs three seconds, 12 to 15, and its
                        // centre is the overlay's local 0.75 rather than the clicked 0.575.
                        const VideoMediaZoom& zoom = *after[0].localZoom;
                        EXPECT_EQ(zoom.start, 12);
                        EXPECT_EQ(zoom.end, 15);
                        EXPECT_DOUBLE_EQ(zoom.centerX, 0.75);
                        EXPECT_EQ(zoom.scale, 2);
                        EXPECT_FALSE(zoom.envelopeStart);
                        EXPECT_FALSE(zooms().isPlacingAutoZoom);
                        EXPECT_TRUE(zooms().selectionAutoZooms().empty());
                        EXPECT_EQ(media().selectedVideoMediaID(), overlay.id);
                    });
}

TEST_F(VideoMediaCropAndZoomTest, AMediaZoomNearTheEndIsShortenedAndAtTheEndNotMade) {
    const VideoMediaOverlay overlay = picture(10, 20);
    const MediaZoomChoice choice(overlay.id, 0.5, 0.5, 0.5, 0.5);
    arrange({overlay});
    playheadAt(19);
    media().applyMediaZoomChoice(choice, true);
    // Three seconds from 19 would reach 22, but the overlay ends at 20, so one second is left. At
    // 20 nothing is left and the edit is refused.
    ASSERT_TRUE(overlays()[0].localZoom);
    EXPECT_EQ(overlays()[0].localZoom->end - overlays()[0].localZoom->start, 1);
    arrange({overlay});
    playheadAt(20);
    check.expectRefused([&] { media().applyMediaZoomChoice(choice, true); }, "at the end");
    media().dismissMediaZoomChoice();
}

} // namespace
} // namespace morvane
