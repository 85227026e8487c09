#pragma once

#include "core/ReframeSample.h"
#include "platform/CowVector.h"
#include "reframe/ManualReframeRange.h"
#include "reframe/SmartPanel.h"
#include "reframe/VerticalReframe.h"
#include "timeline/BaseTimelineRange.h"

#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

// Repairs of a tracked path and hand-placed correction keys, for a 9:16 plan or one smart
// panel. A re-tracked piece replaces the path over its own span and is recorded as a repair
// range, in which the path wins over manual keys; a correction key makes the window jump to
// where the subject really is. All operations are pure. Splices throw MorvaneError
// (invalidRange) on every refusal; key edits never throw and hand back their input when the
// result would not be valid. Key edits never touch the tracked samples.
namespace morvane::EditorVerticalTrackingRepair {

using Center = ReframeSample::Center;
using ManualRanges = std::vector<ManualReframeRange>;
using Repairs = std::vector<BaseTimelineRange>;
// The position (normalised centre) at which the window arrives just before a time, for the
// same plan or panel with the given manual ranges.
using IncomingPosition = std::function<Center(const ManualRanges& ranges, double at)>;

// How far a re-tracking that starts at `from` may run before `end`: up to the next manual
// boundary (a range edge or a key more than 1 µs ahead). None outside [start, end).
std::optional<BaseTimelineRange> interval(const ManualRanges& ranges, double from, double start,
                                          double end);
std::optional<BaseTimelineRange> interval(const VerticalReframe& plan, double from, double end);
std::optional<BaseTimelineRange> interval(const SmartPanel& panel, double from, double end);

// Repair lists (sorted by start, not overlapping): [start, end] cut out, or set as one range.
Repairs removing(const Repairs& repairs, double start, double end);
Repairs adding(const Repairs& repairs, double start, double end);

// The plan with a re-tracked piece (a valid plan over the piece's span) spliced in: the path
// jumps onto the piece at its start and back onto the old path at its end.
VerticalReframe replacing(const VerticalReframe& plan, const VerticalReframe& piece);
// The same for a smart panel; a panel tracked for the first time holds its anchor before and
// after the piece.
SmartPanel replacing(const SmartPanel& panel, const VerticalReframe& piece);

// Two paths joined: `original` outside [start, end], `incoming` inside it, with jumps at both
// seams placed by the tracked-region centre of each path (`fallback` where a path has none).
// Without `restoreEnd` the incoming path's last sample ends the result at `end`.
CowVector<ReframeSample> merged(const CowVector<ReframeSample>& original,
                                const CowVector<ReframeSample>& incoming, double start, double end,
                                const Center& fallback, bool restoreEnd);

// A correction key at a time: the key within 1 µs of it in the range that holds the time is
// re-aimed, else a jump key is added there, in a new range up to the next range (or `end`)
// when no range holds the time.
ManualRanges corrected(const ManualRanges& ranges, const Center& center, const Center& incoming,
                       double at, double end);
// Without the key of that id; a range left without keys goes, a range that lost its first key
// starts at the next one, and the jump key that follows the removed one is re-aimed at where
// the window now arrives.
ManualRanges removingManualKey(const ManualRanges& ranges, const QUuid& keyID,
                               const IncomingPosition& incoming);

VerticalReframe correcting(const VerticalReframe& plan, const Center& center, double at);
SmartPanel correcting(const SmartPanel& panel, const Center& center, double at, double end);
VerticalReframe removing(const VerticalReframe& plan, const QUuid& keyID);
SmartPanel removing(const SmartPanel& panel, const QUuid& keyID);
// No manual ranges at all (`manualRanges` absent); samples and repairs stay.
SmartPanel clearing(const SmartPanel& panel);

} // namespace morvane::EditorVerticalTrackingRepair
