#pragma once

#include "audio/VideoAudioClip.h"
#include "platform/CowVector.h"
#include "timeline/BaseTimelineEdit.h"

namespace morvane::BaseTimelineRetiming {

// Added audio clips carried through an edit: every kept piece plays the part of the file it
// played before (a piece cut at the front enters the file later), stays on the clip's logical
// track, and has its ducking interval cut to the piece (ducking off where none is left).
CowVector<VideoAudioClip> audioClips(const CowVector<VideoAudioClip>& clips,
                                     const BaseTimelineEdit& edit);

} // namespace morvane::BaseTimelineRetiming
