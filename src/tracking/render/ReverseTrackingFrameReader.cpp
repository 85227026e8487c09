/*
 * Picks frames by walking the packet index over a time range and keeping one per time slot, so
 * pictures are decoded only for the winners. Both public routes share that selection:
 * `originalTimes` lists the earliest frame of each slot, while `read` asks for the latest and
 * draws it. `read` works from the end of the range backwards, but goes through each chunk in index
 * order, buffers its canvases and then hands them out in reverse. Callbacks run inside the call,
 * and cancellation is checked before each index entry, decode and delivery.
 */
#include "tracking/render/ReverseTrackingFrameReader.h"

#include "core/MorvaneError.h"
#include "tracking/render/TrackingCanvasSource.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvane::ReverseTrackingFrameReader {
namespace {

// Both bounds are moved down by this much, so ranges that share a bound neither drop nor repeat a
// frame there: one half a nanosecond before 2.0 belongs to the range that starts at 2.0, not to
// the one that ends there.
constexpr double boundTolerance = 1e-9;
// A frame time a rounding error short of a slot's start (18/30 s in doubles is a hair under 0.6)
// belongs to that slot.
constexpr double slotTolerance = 1e-6;
// The longest span whose canvases are held in memory at once.
constexpr double chunkSeconds = 1.0;
constexpr double longestEnd = 31536000;
constexpr int largestCanvasSide = 960;
constexpr double endTolerance = 0.001;

[[noreturn]] void refuseRange() {
    throw MorvaneError(MorvaneError::Case::invalidRange);
}

bool validRate(int rate) {
    return rate >= 1 && rate <= 30;
}

// One frame chosen for its slot: its place in the index and its time.
struct Chosen {
    std::size_t frame = 0;
    double time = 0;
};

// The frames of [lower, upper) (each bound less a nanosecond), one per 1/`rate` slot counted from
// `lower`: the latest or the earliest of the slot. Each frame that falls in is counted.
std::vector<Chosen> selected(const av::PacketIndex& index, double lower, double upper,
                             std::optional<double> latest, int rate, std::int64_t& sampleCount,
                             std::size_t mostSlots, bool prefersLatest,
                             const CancellationTokenPtr& token) {
    // Keyed by slot number, so a slot without frames takes no entry and does not count towards
    // `mostSlots`.
    std::map<std::int64_t, Chosen> filled;
    const auto& entries = index.entries();
    const std::int64_t first = index.streamTime(lower - boundTolerance);
    auto entry =
        std::lower_bound(entries.begin(), entries.end(), first,
                         [](const av::PacketIndex::Entry& e, std::int64_t t) { return e.pts < t; });
    // A frame a tick early may still lie within the tolerance.
    if (entry != entries.begin())
        --entry;
    for (; entry != entries.end(); ++entry) {
        checkCancellation(token);
        const double time = index.seconds(entry->pts);
        if (!(time < upper - boundTolerance))
            break;
        if (!std::isfinite(time) || time < lower - boundTolerance || (latest && time > *latest))
            continue;
        ++sampleCount;
        // With `lower` 2.0 and a rate of 10, a frame at 2.25 gives 2.5 and so slot 2. The clamp to
        // zero puts a frame just before `lower`, let in by the tolerance, into slot 0 instead of
        // slot -1.
        const auto slot =
            std::int64_t(std::floor(std::max(time - lower, 0.0) * rate + slotTolerance));
        const Chosen chosen{std::size_t(entry - entries.begin()), time};
        const auto [place, added] = filled.try_emplace(slot, chosen);
        // The comparison is strict, so of two frames with equal times the one met first stays.
        if (!added && (prefersLatest ? time > place->second.time : time < place->second.time))
            place->second = chosen;
        // Counts filled slots, not frames: a frame that replaces another never brings the limit
        // nearer.
        if (filled.size() > mostSlots)
            refuseRange();
    }
    std::vector<Chosen> frames;
    frames.reserve(filled.size());
    for (const auto& [slot, chosen] : filled)
        frames.push_back(chosen);
    // Callers get ascending index order, which is also time order; `read` relies on it when it
    // walks the list backwards.
    std::sort(frames.begin(), frames.end(),
              [](const Chosen& a, const Chosen& b) { return a.frame < b.frame; });
    return frames;
}

} // namespace

// 0.6 s becomes 600000000. Rounding lets a time that was recomputed with a tiny floating-point
// error still find its entry.
std::int64_t timeKey(double seconds) {
    return std::llround(seconds * 1e9);
}

TimeTable originalTimes(const av::PacketIndex& index, double start, double end,
                        int analysisFrameRate, const CancellationTokenPtr& token) {
    checkCancellation(token);
    // The slot count is bounded before the index is scanned: at 30 per second the range may span
    // about 9,999.9 s. The negated comparison also refuses a `start` equal to `end`.
    if (!std::isfinite(start) || !std::isfinite(end) || start < 0 || !(start < end) ||
        !validRate(analysisFrameRate) ||
        (end - start) * analysisFrameRate > double(maximumOriginalTimes))
        refuseRange();
    std::int64_t samples = 0;
    TimeTable table;
    for (const Chosen& chosen : selected(index, start, end, std::nullopt, analysisFrameRate,
                                         samples, maximumOriginalTimes, false, token))
        table.emplace(timeKey(chosen.time), chosen.time);
    return table;
}

// Returns the time stored in the table, not the argument, so the caller gets the exact value taken
// from the index.
std::optional<double> originalTime(double seconds, const TimeTable& table) {
    const auto found = table.find(timeKey(seconds));
    if (found == table.end())
        return std::nullopt;
    return found->second;
}

void read(TrackingCanvasSource& source, double start, double end, int analysisFrameRate,
          std::optional<double> maximumSourceTime, const FrameHandler& onFrame,
          const StatisticsHandler& onStatistics, const CancellationTokenPtr& token) {
    const QSize size = source.size();
    if (!std::isfinite(start) || !std::isfinite(end) || start < 0 || !(start < end) ||
        end > longestEnd || !validRate(analysisFrameRate) || size.width() < 2 ||
        size.height() < 2 || std::max(size.width(), size.height()) > largestCanvasSide)
        refuseRange();
    const double duration = source.duration();
    if (!std::isfinite(duration) || end > duration + endTolerance)
        refuseRange();
    // A range no longer than the tolerance can hold no frame, so it ends without a call to either
    // handler.
    if (end <= start + boundTolerance) {
        checkCancellation(token);
        return;
    }

    const av::PacketIndex& index = source.index();
    Statistics statistics;
    double chunkEnd = end;
    // For 0.5 to 3.0 the chunks are [2, 3), [1, 2) and [0.5, 1). Slots restart at each chunk's
    // start, so the slot grid follows `end` rather than `start`.
    for (;;) {
        checkCancellation(token);
        const double chunkStart = std::max(start, chunkEnd - chunkSeconds);
        const std::vector<Chosen> chosen =
            selected(index, chunkStart, chunkEnd, maximumSourceTime, analysisFrameRate,
                     statistics.sourceSamples, maximumBufferedFrames, true, token);
        ++statistics.chunks;
        std::vector<Frame> frames;
        frames.reserve(chosen.size());
        // The whole chunk is drawn before its first frame is handed out. If one picture fails,
        // none of this chunk reaches `onFrame`, though the later chunks already have.
        for (const Chosen& one : chosen) {
            checkCancellation(token);
            const auto picture = source.picture(one.frame, token);
            if (!picture)
                throw MorvaneError(MorvaneError::Case::frameUnavailable);
            QImage image = source.canvas(*picture, one.time);
            if (image.isNull())
                throw MorvaneError(MorvaneError::Case::frameUnavailable);
            frames.push_back({one.time, std::move(image)});
        }
        statistics.maximumBufferedFrames =
            std::max(statistics.maximumBufferedFrames, std::int64_t(frames.size()));
        statistics.renderedFrames += std::int64_t(frames.size());
        // Runs before the chunk's frames are delivered, so `renderedFrames` already includes
        // frames that `onFrame` has yet to see. This handler may be empty; `onFrame` has to be
        // set.
        if (onStatistics)
            onStatistics(statistics);
        for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
            checkCancellation(token);
            onFrame(std::move(*frame));
        }
        // Ends once a chunk has begun at `start`; the tolerance keeps a rounding remainder from
        // becoming one more, practically empty chunk.
        if (!(start + boundTolerance < chunkStart))
            break;
        chunkEnd = chunkStart;
    }
    checkCancellation(token);
}

} // namespace morvane::ReverseTrackingFrameReader
