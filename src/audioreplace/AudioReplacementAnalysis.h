#pragma once

#include "audioreplace/AudioReplacementFile.h"
#include "audioreplace/AudioReplacementPlan.h"

#include <QString>
#include <QUrl>

#include <vector>

namespace morvane {

// The outcome of aligning the recordings to the video's own sound. No equality: callers compare
// what they need.
struct AudioReplacementAnalysis {
    // The file that holds the video's own sound of the edited timeline, and its stream.
    QUrl referenceURL;
    int referenceStreamIndex = 0;
    // The reference's file identity when the analysis began.
    QString referenceIdentity;
    // The video length in seconds.
    double duration = 0;
    // One record per recording, in the order of the user's list.
    std::vector<AudioReplacementFile> files;

    // The planner's result for the files as they are now: computed on every call, so a position
    // changed by hand shows at once.
    AudioReplacementPlan plan() const;
    // The records that cannot play (AudioReplacementFile::canUse false), in list order.
    std::vector<AudioReplacementFile> unresolvedFiles() const;
};

} // namespace morvane
