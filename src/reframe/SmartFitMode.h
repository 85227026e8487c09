#pragma once

#include "platform/Json.h"

#include <QString>

#include <array>
#include <utility>

namespace morvane {

// How a smart panel's source crop is shaped to its destination.
enum class SmartFitMode {
    // The crop takes the destination's aspect and fills the panel.
    fill,
    // The crop keeps its own aspect and is fitted inside the panel.
    fit
};

template <> struct EnumNames<SmartFitMode> {
    static constexpr std::array values{std::pair{SmartFitMode::fill, "fill"},
                                       std::pair{SmartFitMode::fit, "fit"}};
};

QString smartFitModeTitle(SmartFitMode mode);

} // namespace morvane
