#pragma once

#include <optional>
#include <vector>

namespace morvane {

struct VerticalReframe;

// The start of every scene of the plan's smart stacked layout, as stored; none without one. A
// subject followed across such a start is lost for good.
std::vector<double> smartSceneStarts(const std::optional<VerticalReframe>& plan);

} // namespace morvane
