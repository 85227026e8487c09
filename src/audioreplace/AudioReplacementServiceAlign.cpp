#include "audioreplace/AudioReplacementServiceInternal.h"

#include "platform/WorkerLanes.h"
#include "platform/dsp/FourierTransform.h"
#include "platform/dsp/VectorSums.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <queue>
#include <set>
#include <utility>

namespace morvane::AudioReplacementService {

namespace {

constexpr int shortestProfile = 25;
constexpr int longestWindow = 400;
constexpr double anchorFractions[] = {0, 0.5, 1.0};
constexpr double anchorEnergy = 0.08;
constexpr double bandEnergy = 0.005;
constexpr double bandVariance = 0.005;
constexpr double keptScore = 0.15;
constexpr std::size_t peaksPerAnchor = 8;
// Peaks of one anchor lie more than this many frames apart; each brings the positions this
// many frames either side of it.
constexpr int peakSpacing = 24;
constexpr int peakNeighbourhood = 5;
constexpr double validScore = -0.5;
constexpr int runnerUpDistance = 15;
// The reference's bands are correlated with the anchors in blocks of this many frames at most.
constexpr std::size_t longestBlock = 4096;
// The error of a correlation through single-precision transforms of one block, and of the
// direct sum it stands for, stays far below this many times the product of the anchor band's
// and the block band's norms.
constexpr double correlationError = 1e-4;
// The positions of a reference are searched in parts of at least this many (five minutes) at
// once.
constexpr int shortestScan = 15000;

// A stretch of the candidate's bands with their means removed.
struct Anchor {
    int start = 0;
    std::array<std::vector<float>, 4> bands;
    std::array<double, 4> energy{};
};

struct Scored {
    int position;
    double score;
};

void sortByScore(std::vector<Scored>& list) {
    // Stable: equal scores keep the order in which they were found.
    std::stable_sort(list.begin(), list.end(),
                     [](const Scored& a, const Scored& b) { return a.score > b.score; });
}

// The banded Pearson correlation of anchors with the reference at every position, with the
// reference's band variances from double-precision prefix sums.
class BandedScore {
public:
    BandedScore(const Profile& reference, int window) : reference(reference), window(window) {
        for (int k = 0; k < 4; ++k) {
            const std::vector<float>& band = reference.bands[k];
            sums[k].resize(band.size() + 1);
            squares[k].resize(band.size() + 1);
            double sum = 0;
            double square = 0;
            sums[k][0] = 0;
            squares[k][0] = 0;
            for (std::size_t i = 0; i < band.size(); ++i) {
                sum += band[i];
                square += double(band[i]) * double(band[i]);
                sums[k][i + 1] = sum;
                squares[k][i + 1] = square;
            }
        }
    }

    // −1 outside the reference or with fewer than two usable bands.
    double at(const Anchor& anchor, long p) const {
        if (p < 0 || p + window > long(reference.rms.size()))
            return -1;
        std::array<std::span<const float>, 4> stretches;
        for (int k = 0; k < 4; ++k)
            stretches[k] =
                std::span(reference.bands[k]).subspan(std::size_t(p), std::size_t(window));
        const std::array<float, 4> dots = VectorSums::dots(
            stretches, {anchor.bands[0], anchor.bands[1], anchor.bands[2], anchor.bands[3]});
        double total = 0;
        int counted = 0;
        for (int k = 0; k < 4; ++k) {
            if (!(anchor.energy[k] > bandEnergy))
                continue;
            const double v = variance(k, p);
            if (!(v > bandVariance))
                continue;
            total += dots[k] / std::sqrt(v * anchor.energy[k]);
            ++counted;
        }
        return counted >= 2 ? total / counted : -1;
    }

    // The variance of band k of the reference under the window at p; the band counts where it
    // is above bandVariance (and the anchor's band energy above bandEnergy).
    double variance(int k, long p) const {
        const double sum = sums[k][p + window] - sums[k][p];
        return squares[k][p + window] - squares[k][p] - sum * sum / window;
    }

private:
    const Profile& reference;
    int window;
    std::array<std::vector<double>, 4> sums;
    std::array<std::vector<double>, 4> squares;
};

std::vector<Anchor> anchors(const Profile& candidate, int start, int end, int window) {
    const int frames = int(candidate.rms.size());
    std::vector<Anchor> made;
    for (const double fraction : anchorFractions) {
        const int a =
            std::min(start + int(fraction * std::max(end - start - window, 0)), frames - window);
        if (std::any_of(made.begin(), made.end(), [a](const Anchor& x) { return x.start == a; }))
            continue;
        Anchor anchor;
        anchor.start = a;
        double energy = 0;
        for (int k = 0; k < 4; ++k) {
            const auto values =
                std::span(candidate.bands[k]).subspan(std::size_t(a), std::size_t(window));
            const float mean = VectorSums::sum(values) / float(window);
            anchor.bands[k].reserve(std::size_t(window));
            for (const float value : values) {
                const float centred = value - mean;
                anchor.bands[k].push_back(centred);
                anchor.energy[k] += double(centred) * double(centred);
            }
            energy += anchor.energy[k];
        }
        if (energy > anchorEnergy)
            made.push_back(std::move(anchor));
    }
    return made;
}

// A score that an anchor's eighth peak is sure to reach, from lower bounds of the scores of
// the positions seen so far (in position order): the 15th best of the best bounds of every
// other stretch of 25 positions. Those 15 positions lie more than peakSpacing apart, and a peak
// rules out at most two of them, so one is left for the eighth peak to score at least as high,
// once the bound is above keptScore and all of them are kept. None (−∞) before that.
class PeakFloor {
public:
    void add(int position, float lower) {
        if (const int at = position / stretch; at != current) {
            close();
            current = at;
            best = -std::numeric_limits<float>::infinity();
        }
        best = std::max(best, lower);
    }

    float value() const { return floor; }

private:
    static constexpr int stretch = peakSpacing + 1;
    static constexpr std::size_t needed = 2 * (peaksPerAnchor - 1) + 1;

    void close() {
        if (current < 0)
            return;
        auto& bests = parities[std::size_t(current % 2)];
        bests.push(best);
        if (bests.size() > needed)
            bests.pop();
        if (bests.size() == needed)
            floor = std::max(floor, bests.top());
    }

    int current = -1;
    float best = 0;
    float floor = -std::numeric_limits<float>::infinity();
    // The best bounds of the even and of the odd stretches, the smallest on top.
    std::array<std::priority_queue<float, std::vector<float>, std::greater<>>, 2> parities;
};

// The positions first…last at which each anchor scores above keptScore, in position order,
// with the scores of `score`, as far as they can be among its eight peaks: every position whose
// score reaches the anchor's PeakFloor is there, and the peaks picked from the list are those
// picked from every position's score. A position is scored only when the anchor's correlation
// with the reference there, taken for a whole block of positions at once through Fourier
// transforms, is high enough, allowing for the transforms' rounding, for its score to reach
// both keptScore and the floor.
std::vector<std::vector<Scored>> keptBetween(const std::vector<Anchor>& made,
                                             const Profile& reference, const BandedScore& score,
                                             int window, int first, int last,
                                             const CancellationToken& token) {
    const std::size_t frames = reference.rms.size();
    std::size_t length = 1;
    while (length < std::min(frames, longestBlock))
        length <<= 1;
    const auto forward = FourierTransform::make(length, FourierTransform::Direction::forward);
    const auto inverse = FourierTransform::make(length, FourierTransform::Direction::inverse);
    // Without the transforms every position is scored.
    const bool screened = forward && inverse;

    // The anchors' bands that count, two to an inverse transform: both correlations are real,
    // so the transform of the first product plus i times the second holds the first in the
    // real parts and the second in the imaginary parts.
    struct Term {
        std::size_t anchor;
        int band;
        FourierBuffer spectrum;
    };
    std::vector<Term> terms;
    if (screened)
        for (std::size_t a = 0; a < made.size(); ++a)
            for (int k = 0; k < 4; ++k)
                if (made[a].energy[k] > bandEnergy) {
                    Term term{a, k, FourierBuffer(length)};
                    term.spectrum.load(made[a].bands[k]);
                    forward->apply(term.spectrum);
                    terms.push_back(std::move(term));
                }
    std::array<FourierBuffer, 4> bands{FourierBuffer(length), FourierBuffer(length),
                                       FourierBuffer(length), FourierBuffer(length)};
    std::array<double, 4> blockNorms{};
    std::vector<FourierBuffer> correlations;
    for (std::size_t t = 0; t < terms.size(); t += 2)
        correlations.emplace_back(length);
    const double scale = double(length);
    // Per position of a block, the bands' deviations and, for one anchor, the sum of the
    // bands' scores raised by their rounding bounds and the number of bands that count.
    std::array<std::vector<float>, 4> inverseDeviations;
    for (auto& band : inverseDeviations)
        band.resize(length);
    std::vector<float> rough(length);
    std::vector<float> slack(length);
    std::vector<float> counted(length);
    std::vector<PeakFloor> floors(made.size());

    std::vector<std::vector<Scored>> kept(made.size());
    // Each block examines the positions whose window it holds whole, up to the next block's
    // first position.
    const long step = long(length) - window + 1;
    for (long f = first; f <= last; f += step) {
        token.checkCancellation();
        const long positions = std::min<long>(step, last + 1 - f);
        if (screened) {
            const std::size_t held = std::min(length, frames - std::size_t(f));
            for (int k = 0; k < 4; ++k) {
                const auto values = std::span(reference.bands[k]).subspan(std::size_t(f), held);
                blockNorms[k] = std::sqrt(double(VectorSums::sumOfSquares(values)));
                bands[k].load(values);
                forward->apply(bands[k]);
            }
            for (std::size_t t = 0; t < terms.size(); t += 2) {
                const std::complex<float>* y = terms[t].spectrum.data();
                const std::complex<float>* x = bands[terms[t].band].data();
                std::complex<float>* product = correlations[t / 2].data();
                // x · conj(y), written out (without the library's care for infinities).
                for (std::size_t j = 0; j < length; ++j)
                    product[j] = {x[j].real() * y[j].real() + x[j].imag() * y[j].imag(),
                                  x[j].imag() * y[j].real() - x[j].real() * y[j].imag()};
                if (t + 1 < terms.size()) {
                    // Plus i · w · conj(z).
                    const std::complex<float>* z = terms[t + 1].spectrum.data();
                    const std::complex<float>* w = bands[terms[t + 1].band].data();
                    for (std::size_t j = 0; j < length; ++j)
                        product[j] += std::complex<float>{
                            w[j].real() * z[j].imag() - w[j].imag() * z[j].real(),
                            w[j].real() * z[j].real() + w[j].imag() * z[j].imag()};
                }
                inverse->apply(correlations[t / 2]);
            }
            // Per band and position, 1 / the deviation of the reference under the window, and
            // 0 where the band does not count. The deviation is taken of at least bandVariance
            // so that no root has to deal with a negative number, and the loop runs on vectors.
            for (int k = 0; k < 4; ++k)
                for (long m = 0; m < positions; ++m) {
                    const double v = score.variance(k, f + m);
                    const float root = std::sqrt(float(std::max(v, bandVariance)));
                    inverseDeviations[k][std::size_t(m)] = v > bandVariance ? 1 / root : 0.0f;
                }
        }
        std::size_t firstTerm = 0;
        for (std::size_t a = 0; a < made.size(); ++a) {
            std::size_t end = firstTerm;
            while (end < terms.size() && terms[end].anchor == a)
                ++end;
            if (screened) {
                // At each position, the sum of the scores that the correlations give the bands,
                // and of how far rounding may have moved each.
                std::fill_n(rough.begin(), positions, 0.0f);
                std::fill_n(slack.begin(), positions, 0.0f);
                std::fill_n(counted.begin(), positions, 0.0f);
                for (std::size_t t = firstTerm; t < end; ++t) {
                    const int k = terms[t].band;
                    const float* values =
                        reinterpret_cast<const float*>(correlations[t / 2].data()) + t % 2;
                    const float weight = float(1 / (scale * std::sqrt(made[a].energy[k])));
                    const float bound = float(correlationError * blockNorms[k]);
                    const float* deviations = inverseDeviations[k].data();
                    for (long m = 0; m < positions; ++m) {
                        rough[m] += values[2 * m] * weight * deviations[m];
                        slack[m] += bound * deviations[m];
                        counted[m] += deviations[m] > 0 ? 1.0f : 0.0f;
                    }
                }
            }
            for (long m = 0; m < positions; ++m) {
                if (screened) {
                    if (counted[m] < 2)
                        continue;
                    floors[a].add(int(f + m), (rough[m] - slack[m]) / counted[m]);
                    const float highest = rough[m] + slack[m];
                    if (highest <= keptScore * counted[m] ||
                        highest < floors[a].value() * counted[m])
                        continue;
                }
                const double s = score.at(made[a], f + m);
                if (s > keptScore)
                    kept[a].push_back({int(f + m), s});
            }
            firstTerm = end;
        }
    }
    return kept;
}

// keptBetween() the positions 0 and lastPosition, a long reference's in parts at once, one a
// core. Each part keeps its own floors, each a score that its anchor's eighth peak is sure to
// reach, and its lists follow those of the parts before it.
std::vector<std::vector<Scored>> keptPositions(const std::vector<Anchor>& made,
                                               const Profile& reference, const BandedScore& score,
                                               int window, int lastPosition,
                                               const CancellationToken& token) {
    const int cores = std::clamp(QThread::idealThreadCount(), 1, 4);
    const int count = std::clamp((lastPosition + 1) / shortestScan, 1, cores);
    std::vector<std::vector<std::vector<Scored>>> parts(static_cast<std::size_t>(count));
    WorkerLanes::run(std::size_t(count), [&](std::size_t p, std::size_t) {
        const int first = int(std::int64_t(lastPosition + 1) * std::int64_t(p) / count);
        const int last = int(std::int64_t(lastPosition + 1) * std::int64_t(p + 1) / count) - 1;
        parts[p] = keptBetween(made, reference, score, window, first, last, token);
    });
    std::vector<std::vector<Scored>> kept = std::move(parts[0]);
    for (std::size_t p = 1; p < parts.size(); ++p)
        for (std::size_t a = 0; a < made.size(); ++a)
            kept[a].insert(kept[a].end(), parts[p][a].begin(), parts[p][a].end());
    return kept;
}

// The up to eight best of an anchor's kept positions, each more than peakSpacing frames from
// those picked before it.
std::vector<int> peaks(std::vector<Scored>& kept) {
    sortByScore(kept);
    std::vector<int> picked;
    for (const Scored& candidate : kept) {
        if (picked.size() == peaksPerAnchor)
            break;
        if (std::all_of(picked.begin(), picked.end(),
                        [&](int p) { return std::abs(p - candidate.position) > peakSpacing; }))
            picked.push_back(candidate.position);
    }
    return picked;
}

} // namespace

Match align(const Profile& reference, const Profile& candidate, const CancellationToken& token) {
    const Match none = Match::none(Match::coarseMinimumScore);
    const int referenceFrames = int(reference.rms.size());
    const int candidateFrames = int(candidate.rms.size());
    if (referenceFrames < shortestProfile || candidateFrames < shortestProfile ||
        candidate.activeRanges.empty())
        return none;

    // The candidate's loud span, three frames inside each end when it is long enough.
    const float loudest = *std::max_element(candidate.rms.begin(), candidate.rms.end());
    const float threshold = std::max(0.015f * loudest, 0.00001f);
    const auto loud = [threshold](float value) { return value >= threshold; };
    const auto firstLoud = std::find_if(candidate.rms.begin(), candidate.rms.end(), loud);
    const auto lastLoud = std::find_if(candidate.rms.rbegin(), candidate.rms.rend(), loud);
    const int first = firstLoud != candidate.rms.end()
                          ? int(firstLoud - candidate.rms.begin())
                          : int(candidate.activeRanges.front().start * Profile::framesPerSecond);
    const int last = lastLoud != candidate.rms.rend()
                         ? int(candidate.rms.rend() - lastLoud) - 1
                         : int(candidate.activeRanges.back().end * Profile::framesPerSecond);
    const int length = last + 1 - first;
    const int trim = std::min(3, std::max(0, (length - shortestProfile) / 2));
    const int start = std::max(first + trim, 0);
    const int end = std::min(last + 1 - trim, candidateFrames);
    const int window = std::min({referenceFrames, end - start, longestWindow});
    if (window < shortestProfile)
        return none;

    const std::vector<Anchor> made = anchors(candidate, start, end, window);
    if (made.empty())
        return none;

    const BandedScore score(reference, window);
    const int lastPosition = std::max(referenceFrames - window, 0);
    std::vector<std::vector<Scored>> kept =
        keptPositions(made, reference, score, window, lastPosition, token);
    std::set<int> offsets;
    for (std::size_t a = 0; a < made.size(); ++a)
        for (const int p : peaks(kept[a]))
            for (int q = std::max(p - peakNeighbourhood, 0);
                 q <= std::min(p + peakNeighbourhood, referenceFrames - window); ++q)
                offsets.insert(q - made[a].start);

    // An offset is scored by the anchors that it places inside the reference: those before its
    // start or past its end, where a recording ran longer than the video, say nothing about it.
    // A placed anchor that gives no valid score (a quiet stretch of the reference) counts as 0.
    std::vector<Scored> rescored;
    for (const int offset : offsets) {
        double total = 0;
        int placed = 0;
        int valid = 0;
        for (const Anchor& anchor : made) {
            const long p = long(anchor.start) + offset;
            if (p < 0 || p + window > referenceFrames)
                continue;
            ++placed;
            const double s = score.at(anchor, p);
            if (s > validScore) {
                total += s;
                ++valid;
            }
        }
        if (valid == 0)
            continue;
        double s = total / valid;
        if (valid < placed)
            s *= double(valid) / double(placed);
        rescored.push_back({offset, s});
    }
    sortByScore(rescored);
    if (rescored.empty())
        return none;

    const Scored& winner = rescored.front();
    const auto runnerUp = std::find_if(rescored.begin(), rescored.end(), [&](const Scored& x) {
        return std::abs(x.position - winner.position) > runnerUpDistance;
    });
    const double second = runnerUp != rescored.end() ? runnerUp->score : 0;
    return {double(winner.position) / Profile::framesPerSecond, std::clamp(winner.score, 0.0, 1.0),
            winner.score - second, Match::coarseMinimumScore};
}

} // namespace morvane::AudioReplacementService
