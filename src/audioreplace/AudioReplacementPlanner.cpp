#include "audioreplace/AudioReplacementPlanner.h"

#include <algorithm>
#include <cmath>

namespace morvane::AudioReplacementPlanner {

namespace {

constexpr double containment = 1e-7;
constexpr double joining = 1e-6;

// One sounding stretch of one usable recording on the video's time line.
struct Coverage {
    const AudioReplacementFile* file;
    double start;
    double end;
};

std::vector<Coverage> coverages(const std::vector<AudioReplacementFile>& files, double duration) {
    std::vector<const AudioReplacementFile*> usable;
    for (const AudioReplacementFile& file : files)
        if (file.canUse())
            usable.push_back(&file);
    // Stable: equal starts keep the list order.
    std::stable_sort(usable.begin(), usable.end(),
                     [](const AudioReplacementFile* a, const AudioReplacementFile* b) {
                         return *a->alignedStart < *b->alignedStart;
                     });
    std::vector<Coverage> list;
    for (const AudioReplacementFile* file : usable) {
        const double at = *file->alignedStart;
        for (const AudioReplacementRange& range : file->activeRanges) {
            const double start = std::max(at + std::max(range.start, 0.0), 0.0);
            const double end = std::min(at + std::min(range.end, file->sourceDuration), duration);
            if (start < end)
                list.push_back({file, start, end});
        }
    }
    return list;
}

} // namespace

AudioReplacementPlan make(const std::vector<AudioReplacementFile>& files, double duration) {
    if (!(duration > 0) || !std::isfinite(duration))
        return {};
    const std::vector<Coverage> list = coverages(files, duration);

    std::vector<double> boundaries{0, duration};
    for (const Coverage& coverage : list) {
        boundaries.push_back(coverage.start);
        boundaries.push_back(coverage.end);
    }
    std::sort(boundaries.begin(), boundaries.end());
    boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());

    AudioReplacementPlan plan{duration, {}, {}};
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        const double lo = boundaries[i];
        const double hi = boundaries[i + 1];
        if (!(lo < hi))
            continue;
        const auto chosen = std::find_if(list.begin(), list.end(), [&](const Coverage& c) {
            return c.start <= lo + containment && hi - containment <= c.end;
        });
        const bool covered = chosen != list.end();
        const std::optional<QUuid> source =
            covered ? std::optional<QUuid>(chosen->file->id) : std::nullopt;
        const double offset = covered ? lo - *chosen->file->alignedStart : lo;

        AudioReplacementPiece* last = plan.pieces.empty() ? nullptr : &plan.pieces.back();
        if (last && last->sourceID == source && std::abs(last->end - lo) < joining &&
            std::abs(last->sourceOffset + (last->end - last->start) - offset) < joining)
            last->end = hi;
        else
            plan.pieces.push_back({source, lo, hi, offset});

        if (covered)
            continue;
        if (!plan.gaps.empty() && std::abs(plan.gaps.back().end - lo) < joining)
            plan.gaps.back().end = hi;
        else
            plan.gaps.push_back({lo, hi});
    }
    return plan;
}

} // namespace morvane::AudioReplacementPlanner
