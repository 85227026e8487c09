#pragma once

#include "subtitles/SubtitleCue.h"

#include <QString>

namespace morvane {

// The three texts of one line being corrected in the subtitle editor, exactly as typed. A line
// counts as changed while any of them differs from the line's own text or from its times
// written with milliseconds, so a time typed in another form ("12,3") is a change even when it
// means the same instant.
struct SubtitleCueDraft {
    QString text;
    QString start;
    QString end;

    bool operator==(const SubtitleCueDraft&) const = default;

    // The line's text and its times as "HH:MM:SS.mmm".
    static SubtitleCueDraft fresh(const SubtitleCue& cue);
    bool differs(const SubtitleCue& cue) const { return *this != fresh(cue); }
};

} // namespace morvane
