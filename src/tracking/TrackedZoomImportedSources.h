#pragma once

#include "timeline/BaseTimeline.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>

// The identities of the media files inserted into the main track, as tracked zooms record them
// to notice later that a file they followed has changed. Keys are the sources' stored paths,
// values their identities ("" when the file could not be read).
namespace morvane::TrackedZoomImportedSources {

using Identities = std::map<QString, QString>;
// The identity of one file; throws when it cannot be read.
using IdentityOf = std::function<QString(const QString& path)>;

// The map for `timeline`: exactly the paths of its inserted (not black) spans. A path already in
// `current` keeps its identity unless `force`; the others are computed, "" when that throws.
Identities refreshed(const Identities& current, const std::optional<BaseTimeline>& timeline,
                     bool force, const IdentityOf& identity);

// The identities of the inserted files shown in the display range start…end: slices that are
// not black and overlap it strictly, each path once, "" for a path the map does not know.
Identities inRange(const Identities& known, const std::optional<BaseTimeline>& timeline,
                   double start, double end);

} // namespace morvane::TrackedZoomImportedSources
