#pragma once

#include "platform/Json.h"
#include "reframe/SmartLayout.h"
#include "reframe/StackedPanel.h"

#include <QRectF>

#include <cstdint>
#include <optional>
#include <string>

namespace morvane {

// The two-halves layout: the left and right halves of a landscape source stacked in two
// blocks of a 9:16 frame. When `smart` is set the record carries the smart layout instead.
struct StackedLayout {
    bool leftOnTop = true;
    StackedPanel top;
    StackedPanel bottom;
    // Read only by the editing of the mode switch.
    bool hasTrackingBase = false;
    std::optional<SmartLayout> smart;

    bool isValid() const;

    const StackedPanel& panel(bool isTop) const { return isTop ? top : bottom; }

    // Width of one source half, always even (2 for a source narrower than 4 pixels).
    static std::int64_t halfWidth(std::int64_t sourceWidth);
    // Left edge of the half shown in the block.
    std::int64_t sourceX(bool isTop, std::int64_t sourceWidth) const;
    // Where the scaled half lies inside its block, in pixels from the block's top left
    // corner. All four values are even integers; the picture may exceed the block.
    QRectF imageRect(bool isTop, std::int64_t sourceWidth, std::int64_t sourceHeight,
                     std::int64_t outputWidth) const;
    // The layout stage of the export graph, ending in the label "[stacked]".
    std::string filterGraph(std::int64_t sourceWidth, std::int64_t sourceHeight,
                            std::int64_t outputWidth, std::int64_t videoStreamIndex) const;

    bool operator==(const StackedLayout&) const = default;
};

void to_json(Json& j, const StackedLayout& layout);
void from_json(const Json& j, StackedLayout& layout);

} // namespace morvane
