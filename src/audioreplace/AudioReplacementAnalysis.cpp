/*
 * Derives its answers from the stored records on demand; the unresolved files are returned as
 * copies, so changing them leaves the analysis and its later plans untouched.
 */
#include "audioreplace/AudioReplacementAnalysis.h"

#include "audioreplace/AudioReplacementPlanner.h"

namespace morvane {

AudioReplacementPlan AudioReplacementAnalysis::plan() const {
    return AudioReplacementPlanner::make(files, duration);
}

std::vector<AudioReplacementFile> AudioReplacementAnalysis::unresolvedFiles() const {
    std::vector<AudioReplacementFile> unresolved;
    for (const AudioReplacementFile& file : files)
        if (!file.canUse())
            unresolved.push_back(file);
    return unresolved;
}

} // namespace morvane
