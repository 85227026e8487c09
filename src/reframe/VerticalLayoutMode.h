#pragma once

#include "platform/Json.h"

#include <QString>

#include <array>
#include <utility>

namespace morvane {

struct VerticalReframe;

// The three modes of the 9:16 plan. The mode of a plan follows from its data (`of`).
enum class VerticalLayoutMode { tracking, stacked, smart };

template <> struct EnumNames<VerticalLayoutMode> {
    static constexpr std::array values{std::pair{VerticalLayoutMode::tracking, "tracking"},
                                       std::pair{VerticalLayoutMode::stacked, "stacked"},
                                       std::pair{VerticalLayoutMode::smart, "smart"}};
};

// The title shown in the mode menu.
QString verticalLayoutModeTitle(VerticalLayoutMode mode);

// No plan or no two-halves record: tracking; a record without a smart layout: stacked;
// otherwise smart.
VerticalLayoutMode verticalLayoutMode(const std::optional<VerticalReframe>& plan);

} // namespace morvane
