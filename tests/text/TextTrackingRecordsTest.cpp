/*
 * Pins the stored form and the accepted ranges of the text tracking records, then the smoothing
 * that pulls tracked samples towards a local fit. One golden key feeds the writer, decoder, offset
 * and validity checks, so a change to it has to be made in its JSON twin as well. The motion tests
 * start from a straight or seeded random track and disturb chosen samples; a sample that must not
 * be smoothed has to come back bit for bit, hence the exact comparisons. The final test runs the
 * smoothing with and without a helper built once from the whole list and demands identical
 * results.
 */
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "text/TextTrackingKey.h"
#include "text/TextTrackingOffset.h"
#include "text/TextTrackingRepairRange.h"
#include "tracking/TextTrackingMotion.h"
#include "tracking/TextTrackingStretches.h"
#include "tracking/TrackingReprojection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace morvane;

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();

// Compared with the writer's output as plain text, so spacing, number format and member order all
// count. Members stand in alphabetical order at both levels, and whole numbers carry no decimal
// point.
constexpr const char* keyJson =
    R"({"automaticCenter":{"x":0.5,"y":0.25},"box":{"height":0.2,"width":0.1,"x":0.3,"y":0.4},)"
    R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","incomingBox":{"height":0.3,"width":0.2,"x":0,"y":0},)"
    R"("incomingOffset":{"x":-0.5,"y":0.125},"overridesVerifiedPath":true,"time":12.5})";

TextTrackingKey goldenKey() {
    TextTrackingKey key;
    key.id = *Uuid::parse(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    key.time = 12.5;
    // The order here is x, y, width, height, while the JSON lists height and width first. Mixing
    // them up would still compile.
    key.box = {0.3, 0.4, 0.1, 0.2};
    key.automaticCenter = {0.5, 0.25};
    key.incomingOffset = {-0.5, 0.125};
    key.incomingBox = {0, 0, 0.2, 0.3};
    key.overridesVerifiedPath = true;
    return key;
}

// Builds confident samples on a straight horizontal path: x is 0.2 plus speed times time, y stays
// at 0.5. With line(30, 1.0 / 30, 0.3), sample 15 lies at 0.5 s and x = 0.35.
std::vector<ReframeSample> line(int count, double step, double speed) {
    std::vector<ReframeSample> samples;
    for (int i = 0; i < count; ++i)
        samples.push_back({i * step, 0.2 + speed * i * step, 0.5, true, std::nullopt});
    return samples;
}

// Stands for a timeline without cuts: whatever span the smoothing asks about, nothing interrupts
// it.
bool noBoundary(double, double) {
    return false;
}

} // namespace

TEST(TextTrackingRecordsTest, GoldenDocuments) {
    EXPECT_EQ(JsonWriter::write(goldenKey()), keyJson);
    EXPECT_EQ(decode<TextTrackingKey>(parseJson(keyJson)), goldenKey());
    EXPECT_EQ(JsonWriter::write(TextTrackingOffset{0.25, -1}), R"({"x":0.25,"y":-1})");
    EXPECT_EQ(decode<TextTrackingOffset>(parseJson(R"({"x":0.25,"y":-1})")),
              (TextTrackingOffset{0.25, -1}));
    EXPECT_EQ(JsonWriter::write(TextTrackingRepairRange{1, 2.5}), R"({"end":2.5,"start":1})");
    EXPECT_EQ(decode<TextTrackingRepairRange>(parseJson(R"({"end":2.5,"start":1})")),
              (TextTrackingRepairRange{1, 2.5}));
}

// Removes one member at a time from a fresh copy of the golden JSON. The error must name the
// member that is gone, so a decoder that quietly fills in a default fails here, as does one that
// blames another field.
TEST(TextTrackingRecordsTest, EveryKeyIsRequired) {
    for (const char* member : {"id", "time", "box", "automaticCenter", "incomingOffset",
                               "incomingBox", "overridesVerifiedPath"}) {
        Json j = parseJson(keyJson);
        j.erase(member);
        try {
            decode<TextTrackingKey>(j);
            // Reached only when the decode accepted the incomplete object.
            ADD_FAILURE() << member;
        } catch (const JsonError& e) {
            EXPECT_EQ(e.path(), member);
        }
    }
    EXPECT_THROW(decode<TextTrackingOffset>(parseJson(R"({"x":1})")), JsonError);
    EXPECT_THROW(decode<TextTrackingRepairRange>(parseJson(R"({"start":1})")), JsonError);
    Json wrong = parseJson(keyJson);
    // A string where a number belongs is refused even if it reads as one, and the path joins the
    // nested names with a dot.
    wrong["incomingOffset"]["y"] = "0";
    try {
        decode<TextTrackingKey>(wrong);
        ADD_FAILURE();
    } catch (const JsonError& e) {
        EXPECT_EQ(e.path(), "incomingOffset.y");
    }
}

// The offset is the box centre minus the automatic centre. The centre of the golden box is (0.3 +
// 0.05, 0.4 + 0.1) = (0.35, 0.5), which gives (-0.15, 0.25).
TEST(TextTrackingRecordsTest, KeyOffsetPointsAtTheBoxCentre) {
    const TextTrackingOffset offset = goldenKey().offset();
    EXPECT_DOUBLE_EQ(offset.x, 0.35 - 0.5);
    EXPECT_DOUBLE_EQ(offset.y, 0.5 - 0.25);
}

TEST(TextTrackingRecordsTest, KeyValidity) {
    TextTrackingKey key = goldenKey();
    key.incomingOffset = TextTrackingOffset::zero;
    ASSERT_TRUE(key.isValid());
    // Each row changes a fresh copy of a key known to be valid, so a refusal can only come from
    // that one change. The flag is passed to isValid and lets boxes and centres lie outside the
    // canvas.
    const auto with = [&](auto change, bool outside) {
        TextTrackingKey changed = key;
        change(changed);
        return changed.isValid(outside);
    };
    // The time limit is inclusive: exactly 31536000 passes and half a second more does not.
    // Negative and NaN times are refused even with the outside flag set.
    EXPECT_TRUE(with([](TextTrackingKey& k) { k.time = 31536000; }, false));
    EXPECT_FALSE(with([](TextTrackingKey& k) { k.time = 31536000.5; }, false));
    EXPECT_FALSE(with([](TextTrackingKey& k) { k.time = -0.001; }, true));
    EXPECT_FALSE(with([](TextTrackingKey& k) { k.time = notANumber; }, true));
    // The box may overshoot the canvas by a hair, not more.
    EXPECT_TRUE(with([](TextTrackingKey& k) { k.box = {0.5, 0.1, 0.5000005, 0.2}; }, false));
    // The right edge decides: 0.5 + 0.5000005 exceeds 1 by 0.0000005 and passes, while 0.5 +
    // 0.50001 exceeds it by 0.00001 and needs the outside flag.
    EXPECT_FALSE(with([](TextTrackingKey& k) { k.box = {0.5, 0.1, 0.50001, 0.2}; }, false));
    EXPECT_TRUE(with([](TextTrackingKey& k) { k.box = {0.5, 0.1, 0.50001, 0.2}; }, true));
    EXPECT_TRUE(with([](TextTrackingKey& k) { k.box = {-4096, 3, 4096, 1}; }, true));
    // The outside flag loosens the canvas limits but keeps others: a side above 4096 or a width of
    // zero is still refused.
    EXPECT_FALSE(with([](TextTrackingKey& k) { k.box = {0, 0, 4096.5, 1}; }, true));
    EXPECT_FALSE(with([](TextTrackingKey& k) { k.box = {0, 0, 0, 1}; }, true));
    EXPECT_FALSE(with([](TextTrackingKey& k) { k.incomingBox = {0, 0, 0, 0.2}; }, false));
    EXPECT_FALSE(with([](TextTrackingKey& k) { k.automaticCenter = {1.5, 0}; }, false));
    EXPECT_TRUE(with([](TextTrackingKey& k) { k.automaticCenter = {1.5, -3}; }, true));
    // The incoming offset has its own limit of 4096 either way, inclusive, and these rows show it
    // holding with the flag off and on.
    EXPECT_TRUE(with([](TextTrackingKey& k) { k.incomingOffset = {4096, -4096}; }, false));
    EXPECT_FALSE(with([](TextTrackingKey& k) { k.incomingOffset = {4096.5, 0}; }, true));
    EXPECT_FALSE(with([](TextTrackingKey& k) { k.incomingOffset = {0, notANumber}; }, true));
}

// Both coordinates must be numbers from -4096 to 4096, ends included. NaN is tried on each axis
// because one good coordinate must not hide a bad one.
TEST(TextTrackingRecordsTest, ValidPoint) {
    EXPECT_TRUE(TrackingReprojection::validPoint({-4096, 4096}));
    EXPECT_FALSE(TrackingReprojection::validPoint({4096.5, 0}));
    EXPECT_FALSE(TrackingReprojection::validPoint({notANumber, 0}));
    EXPECT_FALSE(TrackingReprojection::validPoint({0, notANumber}));
}

TEST(TextTrackingMotionTest, EndsUnconfidentAndStraightSamplesStay) {
    const std::vector<ReframeSample> samples = line(30, 1.0 / 30, 0.3);
    // The first and last samples have no neighbours on one side, so they are returned as measured.
    for (const std::size_t i : {std::size_t{0}, std::size_t{29}}) {
        const auto c = TextTrackingMotion::center(samples, i, noBoundary);
        EXPECT_EQ(c.x, samples[i].centerX);
    }
    // A straight line fits itself.
    const auto c = TextTrackingMotion::center(samples, 15, noBoundary);
    EXPECT_NEAR(c.x, samples[15].centerX, 1e-12);
    EXPECT_NEAR(c.y, 0.5, 1e-12);

    std::vector<ReframeSample> shaken = samples;
    shaken[15].centerX += 0.003;
    // The same shake on a confident sample could be smoothed; marked unsure, the sample keeps its
    // x exactly.
    shaken[15].confident = false;
    EXPECT_EQ(TextTrackingMotion::center(shaken, 15, noBoundary).x, shaken[15].centerX);
}

// Noise of up to 0.05 on each axis can put a sample about 0.07 from the line, yet the shift may
// not exceed maximumCorrection. The seed is fixed, so each run sees the same track.
TEST(TextTrackingMotionTest, NoisySamplesMoveAtMostTheCorrection) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-0.05, 0.05);
    std::vector<ReframeSample> samples = line(90, 1.0 / 30, 0.1);
    for (ReframeSample& s : samples) {
        s.centerX += noise(random);
        s.centerY += noise(random);
    }
    bool moved = false;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto c = TextTrackingMotion::center(samples, i, noBoundary);
        const double shift = std::hypot(c.x - samples[i].centerX, c.y - samples[i].centerY);
        EXPECT_LE(shift, TextTrackingMotion::maximumCorrection + 1e-12) << i;
        moved = moved || shift > 0;
    }
    // Without this, a smoothing that returned its input untouched would pass the limit above.
    EXPECT_TRUE(moved);
}

TEST(TextTrackingMotionTest, BreaksInTheWindowKeepTheSample) {
    std::vector<ReframeSample> base = line(30, 1.0 / 30, 0.3);
    base[15].centerY += 0.004; // off the line: smoothing would pull it back
    const std::size_t i = 15;
    const double t = base[i].time;
    // Proves that sample 15 is smoothed while nothing breaks its window. The equalities below
    // would mean nothing otherwise.
    ASSERT_NE(TextTrackingMotion::center(base, i, noBoundary).y, base[i].centerY);

    // A boundary asked about the window.
    const auto boundaryNear = [t](double from, double to) {
        return from <= t + 0.1 && t + 0.1 <= to;
    };
    EXPECT_EQ(TextTrackingMotion::center(base, i, boundaryNear).y, base[i].centerY);

    std::vector<ReframeSample> jump = base;
    // Sample 17 now lies 0.01 + 0.2 = 0.21 beyond sample 16 in x. The jump is not at sample 15
    // itself, but inside its window, and that is enough to stop the smoothing.
    jump[17].centerX += 0.2; // a step of more than 0.12
    EXPECT_EQ(TextTrackingMotion::center(jump, i, noBoundary).y, base[i].centerY);

    std::vector<ReframeSample> incoming = base;
    // An incoming centre marks a jump into sample 13, so the samples before it belong to another
    // piece of motion.
    incoming[13].incomingCenter = ReframeSample::Center{0.1, 0.1};
    EXPECT_EQ(TextTrackingMotion::center(incoming, i, noBoundary).y, base[i].centerY);

    // A window that runs past the start of the list.
    EXPECT_EQ(TextTrackingMotion::center(base, 3, noBoundary).x, base[3].centerX);
}

// Three samples make two steps, too few to fit, so y stays at 0.504. The fourth sample adds the
// third step and y drops towards 0.5. It goes in after the middle sample, which therefore keeps
// index 1.
TEST(TextTrackingMotionTest, NeedsThreeStepsInTheWindow) {
    const double t = 1;
    std::vector<ReframeSample> samples{{t - 0.2, 0.5, 0.5, true, std::nullopt},
                                       {t, 0.5, 0.504, true, std::nullopt},
                                       {t + 0.2, 0.5, 0.5, true, std::nullopt}};
    EXPECT_EQ(TextTrackingMotion::center(samples, 1, noBoundary).y, 0.504);
    samples.insert(samples.begin() + 2, ReframeSample{t + 0.1, 0.5, 0.5, true, std::nullopt});
    EXPECT_LT(TextTrackingMotion::center(samples, 1, noBoundary).y, 0.504);
}

namespace {

// A jittery track whose sampling rate and breaks vary: dense stretches whose window needs more
// than 128 steps, sparse ones, unsure samples, jumps, long gaps and jumps into a sample.
std::vector<ReframeSample> brokenTrack() {
    std::mt19937 random(13);
    std::uniform_real_distribution<double> noise(-0.003, 0.003);
    std::vector<ReframeSample> samples;
    double t = 0;
    for (int i = 0; i < 6000; ++i) {
        // Twelve parts of 500 samples cycle through steps of 1 ms, 2 ms and 1/30 s. With the added
        // gaps the track runs for about 77 s.
        const int part = i / 500;
        t += part % 3 == 0 ? 0.001 : part % 3 == 1 ? 0.002 : 1.0 / 30;
        if (i % 997 == 0)
            t += 0.6;
        // The extra 0.2 applies to single samples, so the path leaps out and straight back, each
        // time by more than the 0.12 that breaks a window.
        const double x = 0.4 + 0.1 * std::sin(t) + noise(random) + (i % 1499 == 0 ? 0.2 : 0);
        ReframeSample sample{t, x, 0.5 + noise(random), i % 701 != 0, std::nullopt};
        if (i % 853 == 0)
            sample.incomingCenter = ReframeSample::Center{x - 0.05, 0.5};
        samples.push_back(sample);
    }
    return samples;
}

} // namespace

// Given the stretches, center() must choose the same window as when it walks the samples one by
// one. The comparison is exact, because even a window one sample longer could change the last
// digits of the fit.
TEST(TextTrackingMotionTest, StretchesFindTheWalkedWindow) {
    const std::vector<ReframeSample> samples = brokenTrack();
    const TextTrackingStretches stretches(samples);
    ASSERT_EQ(stretches.size(), samples.size());
    // A single boundary at 40 s, which falls inside the track, so windows near it are cut short by
    // time and not by the samples.
    const auto boundaryAt = [](double from, double to) { return from <= 40 && 40 <= to; };
    std::size_t smoothed = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        for (const auto& hasBoundary : {TextTrackingMotion::BoundaryTest(noBoundary),
                                        TextTrackingMotion::BoundaryTest(boundaryAt)}) {
            const auto walked = TextTrackingMotion::center(samples, i, hasBoundary);
            const auto found = TextTrackingMotion::center(samples, i, hasBoundary, &stretches);
            ASSERT_EQ(found.x, walked.x) << i;
            ASSERT_EQ(found.y, walked.y) << i;
            // Counts over both boundary tests, so the most it could reach is twice the number of
            // samples.
            smoothed += walked.x != samples[i].centerX || walked.y != samples[i].centerY;
        }
    }
    // Many samples are smoothed; the breaks and the dense stretches keep others as measured.
    EXPECT_GT(smoothed, samples.size() / 2);
    EXPECT_LT(smoothed, 2 * samples.size() - 100);

    EXPECT_EQ(TextTrackingStretches({}).size(), 0u);
}
