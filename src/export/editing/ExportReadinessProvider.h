#pragma once

#include "core/InspectorSection.h"

#include <QString>

#include <functional>
#include <optional>

namespace morvane {

struct ClipSegment;

// The place of a feature's check among the export's readiness checks: the first issue in this
// order is the one that stops an export.
enum class ExportReadinessOrder { foreground, blurMask, text, addedAudio, visualMedia, autoZoom };

// One feature's part of the export's readiness, registered with the export workflow.
struct ExportReadinessProvider {
    ExportReadinessOrder order;
    // Why the live selection cannot be exported; none when the feature does not stop it.
    std::function<std::optional<QString>()> selectionIssue;
    // Why one stored fragment cannot be exported; empty for a feature that checks no fragment.
    std::function<std::optional<QString>(const ClipSegment&)> fragmentIssue;
    // The button under the issue on the export page, and the sidebar section it shows.
    QString button;
    InspectorSection page = InspectorSection::file;
};

} // namespace morvane
