/*
 * Keeps a map from inserted files' paths to their identities in step with the timeline, and picks
 * from it the files shown in a display range. Both functions build a new map, so paths that left
 * the timeline drop out.
 */
#include "tracking/TrackedZoomImportedSources.h"

#include <set>

namespace morvane::TrackedZoomImportedSources {

Identities refreshed(const Identities& current, const std::optional<BaseTimeline>& timeline,
                     bool force, const IdentityOf& identity) {
    std::set<QString> paths;
    if (timeline)
        for (const BaseTimelineSpan& span : timeline->spans)
            if (!span.isBlack && span.source)
                paths.insert(span.source->path);
    Identities updated;
    for (const QString& path : paths) {
        // An empty identity from an earlier failure counts as known too, so such a file is tried
        // again only with force.
        const auto known = current.find(path);
        if (!force && known != current.end()) {
            updated[path] = known->second;
            continue;
        }
        try {
            updated[path] = identity(path);
        } catch (const std::exception&) {
            updated[path] = QString();
        }
    }
    return updated;
}

Identities inRange(const Identities& known, const std::optional<BaseTimeline>& timeline,
                   double start, double end) {
    Identities shown;
    if (!timeline)
        return shown;
    for (const BaseTimelineSlice& slice : timeline->slices()) {
        // Touching is not overlap: a slice shown 2…5 is left out of the range 5…8, as 5 > 5 fails.
        if (slice.isBlack || !slice.source || !(slice.displayStart < end) ||
            !(slice.displayEnd > start))
            continue;
        const auto found = known.find(slice.source->path);
        shown[slice.source->path] = found != known.end() ? found->second : QString();
    }
    return shown;
}

} // namespace morvane::TrackedZoomImportedSources
