/*
 * Decides whether a zoom is well formed, how strongly it acts at a time, where it moves the
 * picture and on which rectangle of the canvas. transform() builds on weight(), which in turn
 * gives 0 for any zoom that hasRenderableGeometry() rejects, so the divisions in both rely on the
 * ranges checked there. resolvedViewport() follows nested montage plans and refits the result at
 * each level. The JSON functions carry the fields without checking them, so validity is a separate
 * step through isValid() or valid().
 */
#include "tracking/VideoAutoZoom.h"

#include "core/VideoMediaZoom.h"
#include "platform/JsonReader.h"
#include "reframe/SmartLayout.h"
#include "reframe/VerticalReframe.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace morvane {

// Saved zooms carry these ids in panelID and are matched against them, so changing a value would
// detach stored zooms from their halves.
const QUuid VideoAutoZoom::legacyTopPanelID{"D0E9B990-3C7E-40F6-BD3F-000000000001"};
const QUuid VideoAutoZoom::legacyBottomPanelID{"D0E9B990-3C7E-40F6-BD3F-000000000002"};

namespace {

bool isUnit(double value) {
    return value >= 0 && value <= 1;
}

bool isCanvasRectangle(const SubjectBox& box) {
    // The slack above 1 lets through boxes whose far edge overshoots by rounding.
    return box.isValid() && box.width >= 1e-6 && box.height >= 1e-6 &&
           box.x + box.width <= 1.000001 && box.y + box.height <= 1.000001;
}

// An absent time passes because the resolved envelope then falls back to start or end.
bool isEnvelopeTime(const std::optional<double>& time) {
    return !time || (std::isfinite(*time) && std::abs(*time) <= VideoAutoZoom::maximumTime);
}

double clampedProgress(double value) {
    // A negative or undefined progress counts as 0.
    if (!(value > 0))
        return 0;
    return std::min(value, 1.0);
}

} // namespace

bool VideoAutoZoom::hasRenderableGeometry() const {
    for (const double value : {start, end, centerX, centerY, scale, rampIn, rampOut})
        if (!std::isfinite(value))
            return false;
    // Written as a negated chain over finite values; start equal to end is refused, so a zoom has
    // a positive length.
    if (!(0 <= start && start < end && end <= maximumTime))
        return false;
    if (!isUnit(centerX) || !isUnit(centerY) || scale < 1 || scale > 4)
        return false;
    // The lower limit keeps the ramp divisions in weight() away from zero.
    if (rampIn < 0.001 || rampIn > 10 || rampOut < 0.001 || rampOut > 10)
        return false;
    if (scope == VideoAutoZoomScope::panel && !panelID)
        return false;
    if (tracking && !tracking->hasRenderableGeometry())
        return false;
    if (tilt && !tilt->isValid())
        return false;
    if ((viewport && !isCanvasRectangle(*viewport)) ||
        (canvasViewport && !isCanvasRectangle(*canvasViewport)))
        return false;
    if (!isEnvelopeTime(envelopeStart) || !isEnvelopeTime(envelopeEnd))
        return false;
    // Compared after the fallbacks, since one given bound may lie on the wrong side of the other's
    // default.
    return resolvedEnvelopeStart() < resolvedEnvelopeEnd();
}

bool VideoAutoZoom::isValid() const {
    // Drawing needs only the renderable geometry of a path; this adds the path's own stricter
    // test.
    return hasRenderableGeometry() && (!tracking || tracking->isValid());
}

bool VideoAutoZoom::valid(std::span<const VideoAutoZoom> zooms) {
    if (zooms.size() > maximumListCount)
        return false;
    QSet<QUuid> ids;
    for (const VideoAutoZoom& zoom : zooms) {
        if (ids.contains(zoom.id) || !zoom.isValid())
            return false;
        ids.insert(zoom.id);
    }
    // At most 128 zooms: the pairwise test stays small.
    for (std::size_t i = 0; i < zooms.size(); ++i)
        for (std::size_t k = i + 1; k < zooms.size(); ++k)
            if (zooms[i].conflicts(zooms[k]))
                return false;
    return true;
}

bool VideoAutoZoom::intersects(double rangeStart, double rangeEnd) const {
    return enabled && rangeEnd > start && rangeStart < end;
}

bool VideoAutoZoom::conflicts(const VideoAutoZoom& other) const {
    // Strict comparisons let one zoom end exactly where the next starts.
    if (!enabled || !other.enabled || !(start < other.end && end > other.start))
        return false;
    if (scope == VideoAutoZoomScope::fullFrame || other.scope == VideoAutoZoomScope::fullFrame)
        return true;
    return panelID == other.panelID;
}

double VideoAutoZoom::weight(double t) const {
    if (!enabled || !hasRenderableGeometry() || !std::isfinite(t) || t < start || t >= end)
        return 0;
    const double a = resolvedEnvelopeStart();
    const double b = resolvedEnvelopeEnd();
    // Shrinks both ramps in proportion when they do not fit the envelope. For an envelope of 0 to
    // 0.4 with ramps 0.35 and 0.45, k is 0.5 and the ramps become 0.175 and 0.225, meeting at full
    // progress at 0.175.
    const double k = std::min((b - a) / (rampIn + rampOut), 1.0);
    // Progress runs from the envelope, not from start: a piece starting at 2 of an envelope from 0
    // to 4 with rampIn 0.35 has p = 1 at once instead of easing in again.
    const double p = clampedProgress((t - a) / (rampIn * k));
    const double q = clampedProgress((b - t) / (rampOut * k));
    return std::min(VideoMediaZoom::ease(p), VideoMediaZoom::ease(q));
}

VideoAutoZoom::Transform VideoAutoZoom::transform(double t) const {
    const double w = weight(t);
    const double s = scale;
    Transform result;
    result.scale = 1 + w * (s - 1);
    if (w == 0)
        return result;
    if (tracking) {
        const ReframeSample::Center c = tracking->center(t);
        // The unclamped offset puts the tracked centre on the target. Clamping it to 1 - s … 0
        // keeps the picture covering the canvas, at the cost of missing the target near an edge:
        // target 0.5, centre 0.1 and s = 2 give 0.3, cut to 0.
        result.x = w * std::min(std::max(tracking->targetX - s * c.x, 1 - s), 0.0);
        result.y = w * std::min(std::max(tracking->targetY - s * c.y, 1 - s), 0.0);
    } else {
        // g is half the width of the visible window, and keeping the centre that far from the
        // edges leaves no uncovered border. For s = 2 and centerX 0.9, g is 0.25, cx 0.75 and the
        // full offset -1, so the right edge lands at 2 - 1 = 1.
        const double g = 0.5 / s;
        const double cx = std::min(std::max(centerX, g), 1 - g);
        const double cy = std::min(std::max(centerY, g), 1 - g);
        result.x = w * (0.5 - s * cx);
        result.y = w * (0.5 - s * cy);
    }
    return result;
}

std::optional<SubjectBox>
VideoAutoZoom::resolvedViewport(double t, const std::optional<VerticalReframe>& plan) const {
    if (!std::isfinite(t))
        return std::nullopt;
    if (scope == VideoAutoZoomScope::fullFrame)
        return canvasViewport.value_or(SubjectBox{0, 0, 1, 1});
    if (plan && plan->timelinePlans) {
        const std::optional<VerticalReframe> slice = plan->resolved(t);
        if (!slice)
            return std::nullopt;
        // The slice is treated as a plan of its own, then its box is refitted because its output
        // may have another shape than the enclosing plan's.
        const std::optional<SubjectBox> inner = resolvedViewport(t, slice);
        if (!inner)
            return std::nullopt;
        return fittedViewport(*inner,
                              QSizeF(static_cast<double>(slice->outputWidth),
                                     static_cast<double>(slice->outputHeight())),
                              QSizeF(static_cast<double>(plan->outputWidth),
                                     static_cast<double>(plan->outputHeight())));
    }
    // Both ends of the plan are included here, and a panel zoom without a stacked layout has
    // nowhere to act.
    if (!panelID || !plan || !(plan->start <= t && t <= plan->end) || !plan->stackedLayout)
        return std::nullopt;
    const StackedLayout& layout = *plan->stackedLayout;
    if (!layout.smart) {
        if (*panelID == legacyTopPanelID)
            return SubjectBox{0, 0, 1, 0.5};
        if (*panelID == legacyBottomPanelID)
            return SubjectBox{0, 0.5, 1, 0.5};
        return std::nullopt;
    }
    const SmartLayout& smart = *layout.smart;
    const std::vector<SmartPanel>* panels = &smart.panels;
    // When scenes exist, the panels of the scene at t replace the layout's common list, and a time
    // without a scene gives no viewport.
    if (smart.scenes) {
        const SmartScene* scene = smart.sceneAt(t);
        if (!scene)
            return std::nullopt;
        panels = &scene->panels;
    }
    const auto panel = std::find_if(panels->begin(), panels->end(),
                                    [this](const SmartPanel& p) { return p.id == *panelID; });
    if (panel == panels->end() || !isCanvasRectangle(panel->destination))
        return std::nullopt;
    return panel->destination;
}

SubjectBox VideoAutoZoom::fittedViewport(const SubjectBox& box, QSizeF from, QSizeF to) {
    if (from.width() <= 0 || from.height() <= 0 || to.width() <= 0 || to.height() <= 0)
        return box;
    // One factor for both axes keeps proportions, and the free space is split evenly. From 1080 ×
    // 1920 into 1920 × 1920, k is 1 and fx 0.5625, so a full-width box moves to x = 0.21875 with
    // width 0.5625.
    const double k = std::min(to.width() / from.width(), to.height() / from.height());
    const double fx = std::min(from.width() * k / to.width(), 1.0);
    const double fy = std::min(from.height() * k / to.height(), 1.0);
    return SubjectBox::fromRect(QRectF(box.x * fx + (1 - fx) * 0.5, box.y * fy + (1 - fy) * 0.5,
                                       box.width * fx, box.height * fy));
}

bool VideoAutoZoom::isTrackingCompatible(const CowOptional<VerticalReframe>& plan) const {
    if (!tracking)
        return true;
    // A path is accepted only for a full-frame zoom; an absent layoutInvalidated counts as not
    // invalidated.
    if (scope == VideoAutoZoomScope::panel || tracking->layoutInvalidated.value_or(false))
        return false;
    if (tracking->analysisPlan != plan)
        return false;
    // The analysed region must cover the whole zoom, with a small slack for rounding of the times.
    return tracking->region.start <= start + 1e-6 && tracking->region.end >= end - 1e-6;
}

void to_json(Json& j, const VideoAutoZoom& zoom) {
    j = Json{{"id", zoom.id},           {"start", zoom.start},     {"end", zoom.end},
             {"centerX", zoom.centerX}, {"centerY", zoom.centerY}, {"scale", zoom.scale},
             {"rampIn", zoom.rampIn},   {"rampOut", zoom.rampOut}, {"enabled", zoom.enabled},
             {"scope", zoom.scope}};
    // Optional fields are written only when set, so a missing key reads back as absent.
    if (zoom.panelID)
        j["panelID"] = *zoom.panelID;
    if (zoom.viewport)
        j["viewport"] = *zoom.viewport;
    if (zoom.envelopeStart)
        j["envelopeStart"] = *zoom.envelopeStart;
    if (zoom.envelopeEnd)
        j["envelopeEnd"] = *zoom.envelopeEnd;
    if (zoom.canvasViewport)
        j["canvasViewport"] = *zoom.canvasViewport;
    if (zoom.tilt)
        j["tilt"] = *zoom.tilt;
    if (zoom.tracking)
        j["tracking"] = *zoom.tracking;
}

void from_json(const Json& j, VideoAutoZoom& zoom) {
    const ObjectReader r(j);
    zoom.id = r.required<QUuid>("id");
    zoom.start = r.required<double>("start");
    zoom.end = r.required<double>("end");
    zoom.centerX = r.required<double>("centerX");
    zoom.centerY = r.required<double>("centerY");
    zoom.scale = r.required<double>("scale");
    zoom.rampIn = r.required<double>("rampIn");
    zoom.rampOut = r.required<double>("rampOut");
    zoom.enabled = r.required<bool>("enabled");
    // Data without a scope is read as a full-frame zoom.
    zoom.scope = r.optional("scope", VideoAutoZoomScope::fullFrame);
    zoom.panelID = r.optional<QUuid>("panelID");
    zoom.viewport = r.optional<SubjectBox>("viewport");
    zoom.envelopeStart = r.optional<double>("envelopeStart");
    zoom.envelopeEnd = r.optional<double>("envelopeEnd");
    zoom.canvasViewport = r.optional<SubjectBox>("canvasViewport");
    zoom.tilt = r.optional<VideoAutoZoomTilt>("tilt");
    zoom.tracking = r.optional<VideoAutoZoomTracking>("tracking");
}

} // namespace morvane
