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

// One stretch between two neighbouring boundaries and the recording that plays it, if any.
struct Interval {
    double start;
    double end;
    const AudioReplacementFile* file;
};

// The usable recordings in the order of their precedence: earliest alignedStart first, equal
// starts in the list's order.
std::vector<const AudioReplacementFile*>
usableFiles(const std::vector<AudioReplacementFile>& files) {
    std::vector<const AudioReplacementFile*> usable;
    for (const AudioReplacementFile& file : files)
        if (file.canUse())
            usable.push_back(&file);
    std::stable_sort(usable.begin(), usable.end(),
                     [](const AudioReplacementFile* a, const AudioReplacementFile* b) {
                         return *a->alignedStart < *b->alignedStart;
                     });
    return usable;
}

std::vector<Coverage> coverages(const std::vector<const AudioReplacementFile*>& usable,
                                double duration) {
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

// Each run of uncovered intervals shorter than a pause goes to the first recording whose
// material holds it whole: its quiet there, at its end or start or between its sound and
// another's, is part of its take, while the video's own sound would come in for a moment from
// another room.
void giveShortPauses(std::vector<Interval>& intervals,
                     const std::vector<const AudioReplacementFile*>& usable) {
    for (std::size_t i = 0; i < intervals.size();) {
        if (intervals[i].file) {
            ++i;
            continue;
        }
        std::size_t e = i + 1;
        while (e < intervals.size() && !intervals[e].file &&
               std::abs(intervals[e].start - intervals[e - 1].end) < joining)
            ++e;
        const double lo = intervals[i].start;
        const double hi = intervals[e - 1].end;
        if (hi - lo < AudioReplacementFile::shortestPause) {
            const auto holder =
                std::find_if(usable.begin(), usable.end(), [&](const AudioReplacementFile* f) {
                    return *f->alignedStart <= lo + containment &&
                           hi - containment <= *f->alignedStart + f->sourceDuration;
                });
            if (holder != usable.end())
                for (std::size_t k = i; k < e; ++k)
                    intervals[k].file = *holder;
        }
        i = e;
    }
}

} // namespace

AudioReplacementPlan make(const std::vector<AudioReplacementFile>& files, double duration) {
    if (!(duration > 0) || !std::isfinite(duration))
        return {};
    const std::vector<const AudioReplacementFile*> usable = usableFiles(files);
    const std::vector<Coverage> list = coverages(usable, duration);

    std::vector<double> boundaries{0, duration};
    for (const Coverage& coverage : list) {
        boundaries.push_back(coverage.start);
        boundaries.push_back(coverage.end);
    }
    std::sort(boundaries.begin(), boundaries.end());
    boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());

    std::vector<Interval> intervals;
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        const double lo = boundaries[i];
        const double hi = boundaries[i + 1];
        if (!(lo < hi))
            continue;
        const auto chosen = std::find_if(list.begin(), list.end(), [&](const Coverage& c) {
            return c.start <= lo + containment && hi - containment <= c.end;
        });
        intervals.push_back({lo, hi, chosen != list.end() ? chosen->file : nullptr});
    }
    giveShortPauses(intervals, usable);

    AudioReplacementPlan plan{duration, {}, {}};
    for (const auto& [lo, hi, file] : intervals) {
        const std::optional<QUuid> source = file ? std::optional<QUuid>(file->id) : std::nullopt;
        const double offset = file ? lo - *file->alignedStart : lo;

        AudioReplacementPiece* last = plan.pieces.empty() ? nullptr : &plan.pieces.back();
        if (last && last->sourceID == source && std::abs(last->end - lo) < joining &&
            std::abs(last->sourceOffset + (last->end - last->start) - offset) < joining)
            last->end = hi;
        else
            plan.pieces.push_back({source, lo, hi, offset});

        if (file)
            continue;
        if (!plan.gaps.empty() && std::abs(plan.gaps.back().end - lo) < joining)
            plan.gaps.back().end = hi;
        else
            plan.gaps.push_back({lo, hi});
    }
    return plan;
}

} // namespace morvane::AudioReplacementPlanner
