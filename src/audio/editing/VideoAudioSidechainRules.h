#pragma once

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioSidechainChoice.h"
#include "core/AudioTrack.h"

#include <QString>

#include <optional>
#include <vector>

namespace morvane {

// Which sounds an added clip (or the primary soundtrack's control clip) may be ducked under,
// and what is wrong with the one it names. `sidechainClips` are the sounds that can drive
// ducking, in the editor's order.
namespace VideoAudioSidechainRules {

inline const QString primaryTitle = QStringLiteral("Основная дорожка · скринкаст + вебкамера");

// The picker's entries for `clip`: the primary soundtrack (unless the clip stands for it), then
// one entry per logical track of the enabled side-chain clips, named after its first clip,
// without the clip's own track and the primary soundtrack's clip.
std::vector<VideoAudioSidechainChoice> choices(const VideoAudioClip& clip,
                                               const std::vector<VideoAudioClip>& sidechainClips);

// The warning for the source `clip`'s ducking names, or none when it can be used: the first
// warning of an enabled span when the ducking has per-span settings. `audioTracks` are the
// source's audio tracks and `hasSelectedTrack` whether one of them plays.
std::optional<QString> issue(const VideoAudioClip& clip,
                             const std::vector<VideoAudioClip>& sidechainClips,
                             const std::vector<AudioTrack>& audioTracks, bool hasSelectedTrack);

} // namespace VideoAudioSidechainRules

} // namespace morvane
