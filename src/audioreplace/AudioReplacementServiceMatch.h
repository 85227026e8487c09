#pragma once

#include <optional>

namespace morvane::AudioReplacementService {

// Where a search placed the candidate's sound in the reference, and how sure it is.
struct Match {
    static constexpr double coarseMinimumScore = 0.4;
    static constexpr double fineMinimumScore = 0.72;

    // Candidate time t lies at reference time t + offset (negative when the candidate began
    // first); none when no position was found.
    std::optional<double> offset;
    // The winning score limited to 0…1.
    double score = 0;
    // The winning score (before limiting) minus the best one more than 0.3 s away (0 when none).
    double margin = 0;
    // Below this score the search counts as failed.
    double minimumScore = 0;

    bool operator==(const Match&) const = default;

    // No position: offset none, score and margin 0.
    static Match none(double minimumScore) { return {std::nullopt, 0, 0, minimumScore}; }
};

} // namespace morvane::AudioReplacementService
