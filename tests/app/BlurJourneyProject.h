#pragma once

#include "document/EditorProject.h"
#include "tracking/VideoBlurRegion.h"

#include <QString>

namespace morvane::test {

// A project over the whole of a `length`-second source whose one fragment, named `fragmentName`,
// and the live selection hold `region`.
inline EditorProject blurRegionProject(const QString& source, double length,
                                       const VideoBlurRegion& region, const QString& fragmentName) {
    EditorProject project;
    project.sourcePath = source;
    project.outPoint = length;
    ClipSegment fragment;
    fragment.name = fragmentName;
    fragment.end = length;
    fragment.blurRegions = {region};
    project.segments = {fragment};
    project.blurRegions = CowVector<VideoBlurRegion>{region};
    return project;
}

} // namespace morvane::test
