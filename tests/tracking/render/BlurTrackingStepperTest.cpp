#include "tracking/render/BlurTrackingStepper.h"

#include "core/MorvaneError.h"
#include "tracking/render/TrackingScenes.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace morvane;

namespace {

const QSize frameSize(480, 270);
constexpr double frameStep = 1.0 / 30;
const QRectF seedBox(0.4, 0.4, 0.1, 0.1);

// The box moved by whole pixels of the frame (and of its plane, which has the frame's size).
QRectF movedBy(const QRectF& box, int dx, int dy) {
    return box.translated(double(dx) / frameSize.width(), double(dy) / frameSize.height());
}

using Answer = std::optional<vision::BoxFollower::Observation>;

// A stepper with a scripted follower and a scripted face detector (no faces unless given).
struct Run {
    std::shared_ptr<test::ScriptedFollower::Counts> follower;
    std::shared_ptr<int> faceCalls;
    BlurTrackingStepper stepper;
    int produced = 0;

    // Steps to `time` on a frame showing `squares`.
    void step(double time, const std::vector<QRectF>& squares) {
        const QImage frame = test::sceneWith(frameSize, squares);
        stepper.advance(time, [&] {
            ++produced;
            return frame;
        });
    }
};

struct RunSetup {
    QRectF seed = seedBox;
    std::deque<Answer> answers;
    std::vector<double> cuts;
    bool cameraFraming = false;
    std::function<std::vector<QRectF>(int)> faces = [](int) { return std::vector<QRectF>(); };
};

std::unique_ptr<Run> runOf(RunSetup setup) {
    auto follower = std::make_unique<test::ScriptedFollower>();
    follower->answers = std::move(setup.answers);
    auto faces = std::make_shared<test::ScriptedFaces>();
    faces->faces = setup.faces;
    auto counts = follower->counts;
    auto calls = faces->calls;
    return std::make_unique<Run>(
        Run{counts, calls,
            BlurTrackingStepper({setup.seed, 0, setup.cuts, setup.cameraFraming,
                                 ReframeSample::Center{0.2, 0.3}, std::move(follower), faces})});
}

vision::BoxFollower::Observation answerAt(const QRectF& box, double confidence) {
    return {box, confidence};
}

} // namespace

TEST(BlurTrackingStepper, MotionLimitGrowsWithTheBoxAndTheTimeElapsed) {
    const struct {
        QSizeF size;
        double elapsed;
        double limit;
    } cases[] = {{{0.1, 0.1}, frameStep, 0.35 * std::hypot(0.1, 0.1)},
                 {{0.1, 0.1}, 0.2, 3 * 0.35 * std::hypot(0.1, 0.1)},
                 {{0.1, 0.1}, 0.01, 0.35 * std::hypot(0.1, 0.1)},
                 {{0.5, 0.5}, frameStep, 0.08},
                 {{0.02, 0.02}, frameStep, 0.012}};
    for (const auto& c : cases)
        EXPECT_NEAR(BlurTrackingStepper::motionLimit(c.size, c.elapsed), c.limit, 1e-12)
            << c.size.width() << " " << c.elapsed;
    EXPECT_NEAR(BlurTrackingStepper::motionLimit({0.1, 0.1}, frameStep), 0.0495, 1e-4);
    EXPECT_NEAR(BlurTrackingStepper::motionLimit({0.1, 0.1}, 0.2), 0.148, 1e-3);
}

TEST(BlurTrackingStepper, FollowsStrongAnswersAndSeedsTheFollowerOnce) {
    // The square moves 6 pixels right a frame; the follower says so.
    RunSetup setup;
    for (int i = 1; i <= 3; ++i)
        setup.answers.push_back(answerAt(movedBy(seedBox, 6 * i, 0), 1));
    auto run = runOf(setup);
    for (int i = 0; i <= 3; ++i)
        run->step(i * frameStep, {movedBy(seedBox, 6 * i, 0)});
    ASSERT_EQ(run->stepper.samples().size(), 4u);
    for (int i = 0; i <= 3; ++i) {
        const ReframeSample& sample = run->stepper.samples()[std::size_t(i)];
        EXPECT_TRUE(sample.confident) << i;
        EXPECT_NEAR(sample.centerX, seedBox.center().x() + 6.0 * i / 480, 1e-9) << i;
    }
    EXPECT_EQ(run->follower->seeds, 1);
    EXPECT_EQ(run->produced, 4);
}

TEST(BlurTrackingStepper, ACutLosesTheRestOfTheRunWithoutDecoding) {
    // A cut at the start time (the first step's previous time) loses nothing; one at a frame's
    // time loses that frame and every later one, though the subject stays in sight.
    const struct {
        double cut;
        int firstLost;
    } cases[] = {{0, 99}, {2 * frameStep, 2}, {1.5 * frameStep, 2}};
    for (const auto& c : cases) {
        RunSetup setup;
        setup.cuts = {c.cut};
        for (int i = 0; i < 6; ++i)
            setup.answers.push_back(answerAt(seedBox, 1));
        auto run = runOf(setup);
        for (int i = 0; i <= 5; ++i)
            run->step(i * frameStep, {seedBox});
        const auto& samples = run->stepper.samples();
        for (int i = 0; i <= 5; ++i) {
            EXPECT_EQ(samples[std::size_t(i)].confident, i < c.firstLost) << c.cut << " " << i;
            EXPECT_NEAR(samples[std::size_t(i)].centerX, seedBox.center().x(), 1e-12);
        }
        EXPECT_EQ(run->produced, std::min(c.firstLost, 6)) << c.cut;
    }
}

TEST(BlurTrackingStepper, TakesAnAnswerByItsConfidenceSizeAndMove) {
    // Two frames later the square has moved 8 pixels right; the follower's answer there or
    // elsewhere, sure or not. The motion limit over two frames is 0.099 (48 pixels across).
    const double strong = BlurTrackingStepper::strongConfidence;
    const double between =
        0.5 * (BlurTrackingStepper::consideredConfidence + BlurTrackingStepper::strongConfidence);
    const double below = BlurTrackingStepper::consideredConfidence - 0.05;
    const QRectF truth = movedBy(seedBox, 8, 0);
    const QRectF wide(truth.center().x() - truth.width(), truth.y(), 2 * truth.width(),
                      truth.height());
    const struct {
        const char* what;
        Answer answer;
        bool confident;
    } cases[] = {
        {"strong", answerAt(truth, strong), true},
        {"between the gates, on the square", answerAt(truth, between), true},
        // 20 pixels down, the box shows the background more than the square.
        {"between the gates, beside the square", answerAt(movedBy(truth, 0, 20), between), false},
        {"below the gates", answerAt(truth, below), false},
        {"of twice the width", answerAt(wide, 1), false},
        {"beyond the motion limit", answerAt(movedBy(seedBox, 60, 0), 1), false},
        {"none", std::nullopt, false},
    };
    for (const auto& c : cases) {
        RunSetup setup;
        setup.answers.push_back(c.answer);
        auto run = runOf(setup);
        run->step(0, {seedBox});
        run->step(2 * frameStep, {truth});
        const ReframeSample& sample = run->stepper.samples().back();
        EXPECT_EQ(sample.confident, c.confident) << c.what;
        // A lost box stays where it was taken last; a taken one keeps the seed's size.
        const QRectF expected = c.confident ? c.answer->box : seedBox;
        EXPECT_NEAR(sample.centerX, expected.center().x(), 1e-9) << c.what;
        EXPECT_NEAR(run->stepper.previous().width(), seedBox.width(), 1e-12) << c.what;
        EXPECT_EQ(run->follower->seeds, 1) << c.what;
    }
}

TEST(BlurTrackingStepper, ALostSubjectComesBackWithAStrongAnswerWhereverAndWheneverItComes) {
    // Lost after the first frame; the follower answers weakly, then strongly 120 pixels away
    // (far beyond the motion limit) two seconds later.
    const QRectF back = movedBy(seedBox, 120, 20);
    RunSetup setup;
    const double strong = BlurTrackingStepper::strongConfidence;
    setup.answers = {answerAt(seedBox, 0.1), answerAt(back, strong - 0.05), answerAt(back, strong),
                     answerAt(movedBy(back, 4, 0), strong)};
    auto run = runOf(setup);
    run->step(0, {seedBox});
    run->step(frameStep, {});
    run->step(1, {back});
    run->step(2, {back});
    run->step(2 + frameStep, {movedBy(back, 4, 0)});
    const auto& samples = run->stepper.samples();
    ASSERT_EQ(samples.size(), 5u);
    EXPECT_FALSE(samples[1].confident);
    // An answer between the gates does not bring it back.
    EXPECT_FALSE(samples[2].confident);
    EXPECT_NEAR(samples[2].centerX, seedBox.center().x(), 1e-9);
    EXPECT_TRUE(samples[3].confident);
    EXPECT_NEAR(samples[3].centerX, back.center().x(), 1e-9);
    EXPECT_TRUE(samples[4].confident);
    EXPECT_EQ(run->follower->seeds, 1);
}

TEST(BlurTrackingStepper, AJumpOntoALookAlikeInSightBeforeIsLost) {
    // The square vanishes, and the follower answers strongly at a copy 72 pixels to the right
    // that stood there before, or that appears only now.
    const QRectF lookAlike = movedBy(seedBox, 72, 0);
    for (const bool inSightBefore : {false, true}) {
        RunSetup setup;
        setup.answers = {answerAt(seedBox, 0.1),
                         answerAt(lookAlike, BlurTrackingStepper::strongConfidence)};
        auto run = runOf(setup);
        run->step(0, inSightBefore ? std::vector{seedBox, lookAlike} : std::vector{seedBox});
        run->step(frameStep, {lookAlike});
        run->step(2 * frameStep, {lookAlike});
        const ReframeSample& sample = run->stepper.samples().back();
        EXPECT_EQ(sample.confident, !inSightBefore);
        EXPECT_NEAR(sample.centerX, (inSightBefore ? seedBox : lookAlike).center().x(), 1e-3);
    }
}

TEST(BlurTrackingStepper, AFlatFirstFrameTurnsTheStartSampleUnsure) {
    auto run = runOf({});
    run->step(0, {});
    ASSERT_EQ(run->stepper.samples().size(), 1u);
    const ReframeSample& first = run->stepper.samples().front();
    EXPECT_FALSE(first.confident);
    EXPECT_EQ(first.time, 0);
    EXPECT_DOUBLE_EQ(first.centerX, seedBox.center().x());
    EXPECT_EQ(first.incomingCenter, (ReframeSample::Center{0.2, 0.3}));
    // Later frames find nothing to recover with.
    run->step(frameStep, {seedBox});
    EXPECT_FALSE(run->stepper.samples().back().confident);
}

TEST(BlurTrackingStepper, AFaceGuidedRunIsLostForGoodSixTenthsOfASecondAfterTheLastFace) {
    // In a camera-framing run.
    const QRectF selection(0.3, 0.2, 0.3, 0.5);
    const QRectF face(0.38, 0.25, 0.14, 0.2);
    const QRectF moved = face.translated(0.01, 0);
    RunSetup setup;
    setup.seed = selection;
    setup.cameraFraming = true;
    setup.faces = [&](int call) {
        return call == 0   ? std::vector{face}
               : call == 1 ? std::vector{moved}
                           : std::vector<QRectF>();
    };
    auto run = runOf(setup);
    run->step(0, {face});
    run->step(0.1, {moved});
    for (const double time : {0.2, 0.4, 0.6})
        run->step(time, {});
    EXPECT_EQ(*run->faceCalls, 5);
    EXPECT_EQ(run->produced, 5);
    run->step(0.8, {moved});
    EXPECT_EQ(*run->faceCalls, 5);
    EXPECT_EQ(run->produced, 5);

    const auto& samples = run->stepper.samples();
    ASSERT_EQ(samples.size(), 6u);
    EXPECT_TRUE(samples[1].confident);
    EXPECT_NEAR(samples[1].centerX, selection.center().x() + 0.01, 1e-12);
    for (std::size_t i = 2; i < samples.size(); ++i)
        EXPECT_FALSE(samples[i].confident) << i;
    // The face guide replaces the follower.
    EXPECT_EQ(run->follower->updates, 0);
}

TEST(BlurTrackingStepper, CameraFramingReportsTheFaceCentreInsideTheFrameAndKeepsTheBoxInside) {
    // The selection's centre lies 0.01 left of the face's; the face moves past the right edge.
    const QRectF selection(0.8, 0.3, 0.2, 0.4);
    const QRectF face(0.85, 0.35, 0.12, 0.2);
    const QRectF past = face.translated(0.11, 0);
    RunSetup setup;
    setup.seed = selection;
    setup.cameraFraming = true;
    setup.faces = [&](int call) { return call == 0 ? std::vector{face} : std::vector{past}; };
    auto run = runOf(setup);
    run->step(0, {face});
    run->step(2 * frameStep, {past});
    const ReframeSample& sample = run->stepper.samples().back();
    EXPECT_TRUE(sample.confident);
    EXPECT_EQ(sample.centerX, 1);
    EXPECT_NEAR(sample.centerY, 0.5, 1e-12);
    EXPECT_NEAR(run->stepper.previous().x(), 0.8, 1e-12);
    EXPECT_NEAR(run->stepper.previous().right(), 1, 1e-12);
}

TEST(BlurTrackingStepper, FailuresOfTheFrameAndTheFollowerPassThrough) {
    auto run = runOf({});
    try {
        run->stepper.advance(0, [] { return QImage(); });
        FAIL() << "a missing frame passed";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::frameUnavailable);
    }

    class FailingFollower : public test::ScriptedFollower {
    public:
        std::optional<Observation> update(const QImage&) override {
            throw std::runtime_error("follower");
        }
    };
    class FailingFaces : public vision::PersonDetector {
    public:
        Detections detect(const QImage&, const CancellationTokenPtr&) override {
            throw std::runtime_error("faces");
        }
    };
    // The face detector's failure while a camera-framing run's guide is made is dropped; the
    // follower's is not.
    BlurTrackingStepper stepper({seedBox,
                                 0,
                                 {},
                                 true,
                                 std::nullopt,
                                 std::make_unique<FailingFollower>(),
                                 std::make_shared<FailingFaces>()});
    const QImage first = test::sceneWith(frameSize, {seedBox});
    stepper.advance(0, [&] { return first; });
    EXPECT_TRUE(stepper.samples().back().confident);
    EXPECT_THROW(stepper.advance(frameStep, [&] { return first; }), std::runtime_error);
}
