#pragma once

#include "merge/VideoMergeMode.h"
#include "merge/VideoMergePlan.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <vector>

namespace morvane {

// The text under the join window's mode picker: how the chosen videos will be joined, or why
// they cannot be joined the way the user asks.
struct VideoMergeModeDescription {
    enum class Tone { primary, secondary, accent, warning };
    struct Line {
        QString text;
        Tone tone = Tone::secondary;
        bool operator==(const Line&) const = default;
    };

    // A symbol before the first line; empty for none.
    QString symbol;
    std::vector<Line> lines;

    bool operator==(const VideoMergeModeDescription&) const = default;

    // The first case that holds: fewer than two videos; a stream-copy plan; a re-encoding plan
    // (with the first reason against a stream copy when the mode was left to the program); no
    // plan, with every reason.
    static VideoMergeModeDescription make(std::size_t sourceCount,
                                          const std::optional<VideoMergePlan>& plan,
                                          VideoMergeMode requested, const QStringList& reasons);
};

} // namespace morvane
