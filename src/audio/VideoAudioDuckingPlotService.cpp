/*
 * Turns a clip's side-chain levels and gain envelope into a bounded number of plot columns, on a
 * worker. A request locks the shared caches, checks the clip, fixes the column count and looks for
 * finished columns. On a miss it takes the reference levels from their own cache or computes them,
 * then derives the gains from the envelope and stores the result. Cancellation and unusable input
 * leave by exception, which releases the lock and skips the store that would have followed.
 */
#include "audio/VideoAudioDuckingPlotService.h"

#include "core/MorvaneError.h"
#include "platform/WorkerTask.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace morvane {

namespace {

using Column = VideoAudioDuckingPlot::Column;

constexpr std::int64_t checkInterval = 1024;
// Held as a double so that dividing integer frame counts by it gives fractional seconds.
constexpr double clockRate = VideoAudioClip::sampleRate;

// The clip's bounds are compared exactly, so moving or trimming it by even a tiny amount leads to
// a new entry.
struct ReferenceKey {
    QUuid sourceID;
    double start = 0;
    double end = 0;
    std::int64_t columns = 0;
    bool operator==(const ReferenceKey&) const = default;
};

// Holds the complete configuration, so changing a setting misses here while the reference levels
// can still be found under their own key.
struct PlotKey {
    QUuid sourceID;
    VideoAudioDuckingConfiguration configuration;
    std::int64_t columns = 0;
    bool operator==(const PlotKey&) const = default;
};

// A few entries in use order, the least recently used first.
template <class Key, class Value> class RecentlyUsed {
public:
    explicit RecentlyUsed(std::size_t capacity) : capacity(capacity) {}

    // The entry of `key`, which then becomes the most recently used; null when there is none.
    const Value* find(const Key& key) {
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const auto& entry) { return entry.first == key; });
        if (found == entries.end())
            return nullptr;
        // Moves the found entry to the back and shifts the later ones forward: finding A in A, B,
        // C leaves B, C, A. The returned pointer refers into the vector, so it must not be used
        // after another find() or store().
        std::rotate(found, found + 1, entries.end());
        return &entries.back().second;
    }

    // Does not look for an existing entry with the same key. The caller stores only after find()
    // has missed, under the same lock, so no duplicates arise.
    void store(Key key, Value value) {
        entries.emplace_back(std::move(key), std::move(value));
        // The front holds the entry unused for longest; with a capacity of 4, a fifth entry pushes
        // it out.
        while (entries.size() > capacity)
            entries.erase(entries.begin());
    }

private:
    std::size_t capacity;
    std::vector<std::pair<Key, Value>> entries;
};

[[noreturn]] void invalidRange() {
    throw MorvaneError(MorvaneError::Case::invalidRange);
}

bool isPositive(double value) {
    return std::isfinite(value) && value > 0;
}

// The 48 kHz frames [a_i, b_i) of every column.
struct ColumnFrames {
    std::int64_t clipStart;
    std::int64_t frameCount;
    std::int64_t count;

    // Multiplying before dividing spreads the remainder over the columns and makes each column end
    // exactly where the next begins. Ten frames in three columns give the offsets 0, 3, 6 and 10.
    // The count must be positive, and no larger than the frame count if no column is to be empty.
    std::int64_t first(std::int64_t i) const { return clipStart + i * frameCount / count; }
    std::int64_t end(std::int64_t i) const { return clipStart + (i + 1) * frameCount / count; }
};

// dBFS of the loudest level each column touches (-120 dB where the curve has none).
std::vector<std::optional<double>> referenceLevels(const VideoAudioRMS* reference,
                                                   const ColumnFrames& frames,
                                                   const CancellationToken& token) {
    // Every value starts out absent, and that is the result when there is no reference.
    std::vector<std::optional<double>> values(std::size_t(frames.count));
    if (!reference)
        return values;
    if (!isPositive(reference->step) || !isPositive(reference->duration) ||
        reference->levels.empty())
        invalidRange();
    const auto count = double(reference->levels.size());
    // Clamps while the index is still a double, because converting a value outside the integer's
    // range is undefined.
    const auto limited = [count](double index) {
        return std::int64_t(std::clamp(index, 0.0, count));
    };
    for (std::int64_t i = 0; i < frames.count; ++i) {
        token.checkCancellation();
        // Rounding the start down and the end up takes in levels that the column only partly
        // covers. With a step of 0.02 s at 48 kHz, frames 1000 to 2000 lie at 1.04 to 2.08 steps,
        // so levels 1 and 2 are read.
        const std::int64_t j0 =
            limited(std::floor(double(frames.first(i)) / clockRate / reference->step));
        const std::int64_t j1 =
            limited(std::ceil(double(frames.end(i)) / clockRate / reference->step));
        float loudest = 0;
        for (std::int64_t j = j0; j < j1; ++j) {
            if (j % checkInterval == 0)
                token.checkCancellation();
            const float level = reference->levels[std::size_t(j)];
            // A NaN has to be caught here, since std::max would quietly keep the previous loudest
            // value.
            if (!std::isfinite(level) || level < 0)
                invalidRange();
            loudest = std::max(loudest, level);
        }
        values[std::size_t(i)] = VideoAudioDuckingVisualSource::decibels(loudest);
    }
    return values;
}

// The gain columns: each holds the gains at its ends, its middle, the table points it spans and
// the interval's landmarks (start, return ramp, end), so that no dip or return falls between
// columns unseen.
std::vector<Column> gainColumns(const VideoAudioDuckingEnvelope& envelope,
                                const ColumnFrames& frames,
                                const std::vector<std::optional<double>>& references,
                                const CancellationToken& token) {
    const std::vector<float>& gains = envelope.gains();
    // The table step in whole frames; 0.02 s at 48 kHz gives 960.
    const double roundedStep = std::round(envelope.step() * clockRate);
    if (!isPositive(envelope.step()) || gains.empty() || !std::isfinite(roundedStep) ||
        roundedStep >= 0x1p63)
        invalidRange();
    // At least one frame, because the step is a divisor below.
    const std::int64_t stepFrames = std::max<std::int64_t>(std::int64_t(roundedStep), 1);
    const std::int64_t origin = envelope.originLocalFrame();
    const auto lastIndex = std::int64_t(gains.size()) - 1;
    const auto gainAt = [&envelope](std::int64_t frame) { return envelope.gain(frame, clockRate); };

    std::vector<Column> columns;
    columns.reserve(std::size_t(frames.count));
    for (std::int64_t i = 0; i < frames.count; ++i) {
        token.checkCancellation();
        // From here on frames count from the clip's start, and both f0 and f1 are inside the
        // column. The maximum keeps f1 from falling before f0 when a column holds no frame.
        const std::int64_t f0 = frames.first(i) - frames.clipStart;
        const std::int64_t f1 = std::max(f0, frames.end(i) - 1 - frames.clipStart);
        Column column;
        column.start = double(frames.first(i)) / clockRate;
        column.end = double(frames.end(i)) / clockRate;
        column.referenceDB = references[std::size_t(i)];
        column.gain = gainAt((f0 + f1) / 2);
        column.gainMin = std::min(gainAt(f0), gainAt(f1));
        column.gainMax = std::max(gainAt(f0), gainAt(f1));
        const auto include = [&column](float value) {
            column.gainMin = std::min(column.gainMin, value);
            column.gainMax = std::max(column.gainMax, value);
        };

        // Rounds up to the first table point at or after f0, while the last point is rounded down.
        // With the origin at 0 and 960 frames per step, a column from 1000 to 2999 takes points 2
        // and 3, at frames 1920 and 2880. Both indexes stop at the table's last entry.
        const std::int64_t firstPoint = std::max<std::int64_t>(
            0, std::min((f0 - origin + stepFrames - 1) / stepFrames, lastIndex));
        const std::int64_t lastPoint = std::min((f1 - origin) / stepFrames, lastIndex);
        for (std::int64_t j = firstPoint; j <= lastPoint; ++j) {
            if (j % checkInterval == 0)
                token.checkCancellation();
            include(gainAt(origin + j * stepFrames));
        }

        if (const auto end = envelope.endLocalFrame()) {
            const std::int64_t rampStart = *end - envelope.returnFrameCount();
            // True when the column and the return ramp overlap: the column starts before the end
            // and reaches past the start of the ramp.
            if (f0 < *end && rampStart < f1) {
                // The column reaches into the return to unity: the table's own values below
                // the ramp, up to 1 at its end.
                const std::int64_t k0 =
                    std::min((std::max(f0, origin) - origin) / stepFrames, lastIndex);
                // Rounded up, where k0 is rounded down, so that the table entries on both sides of
                // the overlap count. With the origin at 0, 960 frames per step and a column from
                // 1000 to 1999 that lies before the end, entries 1 to 3 are read.
                const std::int64_t k1 = std::max(
                    k0, std::min((std::max<std::int64_t>(std::min(f1, *end - 1) - origin, 0) +
                                  stepFrames - 1) /
                                     stepFrames,
                                 lastIndex));
                for (std::int64_t k = k0; k <= k1; ++k) {
                    if (k % checkInterval == 0)
                        token.checkCancellation();
                    column.gainMin = std::min(column.gainMin, gains[std::size_t(k)]);
                }
                column.gainMax = 1;
            }
            // The last frame before the end and the end itself are both sampled, so a jump between
            // them shows in the column that holds them.
            for (const std::int64_t landmark : {origin, rampStart, *end - 1, *end})
                if (f0 <= landmark && landmark <= f1)
                    include(gainAt(landmark));
        }
        columns.push_back(column);
    }
    return columns;
}

} // namespace

// Lives behind a shared pointer, so copies of the service and running workers use the same mutex
// and entries.
struct VideoAudioDuckingPlotService::Caches {
    std::mutex mutex;
    RecentlyUsed<ReferenceKey, std::vector<std::optional<double>>> references{referenceEntries};
    RecentlyUsed<PlotKey, std::vector<Column>> plots{plotEntries};

    VideoAudioDuckingPlot plot(const VideoAudioDuckingVisualSource& source, int columns,
                               const CancellationToken& token);
};

VideoAudioDuckingPlot
VideoAudioDuckingPlotService::Caches::plot(const VideoAudioDuckingVisualSource& source, int columns,
                                           const CancellationToken& token) {
    // One request at a time, as the lookups, the computation and the stores follow one another.
    const std::lock_guard lock(mutex);
    // The request may have waited for the lock behind another one and been cancelled in the
    // meantime.
    token.checkCancellation();
    const VideoAudioClip& clip = source.clip;
    if (!clip.isValid())
        invalidRange();
    const std::int64_t frameCount = clip.audioFrameCount();
    // Asking for 500 columns of a 48,000-frame clip gives 300, a clip of 20 frames gives at most
    // 20, and a request for 0 gives 1.
    const std::int64_t count = std::min<std::int64_t>(
        defaultColumns, std::max<std::int64_t>(1, std::min<std::int64_t>(frameCount, columns)));
    const ColumnFrames frames{clip.audioStartFrame(), frameCount, count};

    // Everything but the columns is filled in from the current source before the cache is asked,
    // so a cached plot still carries the current identity and revision.
    VideoAudioDuckingPlot result;
    result.clipID = clip.id;
    result.sourceID = source.sourceID;
    result.revision = source.revision;
    result.start = clip.start;
    result.end = clip.end;
    result.thresholdDB = clip.ducking.thresholdDB;
    result.attenuationDB = clip.ducking.attenuationDB;
    result.hasReference = source.reference != nullptr;
    result.configuration = VideoAudioDuckingConfiguration::from(clip);

    PlotKey plotKey{source.sourceID, result.configuration, count};
    if (const auto* cached = plots.find(plotKey)) {
        // A cancelled request throws even when its columns are already at hand.
        token.checkCancellation();
        result.columns = *cached;
        return result;
    }

    const ReferenceKey referenceKey{source.sourceID, clip.start, clip.end, count};
    std::vector<std::optional<double>> levels;
    if (const auto* cached = references.find(referenceKey)) {
        levels = *cached;
    } else {
        levels = referenceLevels(source.reference.get(), frames, token);
        // Checked before storing, so a request cancelled by now leaves no entry behind.
        token.checkCancellation();
        references.store(referenceKey, levels);
    }

    result.columns = gainColumns(source.envelope, frames, levels, token);
    token.checkCancellation();
    // The key is moved only here, after its last use, while the columns are copied because the
    // result needs them too.
    plots.store(std::move(plotKey), result.columns);
    return result;
}

VideoAudioDuckingPlotService::VideoAudioDuckingPlotService() : caches(std::make_shared<Caches>()) {}

QCoro::Task<VideoAudioDuckingPlot>
VideoAudioDuckingPlotService::plot(VideoAudioDuckingVisualSource source, int columns,
                                   CancellationTokenPtr token) {
    // The worker holds the caches itself, so it never outlives them.
    QCoro::Task<VideoAudioDuckingPlot> computing =
        runOnWorker([caches = caches, source = std::move(source), columns, token] {
            return caches->plot(source, columns, *token);
        });
    co_return co_await computing;
}

} // namespace morvane
