#include "audioreplace/AudioReplacementServiceInternal.h"

#include "audio/AudioReplacementError.h"
#include "audioreplace/AudioReplacementSignal.h"

#include <algorithm>
#include <cmath>

namespace morvane::AudioReplacementService {

namespace {

// 1 − e^(−2π·fc / 4000) for the band edges fc = 180, 450 and 900 Hz.
constexpr float a1 = 0.2462868f;
constexpr float a2 = 0.5068088f;
constexpr float a3 = 0.75676244f;
// The token is polled at the start of every this many frames (about 8 s).
constexpr std::size_t cancellationStride = 400;
// A run of loud frames counts from this many frames; its range is widened by the lead and the
// tail, and ranges closer than the join distance become one.
constexpr std::size_t shortestRun = 3;
constexpr double lead = 0.06;
constexpr double tail = 0.1;
constexpr double joinDistance = 0.6;

// The per-frame RMS and band log energies of the samples.
void measureFrames(std::span<const float> samples, Profile& profile,
                   const CancellationToken& token) {
    const std::size_t frames = (samples.size() + Profile::frameLength - 1) / Profile::frameLength;
    profile.rms.reserve(frames);
    for (auto& band : profile.bands)
        band.reserve(frames);
    float l1 = 0, l2 = 0, l3 = 0;
    for (std::size_t start = 0; start < samples.size(); start += Profile::frameLength) {
        if (start / Profile::frameLength % cancellationStride == 0)
            token.checkCancellation();
        const std::size_t end = std::min(start + Profile::frameLength, samples.size());
        // Five separate sums rather than an array, and no call in the loop: the compiler keeps
        // the sums and the filters in registers, which leaves the filters' chains of dependent
        // steps as the only limit of the loop.
        double e0 = 0, e1 = 0, e2 = 0, e3 = 0;
        double square = 0;
        for (std::size_t i = start; i < end; ++i) {
            const float x = std::isfinite(samples[i]) ? samples[i] : 0.0f;
            l1 += a1 * (x - l1);
            l2 += a2 * (x - l2);
            l3 += a3 * (x - l3);
            const float b1 = l2 - l1, b2 = l3 - l2, b3 = x - l3;
            e0 += l1 * l1;
            e1 += b1 * b1;
            e2 += b2 * b2;
            e3 += b3 * b3;
            square += x * x;
        }
        const double m = static_cast<double>(end - start);
        profile.rms.push_back(static_cast<float>(std::sqrt(square / m)));
        const double energy[4] = {e0, e1, e2, e3};
        for (int j = 0; j < 4; ++j)
            profile.bands[j].push_back(
                static_cast<float>(std::log(std::max(energy[j] / m, 1e-14))));
    }
}

// Each band's log energies become their limited changes from frame to frame.
void differentiate(std::vector<float>& band) {
    for (std::size_t k = band.size(); k-- > 1;)
        band[k] = std::clamp(band[k] - band[k - 1], -4.0f, 4.0f);
    if (!band.empty())
        band[0] = 0;
}

std::vector<AudioReplacementRange> activeRanges(const std::vector<float>& rms,
                                                double maximumDuration) {
    const float loudest = rms.empty() ? 0.0f : *std::max_element(rms.begin(), rms.end());
    const float threshold = std::max(0.015f * loudest, 0.00001f);
    std::vector<AudioReplacementRange> ranges;
    std::size_t s = 0;
    while (s < rms.size()) {
        if (!(rms[s] >= threshold)) {
            ++s;
            continue;
        }
        std::size_t e = s;
        while (e < rms.size() && rms[e] >= threshold)
            ++e;
        if (e - s >= shortestRun) {
            const AudioReplacementRange range{
                std::max(double(s) / Profile::framesPerSecond - lead, 0.0),
                std::min(double(e) / Profile::framesPerSecond + tail, maximumDuration)};
            if (!ranges.empty() && range.start - ranges.back().end < joinDistance)
                ranges.back().end = range.end;
            else
                ranges.push_back(range);
        }
        s = e;
    }
    return ranges;
}

} // namespace

Profile profile(const QString& path, double maximumDuration, const CancellationToken& token) {
    const AudioReplacementSignal signal = AudioReplacementSignal::read(path);
    const std::span<const float> samples = signal.samples(maximumDuration);
    if (samples.empty())
        throw AudioReplacementError(QStringLiteral("В аудиофайле нет декодированных сэмплов."));
    Profile result;
    measureFrames(samples, result, token);
    for (auto& band : result.bands)
        differentiate(band);
    result.activeRanges = activeRanges(result.rms, maximumDuration);
    return result;
}

QCoro::Task<Profile> profiled(QString signal, double maximumDuration, CancellationTokenPtr token) {
    auto profiling =
        work([signal, maximumDuration](
                 const CancellationToken& t) { return profile(signal, maximumDuration, t); },
             token);
    co_return co_await std::move(profiling);
}

} // namespace morvane::AudioReplacementService
