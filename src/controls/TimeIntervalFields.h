#pragma once

namespace morvane {

class ScrubbableTimeField;

// Shows a timed record's interval [start, end] in its pair of fields, each stepping by `frame`:
// the start between 0 and a frame before the end, the end between a frame after the start (at
// most `duration`) and `duration`. The fields keep their labels and colours.
void showTimeInterval(ScrubbableTimeField& startField, ScrubbableTimeField& endField, double start,
                      double end, double frame, double duration);

} // namespace morvane
