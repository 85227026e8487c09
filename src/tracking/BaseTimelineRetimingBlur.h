#pragma once

#include "platform/CowVector.h"
#include "timeline/BaseTimelineEdit.h"
#include "tracking/VideoBlurRegion.h"

#include <QUuid>
#include <map>

namespace morvane::BaseTimelineRetiming {

// Blur regions (and the tracked regions that zooms, texts, overlays and subtitle blocks carry)
// carried through an edit: each kept piece of a region becomes a region of its own with its
// fade instant, media anchor, track, frame times, manual keys (plus keys that pin the box at a
// cut), projection and masks following the material. Regions wholly in removed material go.
CowVector<VideoBlurRegion> blurRegions(const CowVector<VideoBlurRegion>& regions,
                                       const BaseTimelineEdit& edit);

// Regions aimed at an inserted video follow its new id; those whose video is not in the map did
// not survive with it and are left out. Regions on the main video pass unchanged.
CowVector<VideoBlurRegion> retargetBlur(const CowVector<VideoBlurRegion>& regions,
                                        const std::map<QUuid, QUuid>& ids);

} // namespace morvane::BaseTimelineRetiming
