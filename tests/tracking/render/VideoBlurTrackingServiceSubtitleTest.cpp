// The subject that subtitles pass behind: tracked and masked over its whole range.
#include "tracking/render/VideoBlurTrackingService.h"

#include "core/MorvaneError.h"
#include "support/MediaFixtures.h"
#include "support/MorvaneErrorExpectation.h"
#include "tracking/VideoBlurMaskAnalysisError.h"
#include "tracking/render/ScriptedMaskVision.h"
#include "tracking/render/TrackingClips.h"
#include "tracking/render/TrackingScenes.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

// Followers that find the textured square on its grey, no faces, and a foreground finder whose
// one instance fills the box it is shown.
VideoBlurTrackingService scripted() {
    // Nothing here depends on a real detector, so the tests can expect exact frame and mask
    // counts. Each factory builds a new object when called, and no follower or finder state passes
    // from one analysis to the next.
    return VideoBlurTrackingService(
        [] { return std::make_unique<test::SquareFinder>(); },
        [] {
            auto faces = std::make_shared<test::ScriptedFaces>();
            faces->faces = [](int) { return std::vector<QRectF>(); };
            return faces;
        },
        VideoBlurMaskAnalysisService(
            [] {
                return std::make_unique<test::ScriptedForeground>(
                    [](const QImage& picture, const vision::ForegroundInstances::Hint& hint) {
                        const QRect box = hint.box.toRect();
                        // Label 1 marks the single instance and 0 the background. The box comes
                        // from the hint, so the mask follows wherever the tracker says the subject
                        // is, not what the picture shows.
                        return test::labelledPicture(
                            picture, [&box](int x, int y) { return box.contains(x, y) ? 1 : 0; });
                    });
            },
            [] { return std::make_unique<test::ScriptedText>(); }));
}

TrackingCanvasState canvasOf(QSize size) {
    TrackingCanvasState canvas;
    canvas.sourceIdentity = QString(64, QLatin1Char('a'));
    canvas.clockIdentity = QString(64, QLatin1Char('b'));
    canvas.sourceWidth = size.width();
    canvas.sourceHeight = size.height();
    return canvas;
}

VideoForegroundMask subjectOf(const test::TrackingClips::Square& clip, double start, double end) {
    VideoForegroundMask subject;
    subject.region.start = start;
    subject.region.end = end;
    // The box is the square's place at time 0 whatever `start` is, which suits clips whose square
    // does not move.
    subject.region.box = SubjectBox::fromRect(clip.box(0));
    // Object mode is a precondition of the analysis: the same subject in rectangle mode is refused
    // as an invalid range.
    subject.region.mode = VideoBlurMode::object;
    subject.outlineEnabled = true;
    return subject;
}

// What one analysis leaves behind: the finished mask and the progress values in the order they
// were reported.
struct Outcome {
    VideoForegroundMask result;
    std::vector<double> progress;
};

Outcome analyze(const QString& url, const test::TrackingClips::Square& clip, double start,
                double end) {
    Outcome outcome;
    outcome.result = scripted().analyzeSubtitleForeground(
        url, subjectOf(clip, start, end), canvasOf(clip.size),
        [&outcome](double value) { outcome.progress.push_back(value); }, {});
    return outcome;
}

// Returns a copy, so the list can be taken from a temporary result and used after that result is
// gone. The mask must already have been analyzed, since the samples are dereferenced unchecked.
std::vector<VideoBlurMaskSample> masksOf(const VideoForegroundMask& mask) {
    return mask.region.maskSamples->vector();
}

// The still square's pictures starting 0.5 s after the file's sound.
QString lateSquare() {
    // `-itsoffset` applies to the input that follows it, so only the pictures move by 0.5 s while
    // the sound still starts at 0. The maps then take video from the second input and sound from
    // the first; copying the video keeps its frames as they are.
    return test::MediaFixtures::make(
        QStringLiteral("subtitle-subject-late.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=duration=3.5"), QStringLiteral("-itsoffset"), QStringLiteral("0.5"),
         QStringLiteral("-i"), test::TrackingClips::stillSquare().make(), QStringLiteral("-map"),
         QStringLiteral("1:v"), QStringLiteral("-map"), QStringLiteral("0:a"),
         QStringLiteral("-c:v"), QStringLiteral("copy"), QStringLiteral("-c:a"),
         QStringLiteral("aac")});
}

} // namespace

TEST(SubtitleSubject, EveryFrameIsTrackedAndMaskedAndTheMasksCloseTheRange) {
    const auto clip = test::TrackingClips::stillSquare();
    const Outcome outcome = analyze(clip.make(), clip, 0, 3);
    const VideoForegroundMask& result = outcome.result;
    EXPECT_TRUE(result.isValid());
    EXPECT_FALSE(result.needsAnalysis());
    EXPECT_TRUE(result.outlineEnabled);
    // 3 s at 30 frames a second. The tracked samples match the frames one to one, while the masks
    // get one extra entry that closes the range.
    ASSERT_EQ(result.region.sourceFrameTimes->size(), 90u);
    EXPECT_EQ(result.region.samples->size(), 90u);
    const auto masks = masksOf(result);
    ASSERT_EQ(masks.size(), 91u);
    for (std::size_t i = 0; i < 90; ++i) {
        EXPECT_EQ(masks[i].time, (*result.region.sourceFrameTimes)[i]);
        EXPECT_TRUE(masks[i].png) << i;
        EXPECT_FALSE(masks[i].needsReview) << i;
    }
    EXPECT_EQ(masks.back().time, 3);
    // The closing mask at 3 s has no frame of its own and repeats the picture of the last frame,
    // index 89.
    EXPECT_EQ(masks.back().png, masks[89].png);
    EXPECT_EQ(result.region.maskSourceFrameTimes, result.region.sourceFrameTimes);
    EXPECT_EQ(outcome.progress.size(), 91u);
    EXPECT_EQ(outcome.progress.back(), 1);
}

TEST(SubtitleSubject, ALateFirstFrameLeavesAPlaceholderAndALostSubjectIsReviewed) {
    const auto clip = test::TrackingClips::stillSquare();
    const auto late = masksOf(analyze(lateSquare(), clip, 0, 2).result);
    ASSERT_GE(late.size(), 3u);
    // The range starts at 0 but the first picture comes at 0.5. An entry without a picture, marked
    // for review, covers the time between, so the masks still begin with the range.
    EXPECT_EQ(late[0].time, 0);
    EXPECT_FALSE(late[0].png);
    EXPECT_TRUE(late[0].needsReview);
    EXPECT_NEAR(late[1].time, 0.5, 0.02);
    EXPECT_TRUE(late[1].png);

    const auto until = test::TrackingClips::squareUntil();
    const Outcome lost = analyze(until.make(), until, 0, 3);
    EXPECT_EQ(lost.result.region.sourceFrameTimes->size(), 90u);
    const auto masks = masksOf(lost.result);
    // At 30 frames a second index 10 is about 0.33 s, with the square in view, and index 80 about
    // 2.67 s, after it has gone. The lost frames keep their entries, without a picture, and one
    // such entry is enough for the whole result to need review.
    EXPECT_TRUE(masks[10].png);
    EXPECT_FALSE(masks[80].png);
    EXPECT_TRUE(masks[80].needsReview);
    EXPECT_TRUE(lost.result.needsReview());
}

TEST(SubtitleSubject, RangesOverTenMinutesAndInvalidSubjectsAreRefusedFirst) {
    const auto clip = test::TrackingClips::stillSquare();
    try {
        // The limit is 600 s, passed here by a thousandth. The file does not exist, so getting
        // this particular error shows that the length is checked before the video is opened.
        scripted().analyzeSubtitleForeground(QStringLiteral("/nonexistent.mp4"),
                                             subjectOf(clip, 0, 600.001), canvasOf(clip.size), {},
                                             {});
        ADD_FAILURE();
    } catch (const VideoBlurMaskAnalysisError& error) {
        EXPECT_EQ(error.errorCase(), VideoBlurMaskAnalysisError::Case::rangeTooLong);
    }
    VideoForegroundMask rectangle = subjectOf(clip, 0, 1);
    rectangle.region.mode = VideoBlurMode::rectangle;
    test::expectMorvaneError(
        [&] {
            scripted().analyzeSubtitleForeground(QStringLiteral("/nonexistent.mp4"), rectangle,
                                                 canvasOf(clip.size), {}, {});
        },
        MorvaneError::Case::invalidRange);
}

// At 25 fps every frame of 100 s is tracked, and masks are spaced to stay within 1,800.
TEST(SubtitleSubject, AHundredSecondsAt25FramesASecondStayWithinTheMaskLimit) {
    test::TrackingClips::Square clip = test::TrackingClips::stillSquare();
    // The longer clip gets its own fixture name, so that it is not confused with the short still
    // square.
    clip.name = QStringLiteral("subtitle-subject-100s-30.mp4");
    clip.seconds = 100;
    const QString url = test::MediaFixtures::make(
        QStringLiteral("subtitle-subject-100s.mp4"),
        {QStringLiteral("-i"), clip.make(), QStringLiteral("-r"), QStringLiteral("25"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
         QStringLiteral("veryfast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
    const Outcome outcome = analyze(url, clip, 0, 100);
    const VideoForegroundMask& result = outcome.result;
    EXPECT_EQ(result.region.sourceFrameTimes->size(), 2500u);
    // All 2,500 frames are tracked, but a mask for each would be over the limit. Every second
    // frame would give about 1,250 masks, inside these bounds; every third would give about 830,
    // fewer than the test accepts. The 1,801st entry is the one that closes the range.
    EXPECT_LE(result.region.maskSamples->size(), 1801u);
    EXPECT_GE(result.region.maskSamples->size(), 1200u);
    EXPECT_TRUE(result.isValid());
    EXPECT_FALSE(result.needsAnalysis());
    EXPECT_FALSE(result.needsReview());
}
