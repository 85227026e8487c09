/*
 * Checks the clock that turns source time into output time and back for a list of speed effects. A
 * stretch of source time played at rate r takes its length divided by r, so constant pieces are
 * checked with exact sums and ramps against integrals of 1/rate. A table covers construction,
 * limits and rejected lists, and single tests look at pieces, samples and excluded objects. The
 * quadrature tables are recomputed from the Legendre polynomials, and random effect lists show
 * that the mapping increases strictly and can be inverted.
 */
#include "speed/VideoSpeedClock.h"
#include "speed/VideoSpeedQuadrature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace morvane;

namespace {

// Used both as bad durations, steps and times, and as a starting value below any finite output
// time.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// An effect with one rate throughout: the entry and exit rates equal the main rate. The id comes
// from the struct's default and differs between effects, or the list of 128 in the table would be
// rejected for a repeated id.
VideoSpeedEffect effect(double start, double end, double rate) {
    VideoSpeedEffect e;
    e.start = start;
    e.end = end;
    e.rate = rate;
    e.entryRate = rate;
    e.exitRate = rate;
    return e;
}

// The rate runs from entryRate to rate over the first rampIn seconds, and from rate to exitRate
// over the last rampOut seconds, with the same curve on both sides. The constant effect is built
// first, then its end rates are replaced.
VideoSpeedEffect ramped(double start, double end, double rate, double entryRate, double exitRate,
                        double rampIn, double rampOut, VideoSpeedCurve curve) {
    VideoSpeedEffect e = effect(start, end, rate);
    e.entryRate = entryRate;
    e.exitRate = exitRate;
    e.rampIn = rampIn;
    e.rampOut = rampOut;
    e.entryCurve = curve;
    e.exitCurve = curve;
    return e;
}

// Effects of half a second, one starting at each whole second, so they never overlap and a gap
// follows each.
std::vector<VideoSpeedEffect> manyEffects(int count) {
    std::vector<VideoSpeedEffect> list;
    for (int i = 0; i < count; ++i)
        list.push_back(effect(i, i + 0.5, 2));
    return list;
}

// ---- The table of the clock's cases ----

struct ClockCase {
    std::string name;
    double duration;
    std::vector<VideoSpeedEffect> effects;
    // An invalid clock can still be used: it maps every time to itself, as the rejected rows of
    // the table expect.
    bool valid;
    // A rejected list over a usable duration still leaves one piece that covers it all; a duration
    // of 0 leaves none.
    std::size_t pieces;
    double sourceDuration;
    double outputDuration;
    // Says whether the mapping changes any time, not whether effects exist: the row with all rates
    // 1 has five pieces and is still the identity.
    bool identity;
    // (source, output) pairs; the inverse is checked where the source lies inside the clock.
    std::vector<std::pair<double, double>> times;
    // (source, rate) pairs.
    std::vector<std::pair<double, double>> rates;
};

std::vector<ClockCase> clockCases() {
    VideoSpeedEffect disabled = effect(2, 4, 2);
    disabled.enabled = false;
    // Two effects that do not overlap and are valid alone; the copied id is the only reason the
    // list is rejected.
    std::vector<VideoSpeedEffect> sameID{effect(1, 2, 2), effect(3, 4, 2)};
    sameID[1].id = sameID[0].id;
    // The two overlap on [4, 6), and the one later in the list wins there. With the slow one last,
    // 10 s become 2 + 2/2 + 4/0.5 + 2 = 13. With the order reversed they become 2 + 4/2 + 2/0.5 +
    // 2 = 10, equal to the source length although the clock is not the identity.
    const VideoSpeedEffect first = effect(2, 6, 2);
    const VideoSpeedEffect second = effect(4, 8, 0.5);
    // Two rows traced: "[2, 4) at 2" plays 2 s as they are, 2 s in 1 s and 6 s as they are, so the
    // output is 9 s, and source 12, which lies 2 s past the end, maps to 11. With 128 effects each
    // one saves 0.25 s, so 200 − 32 = 168. Each effect is followed by an unchanged piece, which
    // gives 2 × 128 = 256 pieces.
    return {
        {"duration 0", 0, {}, true, 0, 0, 0, true, {{5, 5}, {-1, -1}}, {{0, 1}}},
        {"40,000,000 s",
         40'000'000,
         {effect(2, 4, 2)},
         false,
         1,
         31'536'000,
         31'536'000,
         true,
         {{3, 3}, {40'000'000, 40'000'000}},
         {{3, 1}}},
        {"129 effects",
         200,
         manyEffects(129),
         false,
         1,
         200,
         200,
         true,
         {{0.25, 0.25}},
         {{0.25, 1}}},
        {"128 effects", 200, manyEffects(128), true, 256, 200, 168, false, {{0.5, 0.25}}, {}},
        {"a repeated id", 10, sameID, false, 1, 10, 10, true, {{1.5, 1.5}}, {{1.5, 1}}},
        {"[2, 4) at 2",
         10,
         {effect(2, 4, 2)},
         true,
         3,
         10,
         9,
         false,
         {{3, 2.5}, {-1, -1}, {12, 11}, {2, 2}, {4, 3}, {nan, 0}, {inf, 0}},
         {{3, 2}, {10, 1}, {-1, 1}, {nan, 1}}},
        {"disabled", 10, {disabled}, true, 1, 10, 10, true, {{3, 3}}, {{3, 1}}},
        {"starting at the end", 10, {effect(10, 12, 2)}, true, 1, 10, 10, true, {{3, 3}}, {}},
        {"overlap, later wins", 10, {first, second}, true, 5, 10, 13, false, {{5, 5}}, {{5, 0.5}}},
        {"overlap reversed", 10, {second, first}, true, 5, 10, 10, false, {{5, 3.5}}, {{5, 2}}},
        {"all rates 1",
         10,
         {ramped(2, 8, 1, 1, 1, 2, 2, VideoSpeedCurve::smooth)},
         true,
         5,
         10,
         10,
         true,
         {{5, 5}},
         {{3, 1}}},
    };
}

TEST(VideoSpeedClock, CasesOfConstruction) {
    for (const ClockCase& c : clockCases()) {
        SCOPED_TRACE(c.name);
        const VideoSpeedClock clock(c.duration, c.effects);
        EXPECT_EQ(clock.isValid(), c.valid);
        EXPECT_EQ(clock.pieces().size(), c.pieces);
        // The source duration is taken over or cut to the limit and must match exactly. The output
        // duration is a sum of quotients, so it may differ by a few units in the last place.
        EXPECT_EQ(clock.sourceDuration(), c.sourceDuration);
        EXPECT_DOUBLE_EQ(clock.outputDuration(), c.outputDuration);
        EXPECT_EQ(clock.isIdentity(), c.identity);
        for (const auto& [source, output] : c.times) {
            EXPECT_DOUBLE_EQ(clock.outputTime(source), output) << "source " << source;
            // Finite is the only condition, so times outside the clock are inverted too: 12 maps
            // to 11, and 11 back to 12. NaN and infinity both map to 0 and cannot be recovered
            // from it.
            if (std::isfinite(source)) {
                EXPECT_DOUBLE_EQ(clock.sourceTime(output), source) << "output " << output;
            }
        }
        for (const auto& [source, rate] : c.rates)
            EXPECT_EQ(clock.rate(source), rate) << "source " << source;
    }
}

TEST(VideoSpeedClock, RejectedInputKeepsTheIdentity) {
    // Unlike a duration that is merely too long, which is cut to the limit and leaves one piece,
    // these give an empty clock. Times still pass through unchanged.
    for (const double duration : {-1.0, nan, inf}) {
        const VideoSpeedClock clock(duration, {effect(2, 4, 2)});
        EXPECT_FALSE(clock.isValid()) << duration;
        EXPECT_TRUE(clock.pieces().empty());
        EXPECT_EQ(clock.sourceDuration(), 0);
        EXPECT_EQ(clock.outputTime(7), 7);
    }
    // One effect that is not valid by itself rejects the list.
    VideoSpeedEffect tooFast = effect(2, 4, 20);
    const VideoSpeedClock clock(10, {effect(5, 6, 2), tooFast});
    EXPECT_FALSE(clock.isValid());
    EXPECT_TRUE(clock.isIdentity());
    // The effect on [5, 6) is valid by itself and would have moved 5.5 to 5.25. It is dropped with
    // the invalid one, so nothing is applied in part.
    EXPECT_EQ(clock.outputTime(5.5), 5.5);
}

TEST(VideoSpeedClock, ThePiecesOfOneEffectAndItsSamples) {
    const VideoSpeedEffect speedUp = effect(2, 4, 2);
    const VideoSpeedClock clock(10, {speedUp});
    const auto& pieces = clock.pieces();
    ASSERT_EQ(pieces.size(), 3u);
    // A null effect marks a stretch that no effect governs.
    EXPECT_EQ(pieces[0].effect, nullptr);
    EXPECT_EQ(pieces[1].start, 2);
    EXPECT_EQ(pieces[1].end, 4);
    EXPECT_EQ(pieces[1].constantRate, 2);
    ASSERT_NE(pieces[1].effect, nullptr);
    EXPECT_EQ(pieces[1].effect->id, speedUp.id);
    // The first 2 s pass unchanged and the 2 s at rate 2 take 1 s, so the last piece starts at 2 +
    // 2/2 = 3.
    EXPECT_EQ(pieces[2].outputStart, 3);

    using Sample = VideoSpeedClock::Sample;
    const auto samples = clock.mappingSamples();
    ASSERT_TRUE(samples.has_value());
    // At constant rates the mapping is a straight line inside each piece, so the start and the end
    // of each piece are enough, whatever the step.
    EXPECT_EQ(*samples, (std::vector<Sample>{{0, 0}, {2, 2}, {4, 3}, {10, 9}}));
    // The second argument limits the number of samples. This clock needs four, and with room for
    // fewer the result is empty rather than a shortened list.
    EXPECT_FALSE(clock.mappingSamples(1.0 / 60, 3).has_value());
    EXPECT_TRUE(clock.mappingSamples(1.0 / 60, 4).has_value());
    EXPECT_FALSE(clock.mappingSamples(1.0 / 60, 1).has_value());
    for (const double step : {0.0, -1.0, nan, inf})
        EXPECT_FALSE(clock.mappingSamples(step).has_value()) << step;

    // Source 5 lies 1 s after the effect's end, which maps to 3, so it maps to 4. A range given
    // backwards collapses to an empty one at the output time of its first argument.
    EXPECT_EQ(clock.outputRange(1, 5), (VideoSpeedClock::Interval{1, 4}));
    EXPECT_EQ(clock.outputRange(5, 1), (VideoSpeedClock::Interval{4, 4}));
}

TEST(VideoSpeedClock, ALinearEntryRampIntegratesToTheLogarithm) {
    // Over the first second the rate is 1 + s, and the integral of 1/(1 + s) from 0 to 1 is ln 2 ≈
    // 0.693. The plateau plays the second that remains at rate 2 and adds 0.5, which gives 1.193.
    const VideoSpeedClock clock(2, {ramped(0, 2, 2, 1, 2, 1, 0, VideoSpeedCurve::linear)});
    ASSERT_TRUE(clock.isValid());
    EXPECT_NEAR(clock.outputTime(1), 0.6931471805599453, 1e-12);
    EXPECT_NEAR(clock.outputDuration(), 1.1931471805599454, 1e-12);
    EXPECT_DOUBLE_EQ(clock.rate(0.5), 1.5);
    EXPECT_FALSE(clock.isIdentity());
    // The ramp is sampled at most one step apart in output time, the plateau by its end alone.
    const auto samples = clock.mappingSamples(0.01);
    ASSERT_TRUE(samples.has_value());
    ASSERT_EQ(samples->back(), (VideoSpeedClock::Sample{2, clock.outputDuration()}));
    // The loop leaves out the last sample on purpose: it ends the plateau, which spans 0.5 s of
    // output in a single step, far more than the 0.01 allowed on the ramp. The extra 1e-12 allows
    // for rounding.
    for (std::size_t i = 1; i + 1 < samples->size(); ++i) {
        EXPECT_LE((*samples)[i].output - (*samples)[i - 1].output, 0.01 + 1e-12);
        EXPECT_NEAR(clock.outputTime((*samples)[i].source), (*samples)[i].output, 1e-12);
    }
}

TEST(VideoSpeedClock, ExcludedObjectsAreTheUnionOverItsEffects) {
    VideoSpeedEffect a = effect(1, 2, 2);
    VideoSpeedEffect b = effect(3, 4, 0.5);
    VideoSpeedEffect late = effect(20, 30, 2);
    const QUuid x = QUuid::createUuid(), y = QUuid::createUuid(), z = QUuid::createUuid();
    a.excludedObjectIDs = {x};
    b.excludedObjectIDs = {x, y};
    // Starts after the duration, so it governs no piece.
    late.excludedObjectIDs = {z};
    const VideoSpeedClock clock(10, {a, b, late});
    // x is excluded by two effects and appears once. z must be absent, because its effect starts
    // at 20 on a clock of 10 s.
    EXPECT_EQ(clock.excludedObjectIDs(), (std::set<QUuid>{x, y}));
}

TEST(VideoSpeedClock, RampsShrunkToMeetLeaveNoEmptyPlateau) {
    // The ramps fill the envelope: their two ends meet up to rounding, and the plateau between
    // them is at most a rounding sliver. A sliver too short to move the output time is part of
    // the piece before it, so the clock stays valid and strictly increasing.
    std::mt19937_64 random(26);
    // The generator has a fixed seed, so a failing index points to the same effect on the next run
    // with the same library.
    std::uniform_real_distribution<double> unit(0, 1);
    int slivers = 0;
    for (int i = 0; i < 2000; ++i) {
        const double start = unit(random) * 100;
        // The effect is 0.1 to 3.1 s long, while the entry ramp alone asks for 1 to 6 s and the
        // exit ramp for up to twice the entry, so the ramps often have to shrink to fit.
        const double rampIn = 1 + unit(random) * 5;
        const VideoSpeedEffect e =
            ramped(start, start + unit(random) * 3 + 0.1, 4 + unit(random) * 12, 1, 2, rampIn,
                   rampIn * unit(random) * 2, VideoSpeedCurve::smooth);
        const auto [entry, exit] = e.effectiveRamps();
        if (e.start + entry != e.end - exit)
            ++slivers;
        const VideoSpeedClock clock(120, {e});
        ASSERT_TRUE(clock.isValid()) << i;
        // The comparison is strict: a piece without output length would make two source times
        // share one output time, and the inverse would no longer be unique.
        for (const auto& piece : clock.pieces())
            ASSERT_LT(piece.outputStart, piece.outputEnd) << i;
    }
    EXPECT_GT(slivers, 0);
}

// ---- The quadrature tables ----

// The positive roots of the Legendre polynomial of degree n and their weights, by Newton's
// method in extended precision.
void legendre(int n, std::vector<long double>& nodes, std::vector<long double>& weights) {
    // The roots lie symmetrically around 0, so the positive half is enough. The degrees used here
    // are even, so 0 itself is not a root.
    for (int i = 1; i <= n / 2; ++i) {
        // A well-known estimate of the i-th largest root, close enough for Newton's method to
        // reach that root and not a neighbour.
        long double x = std::cos(std::numbers::pi_v<long double> * (i - 0.25L) / (n + 0.5L));
        long double derivative = 0;
        for (int step = 0; step < 100; ++step) {
            // The three-term recurrence builds the polynomials up to degree n. After the loop p1
            // holds the value for degree n and p0 the one for degree n − 1, and the derivative
            // below needs both.
            long double p0 = 1, p1 = x;
            for (int k = 2; k <= n; ++k) {
                const long double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            derivative = n * (x * p1 - p0) / (x * x - 1);
            const long double next = x - p1 / derivative;
            // Stops once a step no longer changes x; the derivative then belongs to the final x,
            // which the weight relies on. The limit of 100 steps ends the case where rounding
            // makes x jump between two neighbouring values.
            if (next == x)
                break;
            x = next;
        }
        nodes.push_back(x);
        weights.push_back(2 / ((1 - x * x) * derivative * derivative));
    }
    // The roots were found from the largest down. Both lists are reversed, so each weight stays
    // with its node and the order matches the ascending tables.
    std::reverse(nodes.begin(), nodes.end());
    std::reverse(weights.begin(), weights.end());
}

TEST(VideoSpeedQuadrature, TheTablesAreTheGaussLegendreRules) {
    const auto check = [](int n, const auto& nodes, const auto& weights) {
        std::vector<long double> x, w;
        legendre(n, x, w);
        // The tables hold only the positive half too, so 4 entries are expected for the rule of 8
        // points and 8 for the rule of 16. The sizes must agree before the loop uses one index for
        // both.
        ASSERT_EQ(x.size(), nodes.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            EXPECT_NEAR(double(x[i]), nodes[i], 1e-15) << n << " node " << i;
            EXPECT_NEAR(double(w[i]), weights[i], 1e-15) << n << " weight " << i;
        }
    };
    check(8, VideoSpeedQuadrature::nodes8, VideoSpeedQuadrature::weights8);
    check(16, VideoSpeedQuadrature::nodes16, VideoSpeedQuadrature::weights16);
}

// ---- Integration against an independent reference ----

// 1/rate over [a, b] by the composite Simpson rule on 10^5 panels.
double simpson(const VideoSpeedEffect& e, double a, double b) {
    // Simpson's rule needs an even number of panels, because it fits one parabola over each pair.
    constexpr int panels = 100'000;
    const double h = (b - a) / panels;
    // The two ends count once, odd points four times and even inner points twice; the factor h/3
    // completes the rule. The effect is asked for its rate directly, so the clock's own
    // integration plays no part in the reference.
    double sum = 1 / e.rateWithinInterval(a) + 1 / e.rateWithinInterval(b);
    for (int i = 1; i < panels; ++i)
        sum += (i % 2 ? 4 : 2) / e.rateWithinInterval(a + i * h);
    return sum * h / 3;
}

TEST(VideoSpeedClock, EveryRampPieceMatchesASimpsonIntegral) {
    for (const VideoSpeedCurve curve : allVideoSpeedCurves) {
        // The envelope reaches from 2 to 10 while the effect covers only 4 to 8. With ramps of 3 s
        // the entry runs from 2 to 5 and the exit from 7 to 10, so the effect starts and ends in
        // the middle of a ramp.
        VideoSpeedEffect envelope = ramped(4, 8, 3, 0.5, 1.5, 3, 3, curve);
        envelope.envelopeStart = 2;
        envelope.envelopeEnd = 10;
        // The shapes cover a rising and a falling entry, ramps that must shrink (3 + 2 s asked for
        // in an effect of 3 s) and ramps cut off by the effect's own ends.
        const std::vector<std::pair<std::string, VideoSpeedEffect>> shapes{
            {"entry and exit", ramped(2, 14, 3, 0.5, 1.5, 2, 3, curve)},
            {"slow-down", ramped(2, 14, 0.25, 4, 1, 4, 1, curve)},
            {"shrunk ramps", ramped(2, 5, 4, 1, 0.25, 3, 2, curve)},
            {"envelope wider than the effect", envelope},
        };
        for (const auto& [name, e] : shapes) {
            SCOPED_TRACE(name + " " + std::to_string(int(curve)));
            const VideoSpeedClock clock(20, {e});
            ASSERT_TRUE(clock.isValid());
            int varying = 0;
            for (const auto& piece : clock.pieces()) {
                // A constant piece is a plain division, already checked by the table, so only the
                // ramps are compared with the integral.
                if (piece.constantRate)
                    continue;
                ++varying;
                EXPECT_NEAR(piece.outputEnd - piece.outputStart,
                            simpson(*piece.effect, piece.start, piece.end), 1e-10)
                    << piece.start << "…" << piece.end;
            }
            // At least two ramp pieces must have been compared; otherwise a clock that treated
            // ramps as constant would pass by skipping them all.
            EXPECT_GT(varying, 1);
        }
    }
}

// ---- Inverse consistency on random lists ----

std::vector<VideoSpeedEffect> randomEffects(std::mt19937_64& random, double duration) {
    // Stops at 128, the longest list the table shows to be accepted.
    std::uniform_int_distribution<int> count(1, 128);
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_int_distribution<int> curve(0, 3);
    // Draws rates evenly by ratio, not by difference: 0.25 for a draw of 0, 2 for 0.5 and almost
    // 16 for 1. Slow and fast rates are therefore equally likely.
    const auto rate = [&] { return 0.25 * std::pow(64.0, unit(random)); };
    std::vector<VideoSpeedEffect> list;
    for (int n = count(random); n > 0; --n) {
        // The start may lie anywhere in the clock, so effects overlap freely and some run past its
        // end.
        const double start = unit(random) * duration;
        // The order in which C++ evaluates these arguments is not fixed, so the same seed can give
        // other lists with another compiler. The test has to hold for any of them.
        VideoSpeedEffect e = ramped(start, start + 0.05 + unit(random) * 20, rate(), rate(), rate(),
                                    unit(random) * 4, unit(random) * 4,
                                    allVideoSpeedCurves[std::size_t(curve(random))]);
        e.exitCurve = allVideoSpeedCurves[std::size_t(curve(random))];
        // About three effects in ten get an envelope that reaches up to 5 s beyond each end, so
        // that their ramps can be cut.
        if (unit(random) < 0.3) {
            e.envelopeStart = e.start - unit(random) * 5;
            e.envelopeEnd = e.end + unit(random) * 5;
        }
        list.push_back(e);
    }
    return list;
}

TEST(VideoSpeedClock, OutputTimesInvertAndIncreaseOnRandomLists) {
    std::mt19937_64 random(20261216);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int list = 0; list < 12; ++list) {
        const double duration = 30 + unit(random) * 600;
        const VideoSpeedClock clock(duration, randomEffects(random, duration));
        ASSERT_TRUE(clock.isValid()) << list;
        std::vector<double> times(10'000);
        for (double& t : times)
            t = unit(random) * duration;
        // Sorted times let the loop check the increase by comparing each output with the one
        // before it; the start at minus infinity lets the first one pass.
        std::sort(times.begin(), times.end());
        double previous = -inf;
        for (const double t : times) {
            const double output = clock.outputTime(t);
            // The inverse of a ramp is compared with a tolerance of 1e-9 s, while the piece
            // boundaries below must match exactly.
            ASSERT_NEAR(clock.sourceTime(output), t, 1e-9) << "list " << list << " at " << t;
            ASSERT_GT(output, previous) << "list " << list << " at " << t;
            previous = output;
        }
        // A boundary belongs to the later piece and maps to the earlier piece's end.
        const auto& pieces = clock.pieces();
        // The last piece is left out because its end has no later neighbour; the line after the
        // loop checks the end of the clock instead.
        for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
            ASSERT_EQ(clock.outputTime(pieces[i].end), pieces[i].outputEnd) << i;
            ASSERT_EQ(clock.sourceTime(pieces[i].outputEnd), pieces[i].end) << i;
        }
        EXPECT_NEAR(clock.outputTime(duration), clock.outputDuration(), 1e-12);
    }
}

} // namespace
