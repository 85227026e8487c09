#include "audioreplace/AudioReplacementServiceInternal.h"

#include "audio/AudioReplacementError.h"
#include "audioreplace/AudioReplacementFile.h"
#include "audioreplace/AudioReplacementSignal.h"
#include "platform/WorkerLanes.h"

#include <QThread>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace morvane::AudioReplacementService {

namespace {

// 1 − e^(−2π·fc / 4000) for the band edges fc = 180, 450 and 900 Hz.
constexpr float a1 = 0.2462868f;
constexpr float a2 = 0.5068088f;
constexpr float a3 = 0.75676244f;
// The token is polled at the start of every this many frames (about 8 s).
constexpr std::size_t cancellationStride = 400;
// A signal is measured in parts of at least this many frames (a minute) at once, each part's
// filters started this many samples (a second) before it.
constexpr std::size_t shortestPart = 3000;
constexpr std::size_t warmUp = 4000;
// A run of loud frames counts from this many frames; its range is widened by the lead and the
// tail, and ranges closer than the shortest pause become one.
constexpr std::size_t shortestRun = 3;
constexpr double lead = 0.06;
constexpr double tail = 0.1;

// The three smoothing filters between two samples.
struct Filters {
    float l1 = 0, l2 = 0, l3 = 0;

    void step(float x) {
        l1 += a1 * (x - l1);
        l2 += a2 * (x - l2);
        l3 += a3 * (x - l3);
    }

    // Bit for bit: from equal states the filters give equal outputs for ever.
    bool same(const Filters& other) const {
        return std::bit_cast<std::uint32_t>(l1) == std::bit_cast<std::uint32_t>(other.l1) &&
               std::bit_cast<std::uint32_t>(l2) == std::bit_cast<std::uint32_t>(other.l2) &&
               std::bit_cast<std::uint32_t>(l3) == std::bit_cast<std::uint32_t>(other.l3);
    }
};

float finite(float x) {
    return std::isfinite(x) ? x : 0.0f;
}

// Frame `frame` of the samples, its RMS and band log energies set in the profile, from the
// filters' state before it; leaves the state after it.
void measureFrame(std::span<const float> samples, std::size_t frame, Filters& filters,
                  Profile& profile) {
    const std::size_t start = frame * Profile::frameLength;
    const std::size_t end = std::min(start + Profile::frameLength, samples.size());
    // Sums and filters in locals, and no call in the loop: the compiler keeps them in
    // registers, which leaves the filters' chains of dependent steps as the only limit.
    Filters f = filters;
    double e0 = 0, e1 = 0, e2 = 0, e3 = 0;
    double square = 0;
    for (std::size_t i = start; i < end; ++i) {
        const float x = finite(samples[i]);
        f.step(x);
        const float b1 = f.l2 - f.l1, b2 = f.l3 - f.l2, b3 = x - f.l3;
        e0 += f.l1 * f.l1;
        e1 += b1 * b1;
        e2 += b2 * b2;
        e3 += b3 * b3;
        square += x * x;
    }
    filters = f;
    const double m = static_cast<double>(end - start);
    profile.rms[frame] = static_cast<float>(std::sqrt(square / m));
    const double energy[4] = {e0, e1, e2, e3};
    for (int j = 0; j < 4; ++j)
        profile.bands[j][frame] = static_cast<float>(std::log(std::max(energy[j] / m, 1e-14)));
}

// One part of the frames, measured on a thread of its own from a state guessed by running the
// filters over the samples before it, with the state after each of its frames.
struct Part {
    std::size_t first = 0;
    std::size_t end = 0;
    Filters guessed;
    std::vector<Filters> after;

    void measure(std::span<const float> samples, Profile& profile, const CancellationToken& token) {
        Filters filters;
        const std::size_t start = first * Profile::frameLength;
        for (std::size_t i = start - std::min(start, warmUp); i < start; ++i)
            filters.step(finite(samples[i]));
        guessed = filters;
        after.reserve(end - first);
        for (std::size_t frame = first; frame < end; ++frame) {
            if ((frame - first) % cancellationStride == 0)
                token.checkCancellation();
            measureFrame(samples, frame, filters, profile);
            after.push_back(filters);
        }
    }
};

// The per-frame RMS and band log energies of the samples. A long signal is measured in parts
// at once, one a core: each part starts from a guessed state of the filters, and its frames are
// then measured again from the true state, which the previous part leaves, until the two
// states meet bit for bit; from there on its frames are the same as measured in one run. The
// filters forget their past within about 100 samples, so the guess is mostly right from the
// start, but a steady stretch can hold two states a last bit apart until the sound changes.
void measureFrames(std::span<const float> samples, Profile& profile,
                   const CancellationToken& token) {
    const std::size_t frames = (samples.size() + Profile::frameLength - 1) / Profile::frameLength;
    profile.rms.resize(frames);
    for (auto& band : profile.bands)
        band.resize(frames);
    const std::size_t cores = std::size_t(std::clamp(QThread::idealThreadCount(), 1, 4));
    const std::size_t count = std::clamp<std::size_t>(frames / shortestPart, 1, cores);
    std::vector<Part> parts(count);
    for (std::size_t p = 0; p < count; ++p) {
        parts[p].first = frames * p / count;
        parts[p].end = frames * (p + 1) / count;
    }
    // The first part starts from the filters' true state, so it is measured as in one run.
    WorkerLanes::run(
        count, [&](std::size_t p, std::size_t) { parts[p].measure(samples, profile, token); });
    Filters filters;
    for (const Part& part : parts) {
        bool met = filters.same(part.guessed);
        for (std::size_t frame = part.first; frame < part.end && !met; ++frame) {
            measureFrame(samples, frame, filters, profile);
            met = filters.same(part.after[frame - part.first]);
        }
        if (met && !part.after.empty())
            filters = part.after.back();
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
            if (!ranges.empty() &&
                range.start - ranges.back().end < AudioReplacementFile::shortestPause)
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
