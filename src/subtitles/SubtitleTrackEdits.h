#pragma once

#include "subtitles/SubtitleCueDraft.h"
#include "subtitles/SubtitleTimeRange.h"
#include "subtitles/SubtitleTrack.h"

#include <QString>
#include <QUuid>

#include <map>
#include <optional>

namespace morvane {

// The new tracks of the editor's line commands, computed before anything is stored. Each
// returns the changed copy, or nothing when the command has nothing to do.
namespace SubtitleTrackEdits {

// A new line "Новая реплика" in the free space at `time` (clamped to the track's range): past
// every line that covers it, up to 2 s or the next line's start or the track's end, whichever
// comes first. Nothing when less than 0.05 s is free. Lines stay ordered by start.
std::optional<SubtitleTrack> addingCue(const SubtitleTrack& track, double time);

// The line `id` edited from typed text and typed start and end times ("M:S,f" accepted).
// Nothing without such a line, for times that do not read, or when the result is invalid.
std::optional<SubtitleTrack> editingCue(const SubtitleTrack& track, const QUuid& id,
                                        const QString& text, const QString& startText,
                                        const QString& endText);

// Every line whose draft differs from it, edited from its draft at once (the editor sheet's
// "Готово"). Each line is edited by id, in the order of the lines before any edit, so a line
// that an earlier edit moved is neither skipped nor edited twice. Nothing when a draft's time
// does not read or the result is invalid.
std::optional<SubtitleTrack> applyingDrafts(const SubtitleTrack& track,
                                            const std::map<QUuid, SubtitleCueDraft>& drafts);

// The track without every line of that id.
SubtitleTrack removingCue(const SubtitleTrack& track, const QUuid& id);

// Where the playhead goes to show a block of [a, b] in a line ending at `cueEnd`: 0.18 s into
// it, or its middle when shorter than 0.36 s, never on its end.
double blockSeekTime(const SubtitleTimeRange& block, double cueEnd);

// Replaces the block `id` over words [a, b) by one block per word, in word order at its place:
// the first is the block itself on [a, a + 1); each later word gets a copy with a new id and no
// centre or width, laid out anew. Changes nothing when no block has that id.
void splittingBlock(SubtitleTypography& typography, const QUuid& id);

} // namespace SubtitleTrackEdits

} // namespace morvane
