/*
 * Runs the mask analysis on real decoded clips with scripted vision in place of the models, and
 * checks the reference times it is built on. A test fills a request with requestOn, adjusts it,
 * and runs it through an Analysis, which supplies the finders and gathers their calls and the
 * progress. Clips with a known grey per frame let a script tell which frame it was given. Scripts
 * can run on several threads at once, so those that collect pictures or frames do so under a
 * mutex, and no test relies on the order of arrival.
 */
#include "tracking/render/VideoBlurMaskAnalysisService.h"

#include "core/MorvaneError.h"
#include "platform/CancelledError.h"
#include "reframe/SmartLayout.h"
#include "reframe/VerticalReframe.h"
#include "support/MediaFixtures.h"
#include "support/MorvaneErrorExpectation.h"
#include "tracking/BlurMaskReferenceTimes.h"
#include "tracking/VideoBlurMaskAnalysisError.h"
#include "tracking/VideoBlurMaskValidation.h"
#include "tracking/render/ScriptedMaskVision.h"
#include "tracking/render/TrackingClips.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <random>
#include <stdexcept>

using namespace morvane;
using MaskError = VideoBlurMaskAnalysisError::Case;

namespace {

// Nothing can be read from this path, so an entry error raised on it shows that the check ran
// before the file was opened.
const QString missingFile = QStringLiteral("/nonexistent/recording.mp4");

// 10 s of a test picture, 160 × 120 at 10 fps.
QString tenSeconds() {
    // One file frame for each of the analysis's ten times a second.
    return test::MediaFixtures::make(
        QStringLiteral("mask-ten-seconds.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=160x120:rate=10:duration=10"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
         QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
}

// 120 s of a 320 × 320 test picture at 1 fps.
QString twoMinutes() {
    // The number of masks follows from the length and not from the frame rate: 120 s at ten times
    // a second ask for 1,200 masks.
    return test::MediaFixtures::make(
        QStringLiteral("mask-two-minutes.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=320x320:rate=1:duration=120"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
         QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
}

// A request that passes the entry checks for object and text modes, given a readable file and a
// fitting size. On 160 × 120 its box covers the pixels 40 to 120 across and 30 to 90 down; the
// pixel figures in the tests rest on that.
VideoBlurMaskAnalysisService::Request requestOn(const QString& url, QSize size, double start,
                                                double end, VideoBlurMode mode) {
    VideoBlurMaskAnalysisService::Request request;
    request.url = url;
    request.region.start = start;
    request.region.end = end;
    request.region.box = {0.25, 0.25, 0.5, 0.5};
    request.region.mode = mode;
    request.sourceWidth = size.width();
    request.sourceHeight = size.height();
    return request;
}

// One instance over the middle half of the box it is shown.
test::ScriptedForeground::Script middleInstance() {
    return [](const QImage& picture, const vision::ForegroundInstances::Hint& hint) {
        // A quarter off each side leaves half the width and height: a box of 80 × 60 at (40, 30)
        // becomes 40 × 30 at (60, 45). The hint's box is in pixels of the picture shown.
        const QRectF middle = hint.box.adjusted(hint.box.width() / 4, hint.box.height() / 4,
                                                -hint.box.width() / 4, -hint.box.height() / 4);
        // Label 1 is the instance and 0 the background. Adding 0.5 tests the centre of each pixel.
        return test::labelledPicture(picture, [&middle](int x, int y) {
            return middle.contains(QPointF(x + 0.5, y + 0.5)) ? 1 : 0;
        });
    };
}

// The scripted finders of one run and what they recorded. The factories made by service() capture
// this object, so it must stay alive and in place while the service is in use, and the script and
// words have to be set before the analysis starts.
struct Analysis {
    test::ScriptedForeground::Script script = middleInstance();
    std::vector<vision::TextFinder::Word> words;
    // Shared by the finders of a run, so the calls add up in one place however many finders the
    // service makes, and can be read after those are gone.
    std::shared_ptr<test::ScriptedForeground::Record> foreground =
        std::make_shared<test::ScriptedForeground::Record>();
    std::shared_ptr<std::atomic<int>> recognitions = std::make_shared<std::atomic<int>>(0);
    std::vector<double> progress;

    VideoBlurMaskAnalysisService service() {
        return VideoBlurMaskAnalysisService(
            [this] {
                // Each finder gets its own copy of the script; variables that the script captured
                // by reference are still common to all copies.
                auto finder = std::make_unique<test::ScriptedForeground>(script);
                finder->record = foreground;
                return finder;
            },
            [this] {
                auto finder = std::make_unique<test::ScriptedText>();
                finder->answer = words;
                finder->calls = recognitions;
                return finder;
            });
    }
    VideoBlurRegion analyze(const VideoBlurMaskAnalysisService::Request& request,
                            const CancellationTokenPtr& token = {}) {
        // Progress values are appended, so a test that counts them needs a fresh Analysis for each
        // run.
        return service().analyze(
            request, [this](double value) { progress.push_back(value); }, token);
    }
};

void expectMaskError(const std::function<void()>& work, MaskError expected,
                     const std::string& label = {}) {
    // Only a mask error is caught here. An exception of another type leaves the helper and fails
    // the calling test.
    try {
        work();
        ADD_FAILURE() << "no error: " << label;
    } catch (const VideoBlurMaskAnalysisError& error) {
        EXPECT_EQ(error.errorCase(), expected) << label;
    }
}

std::vector<VideoBlurMaskSample> masksOf(const VideoBlurRegion& region) {
    // A region without masks gives an empty list, so a test fails on its size check instead of
    // reading an absent value.
    return region.maskSamples ? region.maskSamples->vector() : std::vector<VideoBlurMaskSample>();
}

} // namespace

TEST(BlurMaskReferenceTimes, TenASecondUpTo1799WithTheKeysInside) {
    // The end is no time of its own: 10 s at ten a second are 5.0 to 14.9.
    const auto ten = BlurMaskReferenceTimes::make(5, 15, {});
    ASSERT_EQ(ten.times.size(), 100u);
    EXPECT_EQ(ten.times.front(), 5);
    EXPECT_NEAR(ten.times[1] - ten.times[0], 0.1, 1e-12);
    EXPECT_NEAR(ten.times.back(), 14.9, 1e-9);
    EXPECT_FALSE(ten.coarse);

    // 200 s would need 2,000 times at ten a second. The count is held at 1,799, the spacing
    // widens, and `coarse` reports it.
    const auto long200 = BlurMaskReferenceTimes::make(0, 200, {});
    EXPECT_EQ(long200.times.size(), 1799u);
    EXPECT_TRUE(long200.coarse);

    // A key on a uniform time is analysed once; keys at the start or the end are no times.
    const auto keyed = BlurMaskReferenceTimes::make(0, 1, {0, 0.3, 0.35, 1});
    // Ten uniform times and the one new key at 0.35 make eleven. The comparison is exact, so each
    // time has to be the very double that its literal gives; times built by adding up 0.1 would
    // drift away from these.
    EXPECT_EQ(keyed.times,
              (std::vector<double>{0, 0.1, 0.2, 0.3, 0.35, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}));

    std::vector<double> keys;
    for (int i = 1; i <= 1798; ++i)
        keys.push_back(i * 0.01);
    // The 1,798 keys from 0.01 to 17.98 and the start fill the 1,799 places exactly, leaving no
    // room for other uniform times.
    const auto crowded = BlurMaskReferenceTimes::make(0, 20, keys);
    EXPECT_EQ(crowded.times.size(), 1799u);
    EXPECT_EQ(crowded.times.front(), 0);
    EXPECT_TRUE(crowded.coarse);
    // One more key inside the range no longer fits beside the start, and keys are refused rather
    // than dropped.
    keys.push_back(17.99);
    expectMaskError([&] { BlurMaskReferenceTimes::make(0, 20, keys); },
                    MaskError::tooManyManualKeys);
}

TEST(VideoBlurMaskAnalysisService, TenSecondsGiveAHundredMasksAndTheClosingOne) {
    Analysis run;
    auto request = requestOn(tenSeconds(), {160, 120}, 0, 10, VideoBlurMode::object);
    const VideoBlurRegion result = run.analyze(request);
    const auto masks = masksOf(result);
    // The last mask stands at the end of the range and repeats the picture of the one at 9.9 s, so
    // that the masks reach as far as the region does.
    ASSERT_EQ(masks.size(), 101u);
    for (std::size_t i = 0; i < 100; ++i) {
        EXPECT_NEAR(masks[i].time, 0.1 * double(i), 1e-9);
        ASSERT_TRUE(masks[i].png) << i;
        EXPECT_FALSE(masks[i].needsReview) << i;
    }
    EXPECT_EQ(masks.back().time, 10);
    EXPECT_EQ(masks.back().png, masks[99].png);
    // The box is 80 × 60 pixels; its instance covers the middle half of it.
    const QImage png = QImage::fromData(*masks[0].png, "PNG");
    EXPECT_EQ(png.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(png.size(), QSize(80, 60));
    // The instance spans 20 to 60 across and 15 to 45 down in the mask's own pixels: (40, 30) is
    // its middle and (5, 5) lies outside it.
    EXPECT_EQ(qGray(png.pixel(40, 30)), 255);
    EXPECT_EQ(qGray(png.pixel(5, 5)), 0);
    EXPECT_TRUE(VideoBlurMaskValidation::checkPng(*masks[0].png));
    EXPECT_TRUE(result.isValid());
    EXPECT_FALSE(result.needsMaskAnalysis());
    EXPECT_FALSE(result.maskNeedsReview());
    EXPECT_EQ(run.progress.front(), 0);
    EXPECT_EQ(run.progress.back(), 1);
    // One value at the start and one for each of the 100 analysed times; the closing mask adds
    // none.
    EXPECT_EQ(run.progress.size(), 101u);
    // Nothing but the masks changed.
    VideoBlurRegion unmasked = result;
    // Comparing whole regions after taking the masks out also catches a change to a field that
    // this test does not name.
    unmasked.clearMaskAnalysis();
    EXPECT_EQ(unmasked, request.region);
}

TEST(VideoBlurMaskAnalysisService, MasksAreFoundOnFramesOfTheAskedSize) {
    Analysis run;
    // The script is called from the service's worker threads, so the list needs a lock.
    std::mutex shown;
    std::vector<QSize> pictures;
    run.script = [&](const QImage& picture, const auto& hint) {
        {
            const std::lock_guard lock(shown);
            pictures.push_back(picture.size());
        }
        return middleInstance()(picture, hint);
    };
    auto request = requestOn(tenSeconds(), {160, 120}, 0, 1, VideoBlurMode::object);
    // The limit applies to the longer side: 160 × 120 is halved to 80 × 60, keeping its shape.
    request.maximumDimension = 80;
    const auto masks = masksOf(run.analyze(request));
    ASSERT_EQ(masks.size(), 11u);
    // Ten pictures for eleven masks, since the closing mask is a copy and needs no call of the
    // finder.
    ASSERT_EQ(pictures.size(), 10u);
    for (const QSize& picture : pictures)
        EXPECT_EQ(picture, QSize(80, 60));
    // The box, half the frame, is 40 × 30 pixels of those frames.
    ASSERT_TRUE(masks[0].png);
    EXPECT_EQ(QImage::fromData(*masks[0].png, "PNG").size(), QSize(40, 30));
}

TEST(VideoBlurMaskAnalysisService, EntryChecksComeBeforeTheFileIsOpened) {
    Analysis run;
    expectMaskError(
        [&] {
            // A millisecond over the limit, to pin the boundary together with the accepted 600 s
            // below.
            run.analyze(requestOn(missingFile, {160, 120}, 0, 600.001, VideoBlurMode::object));
        },
        MaskError::rangeTooLong);
    // 600 s passes the length check and fails only on the missing file.
    try {
        // What a missing file raises is left open. Only a mask error or an invalid range fails
        // here, since either would mean that an entry check had turned 600 s down.
        run.analyze(requestOn(missingFile, {160, 120}, 0, 600, VideoBlurMode::object));
        ADD_FAILURE();
    } catch (const VideoBlurMaskAnalysisError&) {
        ADD_FAILURE() << "600 s refused";
    } catch (const MorvaneError& error) {
        EXPECT_NE(error.errorCase(), MorvaneError::Case::invalidRange);
    } catch (...) {
    }

    struct Case {
        const char* label;
        std::function<void(VideoBlurMaskAnalysisService::Request&)> change;
    };
    // Its size matches the request's, so that in the case using it the plan conflicts with the
    // source clock and not with the source's size.
    VerticalReframe plan;
    plan.sourceWidth = 160;
    plan.sourceHeight = 120;
    // Each case starts from a fresh request. With the box at half the source, a width of 17 leaves
    // it 8.5 pixels wide and a height of 31 leaves it 15.5 high.
    for (const Case& c :
         std::vector<Case>{{"rectangle", [](auto& r) { r.region.mode = VideoBlurMode::rectangle; }},
                           {"narrow source", [](auto& r) { r.sourceWidth = 17; }},
                           {"low source", [](auto& r) { r.sourceHeight = 31; }},
                           {"source clock with a plan",
                            [&plan](auto& r) {
                                r.sourceClock = true;
                                r.plan = plan;
                            }},
                           {"delta without source clock", [](auto& r) { r.sourceDelta = 0.5; }},
                           {"delta before the file",
                            [](auto& r) {
                                // The source clock is switched on so that the delta is allowed as
                                // such; what remains wrong is that the start at 0 would be read at
                                // −0.1 s.
                                r.sourceClock = true;
                                r.sourceDelta = -0.1;
                            }},
                           {"frames of one pixel", [](auto& r) { r.maximumDimension = 1; }},
                           {"frames over 1,920 pixels", [](auto& r) { r.maximumDimension = 1921; }},
                           {"base layouts", [](auto& r) {
                                r.baseLayouts = CowVector<VideoForegroundBaseLayout>({{}});
                            }}}) {
        auto request = requestOn(missingFile, {160, 120}, 0, 1, VideoBlurMode::object);
        c.change(request);
        // The 600 s run above showed that the missing file does not itself give invalidRange, so
        // this error has to come from the entry checks.
        test::expectMorvaneError([&] { run.analyze(request); }, MorvaneError::Case::invalidRange,
                                 c.label);
    }
}

TEST(VideoBlurMaskAnalysisService, OutcomesOfTextWithoutWordsObjectsNotFoundAndFailingFrames) {
    const QString url = tenSeconds();
    {
        // Text without words completes, every sample to review.
        Analysis run;
        // No words are set, so the finder has nothing to report in any of the 20 frames. The
        // closing sample copies that state, which makes 21 to review.
        const auto masks =
            masksOf(run.analyze(requestOn(url, {160, 120}, 0, 2, VideoBlurMode::text)));
        ASSERT_EQ(masks.size(), 21u);
        for (const VideoBlurMaskSample& mask : masks) {
            EXPECT_FALSE(mask.png);
            EXPECT_TRUE(mask.needsReview);
        }
    }
    {
        Analysis run;
        // An empty observation means that nothing was found, which is not a failure of the finder.
        // For an object this ends in an error when it holds for the whole range, unlike text
        // without words.
        run.script = [](const QImage&, const auto&) {
            return std::optional<vision::ForegroundInstances::Observation>();
        };
        expectMaskError(
            [&] {
                run.analyze(requestOn(url, {160, 120}, 0, 2, VideoBlurMode::object));
            },
            MaskError::objectNotFound);
    }
    {
        // Every mask failing (the masks are found on several threads at once): the failure of
        // the latest frame, 0.9 s at 30 fps.
        Analysis run;
        run.script =
            [](const QImage& picture,
               const auto& hint) -> std::optional<vision::ForegroundInstances::Observation> {
            // The picture is cut to the box first, and the flat grey gives the same number
            // anywhere in it. The number goes into the message so that the test can tell which
            // frame's failure came out.
            const double frame = test::TrackingClips::countedFrame(picture.copy(hint.box.toRect()));
            throw std::runtime_error("frame " + std::to_string(std::lround(frame)));
        };
        try {
            run.analyze(
                requestOn(test::TrackingClips::counted(), {160, 120}, 0, 1, VideoBlurMode::object));
            ADD_FAILURE();
        } catch (const std::runtime_error& error) {
            // The times run from 0 to 0.9, and 0.9 · 30 = 27. Latest means latest in the video:
            // threads may fail in another order, and the reported error must not depend on that.
            EXPECT_STREQ(error.what(), "frame 27");
        }
    }
    {
        // Every read failing (the picture starts at 0.5 s, after the analysed range).
        Analysis run;
        test::expectMorvaneError(
            [&] {
                run.analyze(requestOn(test::TrackingClips::countedLate(), {160, 120}, 0, 0.3,
                                      VideoBlurMode::object));
            },
            MorvaneError::Case::frameUnavailable);
        // Without a frame there is nothing to mask, so the finder is not called at all and the
        // error is the reader's own.
        EXPECT_EQ(run.foreground->observations.load(), 0);
    }
}

TEST(VideoBlurMaskAnalysisService, AFrameThatBelongsToALaterTimeGivesNoMaskAndIsReviewed) {
    Analysis run;
    const auto masks = masksOf(run.analyze(
        requestOn(test::TrackingClips::countedLate(), {160, 120}, 0.2, 1, VideoBlurMode::object)));
    // Eight times from 0.2 to 0.9 and the closing mask at 1.
    ASSERT_EQ(masks.size(), 9u);
    for (std::size_t i = 0; i < 3; ++i) { // 0.2, 0.3 and 0.4 are shown the frame of 0.5
        EXPECT_FALSE(masks[i].png) << i;
        EXPECT_TRUE(masks[i].needsReview) << i;
    }
    // Index 3 is 0.2 + 0.3 = 0.5 s, the first time that has a picture of its own. Frames that
    // could not be used leave the later masks intact and do not fail the run.
    for (std::size_t i = 3; i < 8; ++i) {
        EXPECT_TRUE(masks[i].png) << i;
        EXPECT_FALSE(masks[i].needsReview) << i;
    }
}

TEST(VideoBlurMaskAnalysisService, TheSourceClockReadsTheFilesOwnFramesAtTheDelta) {
    Analysis run;
    std::mutex shown;
    std::vector<double> frames;
    run.script = [&](const QImage& picture, const auto& hint) {
        const double frame = test::TrackingClips::countedFrame(picture.copy(hint.box.toRect()));
        {
            const std::lock_guard lock(shown);
            frames.push_back(frame);
        }
        return middleInstance()(picture, hint);
    };
    auto request =
        requestOn(test::TrackingClips::counted(), {160, 120}, 0, 1, VideoBlurMode::object);
    request.sourceClock = true;
    // The delta is added to each time before reading: the time 0 reads the file at 0.5 s, which is
    // frame 15, and 0.9 reads it at 1.4 s, frame 42. The masks keep the region's own times.
    request.sourceDelta = 0.5;
    const auto masks = masksOf(run.analyze(request));
    ASSERT_EQ(masks.size(), 11u);
    // Checked before the loop, as a frame read twice or left out would shift the sorted list
    // against its expected values.
    ASSERT_EQ(frames.size(), 10u);
    // Masked on several threads: in any order.
    std::sort(frames.begin(), frames.end());
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_NEAR(frames[i], 15 + 3 * double(i), 0.5) << i; // 30 fps, from 0.5 s
}

TEST(VideoBlurMaskAnalysisService, MasksOverFortyEightMebibytesInAllAreRefused) {
    // Noise does not compress: each 256 × 256 mask is about 66 KB of PNG, and 1,200 of them would
    // be 79 MB.
    std::vector<std::shared_ptr<test::ScriptedForeground>> made;
    VideoBlurMaskAnalysisService service(
        [] {
            auto finder =
                std::make_unique<test::ScriptedForeground>([](const QImage& picture, const auto&) {
                    // The generator is made anew in each call, so the frames all get the same
                    // noise and threads share no random state.
                    std::mt19937 random(1);
                    // The labels run from 1 to 255. None is 0, so no pixel is background and the
                    // noise fills the whole mask.
                    return test::labelledPicture(
                        picture, [&random](int, int) { return int(random() % 255) + 1; });
                });
            finder->shadesByLabel = true;
            return finder;
        },
        [] { return std::make_unique<test::ScriptedText>(); });
    auto request = requestOn(twoMinutes(), {320, 320}, 0, 120, VideoBlurMode::object);
    // The whole frame, for the largest masks this clip can give.
    request.region.box = {0, 0, 1, 1};
    request.region.objectSelection = VideoObjectSelection::rectangle();
    // 48 MiB are about 50.3 million bytes, which masks of 66 KB pass after some 760 of the 1,200.
    // The run goes without a progress callback or a token, so both may be empty.
    expectMaskError([&] { service.analyze(request, {}, {}); }, MaskError::cacheLimit);
}

TEST(VideoBlurMaskAnalysisService, CancellingEndsTheAnalysisWithoutAResult) {
    Analysis run;
    const auto token = CancellationToken::create();
    run.script = [&token](const QImage& picture, const auto& hint) {
        // The token is cancelled from inside the first mask, when the analysis is certainly under
        // way. The script still returns a valid mask, so the error has to come from the service
        // noticing the token.
        token->cancel();
        return middleInstance()(picture, hint);
    };
    EXPECT_THROW(
        run.analyze(requestOn(tenSeconds(), {160, 120}, 0, 2, VideoBlurMode::object), token),
        CancelledError);
    // Masks already under way on other threads may end, but the walk stops well before the
    // range's 20 frames.
    EXPECT_GE(run.foreground->observations.load(), 1);
    EXPECT_LT(run.foreground->observations.load(), 20);
}

TEST(VideoBlurMaskAnalysisService,
     ASceneStartBetweenTwoTimesFlagsTheEarlierOnTheNineBySixteenCanvas) {
    SmartPanel panel;
    // A 9:16 cut of the full height of 180 is 101.25 pixels wide, about 0.316 of the width of 320.
    panel.source = SubjectBox{0.25, 0, 180.0 * 9 / 16 / 320, 1};
    SmartScene first;
    first.start = 0;
    first.end = 0.55;
    first.panels = {panel};
    // Copying the first scene keeps the panels equal, so the picture does not change at 0.55 and
    // only the scene's start can cause the flag. The copy needs an id of its own to be a separate
    // scene.
    SmartScene second = first;
    second.id = QUuid::createUuid();
    second.start = 0.55;
    second.end = 3;
    StackedLayout layout;
    layout.smart = SmartLayout::make({}, std::vector<SmartScene>{first, second});
    Analysis run;
    std::mutex shown;
    std::vector<QSize> pictures;
    run.script = [&](const QImage& picture, const auto& hint) {
        {
            const std::lock_guard lock(shown);
            pictures.push_back(picture.size());
        }
        return middleInstance()(picture, hint);
    };
    // The square stands still and is drawn throughout, so the picture gives no other reason for a
    // review.
    auto request = requestOn(test::TrackingClips::stillSquare().make(), {320, 180}, 0, 1,
                             VideoBlurMode::object);
    request.plan = VerticalReframe::stacked(0, 3, 320, 180, 720, layout);
    // Stops here if the plan itself is malformed, so that the analysis is not blamed for it.
    ASSERT_TRUE(request.plan->isValid());
    const auto masks = masksOf(run.analyze(request));
    // Index 0 is flagged for the scene starting at 0, and index 5, the time 0.5, because 0.55
    // falls before the next time at 0.6.
    ASSERT_EQ(masks.size(), 11u);
    // The scenes start at 0 and at 0.55, after the time 0.5.
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(masks[i].needsReview, i == 0 || i == 5) << masks[i].time;
    // The frames are the 9:16 canvas.
    ASSERT_FALSE(pictures.empty());
    // The width of 720 given to the plan sets the canvas, 720 · 16 / 9 = 1280 high, although the
    // source is only 320 × 180.
    EXPECT_EQ(pictures.front(), QSize(720, 1280));
}
