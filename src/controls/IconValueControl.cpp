/*
 * Adapts the filled bar to its icon form by translating parameters, at construction and on every
 * later change.
 */
#include "controls/IconValueControl.h"

namespace morvane {
namespace {

// The values are matched by position, and `symbol` comes sixth here; swapping two of the doubles
// would still compile.
FilledValueControl::Parameters barParameters(const IconValueControl::Parameters& parameters) {
    return {parameters.title, parameters.value, parameters.lower,
            parameters.upper, parameters.step,  parameters.symbol,
            parameters.unit,  parameters.scale, parameters.decimals};
}

} // namespace

IconValueControl::IconValueControl(const Parameters& parameters, QWidget* parent)
    : FilledValueControl(barParameters(parameters), Look{32, 68, false, true}, parent) {}

void IconValueControl::setParameters(const Parameters& parameters) {
    FilledValueControl::setParameters(barParameters(parameters));
}

} // namespace morvane
