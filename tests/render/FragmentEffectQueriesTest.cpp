/*
 * Checks the yes-or-no questions that FragmentEffectQueries answers about lists of effects, and
 * the list of media addresses it returns. Queries over time take a start and a length, not an end,
 * so the arguments 5, 5 mean the fragment [5, 10). The helpers at the top build records that
 * differ in just the fields a test is about, so that a changed answer can be traced to one changed
 * field.
 */
#include "render/FragmentEffectQueries.h"

#include "document/EditorTestValues.h"

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;
using namespace morvane::FragmentEffectQueries;

namespace {

VideoAudioClip clip(double start, double end, bool enabled = true) {
    VideoAudioClip c = fullClip();
    c.start = start;
    c.end = end;
    c.enabled = enabled;
    // Default ducking replaces what the full fixture carries, so that duckedUnderPrimary() alone
    // decides what a clip ducks under.
    c.ducking = VideoAudioDucking{};
    return c;
}

VideoAudioClip duckedUnderPrimary(double start, double end, VideoAudioDuckingInterval interval) {
    VideoAudioClip c = clip(start, end);
    c.ducking.enabled = true;
    c.ducking.source = VideoAudioDuckingSource::primaryMix();
    c.ducking.interval = interval;
    return c;
}

VideoBlurRegion plainBlur() {
    VideoBlurRegion r;
    r.id = id(30);
    r.start = 0;
    r.end = 10;
    r.box = SubjectBox{0.25, 0.25, 0.5, 0.5};
    return r;
}

SubtitleCue cue(double start, double end, bool styled) {
    SubtitleCue c = fullSubtitles().cues[0];
    c.start = start;
    c.end = end;
    // A cue counts as styled by the typography it carries; the fixture's first cue brings one, and
    // the unstyled variant drops it.
    if (!styled)
        c.typography.reset();
    return c;
}

} // namespace

TEST(FragmentEffectQueries, AudioClips) {
    // The fragment is [5, 10).
    EXPECT_FALSE(anyAudioClipInRange({}, 5, 5));
    // One clip ends exactly at IN and the other begins exactly at OUT: touching the fragment is
    // not overlapping it.
    EXPECT_FALSE(anyAudioClipInRange(std::vector{clip(0, 5), clip(10, 12)}, 5, 5));
    EXPECT_FALSE(anyAudioClipInRange(std::vector{clip(6, 8, false)}, 5, 5));
    // The second clip reaches only the last half second, 9.5 to 10, and that is enough.
    EXPECT_TRUE(anyAudioClipInRange(std::vector{clip(0, 5), clip(9.5, 12)}, 5, 5));

    // Ducking is asked over the overlap of clip and fragment only.
    const std::vector inside{duckedUnderPrimary(0, 20, {6, 7})};
    EXPECT_TRUE(anyAudioClipDucksUnderPrimaryMix(inside, 5, 5));
    const std::vector outside{duckedUnderPrimary(0, 20, {12, 14})};
    // The clip covers the whole fragment, but its ducking at 12 to 14 s comes after the fragment's
    // end at 10.
    EXPECT_FALSE(anyAudioClipDucksUnderPrimaryMix(outside, 5, 5));
    const std::vector beyondClip{duckedUnderPrimary(5, 7, {8, 9})};
    // Here the ducking at 8 to 9 s would fall into the fragment, but the clip stops at 7, so the
    // overlap to be asked is only [5, 7).
    EXPECT_FALSE(anyAudioClipDucksUnderPrimaryMix(beyondClip, 5, 5));
    VideoAudioClip otherSource = duckedUnderPrimary(0, 20, {6, 7});
    otherSource.ducking.source = VideoAudioDuckingSource::originalStream(1);
    EXPECT_FALSE(anyAudioClipDucksUnderPrimaryMix(std::vector{otherSource}, 5, 5));
    VideoAudioClip disabled = duckedUnderPrimary(0, 20, {6, 7});
    disabled.enabled = false;
    EXPECT_FALSE(anyAudioClipDucksUnderPrimaryMix(std::vector{disabled}, 5, 5));
    // The clip that matches stands second, so the query has to look past the first one.
    EXPECT_TRUE(anyAudioClipDucksUnderPrimaryMix(std::vector{otherSource, inside[0]}, 5, 5));
}

TEST(FragmentEffectQueries, Blur) {
    VideoMediaOverlay media = fullMedia();
    media.start = 2;
    media.end = 6;
    VideoBlurRegion targeted = plainBlur();
    targeted.targetMediaID = media.id;
    const std::vector mediaList{media};

    EXPECT_TRUE(anyMediaTargetedBlurActive(std::vector{targeted}, mediaList, 0, 10));
    // The fragment is [6, 10). The region itself runs to 10, but its video ended at 6, and a
    // region on a video counts only while that video is shown.
    EXPECT_FALSE(anyMediaTargetedBlurActive(std::vector{targeted}, mediaList, 6, 4));
    EXPECT_FALSE(anyMediaTargetedBlurActive(std::vector{plainBlur()}, mediaList, 0, 10));
    // The targeted video is not in the list, so there are no times at which the region could be
    // active.
    EXPECT_FALSE(anyMediaTargetedBlurActive(std::vector{targeted}, {}, 0, 10));

    struct Case {
        const char* what;
        std::function<void(VideoBlurRegion&)> change;
        bool nonPlain;
        bool tracked;
    };
    // Each row changes one aspect of a plain region and gives the two expected answers: not plain,
    // then tracked. A projection is the one change here that sets both.
    const Case cases[] = {
        {"plain rectangle", [](VideoBlurRegion&) {}, false, false},
        {"blur off, strength and inversion do not count",
         [](VideoBlurRegion& r) {
             r.blurEnabled = false;
             r.strength = 80;
             r.inverted = true;
         },
         false, false},
        {"exposure", [](VideoBlurRegion& r) { r.exposure = 0.5; }, true, false},
        {"saturation", [](VideoBlurRegion& r) { r.saturation = 0; }, true, false},
        {"fade", [](VideoBlurRegion& r) { r.fadesIn = true; }, true, false},
        {"object mode", [](VideoBlurRegion& r) { r.mode = VideoBlurMode::text; }, true, false},
        {"manual key",
         [](VideoBlurRegion& r) {
             r.manualKeys = {BlurManualKey{id(31), 1, r.box}};
         },
         true, false},
        {"projection", [](VideoBlurRegion& r) { r.trackingProjection = fullProjection(); }, true,
         true},
    };
    for (const Case& c : cases) {
        VideoBlurRegion region = plainBlur();
        c.change(region);
        // The changed region follows an unchanged one, so a query that judged the list by its
        // first element would fail.
        EXPECT_EQ(anyNonPlainBlur(std::vector{plainBlur(), region}), c.nonPlain) << c.what;
        EXPECT_EQ(anyTrackedBlur(std::vector{plainBlur(), region}), c.tracked) << c.what;
    }
    EXPECT_FALSE(anyNonPlainBlur({}));
}

TEST(FragmentEffectQueries, Zooms) {
    VideoAutoZoom still;
    still.start = 0;
    still.end = 4;
    EXPECT_FALSE(anyZoomNeedsFrames(std::vector{still}));
    EXPECT_FALSE(anyZoomTrackingIncompatible(std::vector{still}, std::nullopt, std::nullopt));

    VideoAutoZoom flatTilt = still;
    flatTilt.tilt = VideoAutoZoomTilt{};
    // A tilt that is present but has both axes at zero turns nothing, so it needs no frames. The
    // default tilt used below is not flat and does need them.
    flatTilt.tilt->setAxes(0, 0);
    EXPECT_FALSE(anyZoomNeedsFrames(std::vector{flatTilt}));
    VideoAutoZoom tilted = still;
    tilted.tilt = VideoAutoZoomTilt{};
    EXPECT_TRUE(anyZoomNeedsFrames(std::vector{still, tilted}));

    // The tracked path of fullZoom() was measured on fullReframe()'s canvas.
    VideoAutoZoom tracked = fullZoom();
    // With this mark left in place the tracking could be refused whatever the plan, and the checks
    // below could not tell the plans apart.
    tracked.tracking->layoutInvalidated.reset();
    EXPECT_TRUE(anyZoomNeedsFrames(std::vector{tracked}));
    const std::vector zooms{still, tracked};
    // The expected answers come from isTrackingCompatible() itself. What is tested is therefore
    // which plan the query hands on, not the rule of compatibility.
    const bool onOwnPlan = tracked.isTrackingCompatible(fullReframe());
    const bool onNoPlan = tracked.isTrackingCompatible(std::nullopt);
    ASSERT_NE(onOwnPlan, onNoPlan) << "the fixture must tell the two plans apart";
    // The auto-zoom plan, when given, is the one checked; else the vertical reframe.
    EXPECT_EQ(anyZoomTrackingIncompatible(zooms, fullReframe(), std::nullopt), !onOwnPlan);
    EXPECT_EQ(anyZoomTrackingIncompatible(zooms, std::nullopt, fullReframe()), !onOwnPlan);
    EXPECT_EQ(anyZoomTrackingIncompatible(zooms, std::nullopt, std::nullopt), !onNoPlan);
}

TEST(FragmentEffectQueries, StyledCues) {
    // The fragment is [5, 10); overlap is strict at both ends.
    EXPECT_FALSE(anyStyledCueInRange(std::vector{cue(6, 7, false)}, 5, 5));
    // One cue ends at 5 and the other starts at 10, so both only touch the fragment.
    EXPECT_FALSE(anyStyledCueInRange(std::vector{cue(2, 5, true), cue(10, 12, true)}, 5, 5));
    EXPECT_TRUE(anyStyledCueInRange(std::vector{cue(2, 5, true), cue(9.5, 12, true)}, 5, 5));
    EXPECT_FALSE(anyStyledCueInRange({}, 5, 5));
}

TEST(FragmentEffectQueries, MediaAndTextNeedFrames) {
    VideoMediaOverlay plain = fullMedia();
    EXPECT_FALSE(anyMediaNeedsFrames(std::vector{plain}));
    VideoMediaOverlay webcam = plain;
    webcam.webcamGroupID = id(110);
    EXPECT_TRUE(anyMediaNeedsFrames(std::vector{plain, webcam}));
    webcam.webcamImageHidden = false;
    EXPECT_TRUE(anyMediaNeedsFrames(std::vector{webcam}));
    webcam.webcamImageHidden = true;
    // A webcam group needs frames only while its image is shown; hidden, the same overlay is as
    // plain as one without a group.
    EXPECT_FALSE(anyMediaNeedsFrames(std::vector{webcam}));
    VideoMediaOverlay cutOut = plain;
    cutOut.backgroundRemoval = VideoMediaBackgroundRemoval{};
    cutOut.backgroundRemoval.mutate().foreground.region = plainBlur();
    EXPECT_TRUE(anyMediaNeedsFrames(std::vector{cutOut}));
    // The foreground region counts only while it is enabled. The removal record stays in place, so
    // its mere presence must not be taken for a need of frames.
    cutOut.backgroundRemoval.mutate().foreground.region.enabled = false;
    EXPECT_FALSE(anyMediaNeedsFrames(std::vector{cutOut}));

    VideoTextOverlay text;
    EXPECT_FALSE(anyTextNeedsFrames(std::vector{text}));
    // An animation alone is not enough: bounce needs no frames, while blurFade does, whether on
    // entering or on leaving.
    text.enterAnimation = VideoTextEnterAnimation::bounce;
    EXPECT_FALSE(anyTextNeedsFrames(std::vector{text}));
    VideoTextOverlay entering = text;
    entering.enterAnimation = VideoTextEnterAnimation::blurFade;
    VideoTextOverlay leaving = text;
    leaving.exitAnimation = VideoTextEnterAnimation::blurFade;
    VideoTextOverlay tracked = text;
    tracked.trackingProjection = fullProjection();
    for (const VideoTextOverlay& t : {entering, leaving, tracked})
        EXPECT_TRUE(anyTextNeedsFrames(std::vector{text, t}));
}

TEST(FragmentEffectQueries, MediaSourceURLsInOrder) {
    const std::vector media{fullMedia(60, QStringLiteral("/b/./x.mov")),
                            fullMedia(61, QStringLiteral("/a/Видео.png"))};
    const QList<QUrl> urls = mediaSourceURLs(media);
    ASSERT_EQ(urls.size(), 2);
    // The path holds a "." step. Comparing with sourceURL() leaves it to the overlay how such a
    // path is written and checks only that the query hands it on.
    EXPECT_EQ(urls[0], media[0].sourceURL());
    EXPECT_EQ(urls[1], QUrl::fromLocalFile(QStringLiteral("/a/Видео.png")));
}
