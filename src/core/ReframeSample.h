#pragma once

#include "platform/Json.h"

#include <optional>

namespace morvane {

// One position of a tracked path: plan samples, smart panel samples, blur and text tracks.
struct ReframeSample {
    // A normalised point of the frame.
    struct Center {
        double x = 0;
        double y = 0;

        bool operator==(const Center&) const = default;
        // Both finite and within 0…1 inclusive.
        bool isValid() const;
    };

    double time = 0;
    double centerX = 0;
    double centerY = 0;
    // False: the tracker was not sure from this sample up to the next one.
    bool confident = true;
    // Present: the path jumps here. It arrives at this point just before `time` and continues
    // from (centerX, centerY) at `time`.
    std::optional<Center> incomingCenter;

    bool operator==(const ReframeSample&) const = default;
};

void to_json(Json& j, const ReframeSample::Center& center);
void from_json(const Json& j, ReframeSample::Center& center);
void to_json(Json& j, const ReframeSample& sample);
void from_json(const Json& j, ReframeSample& sample);

} // namespace morvane
