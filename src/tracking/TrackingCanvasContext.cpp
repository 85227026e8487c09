/*
 * Builds the canvas state of a source and derives its identity text. The plan and the zooms are
 * first stripped of details that should not tell canvases apart, then the state is validated, and
 * its JSON is hashed. Two states that write the same JSON therefore share one context.
 */
#include "tracking/TrackingCanvasContext.h"

#include "platform/JsonError.h"
#include "platform/JsonWriter.h"
#include "platform/crypto/Digest.h"
#include "reframe/VerticalReframe.h"
#include "tracking/VideoAutoZoom.h"

#include <utility>
#include <vector>

namespace morvane {

std::optional<VerticalReframe> blurMaskRenderingPlan(const std::optional<VerticalReframe>& plan) {
    if (!plan || !plan->stackedLayout || !plan->stackedLayout->smart)
        return plan;
    std::optional<VerticalReframe> reduced = plan;
    SmartLayout& smart = *reduced->stackedLayout->smart;
    for (SmartPanel& panel : smart.panels)
        panel.title.clear();
    // Scenes carry panels of their own, so their titles are cleared besides those of the layout.
    if (smart.scenes)
        for (SmartScene& scene : *smart.scenes) {
            scene.needsReview = false;
            scene.note.clear();
            for (SmartPanel& panel : scene.panels)
                panel.title.clear();
        }
    return reduced;
}

std::optional<TrackingCanvasState> trackingCanvasState(const QString& sourceIdentity,
                                                       const QString& clockIdentity,
                                                       std::int64_t sourceWidth,
                                                       std::int64_t sourceHeight,
                                                       const std::optional<VerticalReframe>& plan,
                                                       std::span<const VideoAutoZoom> autoZooms) {
    // This counts UTF-16 units, while isValid counts graphemes; a source identity has to pass
    // both.
    if (sourceIdentity.size() != TrackingCanvasState::identityLength)
        return std::nullopt;
    std::vector<VideoAutoZoom> zooms(autoZooms.begin(), autoZooms.end());
    // Zooms that differ only in their viewport must give equal states. Clearing works on a copy,
    // and validation sees the cleared zooms.
    for (VideoAutoZoom& zoom : zooms)
        zoom.viewport.reset();
    TrackingCanvasState state;
    state.sourceIdentity = sourceIdentity;
    state.clockIdentity = clockIdentity;
    state.sourceWidth = sourceWidth;
    state.sourceHeight = sourceHeight;
    state.plan = blurMaskRenderingPlan(plan);
    state.autoZooms = CowVector<VideoAutoZoom>(std::move(zooms));
    if (!state.isValid())
        return std::nullopt;
    return state;
}

QString trackingContext(const TrackingCanvasState& state) {
    try {
        // Every key and value written here feeds the digest, so a change to the JSON form of the
        // state or its parts would stop stored contexts from matching.
        const std::string text = JsonWriter::write(Json(state));
        return Digest::sha256(QByteArray::fromStdString(text));
    } catch (const JsonError&) {
        return QString();
    }
}

} // namespace morvane
