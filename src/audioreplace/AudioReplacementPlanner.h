#pragma once

#include "audioreplace/AudioReplacementFile.h"
#include "audioreplace/AudioReplacementPlan.h"

#include <vector>

namespace morvane::AudioReplacementPlanner {

// Tiles [0, duration] of video time into pieces, each played by one usable recording
// (AudioReplacementFile::canUse) or by the video's own sound, and lists the uncovered gaps.
// Where recordings overlap, the one with the earliest alignedStart (then the earlier in the
// list) keeps every stretch in which it has sound; a later one fills only where every earlier
// one is silent or has ended. A stretch that no recording's sound covers and that is shorter
// than AudioReplacementFile::shortestPause is played by the first of them (in that order) whose
// material holds it: those are its quiet moments. What remains uncovered is a gap. Neighbouring
// intervals join within 1e-6 s; an interval belongs to the first coverage that contains it
// within 1e-7 s; nothing is rounded. A duration that is not above 0 and finite gives an empty
// plan of duration 0. The work grows with the square of the number of active ranges; the
// analysis bounds them.
AudioReplacementPlan make(const std::vector<AudioReplacementFile>& files, double duration);

} // namespace morvane::AudioReplacementPlanner
