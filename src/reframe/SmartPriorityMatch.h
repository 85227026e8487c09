#pragma once

#include <cstddef>

namespace morvane {

// Whether the priority person of a scene was recognised among the people of a frame.
struct SmartPriorityMatch {
    enum class Kind {
        // The person at `index` resembles the reference clearly best.
        matched,
        // Two people resemble the reference almost equally.
        ambiguous,
        // Nobody resembles it closely enough, or nothing could be compared.
        missing,
        // There is no reference appearance.
        unavailable,
    };
    Kind kind = Kind::unavailable;
    std::size_t index = 0;

    static SmartPriorityMatch matched(std::size_t index) { return {Kind::matched, index}; }
    static SmartPriorityMatch of(Kind kind) { return {kind, 0}; }
    bool operator==(const SmartPriorityMatch&) const = default;
};

} // namespace morvane
