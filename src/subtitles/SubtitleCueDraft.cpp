/*
 * Builds the unedited draft of a line, the reference that differs compares typed text with.
 */
#include "subtitles/SubtitleCueDraft.h"

#include "core/TimecodeFormatter.h"

namespace morvane {

SubtitleCueDraft SubtitleCueDraft::fresh(const SubtitleCue& cue) {
    return {cue.text, TimecodeFormatter::string(cue.start, true),
            TimecodeFormatter::string(cue.end, true)};
}

} // namespace morvane
