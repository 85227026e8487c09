/*
 * Validates, measures, compares and serialises the canvas a track was measured in. The plan
 * decides the canvas size when there is one, and the source size otherwise. The JSON written here
 * is also what trackingContext hashes, so its form is part of a canvas's identity. Reading only
 * fills the fields; validity is checked separately by isValid.
 */
#include "tracking/TrackingCanvasState.h"

#include "platform/GraphemeCount.h"
#include "platform/JsonReader.h"
#include "reframe/VerticalReframe.h"
#include "tracking/VideoAutoZoom.h"
#include "tracking/VideoForegroundBaseLayout.h"

#include <algorithm>

namespace morvane {

namespace {

// Exactly 64 characters; what they are is not inspected.
bool hasIdentityLength(const QString& identity) {
    // The two bounds together mean equality: 65 graphemes fail the first test and 63 the second.
    return hasAtMostGraphemes(identity, TrackingCanvasState::identityLength) &&
           !hasAtMostGraphemes(identity, TrackingCanvasState::identityLength - 1);
}

} // namespace

bool TrackingCanvasState::isValid() const {
    if (!hasIdentityLength(sourceIdentity) || !hasIdentityLength(clockIdentity))
        return false;
    if (sourceWidth < 18 || sourceWidth > VerticalReframe::maximumSourceSide || sourceHeight < 32 ||
        sourceHeight > VerticalReframe::maximumSourceSide)
        return false;
    // A plan is accepted only for the very source size it records, so a plan made for 1920 × 1080
    // fails with a 1280 × 720 source.
    if (plan && (!plan->isValid() || plan->sourceWidth != sourceWidth ||
                 plan->sourceHeight != sourceHeight))
        return false;
    if (!VideoAutoZoom::valid(autoZooms.vector()))
        return false;
    // Both an absent list and an empty one pass; otherwise up to 32 layouts are allowed, and one
    // invalid layout rejects the whole state.
    if (foregroundBaseLayouts &&
        (foregroundBaseLayouts->size() > maximumForegroundBaseLayoutCount ||
         !std::all_of(foregroundBaseLayouts->begin(), foregroundBaseLayouts->end(),
                      [](const VideoForegroundBaseLayout& layout) { return layout.isValid(); })))
        return false;
    return true;
}

std::int64_t TrackingCanvasState::width() const {
    return plan ? plan->outputWidth : sourceWidth;
}

std::int64_t TrackingCanvasState::height() const {
    return plan ? plan->outputHeight() : sourceHeight;
}

// The clock, plan and zooms are left out, so one file on two montage time bases still counts as
// the same source.
bool TrackingCanvasState::hasSameSource(const TrackingCanvasState& other) const {
    return sourceIdentity == other.sourceIdentity && sourceWidth == other.sourceWidth &&
           sourceHeight == other.sourceHeight;
}

bool TrackingCanvasState::hasSameSourceAndClock(const TrackingCanvasState& other) const {
    return hasSameSource(other) && clockIdentity == other.clockIdentity;
}

// Defaulted here and not in the header, because comparing the members needs the complete plan,
// zoom and layout types, which the header only declares.
bool TrackingCanvasState::operator==(const TrackingCanvasState&) const = default;

void to_json(Json& j, const TrackingCanvasState& state) {
    j = Json{{"sourceIdentity", state.sourceIdentity},
             {"clockIdentity", state.clockIdentity},
             {"sourceWidth", state.sourceWidth},
             {"sourceHeight", state.sourceHeight},
             {"autoZooms", state.autoZooms}};
    // Absent members are left out rather than written as null. An absent layout list and an empty
    // one thus give different text, and with it different contexts.
    if (state.plan)
        j["plan"] = *state.plan;
    if (state.foregroundBaseLayouts)
        j["foregroundBaseLayouts"] = *state.foregroundBaseLayouts;
}

void from_json(const Json& j, TrackingCanvasState& state) {
    const ObjectReader r(j);
    state.sourceIdentity = r.required<QString>("sourceIdentity");
    state.clockIdentity = r.required<QString>("clockIdentity");
    state.sourceWidth = r.required<std::int64_t>("sourceWidth");
    state.sourceHeight = r.required<std::int64_t>("sourceHeight");
    state.plan = r.optional<VerticalReframe>("plan");
    state.autoZooms = r.required<CowVector<VideoAutoZoom>>("autoZooms");
    state.foregroundBaseLayouts =
        r.optional<CowVector<VideoForegroundBaseLayout>>("foregroundBaseLayouts");
}

} // namespace morvane
