/*
 * Builds a piecewise map between source and output time and answers queries on it. The constructor
 * filters the effects, sorts their bounds and ramp ends into breakpoints, and has Builder append
 * pieces, each starting in output time where the last one ended. A lookup finds its piece by
 * binary search; the piece then maps the offset by a linear step at a constant rate, by quadrature
 * inside a ramp, and by a bracketed Newton iteration on the way back. Pieces point into the effect
 * list of the shared state, so that list must be complete before the first piece is built.
 */
#include "speed/VideoSpeedClock.h"

#include "speed/VideoSpeedObjectClock.h"
#include "speed/VideoSpeedQuadrature.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvane {

namespace {

// Depths 0 to 15 may split a ramp interval; depth 16 always accepts.
constexpr int deepestSplit = 15;
constexpr double relativeTolerance = 1e-12;
constexpr double absoluteTolerance = 1e-13;
constexpr int maximumInversionSteps = 64;
constexpr double inversionFloor = 1e-12;

// v if p ≤ v (a value that is not a number gives p), then at most q.
double clamped(double v, double p, double q) {
    const double low = p <= v ? v : p;
    return low < q ? low : q;
}

// 2^(e − 52) for a normal number g × 2^e with 1 ≤ g < 2; 1e-12 for zero, subnormal, infinite
// or not-a-number values.
double ulp(double v) {
    if (!std::isnormal(v))
        return inversionFloor;
    // For v = 1 frexp gives 0.5 and exponent 1, so the result is 2^(1 − 1 − 52) = 2^−52.
    int exponent = 0;
    std::frexp(v, &exponent);
    // frexp gives a mantissa in [0.5, 1): its exponent is one above e.
    return std::ldexp(1.0, exponent - 1 - 52);
}

// 1/rate over [a, b] in one Gauss–Legendre panel, the terms summed in the nodes' order.
template <std::size_t N>
double panel(const std::array<double, N>& nodes, const std::array<double, N>& weights,
             const VideoSpeedEffect& effect, double a, double b) {
    // Each table entry is used twice, mirrored about the midpoint m, and h scales the rule from
    // [−1, 1] to [a, b].
    const double h = (b - a) * 0.5;
    const double m = a + h;
    double sum = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const double x = nodes[i];
        sum += weights[i] * (1 / effect.rateWithinInterval(m - h * x) +
                             1 / effect.rateWithinInterval(m + h * x));
    }
    return h * sum;
}

} // namespace

// Cuts [0, c] at the effects' bounds and ramp ends, and each stretch into pieces.
class VideoSpeedClock::Builder {
public:
    explicit Builder(Shared& into) : clock(into) {}

    // The output length of the pieces appended so far.
    double total() const { return running; }

    // The pieces of [a, b] under `effect` at subdivision depth `depth`.
    void append(double a, double b, const VideoSpeedEffect* effect, int depth) {
        // Written as a negation so that a bound that is not a number is dropped along with an
        // empty stretch.
        if (!(a < b))
            return;
        if (!effect) {
            appendConstant(a, b, nullptr, 1);
            return;
        }
        const auto [entry, exit] = effect->effectiveRamps();
        // The constructor cuts at the ramp ends, so a stretch lies wholly inside or wholly outside
        // a ramp and its midpoint decides for all of it. Halving a stretch keeps this true.
        const double m = a + (b - a) * 0.5;
        std::optional<double> rate = effect->rate;
        // A ramp whose outer rate equals the plateau rate has no slope; it keeps its constant rate
        // and needs no quadrature. The entry ramp is tested first, in the same order as in
        // rateWithinInterval.
        if (m < effect->resolvedEnvelopeStart() + entry) {
            if (effect->entryRate != effect->rate)
                rate.reset();
        } else if (m > effect->resolvedEnvelopeEnd() - exit) {
            if (effect->exitRate != effect->rate)
                rate.reset();
        }
        if (rate) {
            appendConstant(a, b, effect, *rate);
            return;
        }
        using Q = VideoSpeedQuadrature;
        const double fine = panel(Q::nodes16, Q::weights16, *effect, a, b);
        // The depth limit allows sixteen halvings in a row, so one stretch gives at most 2^16 =
        // 65,536 pieces.
        if (depth <= deepestSplit) {
            // The gap between the two rules serves as the error estimate; the finer result is the
            // one that is kept.
            const double coarse = panel(Q::nodes8, Q::weights8, *effect, a, b);
            const double scaled = std::abs(fine) * relativeTolerance;
            // The two bounds meet at an output length of 0.1, where 0.1 × 1e-12 equals 1e-13. For
            // shorter pieces the absolute bound governs, so rounding noise does not force splits.
            const double tolerance = scaled >= absoluteTolerance ? scaled : absoluteTolerance;
            // The test on m ends the halving once no double lies strictly between a and b.
            if (std::abs(fine - coarse) > tolerance && a < m && m < b) {
                // The left half goes first because push takes each piece's output start from the
                // running total.
                append(a, m, effect, depth + 1);
                append(m, b, effect, depth + 1);
                return;
            }
        }
        // The missing constant rate tells lookups to evaluate this piece through its effect, so
        // `effect` must be set here.
        push(a, b, effect, std::nullopt, fine);
    }

private:
    void appendConstant(double a, double b, const VideoSpeedEffect* effect, double rate) {
        // Ten seconds of source at rate 2 last 10 / 2 = 5 seconds in the output.
        push(a, b, effect, rate, (b - a) / rate);
    }

    void push(double a, double b, const VideoSpeedEffect* effect, std::optional<double> rate,
              double length) {
        // A sliver whose output length vanishes in the running total (the empty plateau between
        // ramps that were shrunk to meet, cut by rounding) joins the piece before it; as a piece
        // of its own it would stop the output time from increasing.
        if (!(running + length > running) && !clock.pieces.empty()) {
            clock.pieces.back().end = b;
            return;
        }
        clock.pieces.push_back(Piece{a, b, running, running + length, effect, rate});
        running += length;
    }

    Shared& clock;
    double running = 0;
};

VideoSpeedClock::VideoSpeedClock(double duration, const std::vector<VideoSpeedEffect>& effects) {
    auto state = std::make_shared<Shared>();
    double covered = 0;
    if (std::isfinite(duration) && duration >= 0) {
        // A duration above the cap still gets a map, of the capped length and with no effects, but
        // the clock is marked invalid.
        covered = std::min(duration, maximumDuration);
        if (duration > maximumDuration)
            state->valid = false;
        else if (!VideoSpeedEffect::valid(effects))
            state->valid = false;
        else
            for (const VideoSpeedEffect& effect : effects)
                if (effect.enabled && effect.start < covered)
                    state->effects.push_back(effect);
    } else {
        state->valid = false;
    }

    std::vector<double> breakpoints{0, covered};
    for (const VideoSpeedEffect& effect : state->effects) {
        const auto [entry, exit] = effect.effectiveRamps();
        // An effect and envelope from 10 to 20 with ramps of 2 and 3 cut at 10, 12, 17 and 20.
        // Clamping is needed because an envelope may reach outside the covered interval.
        for (double bound : {effect.start, effect.resolvedEnvelopeStart() + entry,
                             effect.resolvedEnvelopeEnd() - exit, effect.end})
            breakpoints.push_back(clamped(bound, 0, covered));
    }
    std::sort(breakpoints.begin(), breakpoints.end());
    // Equal bounds collapse, so a zero duration leaves the single breakpoint 0 and a clock without
    // pieces.
    breakpoints.erase(std::unique(breakpoints.begin(), breakpoints.end()), breakpoints.end());

    Builder builder(*state);
    for (std::size_t i = 0; i + 1 < breakpoints.size(); ++i) {
        const double a = breakpoints[i];
        const double b = breakpoints[i + 1];
        // No effect starts or ends inside a stretch, so one test at its midpoint holds for the
        // whole of it.
        const double m = a + (b - a) * 0.5;
        // The latest effect in the list that covers the stretch governs it.
        const VideoSpeedEffect* governing = nullptr;
        for (const VideoSpeedEffect& effect : state->effects)
            if (effect.start <= m && m < effect.end)
                governing = &effect;
        builder.append(a, b, governing, 0);
    }
    state->sourceDuration = covered;
    state->outputDuration = builder.total();
    // A piece without a positive output length would break the strict increase of output time, so
    // it clears the flag. Exclusions are gathered only from effects that govern at least one
    // piece.
    for (const Piece& piece : state->pieces) {
        if (!(piece.outputStart < piece.outputEnd))
            state->valid = false;
        if (piece.effect)
            state->excludedObjectIDs.insert(piece.effect->excludedObjectIDs.begin(),
                                            piece.effect->excludedObjectIDs.end());
    }
    // Only the pointer moves, not the state behind it, so the pieces' pointers into the effect
    // list stay good. From here on the state is reached as const.
    shared = std::move(state);
}

const std::vector<VideoSpeedClock::Piece>& VideoSpeedClock::pieces() const {
    return shared->pieces;
}

std::size_t VideoSpeedClock::pieceAtSource(double t) const {
    const auto& list = shared->pieces;
    // Finds the first piece that ends after t. With pieces ending at 4 and 10, t = 4 gives the
    // second one.
    const auto found = std::upper_bound(list.begin(), list.end(), t,
                                        [](double time, const Piece& p) { return time < p.end; });
    return found == list.end() ? list.size() - 1 : std::size_t(found - list.begin());
}

std::size_t VideoSpeedClock::pieceAtOutput(double o) const {
    const auto& list = shared->pieces;
    const auto found =
        std::upper_bound(list.begin(), list.end(), o,
                         [](double time, const Piece& p) { return time < p.outputEnd; });
    return found == list.end() ? list.size() - 1 : std::size_t(found - list.begin());
}

double VideoSpeedClock::outputTime(double source) const {
    if (!std::isfinite(source))
        return 0;
    if (source <= 0)
        return source;
    // Continues at rate 1 from the end of the map: with 10 seconds of source and 7 of output,
    // source 12 gives 9. A clock without pieces has duration 0, so every positive time returns
    // here and the lookup below has a piece to find.
    if (source >= sourceDuration())
        return source + outputDuration() - sourceDuration();
    const Piece& piece = shared->pieces[pieceAtSource(source)];
    return piece.outputStart + piece.outputDelta(source);
}

double VideoSpeedClock::sourceTime(double output) const {
    if (!std::isfinite(output))
        return 0;
    if (output <= 0)
        return output;
    // The inverse of the tail in outputTime: with the same durations of 10 and 7, output 9 gives
    // 12.
    if (output >= outputDuration())
        return output + sourceDuration() - outputDuration();
    const Piece& piece = shared->pieces[pieceAtOutput(output)];
    return piece.source(output - piece.outputStart);
}

double VideoSpeedClock::rate(double source) const {
    if (!std::isfinite(source) || source < 0 || !(source < sourceDuration()) ||
        shared->pieces.empty())
        return 1;
    return shared->pieces[pieceAtSource(source)].rateAt(source);
}

VideoSpeedClock::Interval VideoSpeedClock::outputRange(double start, double end) const {
    const double from = outputTime(start);
    const double to = outputTime(end);
    // An inverted range collapses to an empty interval at `from`.
    return {from, to > from ? to : from};
}

bool VideoSpeedClock::isIdentity() const {
    // A piece with a varying rate holds no constant rate, and an empty optional never equals 1.0.
    return std::all_of(shared->pieces.begin(), shared->pieces.end(),
                       [](const Piece& piece) { return piece.constantRate == 1.0; });
}

VideoSpeedObjectClock VideoSpeedClock::objectClock(const std::optional<QUuid>& objectID,
                                                   const std::optional<QUuid>& audioTrackID,
                                                   bool primaryAudio) const {
    // The object conversions below obtain their object clock through this method, so the ids and
    // the audio flag are handed on in one place.
    return VideoSpeedObjectClock(*this, objectID, audioTrackID, primaryAudio);
}

double VideoSpeedClock::objectTimeAtSource(double source, double start,
                                           const std::optional<QUuid>& objectID,
                                           const std::optional<QUuid>& audioTrackID,
                                           bool primaryAudio) const {
    return objectClock(objectID, audioTrackID, primaryAudio).localTimeAtSource(source, start);
}

double VideoSpeedClock::objectTimeAtOutput(double output, double start,
                                           const std::optional<QUuid>& objectID,
                                           const std::optional<QUuid>& audioTrackID,
                                           bool primaryAudio) const {
    return objectClock(objectID, audioTrackID, primaryAudio).localTimeAtOutput(output, start);
}

double VideoSpeedClock::objectSourceTime(double local, double start,
                                         const std::optional<QUuid>& objectID,
                                         const std::optional<QUuid>& audioTrackID,
                                         bool primaryAudio) const {
    return objectClock(objectID, audioTrackID, primaryAudio).sourceTime(local, start);
}

VideoSpeedClock::Interval
VideoSpeedClock::objectOutputRange(double start, double end, const std::optional<QUuid>& objectID,
                                   const std::optional<QUuid>& audioTrackID,
                                   bool primaryAudio) const {
    return objectClock(objectID, audioTrackID, primaryAudio).outputRange(start, end);
}

std::optional<std::vector<VideoSpeedClock::Sample>>
VideoSpeedClock::mappingSamples(double maximumOutputStep, std::int64_t limit) const {
    if (!(std::isfinite(maximumOutputStep) && maximumOutputStep > 0) || limit < 2)
        return std::nullopt;
    std::vector<Sample> samples{{0, 0}};
    for (const Piece& piece : shared->pieces) {
        const double length = piece.outputEnd - piece.outputStart;
        // A varying piece of length 1 with step 0.3 gets ceil(3.33) = 4 parts: samples at 0.25,
        // 0.5 and 0.75, then its end. A constant rate is already linear and needs only the end.
        const double n = piece.constantRate ? 1 : std::ceil(length / maximumOutputStep);
        // This has to precede the cast below, since converting a double of 2^63 or more to
        // std::int64_t is undefined.
        if (!std::isfinite(n) || n > double(limit - std::int64_t(samples.size())) || n >= 0x1p63)
            return std::nullopt;
        const std::int64_t count = std::max<std::int64_t>(std::int64_t(n), 1);
        for (std::int64_t k = 1; k < count; ++k) {
            const double output = piece.outputStart + (length * double(k)) / double(count);
            samples.push_back({piece.source(output - piece.outputStart), output});
        }
        // The end pair is copied from the piece, not computed, so it matches the start of the next
        // piece exactly.
        samples.push_back({piece.end, piece.outputEnd});
    }
    return samples;
}

// ---------------------------------------------------------------------------------------------
// Pieces

double VideoSpeedClock::Piece::rateAt(double t) const {
    if (constantRate)
        return *constantRate;
    return effect ? effect->rateWithinInterval(t) : 1;
}

double VideoSpeedClock::Piece::integral(double to) const {
    // Needs a piece with an effect; outputDelta gets here only when there is no constant rate.
    return panel(VideoSpeedQuadrature::nodes16, VideoSpeedQuadrature::weights16, *effect, start,
                 to);
}

double VideoSpeedClock::Piece::outputDelta(double to) const {
    const double t = clamped(to, start, end);
    if (t == start)
        return 0;
    // Returns the stored length instead of integrating again, so the end of this piece meets the
    // start of the next without a rounding gap.
    if (t == end)
        return outputEnd - outputStart;
    if (constantRate)
        return (t - start) / *constantRate;
    return integral(t);
}

double VideoSpeedClock::Piece::source(double outputDelta) const {
    const double length = outputEnd - outputStart;
    // The negation also sends a value that is not a number to the start.
    if (!(outputDelta >= 0))
        return start;
    const double y = outputDelta < length ? outputDelta : length;
    if (y == 0)
        return start;
    if (y == length)
        return end;
    if (constantRate) {
        const double t = start + y * *constantRate;
        // Rounding in the product may carry t past the end, hence the cap.
        return t < end ? t : end;
    }
    // The first guess treats the rate as constant over the piece. From here on [low, high]
    // brackets the answer: the output length at low is at most y, at high at least y.
    double x = start + y * (end - start) / length;
    double low = start;
    double high = end;
    double mid = x;
    for (int pass = 0; pass < maximumInversionSteps; ++pass) {
        const double f = this->outputDelta(x) - y;
        if (f == 0)
            return x;
        if (f > 0)
            high = x;
        else
            low = x;
        mid = low + (high - low) * 0.5;
        // The midpoint equals a bound when no double is left between them, so the bracket cannot
        // shrink further.
        if (mid == low || mid == high)
            return mid;
        // Up to 4096 the fixed 1e-12 is the larger width; from there two units in the last place
        // exceed it, as 2 × 2^(12 − 52) is about 1.8e-12.
        if (high - low <= std::max(2 * ulp(std::max(std::abs(low), std::abs(high))), 1e-12))
            return mid;
        // The derivative of the output length is 1/rate.
        const double next = x - f * rateAt(x);
        // A Newton step counts only if it lands strictly inside the bracket; otherwise the pass
        // bisects, which keeps the search converging.
        x = low < next && next < high ? next : mid;
    }
    return mid;
}

} // namespace morvane
