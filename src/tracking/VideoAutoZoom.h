#pragma once

#include "core/SubjectBox.h"
#include "platform/CowOptional.h"
#include "platform/Json.h"
#include "tracking/VideoAutoZoomScope.h"
#include "tracking/VideoAutoZoomTilt.h"
#include "tracking/VideoAutoZoomTracking.h"

#include <QSizeF>
#include <QUuid>

#include <cstddef>
#include <optional>
#include <span>

namespace morvane {

struct VerticalReframe;

// A timed zoom-in on the edited picture, on the whole canvas or inside one 9:16 panel, with
// eased ramps measured over an envelope (the interval of the uncut zoom for the pieces of a cut
// one), an optional 3D tilt and an optional tracked path. Every renderer and view places a
// zoom by these rules only.
struct VideoAutoZoom {
    static constexpr std::size_t maximumListCount = 128;
    static constexpr double maximumTime = 31536000;
    // The two halves of a two-panel stacked layout without a smart layout.
    static const QUuid legacyTopPanelID;
    static const QUuid legacyBottomPanelID;

    // Where a picture point p lands: scale × p + (x, y), in fractions of the canvas (or panel).
    struct Transform {
        double scale = 1;
        double x = 0;
        double y = 0;

        bool operator==(const Transform&) const = default;
    };

    QUuid id = QUuid::createUuid();
    double start = 0;
    double end = 0;       // exclusive
    double centerX = 0.5; // of the canvas, or of the panel for a panel zoom
    double centerY = 0.5;
    double scale = 2; // 1…4 at full weight
    double rampIn = 0.35;
    double rampOut = 0.45;
    bool enabled = true;
    VideoAutoZoomScope scope = VideoAutoZoomScope::fullFrame;
    std::optional<QUuid> panelID;
    // The panel's rectangle as recorded when the zoom was bound to it; drawing resolves the
    // viewport from the plan instead.
    std::optional<SubjectBox> viewport;
    std::optional<double> envelopeStart;
    std::optional<double> envelopeEnd;
    // Confines a full-frame zoom to this rectangle of the canvas.
    std::optional<SubjectBox> canvasViewport;
    std::optional<VideoAutoZoomTilt> tilt;
    std::optional<VideoAutoZoomTracking> tracking;

    bool operator==(const VideoAutoZoom&) const = default;

    bool hasRenderableGeometry() const;
    bool isValid() const;
    // At most 128 valid zooms with distinct ids, no two enabled ones in conflict.
    static bool valid(std::span<const VideoAutoZoom> zooms);

    double resolvedEnvelopeStart() const { return envelopeStart.value_or(start); }
    double resolvedEnvelopeEnd() const { return envelopeEnd.value_or(end); }

    bool intersects(double rangeStart, double rangeEnd) const;
    // Both enabled, overlapping in time, and acting on the same picture (a full-frame zoom
    // shares it with every zoom).
    bool conflicts(const VideoAutoZoom& other) const;
    // 0…1: how far the zoom is in at t; 0 outside [start, end) and for unrenderable zooms.
    double weight(double t) const;
    Transform transform(double t) const;

    bool usesWholeCanvas() const {
        return scope == VideoAutoZoomScope::fullFrame && !canvasViewport;
    }
    // The rectangle of the output canvas the zoom acts on at t; none where it cannot be placed.
    std::optional<SubjectBox> resolvedViewport(double t,
                                               const std::optional<VerticalReframe>& plan) const;
    // A box of a canvas of size `from` re-expressed in a canvas of size `to` into which `from`
    // is fitted whole and centred.
    static SubjectBox fittedViewport(const SubjectBox& box, QSizeF from, QSizeF to);
    // Whether the stored path can be used under this plan.
    bool isTrackingCompatible(const CowOptional<VerticalReframe>& plan) const;
};

void to_json(Json& j, const VideoAutoZoom& zoom);
// "scope" and the optional fields may be missing; every other key is required.
void from_json(const Json& j, VideoAutoZoom& zoom);

} // namespace morvane
