#include "audioreplace/AudioReplacementServiceInternal.h"

#include "platform/dsp/VectorSums.h"

#include <algorithm>
#include <cmath>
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
constexpr int cancellationStride = 5000;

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
            sums[k].assign(band.size() + 1, 0);
            squares[k].assign(band.size() + 1, 0);
            for (std::size_t i = 0; i < band.size(); ++i) {
                sums[k][i + 1] = sums[k][i] + band[i];
                squares[k][i + 1] = squares[k][i] + double(band[i]) * double(band[i]);
            }
        }
    }

    // −1 outside the reference or with fewer than two usable bands.
    double at(const Anchor& anchor, long p) const {
        if (p < 0 || p + window > long(reference.rms.size()))
            return -1;
        double total = 0;
        int counted = 0;
        for (int k = 0; k < 4; ++k) {
            if (!(anchor.energy[k] > bandEnergy))
                continue;
            const double sum = sums[k][p + window] - sums[k][p];
            const double variance = squares[k][p + window] - squares[k][p] - sum * sum / window;
            if (!(variance > bandVariance))
                continue;
            const float dot = VectorSums::dot(
                std::span(reference.bands[k]).subspan(std::size_t(p), std::size_t(window)),
                anchor.bands[k]);
            total += dot / std::sqrt(variance * anchor.energy[k]);
            ++counted;
        }
        return counted >= 2 ? total / counted : -1;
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

// The up to eight best positions of one anchor, each more than peakSpacing frames from those
// picked before it.
std::vector<int> peaks(const Anchor& anchor, const BandedScore& score, int lastPosition,
                       const CancellationToken& token) {
    std::vector<Scored> kept;
    for (int p = 0; p <= lastPosition; ++p) {
        if (p % cancellationStride == 0)
            token.checkCancellation();
        const double s = score.at(anchor, p);
        if (s > keptScore)
            kept.push_back({p, s});
    }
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
    std::set<int> offsets;
    for (const Anchor& anchor : made)
        for (const int p : peaks(anchor, score, lastPosition, token))
            for (int q = std::max(p - peakNeighbourhood, 0);
                 q <= std::min(p + peakNeighbourhood, referenceFrames - window); ++q)
                offsets.insert(q - anchor.start);

    std::vector<Scored> rescored;
    for (const int offset : offsets) {
        double total = 0;
        int valid = 0;
        for (const Anchor& anchor : made) {
            const double s = score.at(anchor, long(anchor.start) + offset);
            if (s > validScore) {
                total += s;
                ++valid;
            }
        }
        if (valid == 0)
            continue;
        double s = total / valid;
        if (valid < int(made.size()))
            s *= double(valid) / double(made.size());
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
