/*
 * Decides whether a candidate profile, laid over the reference at a given offset, carries the same
 * sound there. Overlapping windows are compared one by one: first whether both sides are quiet or
 * both sounding, then, where both sound, how well their bands correlate. The first window that
 * disagrees ends the check with false.
 */
#include "audioreplace/AudioReplacementServiceInternal.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace morvane::AudioReplacementService {

namespace {

constexpr long windowFrames = 25;
constexpr long windowStep = 12;
constexpr float quietFraction = 0.03f;
constexpr double bandDeviation = 0.005;
constexpr double agreeingCorrelation = 0.4;

// Relative to the profile's own loudest frame, so the two recordings may differ in level. The
// floor keeps the threshold above zero; without it an all-zero profile would fail the strict
// comparison in quiet().
float quietThreshold(const std::vector<float>& rms) {
    const float loudest = rms.empty() ? 0.0f : *std::max_element(rms.begin(), rms.end());
    return std::max(quietFraction * loudest, 0.00001f);
}

bool quiet(const std::vector<float>& rms, long from, float threshold) {
    double square = 0;
    for (long i = from; i < from + windowFrames; ++i)
        square += double(rms[i]) * double(rms[i]);
    return std::sqrt(square / windowFrames) < threshold;
}

// The Pearson correlation of 25 values of two bands; none when either barely moves.
std::optional<double> correlation(const std::vector<float>& a, long fromA,
                                  const std::vector<float>& b, long fromB) {
    double meanA = 0, meanB = 0;
    for (long i = 0; i < windowFrames; ++i) {
        meanA += a[fromA + i];
        meanB += b[fromB + i];
    }
    meanA /= windowFrames;
    meanB /= windowFrames;
    double aa = 0, bb = 0, ab = 0;
    for (long i = 0; i < windowFrames; ++i) {
        const double x = a[fromA + i] - meanA;
        const double y = b[fromB + i] - meanB;
        aa += x * x;
        bb += y * y;
        ab += x * y;
    }
    // These are sums over the window, not averages. The negated test also turns away NaN, and a
    // flat band cannot divide by zero below.
    if (!(aa > bandDeviation && bb > bandDeviation))
        return std::nullopt;
    return ab / std::sqrt(aa * bb);
}

} // namespace

bool webcamAgreement(const Profile& reference, const Profile& candidate, double offset) {
    const long candidateFrames = long(candidate.rms.size());
    const long referenceFrames = long(reference.rms.size());
    if (candidateFrames < windowFrames)
        return false;
    // The windows reach from reference frame `shift` to shift + candidateFrames: a candidate
    // that sticks out at either end disagrees whatever its windows hold.
    const double shift = std::round(offset * Profile::framesPerSecond);
    // Checked as doubles before the conversion to long, which is undefined for values out of
    // range; the negated form also rejects NaN.
    if (!(shift >= 0) || shift + double(candidateFrames) > double(referenceFrames))
        return false;
    const long a = long(shift);
    const float candidateQuiet = quietThreshold(candidate.rms);
    const float referenceQuiet = quietThreshold(reference.rms);

    // Set only by a window that passes on correlation, so a candidate that matches through shared
    // quiet alone is not accepted.
    bool agreed = false;
    // Whether the window at candidate frame j leaves the answer open.
    const auto agrees = [&](long j) {
        const long g = a + j;
        const bool candidateIsQuiet = quiet(candidate.rms, j, candidateQuiet);
        const bool referenceIsQuiet = quiet(reference.rms, g, referenceQuiet);
        if (candidateIsQuiet && referenceIsQuiet)
            return true;
        if (candidateIsQuiet != referenceIsQuiet)
            return false;
        double total = 0;
        int counted = 0;
        // Bands without a correlation are left out of the mean: 0.5 and 0.4 with two flat bands
        // give 0.45, which passes, while a single moving band is never enough. Bounds were checked
        // on rms, so each band must be at least as long.
        for (int k = 0; k < 4; ++k)
            if (const auto r = correlation(candidate.bands[k], j, reference.bands[k], g)) {
                total += *r;
                ++counted;
            }
        if (counted < 2 || total / counted < agreeingCorrelation)
            return false;
        agreed = true;
        return true;
    };
    // The last window is checked separately, flush with the end, so no trailing frames are
    // skipped: 60 frames give windows at 0, 12, 24 and then 35.
    for (long j = 0; j < candidateFrames - windowFrames; j += windowStep)
        if (!agrees(j))
            return false;
    return agrees(candidateFrames - windowFrames) && agreed;
}

} // namespace morvane::AudioReplacementService
