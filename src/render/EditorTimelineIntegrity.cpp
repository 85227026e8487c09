/*
 * Checks an export's output against its sources and fits a reframe plan to a montage's length,
 * each through a shared helper.
 */
#include "render/EditorTimelineIntegrity.h"

#include "document/ClipSegment.h"
#include "render/BaseTimelinePlanMerge.h"
#include "tools/OutputGuard.h"

#include <algorithm>
#include <array>

namespace morvane::EditorTimelineIntegrity {

void protectOutput(const QString& output, const QStringList& sources) {
    OutputGuard::check(output, sources);
}

std::optional<VerticalReframe> padding(const VerticalReframe& plan, double duration) {
    // The longer one wins: a duration of 8 with a plan ending at 10 gives 10.
    const double length = std::max(duration, plan.end);
    ClipSegment montage;
    montage.name = QStringLiteral("Монтаж");
    montage.start = 0;
    montage.end = length;
    montage.verticalReframe = plan;
    const std::array clips{montage};
    return BaseTimelinePlanMerge::merge(clips, plan.sourceWidth, plan.sourceHeight, length);
}

} // namespace morvane::EditorTimelineIntegrity
