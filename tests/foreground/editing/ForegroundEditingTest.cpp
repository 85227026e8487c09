/*
 * Exercises the ForegroundEditing component of a real EditorViewModel: whether a subject mask held
 * by a text, a media overlay or a subtitle line still fits the canvas it would be drawn on, and
 * what readiness, retargeting, preview and export make of the answer. The fixture opens a
 * generated video and wraps the canvas builder in a counter, so caching shows up as the number of
 * builds. Masks are made by hand on a chosen canvas, their owners are stored through the feature
 * table, and the component is then asked by target. Storing empties the component's caches and
 * measuring a mask may build a canvas, so a test that counts builds resets the counter after its
 * setup.
 */
#include "foreground/editing/ForegroundEditing.h"

#include "blur/editing/VideoBlurEditing.h"
#include "core/MorvaneError.h"
#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "export/editing/ExportEditing.h"
#include "media/editing/VideoMediaEditing.h"
#include "reframe/VerticalReframe.h"
#include "support/MediaFixtures.h"
#include "text/editing/VideoTextEditing.h"
#include "tracking/TrackingReprojectionError.h"
#include "zoom/editing/VideoAutoZoomEditing.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace morvane {
namespace {

using Target = VideoForegroundTarget;

// Taken from the error itself, so the tests compare with its present wording instead of a copy of
// it.
const QString notReady =
    MorvaneError(MorvaneError::Case::foregroundMaskNotReady).errorDescription();

// Encodes an 8 × 8 grey image, all 255, in memory. The buffer writes into bytes, which is declared
// first and so outlives the buffer pointing at it.
QByteArray png() {
    QImage image(8, 8, QImage::Format_Grayscale8);
    image.fill(255);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A subject mask over [start, end) in object mode with two mask samples at its ends, measured
// (identity projection) on `canvas`; with frame times as subtitle masks carry them.
VideoForegroundMask maskOn(const TrackingCanvasState& canvas, double start, double end,
                           bool frameTimes = false) {
    VideoBlurRegion region;
    region.start = start;
    region.end = end;
    region.mode = VideoBlurMode::object;
    region.box = {0.4, 0.4, 0.2, 0.2};
    region.maskBox = region.box;
    // Encoded once and shared by every mask, so masks over the same times hold equal samples.
    static const QByteArray image = png();
    region.maskSamples = CowVector<VideoBlurMaskSample>{{start, image, false}, {end, image, false}};
    if (frameTimes) {
        region.sourceFrameTimes = CowVector<double>{start, end};
        region.maskSourceFrameTimes = region.sourceFrameTimes;
    }
    // Source and target are the same canvas. The target is what gets compared with the current
    // canvas later, so passing a canvas the editor is not on, such as canvas(twoHalves()), is how
    // the tests make a stale mask.
    region.trackingProjection = TrackingProjection::make(canvas, canvas);
    return VideoForegroundMask{region};
}

// The id is not set here; callers read it from the returned text to name the target they ask
// about.
VideoTextOverlay textOver(double start, double end, std::optional<VideoForegroundMask> mask) {
    VideoTextOverlay text;
    text.start = start;
    text.end = end;
    text.foreground = std::move(mask);
    return text;
}

// The source path names a file that no test creates, so only the overlay's data is in play. A
// block also gets a viewport of full width and half the height; a pip keeps the default one.
VideoMediaOverlay mediaOver(double start, double end, std::optional<VideoForegroundMask> mask,
                            VideoMediaMode mode = VideoMediaMode::pip) {
    VideoMediaOverlay overlay;
    overlay.sourcePath = QStringLiteral("/вставка.png");
    overlay.start = start;
    overlay.end = end;
    overlay.mode = mode;
    if (mode == VideoMediaMode::block)
        overlay.viewport = SubjectBox{0, 0, 1, 0.5};
    overlay.foreground = std::move(mask);
    return overlay;
}

VideoAutoZoom zoomOver(double start, double end) {
    VideoAutoZoom zoom;
    zoom.start = start;
    zoom.end = end;
    return zoom;
}

// A subtitle line whose one block lies behind the subject for the whole line.
SubtitleCue cueOver(double start, double end, std::optional<VideoForegroundMask> mask) {
    // The typography is set even when no mask is given, so a line made with std::nullopt has a
    // block behind the subject but nothing to cut it out with. A test that wants no typography at
    // all has to reset it.
    SubtitleCue cue;
    cue.start = start;
    cue.end = end;
    cue.text = QStringLiteral("слово");
    SubtitleTypography typography;
    SubtitleBlock block;
    block.id = QUuid::createUuid();
    block.timing = SubtitleBlockTiming::custom;
    // Block times count from the start of the line, not of the video: a line over 2 to 4 gets 0
    // and 2.
    block.showFrom = 0;
    block.showUntil = end - start;
    block.behindObject = true;
    typography.blocks = CowVector<SubtitleBlock>{block};
    typography.foreground = std::move(mask);
    cue.typography = typography;
    return cue;
}

// The range is 0 to 10, the whole fixture video, whatever the cues cover. A test that needs a
// shorter piece narrows start and end afterwards.
SubtitleTrack trackOf(std::vector<SubtitleCue> cues, bool burnIn = true) {
    SubtitleTrack track;
    track.start = 0;
    track.end = 10;
    track.cues = CowVector<SubtitleCue>(std::move(cues));
    track.burnIn = burnIn;
    return track;
}

// An editor with a private copy of a probed 10 s 1920 × 1080 video open, IN–OUT over all of it.
class ForegroundEditingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // loaded video without checking for it again.
        ASSERT_TRUE(folder.isValid());
        const QString source = folder.filePath(QStringLiteral("передний-план.mp4"));
        const QString made = test::MediaFixtures::make(
            QStringLiteral("foreground-1920x1080-10s.mp4"),
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc2=size=1920x1080:rate=5:duration=10"), QStringLiteral("-c:v"),
             QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
             QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
        ASSERT_TRUE(QFile::copy(made, source));
        ASSERT_TRUE(test::openAndLoad(model, source));
        ASSERT_TRUE(model.mediaInfo->has_value());
        // At 5 frames per second a frame lasts 0.2 s, so a tolerance of 0.3 lets the OUT point be
        // one frame off, but not two.
        ASSERT_NEAR(model.outPoint, 10, 0.3);
        // Counts the canvases built, then builds them as the editor does.
        const ForegroundEditing::BaseCanvas built = fg().baseCanvas;
        // The wrapper calls its own copy of the earlier function. Reading fg().baseCanvas inside
        // the lambda instead would find the wrapper and recurse without end.
        fg().baseCanvas = [this, built](const std::optional<VerticalReframe>& plan,
                                        std::span<const VideoAutoZoom> zooms) {
            ++canvasBuilds;
            return built(plan, zooms);
        };
    }

    ForegroundEditing& fg() { return model.componentRegistry().get<ForegroundEditing>(); }
    ExportEditing& exporting() { return model.exporting(); }

    // Builds a canvas through the component from the arguments, not from what is stored, so a mask
    // can be measured on a state the editor is not in. A failure is recorded with EXPECT and an
    // empty canvas returned, because the ASSERT macros can only be used in functions returning
    // void.
    TrackingCanvasState canvas(const std::optional<VerticalReframe>& plan = std::nullopt,
                               std::vector<VideoAutoZoom> zooms = {},
                               std::vector<VideoMediaOverlay> media = {}, double start = 0,
                               double end = 10) {
        const std::optional<TrackingCanvasState> made =
            fg().makeForegroundCanvas(plan, zooms, media, start, end);
        EXPECT_TRUE(made);
        return made.value_or(TrackingCanvasState{});
    }
    // Every call makes a new plan, and tests compare canvases that come from separate calls, so
    // equal arguments have to give equal plans.
    VerticalReframe twoHalves() { return VerticalReframe::stacked(0, 10, 1920, 1080, 720); }

    // Replaces the whole list of the selection. Going through storeSelectionValue matters: it is
    // the store that empties the foreground caches, so the next question sees the new list.
    void storeTexts(std::vector<VideoTextOverlay> list) {
        model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                                  CowVector<VideoTextOverlay>(std::move(list)));
    }
    void storeMedia(std::vector<VideoMediaOverlay> list) {
        model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                  CowVector<VideoMediaOverlay>(std::move(list)));
    }
    void storeZooms(std::vector<VideoAutoZoom> list) {
        model.storeSelectionValue(FeatureTable::entry<VideoAutoZoom>(),
                                  CowVector<VideoAutoZoom>(std::move(list)));
    }
    void storePlan(std::optional<VerticalReframe> plan) {
        model.storeSelectionValue(FeatureTable::entry<VerticalReframe>(), std::move(plan));
    }
    void storeSubtitles(std::optional<SubtitleTrack> track) {
        model.storeSelectionValue(FeatureTable::entry<SubtitleTrack>(), std::move(track));
    }
    ClipSegment fragment(double start, double end) {
        ClipSegment clip;
        clip.start = start;
        clip.end = end;
        return clip;
    }

    // Declared before the model, so it is destroyed after it, and the directory with the open
    // video is removed only once the editor is gone.
    QTemporaryDir folder;
    EditorViewModel model{test::editorOptions()};
    // Counts calls that reach the real canvas builder, not canvases asked for: an answer from a
    // cache leaves it unchanged.
    int canvasBuilds = 0;
};

// ---------------------------------------------------------------------------------------------
// State

TEST_F(ForegroundEditingTest, ProgressIsClampedAndAnAbsentTextIsKept) {
    model.reportOperation(QStringLiteral("Прежний шаг"));
    // The rows depend on their order. A row without a text expects the one left by the row before,
    // so -0.5 still shows the text that came with the NaN.
    struct Case {
        std::optional<double> value;
        std::optional<QString> text;
        double progress;
        QString operation;
    } cases[] = {
        {1.7, std::nullopt, 1, QStringLiteral("Прежний шаг")},
        {std::numeric_limits<double>::quiet_NaN(), QStringLiteral("Маска"), 0,
         QStringLiteral("Маска")},
        {-0.5, std::nullopt, 0, QStringLiteral("Маска")},
        {0.25, QStringLiteral("Трекинг"), 0.25, QStringLiteral("Трекинг")},
    };
    // Out of range values land on the nearer end, 1.7 on 1 and -0.5 on 0. NaN compares false with
    // everything, so a clamp made of comparisons alone could let it through; here it has to read
    // as 0.
    for (const Case& c : cases) {
        fg().reportForegroundProgress(c.value, c.text);
        EXPECT_EQ(model.progress.get(), c.progress);
        EXPECT_EQ(model.operationText.get(), c.operation);
    }
    // An absent value is not 0: progress stays at the 0.5 reported just before.
    model.reportProgress(0.5);
    fg().reportForegroundProgress(std::nullopt, std::nullopt);
    EXPECT_EQ(model.progress.get(), 0.5);
}

TEST_F(ForegroundEditingTest, AnUneditedTrackNeedsNoAnalysisCopy) {
    bool ran = false;
    // The answer is false at once, the action is not run and the editor is not left busy, so a
    // caller that gets false must go on by itself and not wait for the action.
    EXPECT_FALSE(fg().prepareForegroundTimeline([&] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(model.isBusy());
}

TEST_F(ForegroundEditingTest, AProjectionWhoseTimeMapsLeaveAGapCannotCarryTheRegion) {
    const TrackingCanvasState now = canvas();
    VideoBlurRegion region = maskOn(now, 2, 6).region;
    TrackingProjection whole = TrackingProjection::make(now, now);
    EXPECT_TRUE(fg().foregroundProjectionIsValid(region, whole));
    // Every check time still maps (2…3.5 and 4…10 are played), but 3.5…4 is not.
    TrackingProjection gap =
        TrackingProjection::make(now, now, std::nullopt, std::nullopt, std::nullopt,
                                 CowVector<TrackingAnchorTimeMap>{{0, 3.5, 0}, {4, 10, 4}});
    // The projection is well formed in itself. It is refused below only for a region over 2 to 6,
    // which crosses the unmapped 3.5 to 4, so isValid() alone does not settle whether a region can
    // be carried.
    ASSERT_TRUE(gap.isValid());
    EXPECT_FALSE(fg().foregroundProjectionIsValid(region, gap));
    // The first map now runs to 4, exactly where the second begins. Ends that touch leave no gap.
    TrackingProjection joined =
        TrackingProjection::make(now, now, std::nullopt, std::nullopt, std::nullopt,
                                 CowVector<TrackingAnchorTimeMap>{{0, 4, 0}, {4, 10, 4}});
    EXPECT_TRUE(fg().foregroundProjectionIsValid(region, joined));
}

TEST_F(ForegroundEditingTest, InvalidationMakesTheNextAnswerComputedAnew) {
    const VideoTextOverlay text = textOver(2, 6, maskOn(canvas(), 2, 6));
    storeTexts({text});
    // Building the mask has already gone through the counted builder, so counting starts after the
    // last store.
    canvasBuilds = 0;
    EXPECT_TRUE(fg().foregroundReady(Target::text(text.id)));
    EXPECT_EQ(canvasBuilds, 1);
    EXPECT_TRUE(fg().foregroundReady(Target::text(text.id)));
    // A different question about the same text, answered from the canvas that the readiness check
    // built.
    EXPECT_TRUE(fg().foregroundCanvas(Target::text(text.id)));
    EXPECT_EQ(canvasBuilds, 1);
    model.invalidateForegroundCache();
    EXPECT_TRUE(fg().foregroundReady(Target::text(text.id)));
    EXPECT_EQ(canvasBuilds, 2);
    // Every store of an input of a canvas or a mask empties the caches.
    storeSubtitles(std::nullopt);
    // This test had stored no subtitles, yet storing an absent track is enough to force a third
    // build: the caches follow the store itself, even for a value the text does not use.
    EXPECT_TRUE(fg().foregroundReady(Target::text(text.id)));
    EXPECT_EQ(canvasBuilds, 3);
    EXPECT_TRUE(model.checkInvariants().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Objects, canvases and readiness

TEST_F(ForegroundEditingTest, OnlyTheObjectsOwnCutOutIsItsForeground) {
    const TrackingCanvasState now = canvas();
    VideoMediaOverlay removed = mediaOver(1, 4, std::nullopt);
    // The overlay does hold a mask, but inside backgroundRemoval. Only the foreground field counts
    // as its foreground, so the answer below is false.
    removed.backgroundRemoval = VideoMediaBackgroundRemoval{maskOn(now, 0, 1), 0.5};
    storeMedia({removed});
    EXPECT_FALSE(fg().foreground(Target::media(removed.id)));

    SubtitleCue bare = cueOver(1, 3, std::nullopt);
    bare.typography.reset();
    const SubtitleCue inPiece = cueOver(3, 5, maskOn(now, 3, 5, true));
    SubtitleTrack track = trackOf({bare});
    // This line sits only in a piece of the track, not in its own cues. Its mask is complete with
    // frame times, so the refusal comes from where the line is and not from its mask.
    track.timelineTracks = CowVector<SubtitleTrack>{trackOf({inPiece})};
    storeSubtitles(track);
    EXPECT_FALSE(fg().foreground(Target::subtitle(bare.id)));
    EXPECT_FALSE(fg().foregroundCanvas(Target::subtitle(bare.id)));
    EXPECT_FALSE(fg().foreground(Target::subtitle(inPiece.id)));

    const VideoTextOverlay text = textOver(2, 6, maskOn(now, 2, 6));
    storeTexts({text});
    // Both answers are true before the text is removed, so a true left behind in a cache would
    // show up in the checks that follow.
    ASSERT_TRUE(fg().foregroundReady(Target::text(text.id)));
    ASSERT_TRUE(fg().foregroundExportReady(Target::text(text.id), 2, 6));
    storeTexts({});
    EXPECT_FALSE(fg().foreground(Target::text(text.id)));
    EXPECT_FALSE(fg().foregroundReady(Target::text(text.id)));
    EXPECT_FALSE(fg().foregroundExportReady(Target::text(text.id), 2, 6));
}

TEST_F(ForegroundEditingTest, MediaCanvasesHaveNoZoomsWhileTextsOverTheSameTimeDo) {
    // The zoom over 2 to 5 overlaps both the text and the overlay at 2 to 6, so the difference
    // between their canvases comes from the kind of target and not from time.
    storeZooms({zoomOver(2, 5)});
    const VideoTextOverlay text = textOver(2, 6, std::nullopt);
    const VideoMediaOverlay overlay = mediaOver(2, 6, std::nullopt);
    const VideoMediaOverlay block = mediaOver(1, 7, std::nullopt, VideoMediaMode::block);
    storeTexts({text});
    storeMedia({overlay, block});
    const auto textCanvas = fg().foregroundCanvas(Target::text(text.id));
    const auto mediaCanvas = fg().foregroundCanvas(Target::media(overlay.id));
    ASSERT_TRUE(textCanvas);
    ASSERT_TRUE(mediaCanvas);
    EXPECT_EQ(textCanvas->autoZooms.size(), 1u);
    EXPECT_TRUE(mediaCanvas->autoZooms.empty());
    // Both carry the block overlay's layout over its whole range.
    for (const auto& made : {*textCanvas, *mediaCanvas}) {
        ASSERT_TRUE(made.foregroundBaseLayouts);
        ASSERT_EQ(made.foregroundBaseLayouts->size(), 1u);
        // The layout keeps 1 and 7 although both objects run from 2 to 6: it is not cut to the
        // range of the object asking.
        EXPECT_EQ((*made.foregroundBaseLayouts)[0].start, 1);
        EXPECT_EQ((*made.foregroundBaseLayouts)[0].end, 7);
    }
}

TEST_F(ForegroundEditingTest, ACanvasThatCannotBeBuiltIsNotCached) {
    const VideoTextOverlay text = textOver(2, 6, std::nullopt);
    storeTexts({text});
    // Stands for a source whose facts are not known yet, then are.
    bool probed = false;
    int attempts = 0;
    const ForegroundEditing::BaseCanvas built = fg().baseCanvas;
    fg().baseCanvas = [&](const std::optional<VerticalReframe>& plan,
                          std::span<const VideoAutoZoom> zooms) {
        // Counted before the outcome is known, so failed attempts count too. The fixture's
        // canvasBuilds would miss them, as it sees only the calls passed on.
        ++attempts;
        return probed ? built(plan, zooms) : std::nullopt;
    };
    EXPECT_FALSE(fg().foregroundCanvas(Target::text(text.id)));
    EXPECT_FALSE(fg().foregroundCanvas(Target::text(text.id)));
    // Two questions make two attempts. If the empty answer were kept, the text would stay without
    // a canvas even after the source is known.
    EXPECT_EQ(attempts, 2);
    probed = true;
    EXPECT_TRUE(fg().foregroundCanvas(Target::text(text.id)));
    EXPECT_TRUE(fg().foregroundCanvas(Target::text(text.id)));
    // The third attempt succeeds and is kept, so the fourth question adds none. No invalidation is
    // needed between failure and success.
    EXPECT_EQ(attempts, 3);
}

TEST_F(ForegroundEditingTest, ADisabledRegionNeverBlocksAndReadsReadyForTheControls) {
    // Measured under another plan, so it would block if it took part.
    VideoForegroundMask stale = maskOn(canvas(twoHalves()), 2, 6);
    stale.region.enabled = false;
    const VideoTextOverlay text = textOver(2, 6, stale);
    storeTexts({text});
    EXPECT_FALSE(fg().foregroundExportIssue());
    EXPECT_TRUE(fg().foregroundReady(Target::text(text.id)));
    ClipSegment clip = fragment(0, 10);
    clip.videoTexts = CowVector<VideoTextOverlay>{text};
    EXPECT_TRUE(fg().foregroundsReady(clip));
    // A fragment whose only region is disabled leaves no entry behind, so such fragments take no
    // room in the cache.
    EXPECT_EQ(fg().segmentReadyCacheSize(), 0u);
}

TEST_F(ForegroundEditingTest, ExportReadinessIsKeptForTheRangeItWasAskedFor) {
    // Samples reach 4.5 only.
    VideoForegroundMask mask = maskOn(canvas(), 2, 6);
    // This is a copy of the samples, so the changed list has to be put back into the mask to take
    // effect.
    auto samples = mask.region.maskSamples->vector();
    samples.back().time = 4.5;
    mask.region.maskSamples = CowVector<VideoBlurMaskSample>(samples);
    VideoForegroundMask clipped = *mask.clipped(2, 6);
    const VideoTextOverlay text = textOver(2, 6, clipped);
    storeTexts({text});
    const Target target = Target::text(text.id);
    // The range 2 to 4 ends before the last sample at 4.5, while 2 to 5 runs past it. The
    // questions alternate so that an answer kept without its range would be given to the wrong
    // one, and the repeated 2 to 5 checks that a refusal holds as well.
    EXPECT_TRUE(fg().foregroundExportReady(target, 2, 4));
    EXPECT_FALSE(fg().foregroundExportReady(target, 2, 5));
    EXPECT_FALSE(fg().foregroundExportReady(target, 2, 5));
    EXPECT_TRUE(fg().foregroundExportReady(target, 2, 4));
}

TEST_F(ForegroundEditingTest, ACanvasDifferingInAnyFieldIsNotReady) {
    const VideoMediaOverlay block = mediaOver(0, 10, std::nullopt, VideoMediaMode::block);
    TrackingCanvasState otherClock = canvas();
    // Everything else is copied from the current canvas, so this case differs in its clock alone.
    otherClock.clockIdentity = QString(64, QLatin1Char('c'));
    struct Case {
        const char* name;
        TrackingCanvasState measuredOn;
    } cases[] = {
        {"another plan", canvas(twoHalves())},
        {"other zooms", canvas(std::nullopt, {zoomOver(1, 3)})},
        {"other base layouts", canvas(std::nullopt, {}, {block})},
        {"another clock", otherClock},
    };
    for (const Case& c : cases) {
        const VideoTextOverlay text = textOver(2, 6, maskOn(c.measuredOn, 2, 6));
        storeTexts({text});
        // Without a canvas to compare, the mask covers the text's whole range. The refusals on the
        // next lines therefore come from the canvas and not from missing samples.
        EXPECT_TRUE(text.foreground->covers(2, 6, std::nullopt)) << c.name;
        EXPECT_FALSE(fg().foregroundReady(Target::text(text.id))) << c.name;
        EXPECT_EQ(fg().foregroundExportIssue(), notReady) << c.name;
    }
}

TEST_F(ForegroundEditingTest, SubtitleMasksNeedFrameTimesAndBurningIn) {
    const TrackingCanvasState now = canvas();
    const SubtitleCue withTimes = cueOver(2, 4, maskOn(now, 2, 4, true));
    // Made like the line before it except for its range and the missing frame times, which are
    // what make it unready on the same canvas.
    const SubtitleCue withoutTimes = cueOver(5, 7, maskOn(now, 5, 7, false));
    storeSubtitles(trackOf({withTimes, withoutTimes}));
    EXPECT_TRUE(fg().foregroundReady(Target::subtitle(withTimes.id)));
    EXPECT_FALSE(fg().foregroundReady(Target::subtitle(withoutTimes.id)));
    EXPECT_FALSE(fg().foregroundExportReady(Target::subtitle(withoutTimes.id), 5, 7));
    EXPECT_EQ(fg().foregroundExportIssue(), notReady);
    // Not burned in: nothing to draw, nothing blocks.
    storeSubtitles(trackOf({withTimes, withoutTimes}, false));
    EXPECT_FALSE(fg().foregroundExportIssue());

    // Pieces of a montage: only those that burn in are checked for a fragment.
    SubtitleTrack pieces = trackOf({withTimes, withoutTimes});
    SubtitleTrack burned = trackOf({withTimes});
    SubtitleTrack plain = trackOf({withoutTimes}, false);
    // The pieces meet at 5, where the line without frame times begins. The piece in force at that
    // moment is the one not burned in, so the line does not block the export.
    burned.start = 0;
    burned.end = 5;
    plain.start = 5;
    plain.end = 10;
    pieces.timelineTracks = CowVector<SubtitleTrack>{burned, plain};
    ClipSegment clip = fragment(0, 10);
    clip.subtitles = pieces;
    EXPECT_TRUE(fg().foregroundsReady(clip));
    // This single piece burns in over 0 to 10 and holds the line without frame times, which is
    // enough to refuse the fragment.
    pieces.timelineTracks = CowVector<SubtitleTrack>{trackOf({withoutTimes})};
    clip.subtitles = pieces;
    EXPECT_FALSE(fg().foregroundsReady(clip));
    // The IN–OUT check asks the piece in force at each line's start.
    storeSubtitles(pieces);
    EXPECT_EQ(fg().foregroundExportIssue(), notReady);
    pieces.timelineTracks = CowVector<SubtitleTrack>{burned, plain};
    storeSubtitles(pieces);
    EXPECT_FALSE(fg().foregroundExportIssue());
}

TEST_F(ForegroundEditingTest, AnAudioOnlySelectionHasNoIssue) {
    storeTexts({textOver(2, 6, maskOn(canvas(twoHalves()), 2, 6))});
    // The stale mask is first shown to block, so its silence afterwards can only come from the
    // audio-only flag.
    ASSERT_EQ(fg().foregroundExportIssue(), notReady);
    // The fixture has no sound, so the command would refuse; the flag is stored as loading does.
    model.storeSelectionAudioOnly(true);
    EXPECT_FALSE(fg().foregroundExportIssue());
}

TEST_F(ForegroundEditingTest, TheFragmentCacheIsEmptiedAboveItsBound) {
    const VideoTextOverlay text = textOver(2, 6, maskOn(canvas(), 2, 6));
    ClipSegment clip = fragment(0, 10);
    clip.videoTexts = CowVector<VideoTextOverlay>{text};
    // The loop runs one past the limit on purpose. With a limit of 512 it stores 513 fragments,
    // each under a new id and so in an entry of its own.
    for (std::size_t i = 0; i <= ForegroundEditing::segmentCacheLimit; ++i) {
        clip.id = QUuid::createUuid();
        ASSERT_TRUE(fg().foregroundsReady(clip));
    }
    EXPECT_EQ(fg().segmentReadyCacheSize(), 513u);
    // One entry above the limit is still a valid state, because the size is checked when the next
    // fragment arrives and not after each insert.
    EXPECT_TRUE(model.checkInvariants().isEmpty());
    clip.id = QUuid::createUuid();
    EXPECT_TRUE(fg().foregroundsReady(clip));
    // The next fragment finds 513 entries, more than 512, so the cache is emptied first and then
    // holds that fragment alone. The older answers are simply worked out again if asked for.
    EXPECT_EQ(fg().segmentReadyCacheSize(), 1u);
    // A changed fragment under the same id is measured again.
    clip.verticalReframe = twoHalves();
    EXPECT_FALSE(fg().foregroundsReady(clip));
}

TEST_F(ForegroundEditingTest, FragmentsOfOnePlanShareOneCanvasUntilTheCachesAreEmptied) {
    const VideoTextOverlay text = textOver(2, 6, maskOn(canvas(twoHalves()), 2, 6));
    ClipSegment halves = fragment(0, 10);
    halves.verticalReframe = twoHalves();
    halves.videoTexts = CowVector<VideoTextOverlay>{text};
    // Copied with its text and mask, then stripped of the plan, so the plan is the only reason for
    // the different answer below.
    ClipSegment plain = halves;
    plain.verticalReframe.reset();
    // Measuring the mask built the plan's canvas already.
    model.invalidateForegroundCache();
    canvasBuilds = 0;
    for (int i = 0; i < 3; ++i) {
        halves.id = QUuid::createUuid();
        EXPECT_TRUE(fg().foregroundsReady(halves));
    }
    // Each pass used a new id, so no answer for a fragment could be reused. One build for three
    // fragments means the canvas is kept by its plan and not by fragment.
    EXPECT_EQ(canvasBuilds, 1);
    // Another plan has its own canvas, on which the mask is not ready.
    EXPECT_FALSE(fg().foregroundsReady(plain));
    EXPECT_EQ(canvasBuilds, 2);
    model.invalidateForegroundCache();
    // With a new id the answer has to be worked out afresh, and after the invalidation the canvas
    // for the same plan has to be built again too, which makes the third build.
    halves.id = QUuid::createUuid();
    EXPECT_TRUE(fg().foregroundsReady(halves));
    EXPECT_EQ(canvasBuilds, 3);
}

// ---------------------------------------------------------------------------------------------
// Retargeting

TEST_F(ForegroundEditingTest, RetargetingKeepsWhatItCannotCarry) {
    int reprojections = 0;
    const ForegroundEditing::Reprojection real = fg().reproject;
    // Counts the calls and passes them on, so the checks below can tell a mask refused beforehand
    // from one that was re-projected and came back equal.
    fg().reproject = [&](const VideoBlurRegion& region, const TrackingCanvasState& from,
                         const TrackingCanvasState& to, double at) {
        ++reprojections;
        return real(region, from, to, at);
    };
    const TrackingCanvasState now = canvas();
    const VideoForegroundMask mask = maskOn(now, 2, 6);
    EXPECT_FALSE(fg().retargetForeground(std::nullopt, now));
    EXPECT_EQ(fg().retargetForeground(mask, std::nullopt), mask);
    EXPECT_EQ(fg().retargetForeground(mask, now), mask);
    VideoForegroundMask untracked = mask;
    untracked.region.trackingProjection.reset();
    EXPECT_EQ(fg().retargetForeground(untracked, canvas(twoHalves())), untracked);
    // Each of these canvases also has a zoom, a change that could otherwise be carried. The mask
    // is kept because the source identity, the source width or the clock differs, and no zoom
    // change can make up for that.
    TrackingCanvasState otherSource = canvas(std::nullopt, {zoomOver(1, 3)});
    otherSource.sourceIdentity = QString(64, QLatin1Char('e'));
    TrackingCanvasState otherSize = canvas(std::nullopt, {zoomOver(1, 3)});
    otherSize.sourceWidth = 1280;
    TrackingCanvasState otherClock = canvas(std::nullopt, {zoomOver(1, 3)});
    otherClock.clockIdentity = QString(64, QLatin1Char('c'));
    for (const TrackingCanvasState& other : {otherSource, otherSize, otherClock})
        EXPECT_EQ(fg().retargetForeground(mask, other), mask);
    // All the cases so far are settled before any re-projection. An added case that reaches the
    // real function would show up here.
    EXPECT_EQ(reprojections, 0);

    // Another plan or other block layouts: the projection cannot span them, so the mask stays
    // on its old canvas and reads as stale there.
    const VideoMediaOverlay block = mediaOver(0, 10, std::nullopt, VideoMediaMode::block);
    for (const TrackingCanvasState& next :
         {canvas(twoHalves()), canvas(std::nullopt, {}, {block})}) {
        const auto kept = fg().retargetForeground(mask, next);
        EXPECT_EQ(kept, mask);
        // Keeping the mask does not make it fit: it still names its old canvas, so a check against
        // the new one fails and readiness can report it.
        EXPECT_FALSE(kept->covers(2, 6, next));
    }

    // A thrown re-projection keeps the mask as well.
    fg().reproject = [](const VideoBlurRegion&, const TrackingCanvasState&,
                        const TrackingCanvasState&,
                        double) -> VideoBlurRegion { throw std::runtime_error("no plane"); };
    // Only a zoom differs here, which the real function can carry, so it is the throw that leaves
    // the mask as it was. The exception must not reach the caller.
    EXPECT_EQ(fg().retargetForeground(mask, canvas(std::nullopt, {zoomOver(1, 3)})), mask);
}

TEST_F(ForegroundEditingTest, AZoomChangeCarriesTheMaskOntoTheNewCanvas) {
    VideoForegroundMask mask = maskOn(canvas(), 2, 6);
    // The outline settings lie beside the region, so a carry that rebuilt the mask from the
    // re-projected region alone would lose them.
    mask.outlineEnabled = true;
    mask.outlineWidth = 7;
    const VideoAutoZoom zoom = zoomOver(3, 5);
    const TrackingCanvasState zoomed = canvas(std::nullopt, {zoom});
    const auto moved = fg().retargetForeground(mask, zoomed);
    ASSERT_TRUE(moved);
    ASSERT_NE(moved, mask);
    ASSERT_TRUE(moved->region.trackingProjection);
    EXPECT_EQ(moved->region.trackingProjection->target, zoomed);
    EXPECT_TRUE(moved->outlineEnabled);
    EXPECT_EQ(moved->outlineWidth, 7);
    // The samples come through untouched. Carrying changes the projection that places them on the
    // canvas, not the measured pictures or their times.
    EXPECT_EQ(moved->region.maskSamples, mask.region.maskSamples);
    EXPECT_TRUE(moved->covers(2, 6, zoomed));

    // Stored under the zooms, the text's carried mask is ready again.
    storeZooms({zoom});
    // Readiness compares the mask with a canvas built from the stored zooms, so the zoom object
    // that made the target canvas is the one stored here.
    const VideoTextOverlay text = textOver(2, 6, moved);
    storeTexts({text});
    EXPECT_TRUE(fg().foregroundReady(Target::text(text.id)));
}

TEST_F(ForegroundEditingTest, SubtitleTracksAreRetargetedCueByCue) {
    const TrackingCanvasState now = canvas();
    SubtitleCue bare = cueOver(1, 2, std::nullopt);
    const SubtitleTrack withoutMasks = trackOf({bare});
    const std::vector<VideoAutoZoom> zooms{zoomOver(0, 8)};
    // The plan and the zooms both differ from the current state, but without a mask there is
    // nothing to carry, so the track has to come back equal.
    EXPECT_EQ(fg().retargetSubtitleForegrounds(withoutMasks, twoHalves(), zooms, {}), withoutMasks);
    EXPECT_FALSE(fg().retargetSubtitleForegrounds(std::nullopt, std::nullopt, {}, {}));

    const SubtitleCue masked = cueOver(2, 4, maskOn(now, 2, 4, true));
    SubtitleTrack track = trackOf({bare, masked});
    // The same masked line is put both in the track and in one of its pieces, since both places
    // have to be carried; a walk over the outer cues alone would leave the piece stale.
    track.timelineTracks = CowVector<SubtitleTrack>{trackOf({masked})};
    const auto moved = fg().retargetSubtitleForegrounds(track, std::nullopt, zooms, {});
    ASSERT_TRUE(moved);
    // The expected canvas is built for the line's own range, 2 to 4, and not for the 0 to 10 of
    // the track. A canvas belongs to the object that is drawn on it.
    const TrackingCanvasState expected = canvas(std::nullopt, zooms, {}, 2, 4);
    const auto& cue = moved->cues[1];
    EXPECT_EQ(cue.typography->foreground->region.trackingProjection->target, expected);
    EXPECT_EQ((*moved->timelineTracks)[0].cues[0].typography->foreground,
              cue.typography->foreground);
    // A line without a mask is passed through unchanged, so retargeting makes no edits to lines
    // that have nothing to carry.
    EXPECT_EQ(moved->cues[0], bare);
    // Under another plan nothing can be carried: the track comes back as it was.
    EXPECT_EQ(fg().retargetSubtitleForegrounds(track, twoHalves(), zooms, {}), track);
}

// ---------------------------------------------------------------------------------------------
// Preview

TEST_F(ForegroundEditingTest, ThePreviewDrawsOnlyFittingCutOuts) {
    const TrackingCanvasState now = canvas();
    // Its samples still cover the range, but without a projection there is no canvas to compare
    // with, so the preview must not use it.
    VideoForegroundMask untracked = maskOn(now, 2, 6);
    untracked.region.trackingProjection.reset();
    const VideoTextOverlay fitting = textOver(2, 6, maskOn(now, 2, 6));
    const VideoTextOverlay stale = textOver(2, 6, maskOn(canvas(twoHalves()), 2, 6));
    const VideoTextOverlay noProjection = textOver(2, 6, untracked);
    const VideoMediaOverlay fittingMedia = mediaOver(1, 3, maskOn(now, 1, 3));
    const VideoMediaOverlay staleMedia = mediaOver(4, 6, maskOn(canvas(twoHalves()), 4, 6));
    const VideoMediaOverlay plainMedia = mediaOver(6, 8, std::nullopt);
    const SubtitleCue cue = cueOver(2, 4, maskOn(now, 2, 4, true));
    const SubtitleCue cueWithoutTimes = cueOver(5, 7, maskOn(now, 5, 7));
    storeTexts({fitting, stale, noProjection});
    storeMedia({fittingMedia, staleMedia, plainMedia});
    storeSubtitles(trackOf({cue, cueWithoutTimes}));

    auto& texts = model.componentRegistry().get<VideoTextEditing>();
    auto& media = model.componentRegistry().get<VideoMediaEditing>();
    // Gives one flag per text in stored order, so the results line up with fitting, stale and
    // noProjection.
    const auto shownTexts = [&] {
        std::vector<bool> cutOut;
        for (const VideoTextOverlay& text : texts.previewVideoTexts())
            cutOut.push_back(text.foreground.has_value());
        return cutOut;
    };
    const auto shownMedia = [&] {
        std::vector<bool> cutOut;
        const CowVector<VideoMediaOverlay> list = media.previewedVideoMedia();
        // An overlay that loses its cut-out still has to be drawn, so all three come back in their
        // stored order. EXPECT is used because this lambda returns a value.
        EXPECT_EQ(list.size(), 3u);
        const std::vector<QUuid> ids{fittingMedia.id, staleMedia.id, plainMedia.id};
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].id, ids[i]);
            cutOut.push_back(list[i].foreground.has_value());
        }
        return cutOut;
    };
    EXPECT_EQ(shownTexts(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(shownMedia(), (std::vector<bool>{true, false, false}));
    // The two components must give the same list, or the same overlay could be cut out in one
    // place and not in another.
    EXPECT_EQ(fg().previewVideoMedia(), media.previewedVideoMedia());
    EXPECT_EQ(fg().subtitlePreviewForeground(cue), cue.typography->foreground);
    EXPECT_FALSE(fg().subtitlePreviewForeground(cueWithoutTimes));
    // The project keeps every mask.
    EXPECT_TRUE(texts.selectionVideoTexts()[1].foreground);

    // While a blur region is edited, texts and subtitle lines lose their cut-outs, media not.
    model.componentRegistry().get<VideoBlurEditing>().addBlurRegion();
    // Asserted before the preview is read, so a blur edit that failed to start is not mistaken for
    // a fault in the cut-outs.
    ASSERT_TRUE(model.componentRegistry().get<VideoBlurEditing>().isEditingBlur);
    EXPECT_EQ(shownTexts(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(shownMedia(), (std::vector<bool>{true, false, false}));
    EXPECT_FALSE(fg().subtitlePreviewForeground(cue));
    // Opening another section ends the blur edit. The same texts then get their cut-outs back
    // without being stored again, so hiding them was a matter of the preview alone.
    model.showInspectorSection(InspectorSection::autoZoom);
    ASSERT_FALSE(model.componentRegistry().get<VideoBlurEditing>().isEditingBlur);
    EXPECT_EQ(shownTexts(), (std::vector<bool>{true, false, false}));

    // So while a zoom is being placed.
    model.componentRegistry().get<VideoAutoZoomEditing>().addAutoZoom(
        VideoAutoZoomScope::fullFrame);
    ASSERT_TRUE(model.componentRegistry().get<VideoAutoZoomEditing>().isPlacingAutoZoom);
    EXPECT_EQ(shownTexts(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(shownMedia(), (std::vector<bool>{true, false, false}));
    EXPECT_FALSE(fg().subtitlePreviewForeground(cue));
}

TEST_F(ForegroundEditingTest, AStaleTrackedTextIsPreviewedAtItsBaseCentre) {
    VideoTextOverlay text = textOver(2, 6, maskOn(canvas(), 2, 6));
    // Both coordinates lie outside 0 to 1 on purpose, so that the preview has to bring them back
    // into the frame.
    text.centerX = 1.3;
    text.centerY = -0.2;
    text.trackingBox = SubjectBox{0.4, 0.4, 0.2, 0.2};
    text.trackingSamples = CowVector<ReframeSample>{{2, 0.5, 0.5, true, std::nullopt},
                                                    {5.9, 0.6, 0.5, true, std::nullopt}};
    // Tracked on a canvas that is not the current one.
    text.trackingContextSignature = QString(64, QLatin1Char('a'));
    // The text now holds two measurements that are judged apart: its tracking by the context
    // signature, which does not match, and its mask by the canvas, which does.
    storeTexts({text});
    const CowVector<VideoTextOverlay> shown =
        model.componentRegistry().get<VideoTextEditing>().previewVideoTexts();
    ASSERT_EQ(shown.size(), 1u);
    // 1.3 becomes 1 and -0.2 becomes 0. Neither tracked position, 0.5 or 0.6, is used.
    EXPECT_EQ(shown[0].centerX, 1);
    EXPECT_EQ(shown[0].centerY, 0);
    // The box and the samples are dropped together, so nothing is left in the previewed text that
    // could move it off its base centre.
    EXPECT_FALSE(shown[0].trackingBox);
    EXPECT_FALSE(shown[0].trackingSamples);
    // Its cut-out fits the canvas and stays.
    EXPECT_TRUE(shown[0].foreground);
}

// ---------------------------------------------------------------------------------------------
// Export

TEST_F(ForegroundEditingTest, AMaskMeasuredUnderAnotherPlanStopsTheExportUntilUndone) {
    const VideoTextOverlay text = textOver(2, 6, maskOn(canvas(), 2, 6));
    storeTexts({text});
    EXPECT_FALSE(exporting().selectionReadinessIssue());
    // Recorded before the plan is stored, so the state that undo returns to is the one without a
    // plan.
    model.recordEdit();
    storePlan(twoHalves());
    EXPECT_EQ(exporting().selectionReadinessIssue(), notReady);
    EXPECT_FALSE(exporting().canExport());
    EXPECT_TRUE(
        model.componentRegistry().get<VideoTextEditing>().selectionVideoTexts()[0].foreground);
    // A fragment made from the selection carries the new plan along with the old mask, so it has
    // to be refused with the same message as the selection itself.
    ClipSegment clip = model.selectionSegment();
    EXPECT_EQ(exporting().segmentExportIssue(clip), notReady);

    // Undo takes the plan away. The mask was kept all along, so it fits its canvas again and
    // nothing has to be tracked anew.
    model.undo();
    EXPECT_FALSE(model.selectionValue(FeatureTable::entry<VerticalReframe>()));
    EXPECT_FALSE(exporting().selectionReadinessIssue());
    // The fragment is a copy that does not follow the undo, so it has to be taken again before it
    // is checked.
    clip = model.selectionSegment();
    EXPECT_FALSE(exporting().segmentExportIssue(clip));
}

} // namespace
} // namespace morvane
