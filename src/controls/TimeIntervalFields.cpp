/*
 * Writes one interval into a pair of time fields and sets each one's limits from the other's
 * value, a frame apart.
 */
#include "controls/TimeIntervalFields.h"

#include "controls/ScrubbableTimeField.h"

#include <algorithm>

namespace morvane {

void showTimeInterval(ScrubbableTimeField& startField, ScrubbableTimeField& endField, double start,
                      double end, double frame, double duration) {
    ScrubbableTimeField::Parameters field = startField.parameters();
    field.value = start;
    field.lower = 0;
    // With end 0.02 and frame 0.04 the difference is negative, so the upper limit becomes 0.
    field.upper = std::max(end - frame, 0.0);
    field.step = frame;
    startField.setParameters(field);
    field = endField.parameters();
    field.value = end;
    field.lower = std::min(start + frame, duration);
    field.upper = duration;
    field.step = frame;
    endField.setParameters(field);
}

} // namespace morvane
