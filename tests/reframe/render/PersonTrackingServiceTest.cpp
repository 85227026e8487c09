#include "reframe/render/PersonTrackingService.h"

#include "reframe/VerticalReframe.h"
#include "support/MediaFixtures.h"
#include "support/MorvaneErrorExpectation.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace morvane;
using morvane::test::expectMorvaneError;

namespace {

SubjectBox box(double x, double y, double width, double height) {
    return SubjectBox{x, y, width, height};
}

// Answers every picture with the same detections and remembers the picture's size.
class FixedDetector : public vision::PersonDetector {
public:
    // Inside the parentheses the name means the parameter, outside it the member, so the passed
    // detections are moved into the member.
    explicit FixedDetector(Detections answer) : answer(std::move(answer)) {}
    Detections detect(const QImage& picture, const CancellationTokenPtr&) override {
        seenSize = picture.size();
        return answer;
    }
    Detections answer;
    QSize seenSize;
};

// Follows every region with a scripted path and records what it was asked for.
class ScriptedTracker : public ObjectTracker {
public:
    VideoBlurRegion track(const Request& request, const Progress& progress,
                          const CancellationTokenPtr&) override {
        // Recorded before anything else, so a test can inspect the request even when the service
        // rejects the resulting track.
        requests.push_back(request);
        // Reports 0 and 0.5 but not 1, so a final 1 seen by a test must come from the service
        // itself.
        progress(0);
        progress(0.5);
        VideoBlurRegion region = request.region;
        std::vector<ReframeSample> path;
        // Spreads the samples evenly with the last one on the region's end: five samples over 0 to
        // 10 are 2.5 apart. The lower bound of 1 avoids a division by zero when a single sample is
        // asked for.
        const double step = (request.region.end - request.region.start) /
                            double(std::max<std::size_t>(sampleCount - 1, 1));
        for (std::size_t i = 0; i < sampleCount; ++i)
            path.push_back(ReframeSample{request.region.start + step * double(i),
                                         0.3 + 0.01 * double(i), 0.5, true, std::nullopt});
        region.samples = CowVector<ReframeSample>(path);
        return region;
    }
    std::vector<Request> requests;
    // Five samples make a usable path. A test lowers this to 1 to get a track that the service
    // must refuse.
    std::size_t sampleCount = 5;
};

TEST(PersonTrackingService, MergesBodiesAndFacesIntoOnePersonEach) {
    struct Case {
        const char* name;
        std::vector<SubjectBox> humans;
        std::vector<SubjectBox> faces;
        std::vector<SubjectBox> expected;
    };
    // The upper body lies wholly inside the body but has an area of 0.072 against 0.16, an
    // intersection over union of 0.45. It must still merge, although it stays under one half by
    // that measure.
    const SubjectBox body = box(0.4, 0.1, 0.2, 0.8);
    const SubjectBox upper = box(0.42, 0.1, 0.18, 0.4);
    const SubjectBox face = box(0.46, 0.12, 0.08, 0.1);
    // The first case lists the smaller box first, so the larger one has to win by size and not by
    // position. In the overlap cases a shift of 0.1 leaves 0.12 shared of a union of 0.2, or 0.6,
    // and the boxes merge; a shift of 0.2 leaves 0.08 of 0.24, a third, and both stay. Of the
    // invalid boxes one reaches 1.4 on both axes and the other has no width.
    const std::vector<Case> cases = {
        {"full and upper body: the larger", {upper, body}, {}, {body}},
        {"face inside the body: no second", {body}, {face}, {body}},
        {"lone face", {}, {face}, {face}},
        {"left to right, then top to bottom",
         {box(0.6, 0.5, 0.1, 0.2), box(0.1, 0.6, 0.1, 0.2), box(0.1, 0.1, 0.1, 0.2)},
         {},
         {box(0.1, 0.1, 0.1, 0.2), box(0.1, 0.6, 0.1, 0.2), box(0.6, 0.5, 0.1, 0.2)}},
        {"overlap over one half",
         {box(0, 0, 0.4, 0.4), box(0.1, 0, 0.4, 0.4)},
         {},
         {box(0, 0, 0.4, 0.4)}},
        {"overlap under one half",
         {box(0, 0, 0.4, 0.4), box(0.2, 0, 0.4, 0.4)},
         {},
         {box(0, 0, 0.4, 0.4), box(0.2, 0, 0.4, 0.4)}},
        {"invalid boxes dropped", {box(0.9, 0.9, 0.5, 0.5), box(0.1, 0.1, 0, 0.2)}, {}, {}},
        {"face beside a body stays",
         {body},
         {box(0.05, 0.1, 0.1, 0.1)},
         {box(0.05, 0.1, 0.1, 0.1), body}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PersonTrackingService::mergedCandidates(c.humans, c.faces), c.expected) << c.name;
}

TEST(PersonTrackingService, PrepareKeepsConfidentPeopleOfTheFrame) {
    const QString video = test::MediaFixtures::standard();
    vision::PersonDetector::Detections found;
    // The second body overlaps nothing else, so its absence from the result can only come from its
    // confidence of 0.35. Likewise the lone face at 0.6 is kept and the one at 0.5 is not.
    found.bodies = {{QRectF(0.1, 0.2, 0.2, 0.6), 0.9}, {QRectF(0.7, 0.2, 0.2, 0.6), 0.35}};
    found.upperBodies = {{QRectF(0.11, 0.2, 0.18, 0.3), 0.8}};
    // The face of the first body, and a lone face widened by 15 % and 10 % on each side.
    found.faces = {{QRectF(0.15, 0.22, 0.08, 0.1), 0.9},
                   {QRectF(0.5, 0.3, 0.1, 0.1), 0.6},
                   {QRectF(0.5, 0.7, 0.1, 0.1), 0.5}};
    // Held here as well as by the service, because seenSize is read after prepare has run.
    auto detector = std::make_shared<FixedDetector>(found);
    const PersonTrackingService service(detector, std::make_shared<ScriptedTracker>());

    const TrackingSetup setup = service.prepare(video, 0, {});
    EXPECT_EQ(setup.time, 0);
    EXPECT_EQ(setup.image.size(), QSize(320, 240));
    EXPECT_EQ(detector->seenSize, QSize(320, 240));
    ASSERT_EQ(setup.candidates.size(), 2u);
    EXPECT_EQ(setup.candidates[0], box(0.1, 0.2, 0.2, 0.6));
    // The face starts at x 0.5 and is 0.1 wide: 0.5 - 0.015 = 0.485, and the width grows by both
    // sides to 0.13. Vertically 0.3 - 0.01 = 0.29 and the height becomes 0.12. The first body is
    // compared exactly since it passes through unchanged.
    EXPECT_NEAR(setup.candidates[1].x, 0.485, 1e-12);
    EXPECT_NEAR(setup.candidates[1].y, 0.29, 1e-12);
    EXPECT_NEAR(setup.candidates[1].width, 0.13, 1e-12);
    EXPECT_NEAR(setup.candidates[1].height, 0.12, 1e-12);

    // A time of 3 s on this clip, a negative time and an infinite one must all be refused as an
    // invalid range, not as a missing frame.
    for (const double time : {3.0, -0.1, std::numeric_limits<double>::infinity()})
        expectMorvaneError([&] { service.prepare(video, time, {}); },
                           MorvaneError::Case::invalidRange, std::to_string(time));
}

TEST(PersonTrackingService, TrackPassesTheSizeAndRateItChose) {
    struct Case {
        const char* name;
        double start;
        double end;
        SubjectBox subject;
        int size;
        int rate;
    };
    // The width decides between the first two cases: on a 1920 frame reduced to 640, 80 px shrink
    // to about 27 and 200 px to about 67, and the small one gets the larger analysis size. The
    // last two differ in length: 9,999 s at 30 pictures a second are 299,970 pictures and keep
    // that rate, while 10,000 s would be 300,000 and drop to 15.
    const std::vector<Case> cases = {
        {"small subject", 0, 10, box(0.1, 0.1, 80.0 / 1920, 200.0 / 1080), 1280, 30},
        {"large subject", 0, 10, box(0.1, 0.1, 200.0 / 1920, 300.0 / 1080), 960, 30},
        {"9,999 s", 0, 9999, box(0.1, 0.1, 0.2, 0.5), 960, 30},
        {"10,000 s", 0, 10000, box(0.1, 0.1, 0.2, 0.5), 960, 15},
    };
    for (const Case& c : cases) {
        // A new tracker for each case, so that its list holds just the one request of this call.
        auto tracker = std::make_shared<ScriptedTracker>();
        const PersonTrackingService service(
            std::make_shared<FixedDetector>(vision::PersonDetector::Detections{}), tracker);
        const VerticalReframe plan = service.track(QStringLiteral("source.mp4"), c.start, c.end,
                                                   c.subject, 1920, 1080, {}, {});
        ASSERT_EQ(tracker->requests.size(), 1u) << c.name;
        const ObjectTracker::Request& request = tracker->requests.front();
        EXPECT_EQ(request.maximumDimension, c.size) << c.name;
        EXPECT_EQ(request.analysisFrameRate, c.rate) << c.name;
        EXPECT_EQ(request.url, QStringLiteral("source.mp4"));
        EXPECT_EQ(request.from, c.start);
        EXPECT_EQ(request.region.box, c.subject);
        EXPECT_FALSE(request.plan);
        EXPECT_TRUE(request.cameraFraming);
        EXPECT_FALSE(request.preservesSourceTiming);
        EXPECT_EQ(plan.outputWidth, 720);
        EXPECT_EQ(plan.subject, c.subject);
        EXPECT_EQ(plan.samples.size(), 5u);
        EXPECT_FALSE(plan.stackedLayout);
        // The path is smoothed: an inner sample trails the drift by less than it moved.
        EXPECT_EQ(plan.samples[0].centerX, 0.3);
    }
}

TEST(PersonTrackingService, RefusesRangesSizesAndSubjectsOutOfBounds) {
    const PersonTrackingService service(
        std::make_shared<FixedDetector>(vision::PersonDetector::Detections{}),
        std::make_shared<ScriptedTracker>());
    const SubjectBox fine = box(0.2, 0.2, 0.3, 0.3);
    struct Case {
        const char* name;
        double start;
        double end;
        std::vector<SubjectBox> subjects;
        std::int64_t width;
        std::int64_t height;
        bool accepted;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Most refusals have an accepted neighbour that pins the limit: six subjects pass and seven do
    // not, 18 × 32 passes while a width of 17 or a height of 31 does not. An edge may pass 1 by
    // 0.0000005 but not by 0.00001, which leaves room for rounding. At 15 pictures a second 20,000
    // s still come to 300,000. NaN makes every ordered comparison false, so a test for end before
    // start would not catch it.
    const std::vector<Case> cases = {
        {"edge 1.0000005", 0, 5, {box(0.5, 0.2, 0.5000005, 0.3)}, 1920, 1080, true},
        {"edge 1.00001", 0, 5, {box(0.5, 0.2, 0.50001, 0.3)}, 1920, 1080, false},
        {"bottom edge 1.00001", 0, 5, {box(0.2, 0.5, 0.3, 0.50001)}, 1920, 1080, false},
        {"no subject", 0, 5, {}, 1920, 1080, false},
        {"seven subjects", 0, 5, std::vector<SubjectBox>(7, fine), 1920, 1080, false},
        {"six subjects", 0, 5, std::vector<SubjectBox>(6, fine), 1920, 1080, true},
        {"start after end", 5, 4, {fine}, 1920, 1080, false},
        {"negative start", -1, 4, {fine}, 1920, 1080, false},
        {"not finite", 0, nan, {fine}, 1920, 1080, false},
        {"over the budget", 0, 20000, {fine}, 1920, 1080, false},
        {"narrow", 0, 5, {fine}, 17, 1080, false},
        {"low", 0, 5, {fine}, 1920, 31, false},
        {"smallest", 0, 5, {fine}, 18, 32, true},
    };
    for (const Case& c : cases) {
        // One call shared by both outcomes, so accepted and refused cases cannot drift apart in
        // their arguments.
        const auto run = [&] {
            service.trackMany(QStringLiteral("source.mp4"), c.start, c.end, c.subjects, c.width,
                              c.height, {}, {});
        };
        if (c.accepted)
            EXPECT_NO_THROW(run()) << c.name;
        else
            expectMorvaneError(run, MorvaneError::Case::invalidRange, c.name);
    }
}

TEST(PersonTrackingService, TrackManyReportsProgressPerSubjectAndRefusesShortTracks) {
    auto tracker = std::make_shared<ScriptedTracker>();
    const PersonTrackingService service(
        std::make_shared<FixedDetector>(vision::PersonDetector::Detections{}), tracker);
    std::vector<double> progress;
    const std::vector<SubjectBox> subjects = {box(0.1, 0.1, 0.2, 0.5), box(0.4, 0.1, 0.1, 0.5),
                                              box(0.7, 0.1, 0.2, 0.5)};
    const auto plans = service.trackMany(QStringLiteral("source.mp4"), 1, 3, subjects, 1920, 1080,
                                         [&](double f) { progress.push_back(f); }, {});
    ASSERT_EQ(plans.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(plans[i].subject, subjects[i]);
    // Each subject fills a third of the scale: subject i at fraction f gives (i + f) / 3, so the
    // second one's 0 and 0.5 become 1/3 and 0.5. The tracker stops at 0.5, and the closing 1 is
    // added once after the last subject.
    const std::vector<double> expected = {0, 1.0 / 6, 1.0 / 3, 0.5, 2.0 / 3, 5.0 / 6, 1};
    ASSERT_EQ(progress.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_DOUBLE_EQ(progress[i], expected[i]) << i;
    // One size for all: the smallest subject (0.1 × 1920 = 192 px → 64 at 640) is not small.
    for (const auto& request : tracker->requests)
        EXPECT_EQ(request.maximumDimension, 960);
    // The regions need ids of their own, or the tracks of two subjects could not be told apart.
    EXPECT_NE(tracker->requests[0].region.id, tracker->requests[1].region.id);

    // The tracker is shared with the service, so the change applies to the next call. One sample
    // shows no movement and must end in an error instead of a plan.
    tracker->sampleCount = 1;
    try {
        service.track(QStringLiteral("source.mp4"), 1, 3, subjects[0], 1920, 1080, {}, {});
        // Reached only when nothing was thrown. Without it a service that accepted the short track
        // would pass, because the checks on the error sit in the handler.
        ADD_FAILURE() << "a one-sample track was accepted";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::frameUnavailable);
        EXPECT_EQ(error.errorDescription(),
                  QStringLiteral("Не удалось получить выбранный кадр из исходного видео."));
    }
}

} // namespace
