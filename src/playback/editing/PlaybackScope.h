#pragma once

namespace morvane {

// What a running playback is bounded by: `selection` plays from IN and stops (or loops) at OUT;
// `source` plays from the cursor to the end of the timeline.
enum class PlaybackScope { selection, source };

} // namespace morvane
